/*
 * Joins driver and server parts into one message, falling back to the previous message, then the
 * bare code.
 */
#include "platform/dbx/DbxError.h"

#include "platform/dbx/DriverInterface.h"

namespace dbx {

std::string ComposeDriverMessage(int code, const std::string& serverMessage,
                                 const std::string& previousMessage) {
    std::string driverPart;
    if (code >= 1 && code <= 100) {
        const std::string text = DriverCodeText(code);
        // A code in range but not in the table, such as 1, adds no prefix.
        if (!text.empty()) driverPart = "dbExpress Error: " + text;
    }
    std::string serverPart;
    if (!serverMessage.empty()) serverPart = "SQL Server Error: " + serverMessage;

    if (!driverPart.empty() && !serverPart.empty()) return driverPart + "\r\n" + serverPart;
    if (!driverPart.empty()) return driverPart;
    if (!serverPart.empty()) return serverPart;
    if (!previousMessage.empty()) return previousMessage;
    // Decimal, unlike the hex of known codes: 200 shows as '200'.
    return "dbExpress Error: Unknown Error Code '" + std::to_string(code) + "'";
}

}  // namespace dbx
