#include "platform/dataset/CsvWriter.h"

#include <string_view>
#include <vector>

#include "platform/dataset/TClientDataSet.h"

namespace {

bool NeedsQuotes(std::string_view text) noexcept {
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

// Re-enables the dataset's controls however the walk ends.
class ControlsOff {
  public:
    explicit ControlsOff(TClientDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;
    ~ControlsOff() { ds_.EnableControls(); }

  private:
    TClientDataSet& ds_;
};

}  // namespace

void AppendCsvField(std::string& out, std::string_view text) {
    if (!NeedsQuotes(text)) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string BuildCsvText(TClientDataSet& dataSet, const CsvProgress& progress,
                         const FormatSettings& fs) {
    // The first field is asked for before the field count, so a closed dataset (no fields)
    // fails here, before the controls or the progress are touched.
    std::string text;
    AppendCsvField(text, dataSet.Fields(0).FieldName());
    std::vector<TField*> fields{&dataSet.Fields(0)};
    for (int i = 1; i < dataSet.FieldCount(); ++i) {
        TField& f = dataSet.Fields(i);
        if (f.DataType() == ftMemo) continue;
        text.push_back(',');
        AppendCsvField(text, f.FieldName());
        fields.push_back(&f);
    }
    text.append("\r\n");

    ControlsOff off(dataSet);
    const int rows = dataSet.RecordCount();
    if (progress.started) progress.started(rows);
    dataSet.First();
    while (!dataSet.Eof()) {
        bool first = true;
        for (TField* f : fields) {
            if (!first) text.push_back(',');
            first = false;
            AppendCsvField(text, f->AsText(fs));
        }
        text.append("\r\n");
        if (progress.rowWritten) progress.rowWritten();
        dataSet.Next();
    }
    return text;
}
