// The binary packet form: exact round trips over every field type and its edge values, and
// the refusal of every kind of damaged or hostile input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/Exceptions.h"
#include "tests/common/FieldDefs.h"
#include "tests/common/PacketCompare.h"

// The replacement pair below is malloc/free on both sides; GCC cannot see that across the
// calls the library makes.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation made while a probe is armed: decoding must never allocate
// from a count or length it has not checked against the bytes present.
namespace {
// Both variables are per thread, so an allocation on another thread is never counted. The flag is
// raised only around the one call being measured, which keeps the test's own strings out of the
// figure.
thread_local bool gProbeArmed = false;
thread_local std::size_t gLargestAllocation = 0;
}  // namespace

// Replaces the global operator new for the whole test program and keeps the largest single
// request, not a sum. malloc(0) may return null, which would look like exhausted memory here, so a
// request for 0 bytes asks for 1.
void* operator new(std::size_t n) {
    if (gProbeArmed && n > gLargestAllocation) gLargestAllocation = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms must give it back with free.
// The compiler may call the sized form as well, so the two have to stay in step.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qwtest::Def;
using qwtest::ExpectSamePacket;

// Each column with the edge values of its kind; a column shorter than the longest repeats
// its last value, and one extra row holds nulls only.
struct Column {
    FieldDef def;
    // Must hold at least one value: EdgePacket indexes with size() - 1, which wraps round to a
    // huge number for an empty list.
    std::vector<Variant> values;
};

std::vector<Column> EdgeColumns() {
    // The bytes run through 0 to 250 and repeat every 251, so zero bytes and high bytes both
    // occur. A length of 100,000 does not fit in 16 bits, which a shortened length field would
    // reveal.
    const std::string bigBlob = [] {
        std::string s(100000, '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 % 251);
        return s;
    }();
    const double dmax = std::numeric_limits<double>::max();
    std::vector<Column> cols = {
        {Def("S", ftString, 300),
         {std::string(), std::string("a"), std::string("ab   "), std::string("a\0b", 3),
          std::string("\xA4\xA4\xA4\xE5\xB3\xE6"), std::string(11, 'x'), std::string(12, 'y'),
          std::string(300, 'z')}},
        {Def("FC", ftFixedChar, 10), {std::string("AB        "), std::string(10, ' ')}},
        {Def("W", ftWideString, 4), {std::string("\xA4\xA4\xA4\xE5")}},
        {Def("G", ftGuid, 38), {std::string("{00000000-0000-0000-0000-000000000000}")}},
        {Def("I2", ftSmallint),
         {std::int64_t{INT16_MIN}, std::int64_t{INT16_MAX}, std::int64_t{0}}},
        {Def("U2", ftWord), {std::int64_t{0}, std::int64_t{UINT16_MAX}}},
        {Def("I4", ftInteger), {std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}}},
        {Def("AI", ftAutoInc), {std::int64_t{1}, std::int64_t{INT32_MAX}}},
        {Def("I8", ftLargeint), {std::int64_t{INT64_MIN}, std::int64_t{INT64_MAX}}},
        {Def("B", ftBoolean), {true, false}},
        {Def("F", ftFloat),
         {dmax, -dmax, std::numeric_limits<double>::denorm_min(), -0.0,
          std::numeric_limits<double>::infinity(), std::nan(""), 0.1}},
        {Def("C", ftCurrency), {922337203685477.5807, -1.5}},
        {Def("BCD", ftBCD, 0, 18, 4),
         {Decimal{INT64_MIN, 4}, Decimal{INT64_MAX, 4}, Decimal{0, 4}}},
        {Def("FMT", ftFMTBcd, 0, 18, 18), {Decimal{999999999999999999, 18}, Decimal{-1, 18}}},
        {Def("D", ftDate), {Date{1}, Date{kLastDay}, EncodeDate(2007, 8, 11)}},
        {Def("T", ftTime), {Time{0}, Time{kTicksPerDay - 1}}},
        {Def("DT", ftDateTime),
         {DateTime{Date{1}, Time{0}}, DateTime{Date{kLastDay}, Time{kTicksPerDay - 1}}}},
        {Def("TS", ftTimeStamp), {DateTime{EncodeDate(2024, 2, 29), EncodeTime(23, 59, 59, 9999)}}},
        {Def("BY", ftBytes, 3), {std::string("\0\0\0", 3), std::string("\xFF\x00\x7F", 3)}},
        {Def("VB", ftVarBytes, 8), {std::string(), std::string("\0", 1)}},
        {Def("BL", ftBlob), {std::string(), std::string("\0", 1), bigBlob}},
        {Def("ME", ftMemo), {std::string("line\r\nline\0", 11), std::string()}},
        {Def("GR", ftGraphic), {std::string("\x89PNG\r\n\x1a\n", 8)}},
        {Def("FM", ftFmtMemo), {std::string("{\\rtf1}")}},
    };
    // The attributes are set by position: 0 is S, 1 is FC, 7 is AI and 10 is F. A column added
    // further up shifts these numbers, and EdgePacket names FC as the key as well.
    cols[0].def.required = true;
    cols[1].def.inKey = true;
    cols[7].def.autoInc = cols[7].def.readOnly = true;
    cols[10].def.computed = true;
    return cols;
}

// Turns the columns into rows. S is the longest with 8 values, so the packet gets 8 rows and then
// the row of nulls, 9 in all. B has only true and false, so its rows 2 to 7 repeat false.
DataPacket EdgePacket() {
    const std::vector<Column> cols = EdgeColumns();
    std::vector<FieldDef> defs;
    std::size_t rows = 0;
    for (const Column& c : cols) {
        defs.push_back(c.def);
        rows = std::max(rows, c.values.size());
    }
    DataPacket p(defs);
    p.Params().lcid = 1028;
    p.Params().keyFields = {"FC"};
    p.Params().defaultOrder = {"FC", "S"};
    // SetValue takes no row number and writes into the row appended last, so each row must be
    // appended before its cells are set.
    for (std::size_t r = 0; r < rows; ++r) {
        p.AppendRow();
        for (std::size_t f = 0; f < cols.size(); ++f)
            p.SetValue(static_cast<int>(f), cols[f].values[std::min(r, cols[f].values.size() - 1)]);
    }
    p.AppendRow();  // every cell null
    return p;
}

// The cell comparison shows that nothing was lost. Encoding the decoded packet again also shows
// that the bytes depend on the content alone. A fatal mismatch inside ExpectSamePacket leaves only
// that helper, so the second check still runs.
TEST(BinaryPacket, EveryTypeComesBackUnchanged) {
    const DataPacket original = EdgePacket();
    const std::string bytes = EncodePacket(original, PacketFormat::Binary);
    const DataPacket back = DecodePacket(bytes);
    ExpectSamePacket(original, back);
    // And once more: the packet produced from a taken packet is the same block.
    EXPECT_EQ(EncodePacket(back, PacketFormat::Binary), bytes);
}

// Two kinds of empty: a packet with no fields at all, and one that has a field but no rows. The
// field definitions of the second must survive although no cell refers to them.
TEST(BinaryPacket, EmptyPackets) {
    ExpectSamePacket(DataPacket(), DecodePacket(EncodePacket(DataPacket(), PacketFormat::Binary)));
    DataPacket noRows({Def("A", ftString, 1)});
    ExpectSamePacket(noRows, DecodePacket(EncodePacket(noRows, PacketFormat::Binary)));
}

// No format is passed to DecodePacket, so it has to find the form from the bytes. XML must still
// be recognised behind a UTF-8 byte order mark or blank space, which is why the plain text is
// first shown to begin with '<'.
TEST(BinaryPacket, TakingTellsTheFormsApartByContent) {
    DataPacket p({Def("A", ftInteger)});
    p.AppendRow();
    p.SetInt(0, 5);
    const std::string xml = EncodePacket(p, PacketFormat::Xml);
    ASSERT_EQ(xml.front(), '<');
    for (const std::string& lead :
         {std::string(), std::string("\xEF\xBB\xBF"), std::string(" \r\n")})
        EXPECT_EQ(DecodePacket(lead + xml).Value(0, 0), Variant{std::int64_t{5}});
    EXPECT_EQ(DecodePacket(EncodePacket(p, PacketFormat::Binary)).Value(0, 0),
              Variant{std::int64_t{5}});
}

// ---- damaged and hostile bytes ----------------------------------------------------------

std::string Refusal(std::string_view bytes) {
    // Only EDBClient counts as a refusal. Any other exception, such as bad_alloc from an unchecked
    // length, passes through and fails the calling test.
    try {
        DecodePacket(bytes);
    } catch (const EDBClient& e) {
        return e.Message();
    }
    return "(taken)";
}

// Recomputes the checksum over everything but the last four bytes and stores it there in the
// machine's byte order. The string must hold at least those four bytes, or the subtraction wraps.
void SetCrc(std::string& bytes) {
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    std::memcpy(bytes.data() + bytes.size() - 4, &crc, 4);
}

// The type of v decides how many bytes are overwritten, so callers spell it out, as in
// std::uint16_t{1}. The length of the packet stays the same, and the checksum is made to fit again
// so that decoding gets past it to the check under test.
template <typename T>
void Patch(std::string& bytes, std::size_t at, T v) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    SetCrc(bytes);
}

