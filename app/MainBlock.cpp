/*
 * Runs the program from window creation to exit code. The builder runs inside the try block and
 * the message loop outside it, so only a failed build ends in the error box and code 1; an
 * exception that leaves Run() goes on to the caller.
 */
#include "app/MainBlock.h"

#include <QString>
#include <exception>
#include <string>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/Exceptions.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"

namespace {

// "Exception EDatabaseError in module Quarnwell.\nThe message."
void ShowApplicationError(const TApplication& application, const std::string& className,
                          const std::string& message) {
    // The title is turned into local 8-bit bytes so that the whole text has one encoding and a
    // single fromLocal8Bit call can decode it.
    const std::string text = "Exception " + className + " in module " +
                             application.Title().toLocal8Bit().toStdString() + ".\n" +
                             ErrorDisplayMessage(message);
    ShowMessageBox(QStringLiteral("Application Error"),
                   QString::fromLocal8Bit(text.data(), qsizetype(text.size())),
                   QMessageBox::Critical);
}

}  // namespace

void BuildMainWindow(TApplication& application) { application.CreateForm(FormQuarnwell); }

int RunMainBlock(TApplication& application, const MainWindowBuilder& build) {
    try {
        build(application);
    } catch (const std::exception& e) {
        ShowApplicationError(application, ExceptionClassName(e), e.what());
        return 1;
    } catch (...) {
        ShowApplicationError(application, "unknown",
                             "An error of an unknown kind stopped the start");
        return 1;
    }
    return application.Run();
}
