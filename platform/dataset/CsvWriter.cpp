#include "platform/dataset/CsvWriter.h"

#include <string_view>
#include <vector>

#include "platform/dataset/PacketStore.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dataset/ValueText.h"

namespace {

// The bytes that make a field need quotes, as a table: this test runs on every byte written.
struct QuoteBytes {
    bool table[256] = {};
    constexpr QuoteBytes() {
        table[static_cast<unsigned char>(',')] = true;
        table[static_cast<unsigned char>('"')] = true;
        table[static_cast<unsigned char>('\r')] = true;
        table[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr QuoteBytes kQuoteBytes;

bool NeedsQuotes(std::string_view text) noexcept {
    bool found = false;
    for (char c : text) found |= kQuoteBytes.table[static_cast<unsigned char>(c)];
    return found;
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
    std::vector<int> fields{0};
    for (int i = 1; i < dataSet.FieldCount(); ++i) {
        TField& f = dataSet.Fields(i);
        if (f.DataType() == ftMemo) continue;
        text.push_back(',');
        AppendCsvField(text, f.FieldName());
        fields.push_back(i);
    }
    text.append("\r\n");

    // The patterns are read once for the whole walk.
    const TextFormatter format(fs);
    ControlsOff off(dataSet);
    const int rows = dataSet.RecordCount();
    if (progress.started) progress.started(rows);
    dataSet.First();
    bool sized = false;
    while (!dataSet.Eof()) {
        const std::size_t start = text.size();
        const int row = dataSet.RecNo();
        for (int f : fields) {
            // Each value goes straight into the text; the rare one that needs quotes is
            // taken out again and put back quoted.
            const std::size_t at = text.size();
            dataSet.AppendTextAt(text, row, f, format);
            if (NeedsQuotes(std::string_view(text).substr(at))) {
                const std::string value = text.substr(at);
                text.resize(at);
                AppendCsvField(text, value);
            }
            text.push_back(',');
        }
        text.back() = '\r';
        text.push_back('\n');
        if (!sized) {
            // Room for rows like the first and some more: a large block is only address space
            // until it is written, and this spares copying the text each time it outgrows it.
            const std::size_t line = text.size() - start;
            text.reserve(text.size() + (line + line / 4 + 8) * static_cast<std::size_t>(rows));
            AdviseHugePages(text.data(), text.capacity());
            sized = true;
        }
        if (progress.rowWritten) progress.rowWritten();
        dataSet.Next();
    }
    return text;
}