// Two fields, one key, one order name, two rows; the offsets follow the documented layout.
DataPacket SmallPacket() {
    // The names and their lengths fix the numbers in Offsets. Renaming a field, or adding one, a
    // key or an order name, means working those out again.
    DataPacket p({Def("ID", ftInteger), Def("NAME", ftString, 20)});
    p.Params().keyFields = {"ID"};
    p.Params().defaultOrder = {"NAME"};
    p.AppendRow();
    p.SetInt(0, 1);
    p.SetBytes(1, "alpha");
    p.AppendRow();
    p.SetInt(0, 2);
    p.SetBytes(1, "beta");
    return p;
}

// Each offset follows from the sizes before it. The key name's length at 58 takes 2 bytes and "ID"
// 2 more, giving 62 for the order count. Its 4 bytes, a 2-byte length and "NAME" lead to 72, and
// the 8-byte row count to 80.
struct Offsets {
    std::size_t fieldCount = 8;
    std::size_t firstNameLength = 12;
    std::size_t firstType = 16;
    std::size_t firstScale = 26;
    std::size_t keyCount = 54;
    std::size_t keyNameLength = 58;
    std::size_t orderCount = 62;
    std::size_t rowCount = 72;
    std::size_t firstRowBits = 80;
    std::size_t firstValueLength = 85;  // after the bits and the 4-byte ID
};

