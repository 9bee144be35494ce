// The "Database Login" dialog that every opening of a connection shows: the connection name,
// the user name to confirm or change and an always empty password box. LoginDialog() is the
// login function that InstallConnectionHooks (ConnectionHooks.h) gives TSQLConnection.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TLoginDialog : public QDialog {
    Q_OBJECT
  public:
    TLoginDialog(const QString& connectionName, const QString& userName, QWidget* parent = nullptr);

    QString UserName() const;
    QString Password() const;

    QLabel* DatabaseName() const { return databaseName_; }
    QLineEdit* UserNameEdit() const { return userName_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QPushButton* OKButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* databaseName_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// Shows the dialog modally; on OK puts the two boxes into user and password (an empty box as
// an empty value) and returns true. Cancel, Esc and closing the dialog return false.
bool LoginDialog(const std::string& connectionName, std::string& user, std::string& password);
