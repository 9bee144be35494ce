// The error display: the rule that shapes the text, the box that shows it, and the guard that
// brings every exception leaving a handler to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "platform/dataset/Exceptions.h"
#include "platform/forms/Guard.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"

namespace {

// Records every box the program shows instead of waiting for the operator.
class BoxRecorder {
  public:
    // The values are copied out of the box because the hook receives it by reference and the test
    // reads them after the box is gone.
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        int buttons;
        Qt::WindowModality modality;
    };
    // The hook keeps a pointer to this recorder, so the recorder must stay where it was built. The
    // destructor puts the previous answer back, which also makes nested recorders unwind in the
    // right order.
    BoxRecorder() {
        previous_ = SetMessageBoxAnswer([this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text(), box.icon(), int(box.buttons().size()),
                             box.windowModality()});
            return QMessageBox::Ok;
        });
    }
    ~BoxRecorder() { SetMessageBoxAnswer(previous_); }
    std::vector<Box> boxes;

  private:
    MessageBoxAnswer previous_;
};

TEST(ErrorDisplay, FullStopRule) {
    // A full stop is added when the last byte is greater than '.' (0x2E). So ')' at 0x29 and the
    // blank at 0x20 leave the text alone, while '2' at 0x32 turns "42" into "42.". The bytes
    // compare as unsigned: 0xFF taken as a signed char would be -1 and get no stop. An empty text
    // has no last byte and stays empty.
    struct Case {
        std::string message;
        std::string shown;
    } cases[] = {
        {"List index out of bounds (-1)", "List index out of bounds (-1)"},
        {"Connection name missing", "Connection name missing."},
        {"", ""},
        {"update success..!", "update success..!"},
        {"Ends in a full stop.", "Ends in a full stop."},
        {"Quoted \"x\"", "Quoted \"x\""},
        {"Quoted 'x'", "Quoted 'x'"},
        {"Ends in a comma,", "Ends in a comma,"},   // ',' sorts before '.'
        {"Ends in a slash/", "Ends in a slash/."},  // '/' sorts after '.'
        {"Field 'A': 42", "Field 'A': 42."},
        {"Ends in a colon:", "Ends in a colon:."},
        {"Ends in a blank ", "Ends in a blank "},
        {"Big5 \xb3\xe6\xa4\x40", "Big5 \xb3\xe6\xa4\x40."},  // trail byte '@' > '.'
        {"High byte \xff", "High byte \xff."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorDisplayMessage(c.message), c.shown);
        // The same rule has to hold when the text arrives inside an exception.
        EXPECT_EQ(ErrorDisplayText(EDatabaseError(c.message)), c.shown);
    }
}

