// Regional settings as the engine sees them: a plain value, filled from the user's locale by
// platform/forms when a task runs, built freely by tests.
#pragma once

#include <string>

struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    char timeSeparator = ':';
    // Patterns in the classic form: d dd m mm yy yyyy for dates, h hh n nn s ss z zzz and
    // AM/PM for times. "/" and ":" stand for the separators above.
    std::string shortDateFormat = "yyyy/mm/dd";
    std::string longTimeFormat = "hh:nn:ss";
};

// The settings in force. The screen layer refreshes them from the user's locale.
FormatSettings& GlobalFormatSettings();