TEST(BinaryPacket, RefusalsSayWhatIsWrong) {
    const std::string good = EncodePacket(SmallPacket(), PacketFormat::Binary);
    const Offsets at{};
    // Checks the offsets against known text before anything is patched, so that a changed layout
    // stops the test here and not with puzzling messages further down.
    ASSERT_EQ(good.substr(at.firstNameLength + 2, 2), "ID");
    ASSERT_EQ(good.substr(at.firstValueLength + 4, 5), "alpha");

    struct Case {
        std::string bytes;
        const char* says;
    };
    std::vector<Case> cases;
    cases.push_back({"", "empty"});
    cases.push_back({"PK\x03\x04 zipped", "not a data packet"});
    cases.push_back({good.substr(0, 7), "header is incomplete"});
    cases.push_back({good.substr(0, 20), "cut short"});
    {
        std::string b = good;
        // The checksum is not refitted, yet the message about the version is expected. The version
        // therefore has to be judged before the checksum.
        b[4] = 2;
        cases.push_back({b, "version 2"});
    }
    {
        std::string b = good;
        // Turns the first letter of "alpha" into a capital. Structure and lengths stay valid, so
        // only the checksum can give this change away.
        b[at.firstValueLength + 4] ^= 0x20;
        cases.push_back({b, "checksum does not match"});
    }
    {
        std::string b = good;
        Patch(b, 6, std::uint16_t{1});
        cases.push_back({b, "unknown flags"});
    }
    {
        std::string b = good;
        Patch(b, at.firstType, std::uint8_t{99});
        cases.push_back({b, "field 1 has an unknown data type (99)"});
    }
    {
        std::string b = good;
        Patch(b, at.firstType + 1, std::uint8_t{0x80});
        cases.push_back({b, "unknown attributes"});
    }
    {
        std::string b = good;
        // Size, precision and scale are 4 bytes each, so the size lies 8 bytes before the scale,
        // at 18.
        Patch(b, at.firstScale - 8, std::int32_t{-1});
        cases.push_back({b, "negative size"});
    }
    {
        std::string b = good;
        // 0x07 sets bits 0, 1 and 2. The packet has two fields, which use bits 0 and 1, so bit 2
        // marks a value for a third.
        Patch(b, at.firstRowBits, std::uint8_t{0x07});
        cases.push_back({b, "marks values for fields it does not have"});
    }
    {
        std::string b = good;
        // The extra bytes go in before the checksum, which must remain the last four bytes.
        b.insert(b.size() - 4, "xy");
        SetCrc(b);
        cases.push_back({b, "2 bytes follow its last row"});
    }
    for (const Case& c : cases) {
        const std::string said = Refusal(c.bytes);
        EXPECT_NE(said.find(c.says), std::string::npos)
            << "expected \"" << c.says << "\", got \"" << said << "\"";
    }
}

