/*
 * Asks for a user name and password in a small fixed-size modal dialog. The constructor builds the
 * boxes and wires OK and Cancel to accept and reject; LoginDialog runs the dialog and reads the
 * boxes afterwards. Focus starts in the user name box when that is empty, otherwise in the
 * password box, so a known user can type the password at once.
 */
#include "platform/forms/TLoginDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kMaxNameLength = 31;

}  // namespace

TLoginDialog::TLoginDialog(const QString& connectionName, const QString& userName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle("Database Login");
    setObjectName("LoginDialog");

    auto* frame = new QGroupBox(this);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel("Database:", frame), 0, 0);
    databaseName_ = new QLabel(connectionName, frame);
    databaseName_->setObjectName("DatabaseName");
    grid->addWidget(databaseName_, 0, 1);

    userName_ = new QLineEdit(userName, frame);
    userName_->setObjectName("UserName");
    // QLineEdit also cuts text it already holds, so a 35-character name passed in is shown, and
    // returned on OK, as its first 31 characters.
    userName_->setMaxLength(kMaxNameLength);
    auto* userLabel = new QLabel("&User Name:", frame);
    // The buddy makes the label's mnemonic work: Alt+U moves the focus to this box.
    userLabel->setBuddy(userName_);
    grid->addWidget(userLabel, 1, 0);
    grid->addWidget(userName_, 1, 1);

    password_ = new QLineEdit(frame);
    password_->setObjectName("Password");
    password_->setMaxLength(kMaxNameLength);
    password_->setEchoMode(QLineEdit::Password);
    // One "*" per character, whatever the style would draw.
    password_->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    auto* passwordLabel = new QLabel("&Password:", frame);
    passwordLabel->setBuddy(password_);
    grid->addWidget(passwordLabel, 2, 0);
    grid->addWidget(password_, 2, 1);
    grid->setColumnMinimumWidth(1, 150);

    ok_ = new QPushButton("&OK", this);
    ok_->setObjectName("OKButton");
    // As the default button, OK is also pressed by Enter in either box.
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelButton");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // The layout holds the dialog at its size hint, so the operator cannot resize it and a longer
    // connection name widens it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    (userName_->text().isEmpty() ? userName_ : password_)->setFocus();
}

// Centring waits until the dialog is shown, when its layout has given it its final size. The frame
// rectangle is centred in the area left free by panels: a 300x200 frame in a 1920x1040 area at 0,0
// goes to 810,420. Without a primary screen the position stays as it was.
void TLoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

QString TLoginDialog::UserName() const { return userName_->text(); }

QString TLoginDialog::Password() const { return password_->text(); }

bool LoginDialog(const std::string& connectionName, std::string& user, std::string& password) {
    TLoginDialog dialog(QString::fromLocal8Bit(connectionName), QString::fromLocal8Bit(user));
    // On this path user and password keep the caller's values. The password passed in is not shown
    // in the dialog; it is only overwritten after OK.
    if (dialog.exec() != QDialog::Accepted) return false;
    user = dialog.UserName().toLocal8Bit().toStdString();
    password = dialog.Password().toLocal8Bit().toStdString();
    return true;
}
