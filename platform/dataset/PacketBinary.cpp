// Binary data packet, version 1. Every number is little-endian; "str16" is a u16 byte count
// followed by that many bytes.
//
//   magic        4 bytes "QWDP"
//   version      u16 = 1
//   flags        u16 = 0 (no flags are defined; anything else is refused)
//   field count  u32
//   per field    str16 name, u8 type (TFieldType), u8 attributes (1 required, 2 read-only,
//                4 computed, 8 auto-increment, 16 key column), i32 size, i32 precision,
//                i32 scale
//   LCID         i32
//   key fields   u32 count, then count x str16
//   default order u32 count, then count x str16
//   row count    u64
//   per row      ceil(fields / 8) bytes of presence bits (bit f of byte f/8 set: field f holds
//                a value), then for each present field in field order its value:
//                  boolean u8 (0 or 1); smallint i16; word u16; integer, auto-increment i32;
//                  largeint i64; float, currency f64; BCD, FMT BCD i64 unscaled at the
//                  field's scale; date i32 day number (1 = 0001-01-01, at most 9999-12-31);
//                  time u32 ten-thousandths of a second (below one day); date-time,
//                  time stamp i32 day number then u32 time;
//                  strings, large objects and bytes: u32 byte count, then the bytes
//   CRC-32       u32, zlib's crc32 of every byte before it
//
// Taking a packet checks the magic, the version and the CRC first, then every count and
// length against the bytes that remain before anything is allocated for it.
#include "platform/dataset/PacketBinary.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/dataset/DecimalMath.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketStore.h"

static_assert(std::endian::native == std::endian::little,
              "the row store and the packet share the little-endian byte order");

namespace {

using Store = DataPacket::Store;

constexpr char kMagic[4] = {'Q', 'W', 'D', 'P'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 4 + 2 + 2;
// Header, field count, LCID, both list counts, row count and the CRC.
constexpr std::size_t kMinimumBytes = kHeaderBytes + 4 + 4 + 4 + 4 + 8 + 4;
constexpr std::size_t kFieldFixedBytes = 2 + 1 + 1 + 4 + 4 + 4;

enum Attribute : std::uint8_t {
    kRequired = 1,
    kReadOnly = 2,
    kComputed = 4,
    kAutoInc = 8,
    kInKey = 16,
    kAllAttributes = 31,
};

std::uint32_t Crc(const char* data, std::size_t n) { return PacketCrc(data, n); }

class Writer {
  public:
    explicit Writer(std::string& out) : p_(out.data()), begin_(out.data()) {}
    template <typename T>
    void Put(T v) {
        std::memcpy(p_, &v, sizeof v);
        p_ += sizeof v;
    }
    void PutBytes(const void* data, std::size_t n) {
        if (n) std::memcpy(p_, data, n);
        p_ += n;
    }
    void PutStr16(const std::string& s) {
        Put(static_cast<std::uint16_t>(s.size()));
        PutBytes(s.data(), s.size());
    }
    char* Here() { return p_; }
    void Skip(std::size_t n) { p_ += n; }
    std::size_t Written() const { return static_cast<std::size_t>(p_ - begin_); }

  private:
    char* p_;
    char* begin_;
};

void CheckStr16(const std::string& s, const char* what) {
    if (s.size() > UINT16_MAX)
        throw EDBClient(std::string("Cannot produce the data packet: a ") + what +
                        " is longer than 65535 bytes");
}

std::uint8_t AttributesOf(const FieldDef& f) {
    return static_cast<std::uint8_t>((f.required ? kRequired : 0) | (f.readOnly ? kReadOnly : 0) |
                                     (f.computed ? kComputed : 0) | (f.autoInc ? kAutoInc : 0) |
                                     (f.inKey ? kInKey : 0));
}

}  // namespace

#if defined(__x86_64__)
namespace {

// Folds 64 bytes at a time into four 128-bit lanes by carry-less multiplication, then folds
// the lanes into one and reduces it to 32 bits (Barrett). The constants are powers of x
// modulo the CRC-32 polynomial, bit-reflected. `len` is at least 64 and a multiple of 16;
// `crc` is the running value in its inverted form.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldCrc(const unsigned char* buf,
                                                               std::size_t len, std::uint32_t crc) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
    x1 = _mm_loadu_si128((const __m128i*)(buf + 0x00));
    x2 = _mm_loadu_si128((const __m128i*)(buf + 0x10));
    x3 = _mm_loadu_si128((const __m128i*)(buf + 0x20));
    x4 = _mm_loadu_si128((const __m128i*)(buf + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    x0 = _mm_load_si128((const __m128i*)k1k2);
    buf += 64;
    len -= 64;
    while (len >= 64) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        y5 = _mm_loadu_si128((const __m128i*)(buf + 0x00));
        y6 = _mm_loadu_si128((const __m128i*)(buf + 0x10));
        y7 = _mm_loadu_si128((const __m128i*)(buf + 0x20));
        y8 = _mm_loadu_si128((const __m128i*)(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }
    x0 = _mm_load_si128((const __m128i*)k3k4);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
    while (len >= 16) {
        x2 = _mm_loadu_si128((const __m128i*)buf);
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64((const __m128i*)k5k0);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_load_si128((const __m128i*)poly);
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}
}  // namespace
#endif

std::uint32_t PacketCrc(const char* data, std::size_t n, std::uint32_t crc) noexcept {
#if defined(__x86_64__)
    static const bool fold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (n >= 64 && fold) {
        const std::size_t chunk = n & ~std::size_t{15};
        crc = ~FoldCrc(reinterpret_cast<const unsigned char*>(data), chunk, ~crc);
        data += chunk;
        n -= chunk;
    }
#endif
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), n));
}

