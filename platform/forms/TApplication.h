// The application object: the title, the windows it owns, and the one place that shows an
// exception that leaves an event handler (handlers reach it through Guard.h).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The title of a program file: its name without the folder and without everything from the
// first "." on, the first character kept and the rest in lower case ("TOOL.OLD.EXE" -> "Tool").
QString ApplicationTitle(const QString& programPath);

// The text the error box shows for an exception, in the locale's 8-bit code page, or nothing
// for the silent EAbort. ErrorDisplayMessage adds a "." when the last byte sorts after ".".
std::optional<std::string> ErrorDisplayText(const std::exception& e);
std::string ErrorDisplayMessage(const std::string& message);

// The class name of an exception as the "Application Error" box names it.
std::string ExceptionClassName(const std::exception& e);

class TApplication {
  public:
    // Takes the title from the program file; Qt's application object must exist already.
    TApplication();
    // Destroys the windows it owns, the most recently created first.
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const QString& Title() const noexcept { return title_; }

    // Creates a window owned by the application and stores it in `reference`, which is
    // cleared again when the window goes. The first window created is the main form: closing
    // it ends the message loop.
    template <class Form>
    Form* CreateForm(Form*& reference) {
        Form* form = new Form();
        Adopt(form, [&reference] { reference = nullptr; });
        reference = form;
        return form;
    }
    // Takes ownership of a window built elsewhere; `forget` runs just before it is destroyed.
    void Adopt(QWidget* window, std::function<void()> forget = {});
    QWidget* MainForm() const noexcept { return mainForm_; }

    // Shows the main form in its normal state and runs the message loop until it closes.
    int Run();

    // The error display: nothing for EAbort, otherwise a modal box with the title as caption,
    // the error icon and one OK button.
    void ShowException(const std::exception& e);
    // For use inside a catch block: shows whatever is being handled.
    void HandleException();

  private:
    struct Owned {
        QPointer<QWidget> window;
        std::function<void()> forget;
    };
    QString title_;
    std::vector<Owned> windows_;
    QWidget* mainForm_ = nullptr;
};

// The one application object; null before it is built and after it is gone.
extern TApplication* Application;

// Shows the exception being handled through Application, or with the program file's title
// when there is no application object. Never throws.
void HandleCurrentException() noexcept;

// Qt's application object with the last safety net: an exception that escaped an event
// handler without a guard is shown instead of ending the program. Guarded handlers never get
// here, because Qt's own frames are not built to be unwound.
class TQtApplication : public QApplication {
  public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};
