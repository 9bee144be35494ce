// Export and import speed on a table shaped like ZEL_MAIN, 1,000,000 rows in the main window's
// ClientDataSet1, each measured by pressing the window's button (offscreen):
//  - "ExportCSV": text, progress bar and atomic write, against a raw loop that formats the same
//  values
//    with std::to_chars and snprintf into one buffer and writes it (target <= 1.3);
//  - "Export" and "Import" (binary form): packet to file and file to open dataset, against writing
//  and
//    reading the same number of bytes (target <= 3);
//  - "Export" (XML form): packet to file, against the XML writer producing the packet alone
//    (target <= 2).
// Every write, the baselines' included, is flushed to disk, as the export's own is. Each
// figure is the best of a few runs. Pass a row count to change the size, and a folder to
// write in (default: a new folder under /tmp).
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/BestSeconds.h"
#include "export_window/FrmDataExp.h"
#include "platform/dataset/CsvWriter.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/FileStreams.h"
#include "platform/dataset/PacketXml.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/LocaleSettings.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TFileDialog.h"
#include "tests/common/FieldDefs.h"

namespace {

using qwbench::BestSeconds;
using qwtest::Def;

// The values of one row as plain C++ data, which is what the raw loop formats.
struct RawRow {
    char salDate[10];
    char salNo[10];
    std::int64_t qty;
    std::int64_t amountCents;
    double rate;
    char customer[32];
    Date due;  // dates and times as stored: day numbers and ticks
    DateTime created;
};

DataPacket ZelMain(std::size_t rows, std::vector<RawRow>& raw) {
    std::vector<FieldDef> fields = {
        Def("SAL_DATE", ftFixedChar, 9),
        Def("SAL_NO", ftFixedChar, 9),
        Def("ITEM_QTY", ftInteger),
        Def("AMOUNT", ftBCD, 0, 15, 2),
        Def("RATE", ftFloat),
        Def("CUSTOMER", ftString, 40),
        Def("DUE_DATE", ftDate),
        Def("CREATED", ftTimeStamp),
        Def("REMARK", ftMemo),
    };
    fields[0].required = fields[1].required = true;
    fields[0].inKey = fields[1].inKey = true;
    DataPacket p(fields);
    p.Params().keyFields = {"SAL_DATE", "SAL_NO"};
    p.Reserve(rows);
    raw.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        RawRow& w = raw[r];
        p.AppendRow();
        std::snprintf(w.salDate, sizeof w.salDate, "0%02zu/%02zu/%02zu", 90 + r % 10, 1 + r % 12,
                      1 + r % 28);
        p.SetBytes(0, w.salDate);
        std::snprintf(w.salNo, sizeof w.salNo, "%09zu", r % 1000000000);
        p.SetBytes(1, w.salNo);
        w.qty = static_cast<std::int64_t>(r % 1000);
        p.SetInt(2, w.qty);
        w.amountCents = static_cast<std::int64_t>(r * 137 % 10000000);
        p.SetDecimal(3, Decimal{w.amountCents, 2});
        w.rate = 1.0 + static_cast<double>(r % 97) / 7.0;
        p.SetFloat(4, w.rate);
        std::snprintf(w.customer, sizeof w.customer, "Customer %zu & Sons", r % 5000);
        p.SetBytes(5, w.customer);
        const Date due{730000 + static_cast<std::int32_t>(r % 3000)};
        p.SetDate(6, due);
        w.due = due;
        const Time at{static_cast<std::uint32_t>(r * 7919 % 864000000 / 10000 * 10000)};
        p.SetDateTime(7, DateTime{due, at});
        w.created = DateTime{due, at};
        if (r % 4 == 0) p.SetBytes(8, "Delivered to the back door, signed by the manager.");
    }
    return p;
}