std::string EncodeBinaryPacket(const DataPacket& packet) {
    const Store& s = packet.Storage();
    const std::size_t nf = s.fields.size();
    if (nf == 0 && s.rowCount != 0)
        throw EDBClient("Cannot produce the data packet: it has rows but no fields");

    std::size_t size = kMinimumBytes;
    for (const FieldDef& f : s.fields) {
        CheckStr16(f.name, "field name");
        size += kFieldFixedBytes + f.name.size();
    }
    for (const auto* list : {&s.params.keyFields, &s.params.defaultOrder})
        for (const std::string& name : *list) {
            CheckStr16(name, "field name");
            size += 2 + name.size();
        }

    // First pass: the exact size, so the block is allocated once. The fixed-size values a row
    // holds are read off its presence bits, a table per byte of them; only the variable-size
    // values are looked at one by one.
    std::vector<std::uint32_t> varCols;
    std::vector<std::array<std::uint32_t, 256>> fixedBytes(s.bitmapBytes);
    for (std::size_t f = 0; f < nf; ++f) {
        const Column& c = s.columns[f];
        if (c.kind == SlotKind::Var) {
            varCols.push_back(static_cast<std::uint32_t>(f));
            continue;
        }
        auto& table = fixedBytes[f >> 3];
        for (unsigned bits = 0; bits < 256; ++bits)
            if ((bits >> (f & 7)) & 1u) table[bits] += c.width;
    }
    std::size_t fixedAll = 0;
    for (std::size_t r = 0; r < s.rowCount; ++r) {
        const std::uint8_t* row = s.Row(r);
        size += s.bitmapBytes;
        for (std::size_t b = 0; b < s.bitmapBytes; ++b) fixedAll += fixedBytes[b][row[b]];
        for (const std::uint32_t f : varCols) {
            if (!Store::Present(row, f)) continue;
            const Column& c = s.columns[f];
            const std::uint8_t tag = row[c.offset];
            std::uint32_t len = tag;
            if (tag == kOutOfLine) std::memcpy(&len, row + c.offset + 4, 4);
            fixedAll += 4 + static_cast<std::size_t>(len);
        }
    }
    size += fixedAll;

    // Huge pages where the kernel gives them: a block this size otherwise costs a page fault
    // every 4 KiB as it is filled.
    // A few bytes of slack let short values be copied in one fixed-size move; the block is cut
    // to its size at the end.
    constexpr std::size_t kSlack = 16;
    std::string out;
    out.reserve(size + kSlack);
    AdviseHugePages(out.data(), size + kSlack);
    out.resize(size + kSlack);
    Writer w(out);
    w.PutBytes(kMagic, 4);
    w.Put(kVersion);
    w.Put(std::uint16_t{0});
    w.Put(static_cast<std::uint32_t>(nf));
    for (const FieldDef& f : s.fields) {
        w.PutStr16(f.name);
        w.Put(static_cast<std::uint8_t>(f.type));
        w.Put(AttributesOf(f));
        w.Put(static_cast<std::int32_t>(f.size));
        w.Put(static_cast<std::int32_t>(f.precision));
        w.Put(static_cast<std::int32_t>(f.scale));
    }
    w.Put(s.params.lcid);
    for (const auto* list : {&s.params.keyFields, &s.params.defaultOrder}) {
        w.Put(static_cast<std::uint32_t>(list->size()));
        for (const std::string& name : *list) w.PutStr16(name);
    }
    w.Put(static_cast<std::uint64_t>(s.rowCount));

    // The checksum follows the writing a block at a time, while the bytes are still in cache.
    constexpr std::size_t kCrcStep = std::size_t{1} << 16;
    std::uint32_t crc = 0;
    std::size_t crcDone = 0;
    for (std::size_t r = 0; r < s.rowCount; ++r) {
        const std::uint8_t* row = s.Row(r);
        w.PutBytes(row, s.bitmapBytes);
        for (std::size_t f = 0; f < nf; ++f) {
            if (!Store::Present(row, f)) continue;
            const Column& c = s.columns[f];
            switch (c.width) {
                case 1:
                    w.PutBytes(row + c.offset, 1);
                    break;
                case 2:
                    w.PutBytes(row + c.offset, 2);
                    break;
                case 4:
                    w.PutBytes(row + c.offset, 4);
                    break;
                case 8:
                    w.PutBytes(row + c.offset, 8);
                    break;
                default: {
                    const std::uint8_t* slot = row + c.offset;
                    if (slot[0] != kOutOfLine) {
                        // In the record: the whole slot's bytes, then only its length counts.
                        w.Put(static_cast<std::uint32_t>(slot[0]));
                        std::memcpy(w.Here(), slot + 1, kInlineMax);
                        w.Skip(slot[0]);
                        break;
                    }
                    const std::string_view v = s.VarBytes(row, c);
                    w.Put(static_cast<std::uint32_t>(v.size()));
                    w.PutBytes(v.data(), v.size());
                }
            }
        }
        if (w.Written() - crcDone >= kCrcStep) {
            crc = PacketCrc(out.data() + crcDone, kCrcStep, crc);
            crcDone += kCrcStep;
        }
    }
    w.Put(PacketCrc(out.data() + crcDone, w.Written() - crcDone, crc));
    out.resize(w.Written());
    return out;
}

