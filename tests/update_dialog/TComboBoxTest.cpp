// The completing drop-down box that all four boxes of the update dialog use.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <memory>

#include "platform/forms/TComboBox.h"

namespace {

// Checks how TComboBox completes typed text from its list and when it emits Change. A Box shows
// one combo box, sends key events to its inner line edit and records the text at each Change, so
// comparing the record checks both the number of events and what a handler would have read. The
// connected function keeps a pointer to the Box, which must therefore stay where it was built.
struct Box {
    std::unique_ptr<TComboBox> box = std::make_unique<TComboBox>();
    QStringList seen;  // the text at each Change

    explicit Box(const QStringList& items) {
        // Connected before the list is filled, so that an event caused by the filling would be
        // recorded too.
        QObject::connect(box.get(), &TComboBox::Change, [this] { seen.push_back(box->Text()); });
        box->SetItems(items);
        box->show();
        box->lineEdit()->setFocus();
    }
    QLineEdit* edit() { return box->lineEdit(); }
    // Sends one key press per character, carrying the text but no key code, so characters without
    // a key of their own can be typed as well.
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit(), &press);
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(edit(), k, m); }
    QString selected() { return edit()->selectedText(); }
};

TEST(TComboBox, FillingTheListRunsNothingAndKeepsTheText) {
    Box b({});
    b.box->SetText("ORDERS");
    b.box->SetItems({"CUSTOMER", "ORDERS"});
    b.box->SetItems({"A", "B"});
    EXPECT_TRUE(b.seen.isEmpty());
    EXPECT_EQ(b.box->Text(), "ORDERS");
    // ORDERS is no longer in the list, so no entry is current although the text stays.
    EXPECT_EQ(b.box->currentIndex(), -1);
    EXPECT_EQ(b.box->Items(), (QStringList{"A", "B"}));
}

TEST(TComboBox, TypingCompletesWithTheFirstEntryAndKeepsTheTypedCase) {
    Box b({"CATEGORY", "CUSTOMER", "cust"});
    b.type("c");
    EXPECT_EQ(b.box->Text(), "cATEGORY");
    EXPECT_EQ(b.selected(), "ATEGORY");
    b.type("u");
    // CUSTOMER comes before "cust" in the list and wins, although "cust" has the typed case. Only
    // the untyped rest is taken from the entry.
    EXPECT_EQ(b.box->Text(), "cuSTOMER");
    EXPECT_EQ(b.selected(), "STOMER");
    EXPECT_EQ(b.box->currentIndex(), 1);
    // "s" only continues CUSTOMER, which is already the completed entry: no event.
    b.type("s");
    EXPECT_EQ(b.box->Text(), "cusTOMER");
    EXPECT_EQ(b.seen, (QStringList{"cATEGORY", "cuSTOMER"}));
}

TEST(TComboBox, ACharacterThatOnlyContinuesTheCompletionRunsNoEvent) {
    Box b({"CUSTOMER"});
    b.type("cu");
    EXPECT_EQ(b.box->Text(), "cuSTOMER");
    // The "u" changes the text from cUSTOMER to cuSTOMER, but the completed entry is the same, so
    // the one event is that of the "c".
    EXPECT_EQ(b.seen, QStringList{"cUSTOMER"});
}

TEST(TComboBox, TextMatchingNoEntryIsTypedAndRunsTheEvent) {
    Box b({"CUSTOMER"});
    b.type("cx");
    // The "x" replaces the selected rest, and no entry begins with "cx".
    EXPECT_EQ(b.box->Text(), "cx");
    EXPECT_FALSE(b.edit()->hasSelectedText());
    EXPECT_EQ(b.seen, (QStringList{"cUSTOMER", "cx"}));
    EXPECT_EQ(b.box->currentIndex(), -1);
}

