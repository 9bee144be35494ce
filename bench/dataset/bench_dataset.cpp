// Speed and memory of the dataset engine on 1,000,000 rows shaped like ZEL_MAIN, each figure
// against a plain baseline measured in the same run:
//   building the rows       vs  writing the same values into a std::vector<char>
//   resident memory         vs  1.5 x the raw value bytes + 16 bytes per row
//   producing a packet      vs  memcpy of as many bytes
//   taking a packet         vs  the CRC-32 pass over it alone
//   FieldByName             the first and the last of 100 fields, and of 10 fields
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/TClientDataSet.h"

namespace {

constexpr std::size_t kRows = 1000000;

// Returns the fastest of the runs, which leaves out those slowed by other load. f runs in full
// every time, so whatever it adds to outer variables adds up over the runs.
double Seconds(const std::function<void()>& f, int runs = 3) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

// The second number in statm is the resident size in pages, scaled here for pages of 4096 bytes.
// If the file cannot be opened, the result is 0.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// The values of the rows, made once so both sides of a comparison store the same bytes.
struct Values {
    std::vector<std::string> salDate, salNo, text, note;
    std::size_t rawBytes = 0;
};

Values MakeValues() {
    Values v;
    v.salDate.reserve(kRows);
    v.salNo.reserve(kRows);
    v.text.reserve(kRows);
    v.note.reserve(kRows);
    char buf[64];
    for (std::size_t i = 0; i < kRows; ++i) {
        // Eight digits and a space fill the nine bytes of SAL_DATE: row 0 gives "20070101 ". The
        // day stays within 1 to 28, so it exists in every month.
        std::snprintf(buf, sizeof buf, "2007%02zu%02zu ", i % 12 + 1, i % 28 + 1);
        v.salDate.emplace_back(buf, 9);
        std::snprintf(buf, sizeof buf, "S%08zu", i);
        v.salNo.emplace_back(buf, 9);
        v.text.emplace_back("customer name " + std::string(i % 26, 'x'));  // 14 to 39 bytes
        v.note.emplace_back("note " + std::to_string(i));
        // Counts values only, without the length prefixes BuildPlain writes. In row 0 the fixed
        // parts take 50 bytes, the customer 14 and "note 0" 6, which makes 70.
        v.rawBytes += 9 + 9 + 4 + 8 + 8 + v.text.back().size() + 4 + 8 + v.note.back().size();
    }
    return v;
}

// BuildRows addresses these fields by position, so a change of order here must be repeated in its
// setters.
std::vector<FieldDef> ZelMainFields() {
    return {{"SAL_DATE", ftFixedChar, 9},
            {"SAL_NO", ftFixedChar, 9},
            {"QTY", ftInteger},
            {"AMOUNT", ftBCD, 0, 15, 2},
            {"RATE", ftFloat},
            {"CUSTOMER", ftString, 40},
            {"DUE", ftDate},
            {"STAMP", ftTimeStamp},
            {"NOTE", ftMemo}};
}

DataPacket BuildRows(const Values& v) {
    DataPacket p(ZelMainFields());
    const Date due = EncodeDate(2007, 8, 11);
    for (std::size_t i = 0; i < kRows; ++i) {
        p.AppendRow();
        p.SetBytes(0, v.salDate[i]);
        p.SetBytes(1, v.salNo[i]);
        p.SetInt(2, static_cast<std::int64_t>(i));
        // The amount is an unscaled integer with two decimals: row 1 stores 137, which is 1.37.
        p.SetDecimal(3, Decimal{static_cast<std::int64_t>(i) * 100 + 37, 2});
        p.SetFloat(4, static_cast<double>(i) * 0.5);
        p.SetBytes(5, v.text[i]);
        p.SetDate(6, Date{due.days + static_cast<std::int32_t>(i % 1000)});
        // The remainder is taken before the cast because i * 10000 reaches 9,999,990,000 in the
        // last row, too much for 32 bits.
        p.SetDateTime(7, DateTime{due, Time{static_cast<std::uint32_t>(i * 10000 % kTicksPerDay)}});
        p.SetBytes(8, v.note[i]);
    }
    return p;
}

// Appends the object's bytes as they lie in memory, so T has to be a type that can be copied
// bytewise.
template <typename T>
void Put(std::vector<char>& out, const T& x) {
    const char* b = reinterpret_cast<const char*>(&x);
    out.insert(out.end(), b, b + sizeof x);
}

void PutString(std::vector<char>& out, const std::string& s) {
    Put(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Writes the same values in the same order as BuildRows. Neither function reserves space, so both
// timings include the cost of growing.
std::vector<char> BuildPlain(const Values& v) {
    std::vector<char> out;
    const Date due = EncodeDate(2007, 8, 11);
    for (std::size_t i = 0; i < kRows; ++i) {
        PutString(out, v.salDate[i]);
        PutString(out, v.salNo[i]);
        Put(out, static_cast<std::int32_t>(i));
        Put(out, static_cast<std::int64_t>(i) * 100 + 37);
        Put(out, static_cast<double>(i) * 0.5);
        PutString(out, v.text[i]);
        Put(out, due.days + static_cast<std::int32_t>(i % 1000));
        Put(out, DateTime{due, Time{static_cast<std::uint32_t>(i * 10000 % kTicksPerDay)}});
        PutString(out, v.note[i]);
    }
    return out;
}

// Takes both times in seconds and prints milliseconds. A ratio above the target only changes the
// last word to OVER; the exit code does not depend on it.
void Report(const char* what, double ours, double base, double target) {
    const double ratio = ours / base;
    std::printf("%-34s %9.1f ms  baseline %9.1f ms  ratio %5.2f  (target <= %.1f) %s\n", what,
                ours * 1e3, base * 1e3, ratio, target, ratio <= target ? "ok" : "OVER");
}

}  // namespace

int main() {
    const Values values = MakeValues();
    std::printf("%zu rows shaped like ZEL_MAIN, %.1f raw value bytes per row\n\n", kRows,
                static_cast<double>(values.rawBytes) / kRows);

    // Memory first, in a fresh heap: what the filled rows keep resident.
    const std::size_t before = ResidentBytes();
    // The input values were made before the first reading, so the difference leaves them out. This
    // step has to stay ahead of the timed builds, whose freed memory could be used again and hide
    // part of the growth.
    auto held = std::make_unique<DataPacket>(BuildRows(values));
    const std::size_t resident = ResidentBytes() - before;
    // A row with 70 raw bytes is allowed 1.5 * 70 + 16 = 121 bytes.
    const double limit = 1.5 * static_cast<double>(values.rawBytes) + 16.0 * kRows;
    std::printf(
        "resident memory of the filled rows %9.1f MB  limit %9.1f MB  (%.1f bytes/row) %s\n",
        resident / 1e6, limit / 1e6, static_cast<double>(resident) / kRows,
        resident <= limit ? "ok" : "OVER");
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(*held));
    held.reset();
    std::printf("rows held by the open dataset      %d\n\n", ds.RecordCount());

    // Collects a result from the timed work and is read by the final return, so the compiler
    // cannot drop that work as unused.
    std::size_t sink = 0;
    const double build = Seconds([&] { sink += BuildRows(values).RowCount(); });
    const double plain = Seconds([&] { sink += BuildPlain(values).size(); });
    Report("build rows vs std::vector<char>", build, plain, 1.5);

    const DataPacket packet = BuildRows(values);
    std::string bytes;
    // Leaves the encoded packet in bytes, which the copy, decode and CRC measurements below all
    // read, so this one must run first.
    const double produce = Seconds([&] { bytes = EncodePacket(packet, PacketFormat::Binary); });
    const double copy = Seconds([&] {
        // A new block for each run puts the allocation into the baseline too. Reading one byte
        // from the middle keeps the copy from being optimised away.
        std::unique_ptr<char[]> dst(new char[bytes.size()]);
        std::memcpy(dst.get(), bytes.data(), bytes.size());
        sink += static_cast<unsigned char>(dst[bytes.size() / 2]);
    });
    std::printf("binary packet: %.1f MB\n", bytes.size() / 1e6);
    Report("binary produce vs memcpy", produce, copy, 3.0);

    const double take = Seconds([&] { sink += DecodePacket(bytes).RowCount(); });
    const double crc = Seconds(
        [&] { sink += crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()); });
    Report("binary take vs CRC-32 pass", take, crc, 4.0);