TEST(ErrorDisplay, AbortShowsNothing) {
    // No value means that no box is shown, which differs from an empty text: that one still gets a
    // box, as the next test shows.
    EXPECT_EQ(ErrorDisplayText(EAbort("Operation aborted")), std::nullopt);
    TApplication application;
    BoxRecorder recorder;
    application.ShowException(EAbort("Operation aborted"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(ErrorDisplay, TheBox) {
    TApplication application;
    BoxRecorder recorder;
    application.ShowException(EDatabaseError("Connection name missing"));
    application.ShowException(std::runtime_error(""));
    ASSERT_EQ(recorder.boxes.size(), 2u);
    for (const BoxRecorder::Box& box : recorder.boxes) {
        EXPECT_EQ(box.caption, application.Title());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, 1);
        EXPECT_EQ(box.modality, Qt::ApplicationModal);
    }
    EXPECT_EQ(recorder.boxes[0].text, "Connection name missing.");
    EXPECT_EQ(recorder.boxes[1].text, "");  // an empty message gives an empty box
}

TEST(ErrorDisplay, TheRealBoxHasOneOkButton) {
    TApplication application;
    QString caption, text;
    int buttons = 0;
    // No recorder is installed here, so ShowException blocks in the event loop of the modal box.
    // The timer must be started beforehand: it fires inside that loop, reads the box and clicks
    // OK, which lets the call return. The locals captured by reference are still alive then.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        buttons = int(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    application.ShowException(EListError("List index out of bounds (-1)"));
    EXPECT_EQ(caption, application.Title());
    EXPECT_EQ(text, "List index out of bounds (-1)");
    EXPECT_EQ(buttons, 1);
}

TEST(ErrorDisplay, GuardCatchesWhatLeavesAHandler) {
    TApplication application;
    BoxRecorder recorder;
    QPushButton button;
    // Each press fails again: the exception reached the box and left nothing behind.
    QObject::connect(&button, &QPushButton::clicked, &button, Guard([] {
        throw EFCreateError("Cannot create file \"/x\". Permission denied");
    }));
    // click() emits pressed before clicked, so each click runs both handlers. Two clicks throw
    // four exceptions, and the two EAbort ones leave no box, which gives the count of two below.
    QObject::connect(&button, &QPushButton::pressed, &button,
                     Guard([] { throw EAbort("Operation aborted"); }));
    button.click();
    button.click();
    ASSERT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(recorder.boxes[0].text, "Cannot create file \"/x\". Permission denied.");
}

TEST(ErrorDisplay, GuardShowsForeignExceptionsToo) {
    TApplication application;
    BoxRecorder recorder;
    // Guard returns a callable, and the trailing parentheses run it on the spot without any
    // signal.
    Guard([] { throw std::out_of_range("vector index"); })();
    Guard([] { throw std::bad_alloc(); })();
    // An int does not derive from std::exception and carries no message, so it can be caught just
    // by a catch-all and is shown with a fixed text.
    Guard([] { throw 42; })();
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[0].text, "vector index.");
    EXPECT_EQ(recorder.boxes[1].text, "Out of memory.");
    EXPECT_EQ(recorder.boxes[2].text, "An error of an unknown kind ended the action.");
}

TEST(ErrorDisplay, ClassNames) {
    EXPECT_EQ(ExceptionClassName(EDatabaseError("x")), "EDatabaseError");
    EXPECT_EQ(ExceptionClassName(EFOpenError("x")), "EFOpenError");
    // The name follows the type that was thrown; standard classes keep their namespace in it.
    EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "std::runtime_error");
}

TEST(ApplicationTitle, ProgramFileRule) {
    // The directory is dropped first, then the name is cut at its first dot, and the characters
    // after the first are put in lower case. "TOOL.OLD.EXE" becomes "TOOL" and then "Tool". The
    // order matters for "Some Folder.d", whose dot must not cut the path, and ".hidden" has
    // nothing in front of its dot.
    struct Case {
        QString path;
        QString title;
    } cases[] = {
        {"TOOL.OLD.EXE", "Tool"},
        {"/usr/local/bin/TOOL.OLD.EXE", "Tool"},
        {"/home/op/Some Folder.d/TOOL.OLD.EXE", "Tool"},
        {"/opt/quarnwell/bin/Quarnwell", "Quarnwell"},
        {"quarnwell", "quarnwell"},  // the first character is kept as it is
        {"QUARNWELL", "Quarnwell"},
        {"test_forms", "test_forms"},
        {"ÄPFEL.BIN", "Äpfel"},
        {".hidden", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ApplicationTitle(c.path), c.title);
    }
}

TEST(ApplicationTitle, TheApplicationObjectTakesItFromItsProgramFile) {
    TApplication application;
    EXPECT_EQ(application.Title(), ApplicationTitle(QCoreApplication::applicationFilePath()));
    // This is the name of the test program itself, so renaming the executable changes the expected
    // title.
    EXPECT_EQ(application.Title(), "test_forms");
    // What other windows read as the program's name for their own boxes.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), application.Title());
    EXPECT_EQ(Application, &application);
}

TEST(TApplication, DestroysItsWindowsNewestFirst) {
    // The list and the two pointers are declared outside the block because the application writes
    // to them while it is being destroyed.
    std::vector<QString> destroyed;
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    {
        TApplication application;
        application.CreateForm(first);
        application.CreateForm(second);
        first->setObjectName("first");
        second->setObjectName("second");
        for (QWidget* w : {first, second})
            QObject::connect(w, &QObject::destroyed,
                             [&destroyed, name = w->objectName()] { destroyed.push_back(name); });
        EXPECT_EQ(application.MainForm(), first);
        // Qt counts windows with this attribute when it decides whether the last one has closed,
        // so the second window does not keep the program running.
        EXPECT_TRUE(first->testAttribute(Qt::WA_QuitOnClose));
        EXPECT_FALSE(second->testAttribute(Qt::WA_QuitOnClose));
    }
    EXPECT_EQ(destroyed, (std::vector<QString>{"second", "first"}));
    // CreateForm took the pointers by reference, and they are reset when their windows go, so no
    // dangling pointer is left.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Application, nullptr);
}

}  // namespace
