// The driver error message the operator reads, composed from a driver's error code and the
// server's own text. TSQLConnection composes it for the opening; the SQL dataset composes it
// the same way for a statement, through TSQLConnection::DriverErrorMessage.
#pragma once

#include <string>

namespace dbx {

// "dbExpress Error: %s" for one of the driver layer's codes, "SQL Server Error: %s" for the
// server's text, joined by CR LF when both are there; with neither, previousMessage when it
// is not empty, else "dbExpress Error: Unknown Error Code '%s'".
std::string ComposeDriverMessage(int code, const std::string& serverMessage,
                                 const std::string& previousMessage);

}  // namespace dbx