namespace {

class Reader {
  public:
    Reader(const char* p, const char* end) : p_(p), end_(end) {}
    std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
    void Need(std::size_t n, const std::string& what) const {
        if (Left() < n)
            throw EDBClient("The data packet is cut short or damaged: " + what +
                            " runs past its end");
    }
    template <typename T>
    T Get(const std::string& what) {
        Need(sizeof(T), what);
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    std::string GetStr16(const std::string& what) {
        const auto n = Get<std::uint16_t>(what);
        Need(n, what);
        std::string s(p_, n);
        p_ += n;
        return s;
    }
    const char* Here() const { return p_; }
    void Advance(std::size_t n) { p_ += n; }

  private:
    const char* p_;
    const char* end_;
};

[[noreturn]] void Damaged(const std::string& what) {
    throw EDBClient("The data packet is damaged: " + what);
}

FieldDef ReadField(Reader& in, std::uint32_t index) {
    const std::string where = "field " + std::to_string(index + 1);
    FieldDef f;
    f.name = in.GetStr16("the name of " + where);
    const auto type = in.Get<std::uint8_t>("the description of " + where);
    const auto attributes = in.Get<std::uint8_t>("the description of " + where);
    f.size = in.Get<std::int32_t>("the description of " + where);
    f.precision = in.Get<std::int32_t>("the description of " + where);
    f.scale = in.Get<std::int32_t>("the description of " + where);
    if (type == ftUnknown || type > ftFmtMemo)
        Damaged(where + " has an unknown data type (" + std::to_string(type) + ")");
    f.type = static_cast<TFieldType>(type);
    if (attributes & ~kAllAttributes)
        Damaged(where + " has unknown attributes (" + std::to_string(attributes) + ")");
    f.required = attributes & kRequired;
    f.readOnly = attributes & kReadOnly;
    f.computed = attributes & kComputed;
    f.autoInc = attributes & kAutoInc;
    f.inKey = attributes & kInKey;
    if (f.size < 0 || f.precision < 0 || f.scale < 0)
        Damaged(where + " has a negative size, precision or scale");
    if (SlotKindOf(f.type) == SlotKind::Dec && f.scale > kMaxDecimalScale)
        Damaged(where + " has a scale beyond " + std::to_string(kMaxDecimalScale));
    return f;
}

std::vector<std::string> ReadNames(Reader& in, const char* what) {
    const auto count = in.Get<std::uint32_t>(std::string("the count of ") + what);
    // Each name takes at least its two length bytes.
    if (count > in.Left() / 2)
        Damaged(std::string("it declares ") + std::to_string(count) + " " + what +
                ", more than its bytes can hold");
    std::vector<std::string> names;
    names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(in.GetStr16(what));
    return names;
}

[[noreturn]] void RowCutShort(std::size_t row) {
    throw EDBClient("The data packet is cut short or damaged: row " + std::to_string(row + 1) +
                    " runs past its end");
}

[[noreturn]] void ImpossibleValue(const Store& s, std::size_t row, std::size_t field) {
    Damaged("row " + std::to_string(row + 1) + " holds an impossible value for field '" +
            s.fields[field].name + "'");
}

bool ValidDay(const std::uint8_t* p) {
    std::int32_t days;
    std::memcpy(&days, p, 4);
    return days >= 1 && days <= kLastDay;
}

bool ValidTicks(const std::uint8_t* p) {
    std::uint32_t ticks;
    std::memcpy(&ticks, p, 4);
    return ticks < kTicksPerDay;
}

// The hot loop of taking a packet: one pass, one bounds check per value, no allocation.
void ReadRows(Store& s, Reader& in, std::size_t rowCount) {
    const std::size_t nf = s.fields.size();
    const std::size_t bits = s.bitmapBytes;
    const unsigned strayShift = static_cast<unsigned>(nf % 8);
    const auto* p = reinterpret_cast<const std::uint8_t*>(in.Here());
    const auto* const end = p + in.Left();
    for (std::size_t r = 0; r < rowCount; ++r) {
        if (static_cast<std::size_t>(end - p) < bits) RowCutShort(r);
        std::uint8_t* row = s.AddRow();
        std::memcpy(row, p, bits);
        p += bits;
        if (strayShift && (row[bits - 1] >> strayShift))
            Damaged("row " + std::to_string(r + 1) + " marks values for fields it does not have");
        for (std::size_t f = 0; f < nf; ++f) {
            if (!Store::Present(row, f)) continue;
            const Column& c = s.columns[f];
            std::uint8_t* slot = row + c.offset;
            switch (c.kind) {
                case SlotKind::Var: {
                    if (end - p < 4) RowCutShort(r);
                    std::uint32_t len;
                    std::memcpy(&len, p, 4);
                    p += 4;
                    if (static_cast<std::size_t>(end - p) < len) RowCutShort(r);
                    s.PutVar(row, c, reinterpret_cast<const char*>(p), len);
                    p += len;
                    continue;
                }
                case SlotKind::Bool:
                    if (end - p < 1) RowCutShort(r);
                    if (*p > 1) ImpossibleValue(s, r, f);
                    *slot = *p++;
                    continue;
                case SlotKind::I16:
                case SlotKind::U16:
                    if (end - p < 2) RowCutShort(r);
                    std::memcpy(slot, p, 2);
                    p += 2;
                    continue;
                case SlotKind::I32:
                    if (end - p < 4) RowCutShort(r);
                    std::memcpy(slot, p, 4);
                    p += 4;
                    continue;
                case SlotKind::Date:
                case SlotKind::Time:
                    if (end - p < 4) RowCutShort(r);
                    if (c.kind == SlotKind::Date ? !ValidDay(p) : !ValidTicks(p))
                        ImpossibleValue(s, r, f);
                    std::memcpy(slot, p, 4);
                    p += 4;
                    continue;
                case SlotKind::Stamp:
                    if (end - p < 8) RowCutShort(r);
                    if (!ValidDay(p) || !ValidTicks(p + 4)) ImpossibleValue(s, r, f);
                    std::memcpy(slot, p, 8);
                    p += 8;
                    continue;
                default:
                    if (end - p < 8) RowCutShort(r);
                    std::memcpy(slot, p, 8);
                    p += 8;
                    continue;
            }
        }
    }
    in.Advance(static_cast<std::size_t>(p - reinterpret_cast<const std::uint8_t*>(in.Here())));
}

}  // namespace

DataPacket DecodeBinaryPacket(std::string_view bytes) {
    if (bytes.empty()) throw EDBClient("The data is empty: it holds no data packet");
    if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        throw EDBClient(
            "The data is not a data packet: it starts with neither the binary nor "
            "the XML form");
    if (bytes.size() < kHeaderBytes)
        throw EDBClient("The data packet is cut short: its header is incomplete");
    std::uint16_t version, flags;
    std::memcpy(&version, bytes.data() + 4, 2);
    std::memcpy(&flags, bytes.data() + 6, 2);
    if (version != kVersion)
        throw EDBClient("The data packet has version " + std::to_string(version) +
                        ", which this program cannot read");
    if (bytes.size() < kMinimumBytes)
        throw EDBClient("The data packet is cut short: it is only " + std::to_string(bytes.size()) +
                        " bytes long");
    std::uint32_t stored;
    std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
    if (Crc(bytes.data(), bytes.size() - 4) != stored)
        throw EDBClient("The data packet is damaged or cut short: its checksum does not match");
    if (flags != 0) Damaged("its header has unknown flags (" + std::to_string(flags) + ")");

    Reader in(bytes.data() + kHeaderBytes, bytes.data() + bytes.size() - 4);
    const auto fieldCount = in.Get<std::uint32_t>("the field count");
    if (fieldCount > in.Left() / kFieldFixedBytes)
        Damaged("it declares " + std::to_string(fieldCount) +
                " fields, more than its bytes can hold");
    std::vector<FieldDef> fields;
    fields.reserve(fieldCount);
    for (std::uint32_t i = 0; i < fieldCount; ++i) fields.push_back(ReadField(in, i));

    DataPacket packet(std::move(fields));
    Store& s = packet.Storage();
    s.params.lcid = in.Get<std::int32_t>("the LCID");
    s.params.keyFields = ReadNames(in, "key fields");
    s.params.defaultOrder = ReadNames(in, "default order fields");
    const auto rowCount = in.Get<std::uint64_t>("the row count");
    if (fieldCount == 0) {
        if (rowCount != 0) Damaged("it declares rows but no fields");
    } else if (rowCount > in.Left() / s.bitmapBytes) {
        Damaged("it declares " + std::to_string(rowCount) + " rows, more than its bytes can hold");
    }

    // Both blocks are bounded by the bytes present: each row takes at least its presence
    // bits, and no value can be longer than what is left.
    s.rows.Reserve(static_cast<std::size_t>(rowCount) * s.rowSize);
    s.arena.Reserve(in.Left());
    ReadRows(s, in, static_cast<std::size_t>(rowCount));
    if (in.Left() != 0) Damaged(std::to_string(in.Left()) + " bytes follow its last row");
    return packet;
}
