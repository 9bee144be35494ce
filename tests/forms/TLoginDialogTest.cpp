// The "Database Login" dialog, driven through its real widgets with keys and clicks; the
// modal runs are answered from a timer, as the operator would answer them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/forms/ConnectionHooks.h"
#include "platform/forms/TLoginDialog.h"

namespace {

// Runs action on the modal login dialog once it is up.
void WhenDialogShows(std::function<void(TLoginDialog&)> action) {
    // Must be called before the dialog is run: the timer fires only once an event loop turns,
    // which is then the dialog's own modal loop. The action is captured by value because this
    // function has returned by that time.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<TLoginDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(*dialog);
    });
}

// Pins the captions, limits and starting contents. The user name given to the constructor is
// proposed in its box, while the password box starts empty.
TEST(TLoginDialog, LooksAsTheOperatorKnowsIt) {
    TLoginDialog dialog("", "SYSDBA");
    EXPECT_EQ(dialog.windowTitle(), "Database Login");
    EXPECT_EQ(dialog.DatabaseName()->text(), "");
    EXPECT_EQ(dialog.UserNameEdit()->text(), "SYSDBA");
    EXPECT_EQ(dialog.PasswordEdit()->text(), "");
    EXPECT_EQ(dialog.UserNameEdit()->maxLength(), 31);
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 31);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // The mask character comes from the style, so the edit's own style is asked, with the edit
    // passed along as the widget.
    EXPECT_EQ(dialog.PasswordEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                        nullptr, dialog.PasswordEdit()),
              '*');
    EXPECT_EQ(dialog.OKButton()->text(), "&OK");
    EXPECT_TRUE(dialog.OKButton()->isDefault());
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");

    // text() returns the captions with their ampersands, which mark the shortcut letters, so they
    // are part of the expected strings.
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Database:"));
    EXPECT_TRUE(labels.contains("&User Name:"));
    EXPECT_TRUE(labels.contains("&Password:"));
    EXPECT_NE(dialog.findChild<QGroupBox*>(), nullptr);

    dialog.show();
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // a fixed border
}

// With a user name already proposed, only the password is left to type; with none, typing has to
// begin at the user name.
TEST(TLoginDialog, FocusGoesToThePasswordUnlessTheUserNameIsEmpty) {
    for (const QString& user : {QString("SYSDBA"), QString()}) {
        TLoginDialog dialog("", user);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* expected = user.isEmpty() ? dialog.UserNameEdit() : dialog.PasswordEdit();
        // focusWidget() of the dialog names the child that holds the focus within it, even if the
        // window system has not made the window active.
        EXPECT_EQ(dialog.focusWidget(), expected) << user.toStdString();
    }
}

// The text is sent as key presses, as an operator would enter it; of 40 characters the first 31
// stay and the rest are dropped.
TEST(TLoginDialog, AtMostThirtyOneCharactersCanBeTyped) {
    TLoginDialog dialog("", "");
    const QString longText(40, 'x');
    QTest::keyClicks(dialog.UserNameEdit(), longText);
    QTest::keyClicks(dialog.PasswordEdit(), longText);
    EXPECT_EQ(dialog.UserName(), QString(31, 'x'));
    EXPECT_EQ(dialog.Password(), QString(31, 'x'));
}

// LoginDialog() takes the user name as a proposal and overwrites both strings on OK. Empty boxes
// are accepted and come back as empty strings.
TEST(LoginDialog, EnterSendsWhatWasTypedEmptyBoxesIncluded) {
    struct Case {
        QString typedUser;  // replaces "SYSDBA" when set
        bool clearUser;
        QString typedPassword;
        std::string user, password;
    };
    const Case cases[] = {
        {"", false, "secret", "SYSDBA", "secret"},
        {"", false, "", "SYSDBA", ""},
        {"", true, "", "", ""},
        {"alice", true, "pw", "alice", "pw"},
    };
    for (const Case& c : cases) {
        // Queued before LoginDialog() blocks in its modal loop. Capturing c by reference works
        // because the dialog is answered within the same pass of the loop.
        WhenDialogShows([&c](TLoginDialog& dialog) {
            // Clearing comes first so that "alice" replaces the proposed name instead of being
            // added to it.
            if (c.clearUser) dialog.UserNameEdit()->clear();
            QTest::keyClicks(dialog.UserNameEdit(), c.typedUser);
            QTest::keyClicks(dialog.PasswordEdit(), c.typedPassword);
            QTest::keyClick(dialog.PasswordEdit(), Qt::Key_Return);
        });
        std::string user = "SYSDBA";
        // A value that differs from every expected password, so the case with nothing typed proves
        // that the empty box overwrites it.
        std::string password = "the-setting";  // never shown: the box starts empty
        ASSERT_TRUE(LoginDialog("", user, password));
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

// The Cancel button, Esc and closing the window must all make LoginDialog() return false and leave
// the caller's user name as it was.
TEST(LoginDialog, CancelEscAndClosingRefuseTheLogin) {
    const std::function<void(TLoginDialog&)> refusals[] = {
        [](TLoginDialog& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); },
        [](TLoginDialog& d) { QTest::keyClick(d.PasswordEdit(), Qt::Key_Escape); },
        [](TLoginDialog& d) { d.close(); },
    };
    for (const auto& refuse : refusals) {
        WhenDialogShows(refuse);
        std::string user = "SYSDBA", password;
        EXPECT_FALSE(LoginDialog("", user, password));
        EXPECT_EQ(user, "SYSDBA");
    }
}

// The hourglass is an application-wide override cursor, which Default takes away again. A second
// Default finds none and must do no harm.
TEST(ConnectionHooks, HourglassComesAndGoes) {
    ShowConnectionCursor(TCursorShape::HourGlass);
    // overrideCursor() is null when no override is set, so this stops the test before the next
    // line dereferences it.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ShowConnectionCursor(TCursorShape::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ShowConnectionCursor(TCursorShape::Default);  // no override left to remove
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