TEST(BinaryPacket, RefusesImpossibleValues) {
    DataPacket p({Def("B", ftBoolean), Def("D", ftDate), Def("T", ftTime), Def("TS", ftTimeStamp)});
    p.AppendRow();
    p.SetBool(0, true);
    p.SetDate(1, Date{1});
    p.SetTime(2, Time{0});
    p.SetDateTime(3, DateTime{Date{1}, Time{0}});
    const std::string good = EncodePacket(p, PacketFormat::Binary);
    // Values follow the row's one byte of bits, near the end: bool, date, time, stamp.
    const std::size_t values = good.size() - 4 - (1 + 4 + 4 + 8);
    // The boolean takes 1 byte, the date 4 and the time 4, so the stamp starts at values + 9 with
    // its day, and its time is at values + 13.
    const std::pair<std::size_t, std::uint32_t> bad[] = {
        {values, 2},                  // a boolean of 2
        {values + 1, 0},              // day 0
        {values + 1, kLastDay + 1},   // after 9999-12-31
        {values + 5, kTicksPerDay},   // a time of 24:00
        {values + 13, kTicksPerDay},  // the time of a stamp
    };
    // The boolean is patched as a single byte. Four bytes there would spill into the date and
    // could be refused for the wrong reason.
    for (const auto& [offset, value] : bad) {
        std::string b = good;
        if (offset == values)
            Patch(b, offset, static_cast<std::uint8_t>(value));
        else
            Patch(b, offset, value);
        EXPECT_NE(Refusal(b).find("impossible value"), std::string::npos) << offset;
    }
    // The writer refuses them as well, so it never produces what it cannot take.
    EXPECT_THROW(p.SetDate(1, Date{0}), EDBClient);
    EXPECT_THROW(p.SetTime(2, Time{kTicksPerDay}), EDBClient);
}

