#include "platform/forms/ConnectionHooks.h"

#include <QApplication>

#include "platform/forms/TLoginDialog.h"

void ShowConnectionCursor(TCursorShape shape) {
    // TSQLConnection alternates the two shapes, so one override at a time is enough.
    static bool overridden = false;
    if (shape == TCursorShape::HourGlass && !overridden) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overridden = true;
    } else if (shape == TCursorShape::Default && overridden) {
        QApplication::restoreOverrideCursor();
        overridden = false;
    }
}

void InstallConnectionHooks() {
    TSQLConnection::SetLoginFunction(&LoginDialog);
    TSQLConnection::SetCursorFunction(&ShowConnectionCursor);
}