    // FieldByName: the last of 100 fields costs what the first does.
    std::vector<FieldDef> wide;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        // The names are lower case here and upper case in the lookups, so every lookup also has to
        // match without regard to case.
        std::snprintf(name, sizeof name, "field_%03d", i);
        wide.push_back({name, ftInteger});
    }
    TClientDataSet wideDs(nullptr, "wide");
    wideDs.OpenPacket(DataPacket(wide));
    TClientDataSet narrowDs(nullptr, "narrow");
    // Takes field_000 to field_009, which makes FIELD_009 the last field of the narrow set.
    narrowDs.OpenPacket(DataPacket(std::vector<FieldDef>(wide.begin(), wide.begin() + 10)));
    constexpr int kLookups = 5000000;
    auto lookups = [&](TClientDataSet& d, const char* name) {
        // Converts the time of the whole loop to nanoseconds per lookup: 0.1 s over 5,000,000
        // lookups is 20 ns.
        return Seconds([&] {
                   for (int i = 0; i < kLookups; ++i) sink += d.FieldByName(name).Index();
               }) /
               kLookups * 1e9;
    };
    const double first = lookups(wideDs, "FIELD_000");
    const double last = lookups(wideDs, "FIELD_099");
    const double narrow = lookups(narrowDs, "FIELD_009");
    std::printf(
        "\nFieldByName, 100 fields: first %.1f ns, last %.1f ns (ratio %.2f); "
        "last of 10 fields %.1f ns (100 vs 10: %.2f)\n",
        first, last, last / first, narrow, last / narrow);
    return sink == 42 ? 1 : 0;
}