TEST(TComboBox, BackspaceAlwaysRunsTheEvent) {
    Box b({"CUSTOMER"});
    b.key(Qt::Key_Backspace);  // nothing to delete
    EXPECT_EQ(b.seen, QStringList{""});
    b.type("c");  // cUSTOMER, rest selected
    b.key(Qt::Key_Backspace);
    // Only the selected rest is deleted and nothing is completed again; otherwise Backspace could
    // not shorten the text.
    EXPECT_EQ(b.box->Text(), "c");
    b.key(Qt::Key_Backspace);
    EXPECT_EQ(b.box->Text(), "");
    EXPECT_EQ(b.seen, (QStringList{"", "cUSTOMER", "c", ""}));
    // After Backspace the completion is reported again, since the event last saw "c".
    b.type("c");
    EXPECT_EQ(b.seen.last(), "cUSTOMER");
}

TEST(TComboBox, PickingAnEntryRunsTheEventOnce) {
    Box b({"CUSTOMER", "ORDERS"});
    b.key(Qt::Key_Down);
    EXPECT_EQ(b.box->Text(), "CUSTOMER");
    b.key(Qt::Key_Down);
    EXPECT_EQ(b.box->Text(), "ORDERS");
    EXPECT_EQ(b.seen, (QStringList{"CUSTOMER", "ORDERS"}));
    // Emits the signal directly without opening the list, so only the arrival of a third event is
    // checked.
    b.box->activated(0);  // a click on the first entry of the open list
    EXPECT_EQ(b.seen.size(), 3);
}

TEST(TComboBox, LosingFocusKeepsTheTypedCase) {
    Box b({"CUSTOMER"});
    b.type("cu");
    b.key(Qt::Key_Return);
    // Stands for the end of editing without a second widget to take the focus. Neither this nor
    // Return may put the entry's CUSTOMER in place of the typed case.
    emit b.edit()->editingFinished();
    EXPECT_EQ(b.box->Text(), "cuSTOMER");
    EXPECT_EQ(b.seen, QStringList{"cUSTOMER"});
}

TEST(TComboBox, OtherChangesRunTheEvent) {
    Box b({"CUSTOMER"});
    b.box->SetText("ORDERS");
    // With the caret at the start, Delete takes the "O" and the paste lands before the "R".
    b.edit()->setCursorPosition(0);
    b.key(Qt::Key_Delete);
    EXPECT_EQ(b.box->Text(), "RDERS");
    QApplication::clipboard()->setText("X");
    b.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(b.box->Text(), "XRDERS");
    b.key(Qt::Key_Left);  // moving the caret changes nothing
    EXPECT_EQ(b.seen, (QStringList{"RDERS", "XRDERS"}));
}

TEST(TComboBox, ATwoByteCharacterCountsAsOne) {
    Box b({QString::fromUtf8("單一表"), QString::fromUtf8("單價")});
    b.type(QString::fromUtf8("單"));
    EXPECT_EQ(b.box->Text(), QString::fromUtf8("單一表"));
    EXPECT_EQ(b.selected(), QString::fromUtf8("一表"));
    // Committed through an input method, as such characters usually are.
    QInputMethodEvent commit;
    // Committed text arrives as an input method event and not as a key press, so completion has to
    // work on both ways in. It replaces the selected rest and gives the second entry.
    commit.setCommitString(QString::fromUtf8("價"));
    QApplication::sendEvent(b.edit(), &commit);
    EXPECT_EQ(b.box->Text(), QString::fromUtf8("單價"));
    b.key(Qt::Key_Backspace);
    EXPECT_EQ(b.box->Text(), QString::fromUtf8("單"));
    EXPECT_EQ(b.seen, (QStringList{QString::fromUtf8("單一表"), QString::fromUtf8("單價"),
                                   QString::fromUtf8("單")}));
}

TEST(TComboBox, SettingTheTextFromCodeRunsNothing) {
    Box b({"CUSTOMER"});
    b.box->SetText("cu");
    EXPECT_TRUE(b.seen.isEmpty());
    // Text set from code is not completed either, though CUSTOMER would match.
    EXPECT_EQ(b.box->Text(), "cu");
}

}  // namespace