void WriteFlushed(const std::string& path, const char* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::fsync(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// The raw read: the file's size, a new block of that size, one read into it.
std::size_t ReadPlain(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    const std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(size)]);
    const ssize_t n = ::read(fd, block.get(), static_cast<std::size_t>(size));
    ::close(fd);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

char* Put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// The raw loop: the same text for the same values, with nothing in between. It assumes what
// it knows of this data: no value needs quoting, the times have no fraction.
std::string RawCsv(const std::vector<RawRow>& raw) {
    std::string text;
    text.resize(raw.size() * 120 + 128);
    char* out = text.data();
    out = Put(out, "SAL_DATE,SAL_NO,ITEM_QTY,AMOUNT,RATE,CUSTOMER,DUE_DATE,CREATED\r\n");
    for (const RawRow& w : raw) {
        out = Put(out, w.salDate);
        *out++ = ',';
        out = Put(out, w.salNo);
        *out++ = ',';
        out = std::to_chars(out, out + 24, w.qty).ptr;
        *out++ = ',';
        // Plain decimal: whole part, then the cents without trailing zeros.
        out = std::to_chars(out, out + 24, w.amountCents / 100).ptr;
        if (const int cents = static_cast<int>(w.amountCents % 100); cents != 0) {
            *out++ = '.';
            *out++ = static_cast<char>('0' + cents / 10);
            if (cents % 10 != 0) *out++ = static_cast<char>('0' + cents % 10);
        }
        *out++ = ',';
        out = std::to_chars(out, out + 32, w.rate, std::chars_format::general, 15).ptr;
        *out++ = ',';
        out = Put(out, w.customer);
        *out++ = ',';
        int y, m, d, h, n, sec, z;
        DecodeDate(w.due, y, m, d);
        out += std::snprintf(out, 16, "%04d/%02d/%02d", y, m, d);
        *out++ = ',';
        DecodeDate(w.created.date, y, m, d);
        out += std::snprintf(out, 24, "%04d/%02d/%02d", y, m, d);
        DecodeTime(w.created.time, h, n, sec, z);
        if (h != 0 || n != 0 || sec != 0)
            out += std::snprintf(out, 16, " %02d:%02d:%02d", h, n, sec);
        *out++ = '\r';
        *out++ = '\n';
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

void Ratio(const char* what, double ours, double base, const char* baseName, double target) {
    std::printf("%-14s %.3f s; %s %.3f s; ratio %.2f (target <= %.1f)%s\n", what, ours, baseName,
                base, ours / base, target, ours / base <= target ? "" : "  OVER TARGET");
}

// The main window with its file dialogs answered by the benchmark and every error box
// counted, so that a handler that failed is not timed as a fast one.
class Window {
  public:
    Window() {
        TOpenDialog::SetExecuteHook([this](QFileDialog& d) {
            if (answer_.empty()) return int(QDialog::Rejected);
            d.selectFile(QString::fromLocal8Bit(answer_.c_str()));
            return int(QDialog::Accepted);
        });
        SetMessageBoxAnswer([this](QMessageBox& box) {
            std::fprintf(stderr, "error box: %s\n", box.text().toLocal8Bit().constData());
            ++errors_;
            return QMessageBox::Ok;
        });
    }
    TFormQuarnwell form;

    void Press(QAbstractButton* button, const std::string& file) {
        answer_ = file;
        button->click();
        if (errors_ > 0) std::exit(1);
    }

  private:
    std::string answer_;
    int errors_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
    } else {
        char name[] = "/tmp/qw-bench-files-XXXXXX";
        folder = ::mkdtemp(name);
    }
    std::vector<RawRow> raw;
    Window window;
    TFormQuarnwell& w = window.form;
    TClientDataSet& ds = w.ClientDataSet1;
    ds.OpenPacket(ZelMain(rows, raw));

    // The raw loop writes the engine's default form; the export takes the user's settings.
    const FormatSettings fs;
    LoadLocaleFormatSettings();
    const FormatSettings user = GlobalFormatSettings();
    const bool sameSettings =
        user.decimalSeparator == fs.decimalSeparator && user.dateSeparator == fs.dateSeparator &&
        user.timeSeparator == fs.timeSeparator && user.shortDateFormat == fs.shortDateFormat &&
        user.longTimeFormat == fs.longTimeFormat;

    // ExportCSV, through the handler with its progress bar.
    const std::string csvPath = folder + "/rows.CSV", rawCsvPath = folder + "/raw.CSV";
    std::string rawCsv;
    // The dialog's own cost, built and cancelled: it is the operator's time, not the export's,
    // and is taken off each handler's figure.
    const double dialog = BestSeconds(5, [&] { window.Press(w.SpeedButton6, ""); });
    const double csvOurs = BestSeconds(3, [&] { window.Press(w.SpeedButton6, csvPath); }) - dialog;
    const double csvRaw = BestSeconds(3, [&] {
        rawCsv = RawCsv(raw);
        WriteFlushed(rawCsvPath, rawCsv.data(), rawCsv.size());
    });
    std::string csv;
    const double csvTextOnly = BestSeconds(3, [&] { csv = BuildCsvText(ds, {}, fs); });
    const double rawTextOnly = BestSeconds(3, [&] { rawCsv = RawCsv(raw); });
    if (csv != rawCsv) {
        std::size_t at = 0;
        while (at < csv.size() && at < rawCsv.size() && csv[at] == rawCsv[at]) ++at;
        std::fprintf(stderr, "the CSV texts differ at byte %zu: \"%.60s\" against \"%.60s\"\n", at,
                     csv.c_str() + std::min(at, csv.size()),
                     rawCsv.c_str() + std::min(at, rawCsv.size()));
        return 1;
    }
    if (sameSettings && ReadWholeFile(csvPath) != csv) {
        std::fprintf(stderr, "the exported file is not the CSV text\n");
        return 1;
    }

    // Export and Import of the binary form.
    const std::string cdsPath = folder + "/rows.cds", plainPath = folder + "/plain.bin";
    const double exportBin =
        BestSeconds(3, [&] { window.Press(w.SpeedButton2, cdsPath); }) - dialog;
    const std::size_t packetBytes = ReadWholeFile(cdsPath).size();
    const std::string same(packetBytes, 'x');
    const double writePlain =
        BestSeconds(3, [&] { WriteFlushed(plainPath, same.data(), same.size()); });
    const double importBin =
        BestSeconds(3, [&] { window.Press(w.SpeedButton3, cdsPath); }) - dialog;
    std::size_t readBytes = 0;
    const double readPlain = BestSeconds(3, [&] { readBytes = ReadPlain(plainPath); });
    if (w.ClientDataSet2.RecordCount() != static_cast<int>(rows) || readBytes != packetBytes) {
        std::fprintf(stderr, "the import read %d rows and the plain read %zu bytes\n",
                     w.ClientDataSet2.RecordCount(), readBytes);
        return 1;
    }

    // Export of the XML form, against the XML writer producing the same packet.
    const std::string xmlPath = folder + "/rows.cds.xml";
    const double exportXml =
        BestSeconds(3, [&] { window.Press(w.SpeedButton2, xmlPath); }) - dialog;
    const std::size_t xmlBytes = ReadWholeFile(xmlPath).size();
    const DataPacket packet = DecodePacket(ReadWholeFile(cdsPath));
    std::size_t written = 0;
    const double writerAlone = BestSeconds(3, [&] { written = EncodeXmlPacket(packet).size(); });
    if (written != xmlBytes) {
        std::fprintf(stderr, "the XML writer gave %zu bytes, the export %zu\n", written, xmlBytes);
        return 1;
    }

    std::printf(
        "Files, ZEL_MAIN shape: %zu rows; CSV %.1f MB, binary packet %.1f MB, XML %.1f MB\n", rows,
        csv.size() / 1e6, packetBytes / 1e6, xmlBytes / 1e6);
    std::printf("(each handler's figure is without its file dialog, %.3f s)\n", dialog);
    Ratio("ExportCSV:", csvOurs, csvRaw, "raw to_chars loop + write", 1.3);
    std::printf(
        "               of which the text %.3f s against the raw loop's %.3f s, ratio %.2f\n",
        csvTextOnly, rawTextOnly, csvTextOnly / rawTextOnly);
    Ratio("Export (.cds):", exportBin, writePlain, "write of the same bytes", 3.0);
    Ratio("Import (.cds):", importBin, readPlain, "read of the same bytes", 3.0);
    std::printf(
        "Export (.xml): %.3f s, %.0f MB/s; XML writer alone %.3f s, %.0f MB/s; "
        "ratio %.2f (target <= 2.0)%s\n",
        exportXml, xmlBytes / 1e6 / exportXml, writerAlone, xmlBytes / 1e6 / writerAlone,
        exportXml / writerAlone, exportXml / writerAlone <= 2.0 ? "" : "  OVER TARGET");
    if (argc <= 2) {
        for (const std::string& f : {csvPath, rawCsvPath, cdsPath, plainPath, xmlPath})
            ::unlink(f.c_str());
        ::rmdir(folder.c_str());
    }
    return 0;
}