TEST(BinaryPacket, CountsAndLengthsBeyondTheBytesPresent) {
    const std::string good = EncodePacket(SmallPacket(), PacketFormat::Binary);
    const Offsets at{};
    struct Field {
        std::size_t offset;
        int width;
        const char* name;
    };
    const Field fields[] = {
        {at.fieldCount, 4, "field count"},
        {at.firstNameLength, 2, "name length"},
        {at.keyCount, 4, "key count"},
        {at.keyNameLength, 2, "key name length"},
        {at.orderCount, 4, "order count"},
        {at.rowCount, 8, "row count"},
        {at.firstValueLength, 4, "value length"},
    };
    // Zero is not too large, but it must be refused too, because the bytes that were counted no
    // longer fit: a row count of 0 leaves both rows over. The other values sit at the limits of
    // signed and unsigned 32 bits and of 64 bits.
    const std::uint64_t values[] = {0, (1ull << 31) - 1, (1ull << 32) - 1, ~0ull};
    for (const Field& f : fields) {
        for (std::uint64_t v : values) {
            std::string b = good;
            // Copies only as many bytes as the field is wide. On a little-endian machine these are
            // the low ones, so 2^31 - 1 becomes 65535 in a 2-byte length.
            std::memcpy(b.data() + f.offset, &v, static_cast<std::size_t>(f.width));
            SetCrc(b);
            gLargestAllocation = 0;
            gProbeArmed = true;
            const std::string said = Refusal(b);
            gProbeArmed = false;
            EXPECT_NE(said, "(taken)") << f.name << " = " << v;
            // The packet is 111 bytes long, so no single allocation may exceed 1246 bytes. A
            // buffer sized from one of the large 4-byte or 8-byte counts would be far above that.
            EXPECT_LE(gLargestAllocation, 2 * good.size() + 1024) << f.name << " = " << v;
        }
    }
}

TEST(BinaryPacket, EveryPrefixIsRefused) {
    const std::string good = EncodePacket(EdgePacket(), PacketFormat::Binary);
    // The 100,000-byte blob makes the packet long; the head and the tail are where the
    // structure is, so cut at every byte there and at every 997th byte in between.
    for (std::size_t n = 0; n < good.size(); n += (n < 4096 || n + 4096 > good.size()) ? 1 : 997) {
        const std::string said = Refusal(std::string_view(good).substr(0, n));
        ASSERT_NE(said, "(taken)") << n;
    }
}

TEST(BinaryPacket, EverySingleByteChangeInTheHeader) {
    const std::string good = EncodePacket(SmallPacket(), PacketFormat::Binary);
    const Offsets at{};
    for (std::size_t i = 0; i < at.firstRowBits; ++i) {
        // The bytes wrap, so 0xFF amounts to subtracting 1 and 0x80 flips the top bit. With 80
        // offsets this makes 240 changed packets, each tried with the old checksum and then with a
        // new one.
        for (int delta : {1, 0x80, 0xFF}) {
            std::string b = good;
            b[i] = static_cast<char>(b[i] + delta);
            // As damage: always refused.
            EXPECT_NE(Refusal(b), "(taken)") << i;
            // As a forgery with a fitting CRC: refused, or taken as a sound packet.
            SetCrc(b);
            // Some changes still leave a valid packet, so both outcomes are allowed. If it is
            // taken it must have its two rows, and an exception other than EDBClient fails the
            // test.
            try {
                const DataPacket p = DecodePacket(b);
                EXPECT_EQ(p.RowCount(), 2u) << i;
            } catch (const EDBClient&) {
            }
        }
    }
}

}  // namespace

namespace {

// The fuzzer's seeds and anything it has found and we kept: each is taken or refused, never
// more.
TEST(BinaryPacket, FuzzCorpusIsTakenOrRefused) {
    const std::filesystem::path dir =
        std::filesystem::path(QUARNWELL_SOURCE_DIR) / "tests/fuzz/corpus/binary";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        try {
            const DataPacket p = DecodePacket(bytes);
            // A file that is taken must encode to exactly the bytes it came from, so two different
            // files can never stand for the same packet.
            EXPECT_EQ(EncodePacket(p, PacketFormat::Binary), bytes) << entry.path();
        } catch (const EDBClient&) {
        }
        ++files;
    }
    // Without this, an empty folder would pass with nothing checked.
    EXPECT_GE(files, 3);
}

}  // namespace
