// What the forms layer gives TSQLConnection, which has no Qt: the login dialog and the
// hourglass pointer. The application calls InstallConnectionHooks once at start.
#pragma once

#include "platform/dbx/TSQLConnection.h"

void InstallConnectionHooks();

// The pointer TSQLConnection asks for: the hourglass as an application-wide override cursor.
void ShowConnectionCursor(TCursorShape shape);
