#include "platform/forms/TApplication.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

#include "platform/dataset/Exceptions.h"
#include "platform/forms/MessageBox.h"

TApplication* Application = nullptr;

QString ApplicationTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

std::string ErrorDisplayMessage(const std::string& message) {
    std::string text = message;
    // Byte order: the first byte of a double-byte character, a letter, a digit or ":" gets
    // the full stop; ".", ")", "!" or a quote at the end means the text is complete already.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

std::optional<std::string> ErrorDisplayText(const std::exception& e) {
    if (dynamic_cast<const EAbort*>(&e)) return std::nullopt;
    if (dynamic_cast<const std::bad_alloc*>(&e)) return ErrorDisplayMessage("Out of memory");
    return ErrorDisplayMessage(e.what());
}

std::string ExceptionClassName(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}

TApplication::TApplication() : title_(ApplicationTitle(QCoreApplication::applicationFilePath())) {
    // The application name, not the display name: Qt would append a display name to every
    // window caption, and the main window's caption is the database path after a connect.
    QCoreApplication::setApplicationName(title_);
    Application = this;
}

TApplication::~TApplication() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (it->forget) it->forget();
        delete it->window.data();
    }
    if (Application == this) Application = nullptr;
}

void TApplication::Adopt(QWidget* window, std::function<void()> forget) {
    if (!mainForm_) {
        mainForm_ = window;
    } else {
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    windows_.push_back({window, std::move(forget)});
}

int TApplication::Run() {
    if (!mainForm_) return 0;
    QApplication::setQuitOnLastWindowClosed(true);
    mainForm_->showNormal();
    return QApplication::exec();
}

void TApplication::ShowException(const std::exception& e) {
    const std::optional<std::string> text = ErrorDisplayText(e);
    if (!text) return;
    ShowMessageBox(title_, QString::fromLocal8Bit(text->data(), qsizetype(text->size())),
                   QMessageBox::Critical);
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("An error of an unknown kind ended the action"));
    }
}

void HandleCurrentException() noexcept {
    try {
        if (Application) {
            Application->HandleException();
            return;
        }
        TApplication fallback;
        fallback.HandleException();
    } catch (...) {
        // Showing the error failed as well (no memory for the box): nothing is left to tell.
    }
}

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}
