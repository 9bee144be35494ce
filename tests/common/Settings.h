// Test support: regional settings in one line, for the tables of cases that run under
// several of them.
#pragma once

#include "platform/dataset/FormatSettings.h"

namespace qwtest {

inline FormatSettings Settings(char dec, char date, char time, const char* datePattern,
                               const char* timePattern) {
    FormatSettings fs;
    fs.decimalSeparator = dec;
    fs.dateSeparator = date;
    fs.timeSeparator = time;
    fs.shortDateFormat = datePattern;
    fs.longTimeFormat = timePattern;
    return fs;
}

}  // namespace qwtest
