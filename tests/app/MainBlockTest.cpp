// The main block: the main window built and the loop run until it closes; a failure while
// building shows "Application Error" and ends with exit code 1 before the loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "app/MainBlock.h"
#include "export_window/FrmDataExp.h"
#include "platform/dataset/Exceptions.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"

namespace {

// The values are copied out while the message box exists, so the checks can run after it has gone.
struct Box {
    QString caption, text;
    QMessageBox::Icon icon;
    qsizetype buttons;
};

class MainBlock : public ::testing::Test {
  protected:
    // The installed answer records each box and replies Ok itself, so no test waits for a click.
    // The answer it replaces is kept for TearDown.
    void SetUp() override {
        previous_ = SetMessageBoxAnswer([this](QMessageBox& box) {
            boxes_.push_back({box.windowTitle(), box.text(), box.icon(), box.buttons().size()});
            return QMessageBox::Ok;
        });
    }
    // The installed lambda holds this fixture's address, so it must be taken out before the
    // fixture is destroyed.
    void TearDown() override { SetMessageBoxAnswer(previous_); }

    std::vector<Box> boxes_;
    MessageBoxAnswer previous_;
};

// Each case throws while the main block is still building, after one form has been created, and
// checks the exit code, the single box and that the loop did not start.
TEST_F(MainBlock, AFailedBuildShowsApplicationErrorAndEndsWithOne) {
    // The first two messages are expected with a period added at the end, the std::runtime_error
    // one exactly as thrown.
    struct Case {
        std::function<void()> fail;
        QString text;
    } cases[] = {
        {[] { throw EDatabaseError("Connection name missing"); },
         "Exception EDatabaseError in module test_app.\nConnection name missing."},
        {[] { throw EFOpenError("Cannot open file \"x.ui\". No such file or directory"); },
         "Exception EFOpenError in module test_app.\nCannot open file \"x.ui\". No such file "
         "or directory."},
        {[] { throw std::runtime_error("List index out of bounds (-1)"); },
         "Exception std::runtime_error in module test_app.\nList index out of bounds (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The fixture is shared by all cases; without this the second case would count two boxes
        // instead of one.
        boxes_.clear();
        TApplication application;
        bool loopRan = false;
        // A zero timer fires only when events are processed, so loopRan stays false unless
        // RunMainBlock enters a loop.
        QTimer::singleShot(0, [&loopRan] { loopRan = true; });
        const int code = RunMainBlock(application, [&](TApplication& app) {
            // Part of the window may exist already; it goes with the application object.
            app.CreateForm(FormQuarnwell);
            c.fail();
        });
        EXPECT_EQ(code, 1);
        EXPECT_FALSE(loopRan);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, "Application Error");
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes_[0].buttons, 1);
        EXPECT_EQ(boxes_[0].text, c.text);
        // Fires the timer still pending from this case while loopRan exists, as its lambda refers
        // to that local variable.
        QApplication::processEvents();
    }
    // Each pass has destroyed its application object by now, and the half-built form with it.
    EXPECT_EQ(FormQuarnwell, nullptr);
}

TEST_F(MainBlock, RunsUntilTheMainWindowCloses) {
    {
        TApplication application;
        bool shown = false;
        // This runs from inside the loop, once the window has been built. Closing the window is
        // what lets RunMainBlock return; the state is read before that, as a closed window is no
        // longer visible.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(FormQuarnwell, nullptr);
            shown = FormQuarnwell->isVisible() && FormQuarnwell->windowState() == Qt::WindowNoState;
            FormQuarnwell->close();
        });
        // The call blocks until the timer's lambda has closed the window, so shown is settled
        // before the next check.
        EXPECT_EQ(RunMainBlock(application), 0);
        EXPECT_TRUE(shown);
        EXPECT_EQ(application.MainForm(), FormQuarnwell);
        EXPECT_TRUE(boxes_.empty());
    }
    EXPECT_EQ(FormQuarnwell, nullptr);  // destroyed with the application object
}

}  // namespace
