// The comma-separated text of a client dataset: a line of field names, then one line per row,
// each ending in CR LF. Memo fields after the first place are left out; every other field is
// written as its plain text. A name or value holding a comma, a double quote or a line break
// is enclosed in double quotes with its inner quotes doubled, so that every line keeps the
// header's columns; everything else is written byte for byte.
#pragma once

#include <functional>
#include <string>

#include "platform/dataset/FormatSettings.h"

class TClientDataSet;

struct CsvProgress {
    std::function<void(int rowCount)> started;  // before the first row is read
    std::function<void()> rowWritten;           // after each row's line
};

// Walks `dataSet` from its first row to its end with its controls disabled, and enables them
// again on every way out. A closed dataset fails with "List index out of bounds (0)" before
// anything else is touched. The dataset is left at its end.
std::string BuildCsvText(TClientDataSet& dataSet, const CsvProgress& progress,
                         const FormatSettings& fs = GlobalFormatSettings());

// Appends one CSV field, quoting it only when it needs it.
void AppendCsvField(std::string& out, std::string_view text);
