// The XML form of a data packet.
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0"><METADATA><FIELDS>
//   <FIELD attrname="SAL_NO" fieldtype="string" SUBTYPE="FixedChar" WIDTH="9" required="true"/>
//   ...</FIELDS><PARAMS LCID="0" keyfields="SAL_DATE;SAL_NO" defaultorder="SAL_DATE"/>
//   </METADATA><ROWDATA><ROW SAL_NO="000200092" .../>...</ROWDATA></DATAPACKET>
//
// Field kinds (fieldtype, SUBTYPE): string (ftString), string/FixedChar, string.uni
// (ftWideString), string/Guid, i2, ui2, i4, i4/Autoinc, i8, boolean, r8, r8/Money, fixed
// (ftBCD) and fixedFMT (ftFMTBcd) with WIDTH = precision and DECIMALS = scale, date, time,
// dateTime, SQLdateTime (ftTimeStamp), bin.hex with WIDTH (ftBytes), bin.hex/VarBytes,
// bin.hex/Binary (ftBlob), Text (ftMemo), Graphics (ftGraphic), Formatted (ftFmtMemo); a
// WideText memo of another writer is read as an ftMemo, its UTF-16 text converted.
// WIDTH is the size of strings and byte fields. Beyond the common attributes a FIELD may
// carry ours: computed, autoincrement and inkey ("true"), and size, precision and scale
// where WIDTH and DECIMALS do not already give them, so that every field comes back as it
// was written.
//
// A row attribute is named after its field when the name is a plain identifier; other names
// (spaces, "$", non-ASCII letters, a second field of the same name) get a made-up attribute
// name, and the FIELD then holds the real one in "fieldname". A ROW has one attribute per
// value; a missing attribute is a null. PARAMS lists the key columns and the default order
// as names separated by ";" ("\" escapes a ";" or "\" inside a name).
//
// Values: integers in decimal; doubles in the shortest form that reads back to the same
// bits; decimals digit for digit from the scaled integer; TRUE/FALSE; dates yyyymmdd; times
// hh:nn:ss followed by three digits of milliseconds and, when the time has a ten-thousandth
// of a second, a fourth digit for it; date-times as date "T" time; large objects and byte
// values as hexadecimal digits. Text (string values, field names, key lists) is converted
// from the code page to UTF-8. Text that does not survive that conversion unchanged, or
// holds control characters that XML cannot carry, is written as the hexadecimal digits of
// its bytes in an attribute of the same name followed by ".hex", so every value round-trips.
//
// The reader refuses a DOCTYPE (and with it every entity declaration), elements outside the
// layout, unknown field kinds or attributes, and values that do not parse for their kind,
// and it bounds the memory the rows may take by the size of the document.
#include "platform/dataset/PacketXml.h"

#include <expat.h>
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketStore.h"

namespace {

// Starts the messages the reader composes itself, both for malformed XML and for refused content,
// so a caller can tell them from other EDBClient errors.
constexpr std::string_view kPrefix = "Invalid XML data packet: ";
// A plain field name cannot contain a dot (see IsPlainName), so an attribute carrying this suffix
// cannot clash with the row name the writer gave to another field.
constexpr std::string_view kHexSuffix = ".hex";

// ---------------------------------------------------------------------------------------
// Field kinds

enum class Width : std::uint8_t { None, Size, Precision };

// One row of the table that ties a field type to its spelling in a FIELD element. The writer looks
// it up by type, the reader by the pair of fieldtype and SUBTYPE.
struct XmlKind {
    TFieldType type;
    const char* fieldtype;
    const char* subtype;  // nullptr: no SUBTYPE
    // Says what WIDTH means for the kind: the size, the precision (DECIMALS then gives the scale),
    // or nothing. WriteField and ReadField must treat it alike, or a field changes on the way
    // through.
    Width width;
};

// The first entry of each field type is the one written.
constexpr XmlKind kKinds[] = {
    {ftString, "string", nullptr, Width::Size},
    {ftFixedChar, "string", "FixedChar", Width::Size},
    {ftWideString, "string.uni", nullptr, Width::Size},
    {ftGuid, "string", "Guid", Width::Size},
    {ftSmallint, "i2", nullptr, Width::None},
    {ftWord, "ui2", nullptr, Width::None},
    {ftInteger, "i4", nullptr, Width::None},
    {ftAutoInc, "i4", "Autoinc", Width::None},
    {ftLargeint, "i8", nullptr, Width::None},
    {ftBoolean, "boolean", nullptr, Width::None},
    {ftFloat, "r8", nullptr, Width::None},
    {ftCurrency, "r8", "Money", Width::None},
    {ftBCD, "fixed", nullptr, Width::Precision},
    {ftFMTBcd, "fixedFMT", nullptr, Width::Precision},
    {ftDate, "date", nullptr, Width::None},
    {ftTime, "time", nullptr, Width::None},
    {ftDateTime, "dateTime", nullptr, Width::None},
    {ftTimeStamp, "SQLdateTime", nullptr, Width::None},
    {ftBytes, "bin.hex", nullptr, Width::Size},
    {ftVarBytes, "bin.hex", "VarBytes", Width::Size},
    {ftBlob, "bin.hex", "Binary", Width::None},
    {ftMemo, "bin.hex", "Text", Width::None},
    {ftGraphic, "bin.hex", "Graphics", Width::None},
    {ftFmtMemo, "bin.hex", "Formatted", Width::None},
    {ftMemo, "bin.hex", "WideText", Width::None},
};
// Index of the WideText entry, which has to stay last in the table. ReadField compares entry
// addresses with it, because the type alone (ftMemo) does not tell the two memo kinds apart.
constexpr std::size_t kWideTextKind = std::size(kKinds) - 1;

// Takes the first match, so an ftMemo is written as "Text" and not as "WideText". A type outside
// the table gives nullptr, which WriteField turns into an error.
const XmlKind* KindOf(TFieldType t) {
    for (const XmlKind& k : kKinds)
        if (k.type == t) return &k;
    return nullptr;
}

// How a value is spelled, by field type.
enum class Spelling : std::uint8_t { Text, Int, Bool, Float, Decimal, Date, Time, Stamp, Hex };

// Both directions choose their conversion here, which keeps the written and the parsed form of a
// type in step.
Spelling SpellingOf(TFieldType t) {
    switch (t) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
            return Spelling::Text;
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
            return Spelling::Int;
        case ftBoolean:
            return Spelling::Bool;
        case ftFloat:
        case ftCurrency:
            return Spelling::Float;
        case ftBCD:
        case ftFMTBcd:
            return Spelling::Decimal;
        case ftDate:
            return Spelling::Date;
        case ftTime:
            return Spelling::Time;
        case ftDateTime:
        case ftTimeStamp:
            return Spelling::Stamp;
        // The byte and large-object types end up here. So would a type missing from kKinds, but
        // WriteField has thrown for such a field before the rows are written, and the reader takes
        // its types from the table.
        default:
            return Spelling::Hex;
    }
}

// Inclusive bounds that ParseInt applies to a row value. "40000" is a good number, yet it is
// refused for an ftSmallint, whose upper bound is 32767.
void IntRange(TFieldType t, std::int64_t& lo, std::int64_t& hi) {
    switch (t) {
        case ftSmallint:
            lo = INT16_MIN, hi = INT16_MAX;
            break;
        case ftWord:
            lo = 0, hi = UINT16_MAX;
            break;
        case ftInteger:
        case ftAutoInc:
            lo = INT32_MIN, hi = INT32_MAX;
            break;
        // ftLargeint uses the full 64-bit range. Types that are not integers get the same bounds,
        // but SetValue does not look at them for those.
        default:
            lo = INT64_MIN, hi = INT64_MAX;
            break;
    }
}

// ---------------------------------------------------------------------------------------
// The code page of text values

std::string Normalised(std::string_view codeset) {
    // Drops "-" and "_" and raises ASCII letters to upper case, so "utf-8", "UTF_8" and "utf8" all
    // become "UTF8" and compare equal.
    std::string n;
    for (char c : codeset)
        if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return n;
}

// Plain ASCII bytes are the same in UTF-8 and in a code page that passed the AsciiSafe check, so
// text passing this test can skip iconv.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Converts between one code page and UTF-8 or UTF-16. It owns up to three iconv descriptors, whose
// shift state changes as they are used, so the object cannot be copied and its converting methods
// are not const. One instance serves one encode or decode call.
class CodePage {
  public:
    explicit CodePage(const std::string& codeset) : name_(codeset) {
        const std::string n = Normalised(codeset);
        utf8_ = n == "UTF8";
        // For UTF-8 no converter is opened and ToUtf8 and FromUtf8 would return false, so callers
        // must test Utf8() first and take the bytes as they are.
        if (utf8_) return;
        toUtf8_ = iconv_open("UTF-8", codeset.c_str());
        fromUtf8_ = iconv_open(codeset.c_str(), "UTF-8");
        // Every code page a Linux locale uses keeps ASCII as it is; the check covers the rest,
        // which then go through the converter even for plain ASCII text.
        ascii_ = true;
        if (toUtf8_ != kNone) {
            std::string ascii, out;
            // Starts at 1, leaving out the NUL byte. The code page counts as ASCII-safe when these
            // 127 characters come out of the conversion unchanged.
            for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
            ascii_ = Convert(toUtf8_, ascii, out) && out == ascii;
        }
    }
    ~CodePage() {
        // iconv_close must not be given the failure value of iconv_open, and fromUtf16_ stays
        // unopened unless a WideText value was read.
        if (toUtf8_ != kNone) iconv_close(toUtf8_);
        if (fromUtf8_ != kNone) iconv_close(fromUtf8_);
        if (fromUtf16_ != kNone) iconv_close(fromUtf16_);
    }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    bool Utf8() const { return utf8_; }
    bool AsciiSafe() const { return ascii_; }
    const std::string& Name() const { return name_; }

    // Code-page text to UTF-8, only when it comes back byte for byte.
    bool ToUtf8(std::string_view in, std::string& out) {
        // With an unknown code page name both descriptors are missing. ASCII text still travels as
        // text, since ascii_ keeps its true value, and everything else falls back to the
        // hexadecimal form.
        if (toUtf8_ == kNone || fromUtf8_ == kNone) return false;
        // Converting there and back catches characters that map to UTF-8 but return as different
        // bytes. When the result is false, `out` may hold a partial or lossy conversion and must
        // not be used.
        return Convert(toUtf8_, in, out) && Convert(fromUtf8_, out, check_) && check_ == in;
    }
    bool FromUtf8(std::string_view in, std::string& out) {
        return fromUtf8_ != kNone && Convert(fromUtf8_, in, out);
    }
    // UTF-16LE (another writer's wide memo) to the code page.
    bool FromUtf16(std::string_view in, std::string& out) {
        // Opened at the first wide memo, since few documents need it. For UTF-8 the standard name
        // is passed instead of name_, which may be a spelling such as "utf_8" that iconv does not
        // know.
        if (fromUtf16_ == kNone)
            fromUtf16_ = iconv_open(utf8_ ? "UTF-8" : name_.c_str(), "UTF-16LE");
        return fromUtf16_ != kNone && Convert(fromUtf16_, in, out);
    }

  private:
    // What iconv_open returns on failure. The cast from an integer to a pointer type is not a
    // constant expression, hence const and not constexpr.
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

    // Converts the whole input or returns false. An invalid or cut-off sequence makes iconv fail
    // with an errno other than E2BIG, and that ends the conversion. `out` serves as the work
    // buffer and is trimmed to the real length on success.
    static bool Convert(iconv_t cd, std::string_view in, std::string& out) {
        // Puts the descriptor back in its initial shift state. Descriptors are reused from value
        // to value, and an earlier conversion that failed halfway would otherwise affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A first guess, not a limit: 10 bytes of input start with a buffer of 36, and E2BIG
        // doubles it below.
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        std::size_t done = 0;
        bool flushing = false;  // the last call, with no input, ends any shift state
        for (;;) {
            char* dst = out.data() + done;
            std::size_t dstLeft = out.size() - done;
            const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &dstLeft)
                                           : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            // Recorded before the error check, because on E2BIG iconv has already written part of
            // the output and moved `src` forward. The next turn continues behind that part in the
            // larger buffer.
            done = out.size() - dstLeft;
            if (r == static_cast<std::size_t>(-1)) {
                if (errno != E2BIG) return false;
                out.resize(out.size() * 2);
                continue;
            }
            // A positive result counts characters that iconv replaced by something similar. The
            // text would not be the same, so this counts as a failure.
            if (r != 0) return false;  // an irreversible conversion
            if (flushing) {
                out.resize(done);
                return true;
            }
            // The input is used up. One more call without input writes the bytes a stateful
            // encoding needs to return to its initial state, and it can itself run out of room, so
            // it goes through the same loop.
            flushing = true;
        }
    }

    std::string name_;
    bool utf8_ = false;
    bool ascii_ = true;
    iconv_t toUtf8_ = kNone;
    iconv_t fromUtf8_ = kNone;
    iconv_t fromUtf16_ = kNone;
    // Holds the text converted back in ToUtf8, kept as a member so that its memory is reused
    // between values.
    std::string check_;
};

// The code set of the current LC_CTYPE locale. Until the program calls setlocale this is the "C"
// locale, which glibc reports under the same ASCII name that is the fallback here.
std::string LocaleCodeset() {
    const char* cs = nl_langinfo(CODESET);
    return cs && *cs ? cs : "ANSI_X3.4-1968";
}

// ---------------------------------------------------------------------------------------
// Writing

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Grows the string once and fills it through a pointer, which saves a capacity check per digit on
// large objects. Two digits per byte, high half first: 0x4A becomes "4A".
void AppendHex(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    char* p = out.data() + at;
    for (unsigned char c : bytes) {
        *p++ = kHexDigits[c >> 4];
        *p++ = kHexDigits[c & 15];
    }
}

// Length of the UTF-8 sequence at p that XML accepts as one character, 0 when it is not one.
std::size_t XmlCharLength(const unsigned char* p, const unsigned char* end) {
    const unsigned c = p[0];
    // Tests the bound before it reads the byte, so a sequence cut off at the end of the text is
    // refused without reading past it.
    auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // 0x80 to 0xBF are continuation bytes without a start, and 0xC0 and 0xC1 could only begin an
    // overlong form of an ASCII character.
    if (c < 0xC2) return 0;
    if (c < 0xE0) return cont(1) ? 2 : 0;
    if (c < 0xF0) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned cp = ((c & 15) << 12) | ((p[1] & 63u) << 6) | (p[2] & 63u);
        // Refuses overlong forms, UTF-16 surrogates and the two code points XML excludes. E2 82 AC
        // gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC and passes, so the result is 3.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned cp =
            ((c & 7) << 18) | ((p[1] & 63u) << 12) | ((p[2] & 63u) << 6) | (p[3] & 63u);
        // 0xF0 can still start an overlong form below 0x10000 and 0xF4 a value above 0x10FFFF, so
        // the lead byte alone does not settle it.
        return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

// What an attribute-value byte needs: 0 copy, 1 an entity, 2 refused (a control character
// XML cannot hold), 3 the start of a multi-byte character.
struct ByteClasses {
    std::uint8_t c[256];
    constexpr ByteClasses() : c() {
        for (int i = 0; i < 0x20; ++i) c[i] = 2;
        // Has to follow the loop above, which marked these three as refused. XML can carry them as
        // character references.
        c['\t'] = c['\n'] = c['\r'] = 1;
        c['&'] = c['<'] = c['>'] = c['"'] = 1;
        for (int i = 0x80; i < 0x100; ++i) c[i] = 3;
    }
};
constexpr ByteClasses kClasses;

// Refused means the text holds a character that XML cannot carry in any encoding, so conversion
// would not help. NotUtf8 means the bytes need converting first, or are not valid UTF-8, and
// TryText decides by this difference whether to try again.
enum class Escaped { Ok, Refused, NotUtf8 };

// Appends UTF-8 text with the escapes an attribute value needs. Line ends and tabs become
// character references so that attribute normalisation leaves them alone.
Escaped AppendEscaped(std::string& out, std::string_view text, bool utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // Start of the bytes not yet copied. Ordinary characters just extend the run, which is
    // appended in one piece when an escape or the end comes: for a<b that is "a", then "&lt;",
    // then "b".
    const auto* run = p;
    while (p != end) {
        const std::uint8_t k = kClasses.c[*p];
        if (k == 0) {
            ++p;
            continue;
        }
        if (k == 3) {
            // The caller passed text in another code page, where a byte from 0x80 up cannot be
            // interpreted here. What was appended so far stays in `out`, and the caller has to cut
            // it off.
            if (!utf8) return Escaped::NotUtf8;
            const std::size_t n = XmlCharLength(p, end);
            if (n == 0) return Escaped::NotUtf8;
            p += n;
            continue;
        }
        if (k == 2) return Escaped::Refused;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        switch (*p) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\t':
                out.append("&#9;");
                break;
            case '\n':
                out.append("&#10;");
                break;
            default:
                out.append("&#13;");
                break;
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(end - run));
    return Escaped::Ok;
}

template <class T>
void AppendNumber(std::string& out, T v) {
    // Long enough for what is written here: a 64-bit integer takes at most 20 characters and the
    // shortest form of a double at most 24. to_chars ignores the locale, so the decimal separator
    // is a point everywhere.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Fills from the right and pads with zeros: 7 in 3 places gives "007". `n` must not exceed the
// buffer of 10, and digits of `v` beyond `n` places are dropped, so callers check their ranges
// first.
void AppendDigits(std::string& out, unsigned v, int n) {
    char buf[10];
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    out.append(buf, static_cast<std::size_t>(n));
}

// Writes the scaled integer without going through floating point. An unscaled -5 with scale 2
// gives the digit 5, padded to three digits, and comes out as "-0.05".
void AppendDecimal(std::string& out, Decimal d) {
    char digits[24];
    // The magnitude is taken in unsigned arithmetic because the smallest 64-bit integer has no
    // positive counterpart in the signed type.
    std::uint64_t mag = d.unscaled < 0 ? 0 - static_cast<std::uint64_t>(d.unscaled)
                                       : static_cast<std::uint64_t>(d.unscaled);
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    const int scale = d.scale;
    while (n <= scale) digits[n++] = '0';  // at least one digit before the point
    if (d.unscaled < 0) out += '-';
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        // Digits are stored lowest first, so index `scale` is the units digit and the point
        // follows it. With scale 0 no point is written.
        if (i == scale && i != 0) out += '.';
    }
}

// Builds the document in one string, front to back: field descriptions, parameters, then rows.
// rowNames_ links the parts, since the name put into a FIELD as attrname is the one its values use
// in a ROW. Both the packet and the code page are held by reference and must outlive the writer.
class Writer {
  public:
    Writer(const DataPacket& packet, CodePage& cp) : packet_(packet), cp_(cp) {}

    std::string Run() {
        out_.reserve(4096);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
        out_ += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
        const auto& fields = packet_.Fields();
        // Must come before the fields and rows are written, as both take their attribute names
        // from rowNames_.
        MakeRowNames();
        for (std::size_t i = 0; i < fields.size(); ++i) WriteField(fields[i], rowNames_[i]);
        out_ += "</FIELDS>";
        WriteParams();
        out_ += "</METADATA><ROWDATA>";
        WriteRows();
        out_ += "</ROWDATA></DATAPACKET>\n";
        // Moves the text out, so a Writer serves for one Run.
        return std::move(out_);
    }

  private:
    static bool IsPlainName(std::string_view n) {
        // Beyond the identifier rule, names are limited to 128 characters. A name refused here is
        // not lost: the field gets a made-up row name and its real name goes into "fieldname".
        if (n.empty() || n.size() > 128) return false;
        auto letter = [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        };
        if (!letter(n[0])) return false;
        for (char c : n)
            if (!letter(c) && !(c >= '0' && c <= '9')) return false;
        // Names starting with "xml" are reserved, and RowState belongs to the layout.
        if (n.size() >= 3 && (n[0] | 32) == 'x' && (n[1] | 32) == 'm' && (n[2] | 32) == 'l')
            return false;
        return n != "RowState";
    }

    void MakeRowNames() {
        const auto& fields = packet_.Fields();
        std::unordered_map<std::string, bool> used;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string n = fields[i].name;
            // Made from the position, counted from 1. Fields "A", "SAL NO", "A" get the row names
            // "A", "F2", "F3". If an earlier field is really called "F2", the loop below turns the
            // made-up one into "F2_".
            if (!IsPlainName(n) || used.count(n)) n = "F" + std::to_string(i + 1);
            while (used.count(n)) n += '_';
            used[n] = true;
            rowNames_.push_back(n);
        }
    }

    // ` name="text"`, or ` name.hex="digits"` when the text cannot travel as XML text.
    void WriteText(std::string_view name, std::string_view bytes) {
        // The attribute is first tried as text. If that fails, the output is cut back to this mark
        // and the attribute starts again under its ".hex" name.
        const std::size_t mark = out_.size();
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        if (TryText(bytes)) {
            out_ += '"';
            return;
        }
        out_.resize(mark);
        out_ += ' ';
        out_ += name;
        out_ += kHexSuffix;
        out_ += "=\"";
        AppendHex(out_, bytes);
        out_ += '"';
    }

    // Appends the escaped UTF-8 form of code-page text; false when it has none (out_ then
    // holds a partial value for the caller to drop).
    bool TryText(std::string_view bytes) {
        const std::size_t valueStart = out_.size();
        // For a UTF-8 code page this also checks the bytes. A value that is not valid UTF-8
        // returns false and is written in hexadecimal, which keeps the document well-formed.
        if (cp_.Utf8()) return AppendEscaped(out_, bytes, true) == Escaped::Ok;
        if (cp_.AsciiSafe()) {
            // A cheap attempt that succeeds for pure ASCII text. The first byte from 0x80 up ends
            // it, and the value is then converted from its beginning, which is why the partial
            // output is dropped.
            const Escaped e = AppendEscaped(out_, bytes, false);
            if (e != Escaped::NotUtf8) return e == Escaped::Ok;
            out_.resize(valueStart);
        }
        return cp_.ToUtf8(bytes, scratch_) && AppendEscaped(out_, scratch_, true) == Escaped::Ok;
    }

    // Writes nothing for false, which is what ReadField assumes for a missing flag.
    void WriteFlag(const char* name, bool on) {
        if (!on) return;
        out_ += ' ';
        out_ += name;
        out_ += "=\"true\"";
    }

    void WriteIntAttr(const char* name, long long v) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        AppendNumber(out_, v);
        out_ += '"';
    }

    void WriteField(const FieldDef& f, const std::string& rowName) {
        const XmlKind* k = KindOf(f.type);
        if (!k) throw EDBClient("Field '" + f.name + "' has a type that a data packet cannot hold");
        out_ += "<FIELD attrname=\"";
        // Goes out without escaping: a row name is either a plain identifier or consists of "F",
        // digits and "_".
        out_ += rowName;
        out_ += '"';
        if (rowName != f.name) WriteText("fieldname", f.name);
        out_ += " fieldtype=\"";
        out_ += k->fieldtype;
        out_ += '"';
        if (k->subtype) {
            out_ += " SUBTYPE=\"";
            out_ += k->subtype;
            out_ += '"';
        }
        if (k->width == Width::Precision) WriteIntAttr("DECIMALS", f.scale);
        if (k->width == Width::Size) WriteIntAttr("WIDTH", f.size);
        if (k->width == Width::Precision) WriteIntAttr("WIDTH", f.precision);
        WriteFlag("required", f.required);
        WriteFlag("readonly", f.readOnly);
        WriteFlag("computed", f.computed);
        WriteFlag("autoincrement", f.autoInc);
        WriteFlag("inkey", f.inKey);
        // The attributes from here on carry what WIDTH and DECIMALS do not cover for this kind.
        // Zero is left out because ReadField ends up with zero for a missing one.
        if (k->width != Width::Size && f.size != 0) WriteIntAttr("size", f.size);
        if (k->width != Width::Precision) {
            if (f.precision != 0) WriteIntAttr("precision", f.precision);
            if (f.scale != 0) WriteIntAttr("scale", f.scale);
        }
        out_ += "/>";
    }

    // A list of names as one attribute: the names separated by ";", with "\" escaping a ";"
    // or "\" inside a name. In the ".hex" form each name is hexadecimal and ";" separates.
    void WriteNameList(const char* name, const std::vector<std::string>& names) {
        // An empty list writes no attribute, as an empty attribute would be read back as a list
        // holding one empty name.
        if (names.empty()) return;
        std::string joined, utf8;
        bool asText = true;
        for (std::size_t i = 0; i < names.size() && asText; ++i) {
            if (i) joined += ';';
            std::string_view text = names[i];
            // The joined list is kept in UTF-8, and escaping follows conversion. In some
            // double-byte code pages the second byte of a character can equal "\", and escaping
            // the raw bytes would split that character.
            if (!cp_.Utf8() && !(cp_.AsciiSafe() && IsAscii(text))) {
                // One name without a faithful text form ends the loop and sends the whole list to
                // the hexadecimal form. The attribute name states the form for the full list, so
                // the two cannot be mixed.
                if (!cp_.ToUtf8(text, utf8)) asText = false;
                text = utf8;
            }
            for (char c : text) {
                if (c == ';' || c == '\\') joined += '\\';
                joined += c;
            }
        }
        const std::size_t mark = out_.size();
        if (asText) {
            out_ += ' ';
            out_ += name;
            out_ += "=\"";
            if (AppendEscaped(out_, joined, true) == Escaped::Ok) {
                out_ += '"';
                return;
            }
            out_.resize(mark);
        }
        out_ += ' ';
        out_ += name;
        out_ += kHexSuffix;
        out_ += "=\"";
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The separator stays a bare ";" here, and no escape is needed since hexadecimal
            // digits cannot contain one. Names "A" and "B" give "41;42".
            if (i) out_ += ';';
            AppendHex(out_, names[i]);
        }
        out_ += '"';
    }

    void WriteParams() {
        const PacketParams& p = packet_.Params();
        out_ += "<PARAMS";
        WriteIntAttr("LCID", p.lcid);
        WriteNameList("keyfields", p.keyFields);
        WriteNameList("defaultorder", p.defaultOrder);
        out_ += "/>";
    }

    void WriteDate(const FieldDef& f, Date d) {
        int y, m, day;
        DecodeDate(d, y, m, day);
        // Dates inside this range have a year of at most four digits, which the fixed eight-digit
        // form depends on. Outside it the encode fails with the field's name instead of writing a
        // date that reads back differently.
        if (d.days < 1 || d.days > kLastDay)
            throw EDBClient("Field '" + f.name + "' holds a date outside the calendar range");
        AppendDigits(out_, static_cast<unsigned>(y), 4);
        AppendDigits(out_, static_cast<unsigned>(m), 2);
        AppendDigits(out_, static_cast<unsigned>(day), 2);
    }

    void WriteTime(const FieldDef& f, Time t) {
        // Without this check the hour could reach 24 or more, and AppendDigits would cut a larger
        // number to two digits without notice.
        if (t.ticks >= kTicksPerDay)
            throw EDBClient("Field '" + f.name + "' holds a time beyond the end of the day");
        int h, m, s, frac;
        DecodeTime(t, h, m, s, frac);
        AppendDigits(out_, static_cast<unsigned>(h), 2);
        out_ += ':';
        AppendDigits(out_, static_cast<unsigned>(m), 2);
        out_ += ':';
        AppendDigits(out_, static_cast<unsigned>(s), 2);
        // `frac` counts ten-thousandths of a second. 1234 is written as "123" and then "4", while
        // 1230 ends after "123", so times in whole milliseconds keep the usual three digits.
        AppendDigits(out_, static_cast<unsigned>(frac / 10), 3);
        if (frac % 10) out_ += static_cast<char>('0' + frac % 10);
    }

    void WriteRows() {
        const auto& fields = packet_.Fields();
        const std::size_t n = fields.size();
        std::vector<std::string> prefix(n);
        std::vector<Spelling> spelling(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Built once per field, not once per value. Text fields do not use it, because
            // WriteText may have to put ".hex" between the name and the equals sign.
            prefix[i] = " " + rowNames_[i] + "=\"";
            spelling[i] = SpellingOf(fields[i].type);
        }
        const std::size_t rows = packet_.RowCount();
        const std::size_t start = out_.size();
        constexpr std::size_t kSample = 1024;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r == kSample) {
                // Size the whole document from the rows so far: one allocation, no regrowth.
                const double perRow = static_cast<double>(out_.size() - start) / kSample;
                // If 1,024 rows took 102,400 characters, a row takes 100. For 10,000 rows the
                // 8,976 still to come reserve about 987,000 more, including a tenth for longer
                // rows. A wrong guess costs a reallocation, not correctness.
                out_.reserve(out_.size() + static_cast<std::size_t>(perRow * 1.1 * (rows - r)) +
                             64);
            }
            out_ += "<ROW";
            for (std::size_t i = 0; i < n; ++i) {
                const int fi = static_cast<int>(i);
                // A null leaves no trace in the row, whereas an empty string is written as an
                // attribute with an empty value, so the two stay apart.
                if (packet_.IsNull(r, fi)) continue;
                if (spelling[i] == Spelling::Text) {
                    WriteText(rowNames_[i], packet_.Bytes(r, fi));
                    continue;
                }
                out_ += prefix[i];
                switch (spelling[i]) {
                    case Spelling::Hex:
                        AppendHex(out_, packet_.Bytes(r, fi));
                        break;
                    case Spelling::Int:
                        // std::get throws when the value holds another alternative, so the
                        // spelling chosen for a field type must match the alternative that
                        // DataPacket uses for it.
                        AppendNumber(out_, std::get<std::int64_t>(packet_.Value(r, fi)));
                        break;
                    case Spelling::Bool:
                        out_ += std::get<bool>(packet_.Value(r, fi)) ? "TRUE" : "FALSE";
                        break;
                    case Spelling::Float:
                        AppendNumber(out_, std::get<double>(packet_.Value(r, fi)));
                        break;
                    case Spelling::Decimal:
                        AppendDecimal(out_, std::get<Decimal>(packet_.Value(r, fi)));
                        break;
                    case Spelling::Date:
                        WriteDate(fields[i], std::get<Date>(packet_.Value(r, fi)));
                        break;
                    case Spelling::Time:
                        WriteTime(fields[i], std::get<Time>(packet_.Value(r, fi)));
                        break;
                    case Spelling::Stamp: {
                        const DateTime dt = std::get<DateTime>(packet_.Value(r, fi));
                        WriteDate(fields[i], dt.date);
                        out_ += 'T';
                        WriteTime(fields[i], dt.time);
                        break;
                    }
                    // Text was handled before the switch. The case is listed so that the switch
                    // covers the whole enumeration and a compiler can warn about a new spelling
                    // without one.
                    case Spelling::Text:
                        break;
                }
                out_ += '"';
            }
            out_ += "/>";
        }
    }

    const DataPacket& packet_;
    CodePage& cp_;
    std::string out_;
    std::string scratch_;
    std::vector<std::string> rowNames_;
};

// ---------------------------------------------------------------------------------------
// Reading

// A content error found inside a handler; the reader adds the position.
struct Refusal {
    std::string what;
};

// Takes no line number, so the parsing helpers can refuse without access to the parser. Guard
// catches the exception and adds the line. Call it just from code that runs inside Guard.
[[noreturn]] void Refuse(std::string what) { throw Refusal{std::move(what)}; }

// Cuts the value after 40 bytes, so that a huge attribute does not end up whole in an error
// message.
std::string Quoted(std::string_view v) {
    constexpr std::size_t kMax = 40;
    std::string q = "\"";
    q += v.substr(0, kMax);
    if (v.size() > kMax) q += "...";
    return q + "\"";
}

bool ParseHex(std::string_view s, std::string& out) {
    // An odd number of digits cannot make whole bytes. An empty string is accepted and gives an
    // empty value. On failure `out` may be partly filled.
    if (s.size() % 2) return false;
    out.resize(s.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    return true;
}

// from_chars accepts neither a leading space nor a plus sign, and the comparison with the end
// refuses trailing characters, so "12x" fails. The bounds are inclusive.
bool ParseInt(std::string_view s, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= lo && v <= hi;
}

// Reads with a point as decimal separator whatever the locale, matching AppendNumber. Text left
// over after the number, or a number out of range for a double, makes it fail.
bool ParseDouble(std::string_view s, double& v) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Exactly, digit for digit: "-123.45" into a field of `scale` decimals.
bool ParseDecimal(std::string_view s, int scale, Decimal& d) {
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative || (!s.empty() && s[0] == '+')) ++i;
    std::uint64_t mag = 0;
    // mag * 10 + digit, false when it leaves 64 bits.
    auto push = [&mag](unsigned digit) {
        // The test is rearranged so that it cannot overflow itself: mag * 10 + digit fits exactly
        // when mag is at most (UINT64_MAX - digit) / 10.
        if (mag > (UINT64_MAX - digit) / 10) return false;
        mag = mag * 10 + digit;
        return true;
    };
    int intDigits = 0, fracDigits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (point) {
            // Once the field's decimals are filled, further zeros change nothing and are skipped
            // without counting. With scale 2, "1.500" is accepted and "1.505" is refused rather
            // than rounded.
            if (fracDigits == scale) {
                if (c != '0') return false;  // more decimals than the field keeps
                continue;
            }
            ++fracDigits;
        } else {
            ++intDigits;
        }
        if (!push(static_cast<unsigned>(c - '0'))) return false;
    }
    // Refuses an empty value, a lone sign and a lone point.
    if (intDigits + fracDigits == 0) return false;
    // Brings the number to the field's scale: "-1.5" with scale 2 reaches 15 after the loop, is
    // padded to 150 and gives an unscaled value of -150.
    for (; fracDigits < scale; ++fracDigits) {
        if (!push(0)) return false;
    }
    // The negative side reaches one further than the positive one, so the smallest 64-bit integer,
    // which AppendDecimal can write, also reads back.
    const std::uint64_t maxMag = negative ? std::uint64_t{1} << 63 : INT64_MAX;
    if (mag > maxMag) return false;
    d.unscaled = negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    d.scale = static_cast<std::uint8_t>(scale);
    return true;
}

// Checks the length before touching the characters, so callers may ask for positions beyond the
// end. `v` is left alone on failure.
bool TwoDigits(std::string_view s, std::size_t at, int& v) {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
        return false;
    v = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

bool ParseDate(std::string_view s, Date& d) {
    int c, y, m, day;
    // The year is read as two pairs of digits: 19 and 50 give 19 * 100 + 50 = 1950. Whether the
    // month and day exist is left to TryEncodeDate.
    if (s.size() != 8 || !TwoDigits(s, 0, c) || !TwoDigits(s, 2, y) || !TwoDigits(s, 4, m) ||
        !TwoDigits(s, 6, day))
        return false;
    return TryEncodeDate(c * 100 + y, m, day, d);
}

// hh:nn:ss, then up to four digits of the fraction of a second (three are milliseconds),
// optionally after a ".".
bool ParseTime(std::string_view s, Time& t) {
    int h, m, sec;
    if (s.size() < 8 || !TwoDigits(s, 0, h) || s[2] != ':' || !TwoDigits(s, 3, m) || s[5] != ':' ||
        !TwoDigits(s, 6, sec))
        return false;
    std::size_t i = 8;
    if (i < s.size() && s[i] == '.') ++i;
    // After the seconds at most four digits may follow, and a point with nothing behind it is
    // refused.
    if (s.size() - i > 4 || (i == 9 && i == s.size())) return false;
    int frac = 0, digits = 0;
    for (; i < s.size(); ++i, ++digits) {
        if (s[i] < '0' || s[i] > '9') return false;
        frac = frac * 10 + (s[i] - '0');
    }
    // Scales the fraction to ten-thousandths: "10:05:07.5" reads 5 and ends at 5000, and
    // "10:05:07123" reads 123 and ends at 1230.
    for (; digits < 4; ++digits) frac *= 10;
    return TryEncodeTime(h, m, sec, frac, t);
}

bool ParseStamp(std::string_view s, DateTime& dt) {
    // The length test comes first so that s[8] and substr(9) are valid. The date part has to be
    // exactly the eight characters before the "T".
    return s.size() > 9 && s[8] == 'T' && ParseDate(s.substr(0, 8), dt.date) &&
           ParseTime(s.substr(9), dt.time);
}

bool ParseBool(std::string_view s, bool& v) {
    // Accepts these spellings only, not "True" or "1". The comma sets the result and returns
    // success in one statement.
    if (s == "TRUE" || s == "true") return v = true, true;
    if (s == "FALSE" || s == "false") return v = false, true;
    return false;
}

// For the flags of a FIELD. A bad value is refused outright, since treating it as false would
// silently change the field.
bool ParseFlag(std::string_view attr, std::string_view s) {
    bool v;
    if (!ParseBool(s, v))
        Refuse("attribute " + std::string(attr) + " is " + Quoted(s) + ", not true or false");
    return v;
}

// Fills a DataPacket while expat walks through the document. Run feeds the bytes, and expat calls
// the static handlers, which go through Guard to Start and End. `where_` decides which elements
// may come next. FIELD elements are collected first, the end of FIELDS creates the packet, and
// after that each ROW goes straight into it. `bytes_` is a view and the code page a reference, so
// both must outlive Run.
class Reader {
  public:
    Reader(std::string_view bytes, CodePage& cp) : bytes_(bytes), cp_(cp) {}

    DataPacket Run() {
        XML_Parser p = XML_ParserCreate(nullptr);
        if (!p) throw std::bad_alloc();
        parser_ = p;
        // Frees the parser on every way out of Run, including the throws below.
        struct Release {
            XML_Parser p;
            ~Release() { XML_ParserFree(p); }
        } release{p};
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, OnStart, OnEnd);
        XML_SetCharacterDataHandler(p, OnText);
        XML_SetStartDoctypeDeclHandler(p, OnDoctype);
        XML_SetEntityDeclHandler(p, OnEntityDecl);
        XML_SetExternalEntityRefHandler(p, OnExternalEntity);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
#ifdef XML_DTD
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 4.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 1u << 20);
#endif
        // Fed in pieces: expat copies what it is given into its own buffer, and a piece at a
        // time keeps that buffer small whatever the size of the packet.
        constexpr std::size_t kPiece = 1u << 20;
        std::size_t at = 0;
        // Runs at least once, so that an empty document also reaches expat with `last` set and is
        // reported as malformed.
        do {
            const std::size_t n = std::min(kPiece, bytes_.size() - at);
            const bool last = at + n == bytes_.size();
            if (XML_Parse(p, bytes_.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) {
                // A handler that refused has stopped the parser, and expat then just reports an
                // aborted parse. The stored exception says what was wrong, so it takes precedence.
                if (error_) std::rethrow_exception(error_);
                throw EDBClient(std::string(kPrefix) + "malformed XML (" +
                                XML_ErrorString(XML_GetErrorCode(p)) + ") at line " +
                                std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                                std::to_string(XML_GetCurrentColumnNumber(p) + 1));
            }
            at += n;
        } while (at < bytes_.size());
        if (error_) std::rethrow_exception(error_);
        if (!rowDataSeen_) throw EDBClient(std::string(kPrefix) + "it has no ROWDATA");
        // ROWDATA is accepted only once the packet exists, so the check above also guarantees that
        // packet_ holds a value. It is moved out, which makes a Reader good for one Run.
        return std::move(*packet_);
    }

  private:
    // The element the parser is inside of. Start moves it inwards and End back outwards. After
    // means that the root element has closed.
    enum class Where : std::uint8_t {
        Document,
        Packet,
        Metadata,
        Fields,
        Field,
        Params,
        RowData,
        Row,
        After
    };

    // What SetValue needs about a field, worked out once in ReadField. Inside this class the name
    // hides the Column of PacketStore.h, which describes a slot in a record.
    struct Column {
        Spelling spelling;
        TFieldType type;
        bool wideText = false;
        std::int64_t lo = 0, hi = 0;
        int scale = 0;
    };

    // Runs a handler body; the first failure stops the parser and is kept for Run to throw.
    template <class F>
    void Guard(F&& body) {
        // expat may still deliver some callbacks after it has been told to stop. They must not act
        // on a half-read state or replace the first error.
        if (error_) return;
        try {
            body();
        } catch (const Refusal& r) {
            // Exceptions must not travel through expat, which is C code and cannot unwind. They
            // are stored here and rethrown by Run once XML_Parse has returned.
            error_ = std::make_exception_ptr(
                EDBClient(std::string(kPrefix) + r.what + " (line " +
                          std::to_string(XML_GetCurrentLineNumber(parser_)) + ")"));
        } catch (const EDBClient&) {
            error_ = std::current_exception();
        } catch (const std::bad_alloc&) {
            // Kept as it is, so a shortage of memory does not look like a fault in the document.
            // This clause has to stand before the one for std::exception, from which bad_alloc
            // derives.
            error_ = std::current_exception();
        } catch (const std::exception& e) {
            error_ = std::make_exception_ptr(EDBClient(std::string(kPrefix) + e.what()));
        }
        if (error_) XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** atts) {
        auto* r = static_cast<Reader*>(self);
        r->Guard([&] { r->Start(name, atts); });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*) {
        auto* r = static_cast<Reader*>(self);
        r->Guard([&] { r->End(); });
    }
    // Values live in attributes, so between the elements just white space is allowed. expat may
    // deliver text in pieces of any size, which is harmless here because each character is judged
    // on its own.
    static void XMLCALL OnText(void* self, const XML_Char* s, int len) {
        auto* r = static_cast<Reader*>(self);
        r->Guard([&] {
            for (int i = 0; i < len; ++i)
                if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
                    Refuse("text outside any attribute");
        });
    }
    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        auto* r = static_cast<Reader*>(self);
        r->Guard([] { Refuse("a DOCTYPE declaration is not accepted"); });
    }
    static void XMLCALL OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        auto* r = static_cast<Reader*>(self);
        r->Guard([] { Refuse("entity declarations are not accepted"); });
    }
    // Returning the error status makes expat fail the parse, so an external entity is not loaded.
    static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*) {
        return XML_STATUS_ERROR;
    }

    // The state machine for opening elements. A permitted one returns from its case, and whatever
    // breaks out of the switch is refused at the end. FIELD, PARAMS and ROW have no case of their
    // own, so they cannot contain elements.
    void Start(std::string_view name, const XML_Char** atts) {
        switch (where_) {
            case Where::Document:
                if (name != "DATAPACKET")
                    Refuse("the document is <" + std::string(name) + ">, not a DATAPACKET");
                ReadPacketAttributes(atts);
                where_ = Where::Packet;
                return;
            case Where::Packet:
                if (name == "METADATA" && !metadataSeen_) {
                    metadataSeen_ = true;
                    NoAttributes(name, atts);
                    where_ = Where::Metadata;
                    return;
                }
                // Needs the packet, so METADATA with its FIELDS has to come before ROWDATA, and a
                // second ROWDATA is refused.
                if (name == "ROWDATA" && packet_ && !rowDataSeen_) {
                    rowDataSeen_ = true;
                    NoAttributes(name, atts);
                    where_ = Where::RowData;
                    return;
                }
                break;
            case Where::Metadata:
                // The packet is created when FIELDS ends, so its existence also shows that a
                // FIELDS was already read.
                if (name == "FIELDS" && !packet_) {
                    NoAttributes(name, atts);
                    where_ = Where::Fields;
                    return;
                }
                // PARAMS has to follow FIELDS, because ReadParams writes directly into the packet.
                if (name == "PARAMS" && packet_ && !paramsSeen_) {
                    paramsSeen_ = true;
                    ReadParams(atts);
                    where_ = Where::Params;
                    return;
                }
                break;
            case Where::Fields:
                if (name == "FIELD") {
                    ReadField(atts);
                    where_ = Where::Field;
                    return;
                }
                break;
            case Where::RowData:
                if (name == "ROW") {
                    ReadRow(atts);
                    where_ = Where::Row;
                    return;
                }
                break;
            default:
                break;
        }
        Refuse("unexpected element <" + std::string(name) + "> in " + Inside());
    }

    std::string Inside() const {
        switch (where_) {
            case Where::Packet:
                return "DATAPACKET";
            case Where::Metadata:
                return "METADATA";
            case Where::Fields:
                return "FIELDS";
            case Where::Field:
                return "FIELD";
            case Where::Params:
                return "PARAMS";
            case Where::RowData:
                return "ROWDATA";
            case Where::Row:
                return "ROW";
            default:
                return "the document";
        }
    }

    // No element name is needed, since expat has already checked that the end tag matches its
    // start tag. Besides stepping outwards, it checks that required parts were present.
    void End() {
        switch (where_) {
            case Where::Packet:
                if (!rowDataSeen_) Refuse("it has no ROWDATA");
                where_ = Where::After;
                break;
            case Where::Metadata:
                if (!packet_) Refuse("METADATA has no FIELDS");
                where_ = Where::Packet;
                break;
            case Where::Fields:
                // The list of fields is complete at this point and not before, so this is where
                // the packet gets its record layout.
                MakePacket();
                where_ = Where::Metadata;
                break;
            case Where::Field:
                where_ = Where::Fields;
                break;
            case Where::Params:
                where_ = Where::Metadata;
                break;
            case Where::RowData:
                where_ = Where::Packet;
                break;
            case Where::Row:
                where_ = Where::RowData;
                break;
            default:
                break;
        }
    }

    // expat passes attributes as name and value in turn, ended by a null pointer, so a null first
    // entry means there are none.
    static void NoAttributes(std::string_view element, const XML_Char** atts) {
        if (atts[0])
            Refuse("unknown attribute " + std::string(atts[0]) + " of " + std::string(element));
    }

    static void ReadPacketAttributes(const XML_Char** atts) {
        bool version = false;
        for (; atts[0]; atts += 2) {
            const std::string_view n = atts[0], v = atts[1];
            // Other attributes of the root element are passed over, whereas a missing or different
            // Version is refused.
            if (n != "Version") continue;
            if (v != "2.0") Refuse("DATAPACKET version " + Quoted(v) + " is not supported");
            version = true;
        }
        if (!version) Refuse("DATAPACKET has no Version");
    }

    // Code-page text of a text attribute, or of its ".hex" form.
    std::string TextValue(std::string_view value, bool hex, std::string_view what) {
        std::string out;
        if (hex) {
            if (!ParseHex(value, out)) Refuse(std::string(what) + " has bad hexadecimal digits");
        } else if (!ToCodePage(value, out)) {
            Refuse(std::string(what) + " holds text that code page " + cp_.Name() +
                   " cannot represent");
        }
        return out;
    }

    bool ToCodePage(std::string_view utf8, std::string& out) {
        if (cp_.Utf8() || (cp_.AsciiSafe() && IsAscii(utf8))) {
            out.assign(utf8);
            return true;
        }
        return cp_.FromUtf8(utf8, out);
    }

    // Limits the number to what an int holds without a sign, so the cast below loses nothing.
    static int SizeValue(std::string_view attr, std::string_view v) {
        std::int64_t n;
        if (!ParseInt(v, 0, INT32_MAX, n))
            Refuse("attribute " + std::string(attr) + " is " + Quoted(v) + ", not a size");
        return static_cast<int>(n);
    }

    void ReadField(const XML_Char** atts) {
        FieldDef f;
        std::optional<std::string> attrName, fieldName;
        std::string_view fieldtype, subtype;
        // Optional, so that a missing attribute can be told from a zero: an explicit "size",
        // "precision" or "scale" replaces the value from WIDTH or DECIMALS even when it is 0.
        std::optional<int> width, decimals, size, precision, scale;
        for (; atts[0]; atts += 2) {
            const std::string_view n = atts[0], v = atts[1];
            if (n == "attrname")
                attrName = v;
            else if (n == "fieldname")
                fieldName = TextValue(v, false, "a field name");
            else if (n == "fieldname.hex")
                fieldName = TextValue(v, true, "a field name");
            else if (n == "fieldtype")
                fieldtype = v;
            else if (n == "SUBTYPE")
                subtype = v;
            else if (n == "WIDTH")
                width = SizeValue(n, v);
            else if (n == "DECIMALS")
                decimals = SizeValue(n, v);
            else if (n == "required")
                f.required = ParseFlag(n, v);
            else if (n == "readonly")
                f.readOnly = ParseFlag(n, v);
            else if (n == "computed")
                f.computed = ParseFlag(n, v);
            else if (n == "autoincrement")
                f.autoInc = ParseFlag(n, v);
            else if (n == "inkey")
                f.inKey = ParseFlag(n, v);
            else if (n == "size")
                size = SizeValue(n, v);
            else if (n == "precision")
                precision = SizeValue(n, v);
            else if (n == "scale")
                scale = SizeValue(n, v);
            else
                Refuse("unknown attribute " + std::string(n) + " of FIELD");
        }
        if (!attrName) Refuse("a FIELD has no attrname");
        // The attrname stays in UTF-8 for matching row attributes, which expat also delivers in
        // UTF-8. The field's own name is in the code page, and "fieldname" wins where it is given.
        f.name = fieldName ? *fieldName : TextValue(*attrName, false, "a field name");
        const XmlKind* kind = nullptr;
        // Both parts have to match, and a missing SUBTYPE equals an entry without one. "string"
        // alone is an ftString, while "string" with "Guid" is an ftGuid.
        for (const XmlKind& k : kKinds)
            if (fieldtype == k.fieldtype && subtype == (k.subtype ? k.subtype : "")) kind = &k;
        if (!kind) {
            std::string t = Quoted(fieldtype);
            if (!subtype.empty()) t += " with SUBTYPE " + Quoted(subtype);
            Refuse("field '" + f.name + "' has the unknown field type " + t);
        }
        f.type = kind->type;
        if (kind->width == Width::Size) f.size = width.value_or(0);
        if (kind->width == Width::Precision) {
            f.precision = width.value_or(0);
            f.scale = decimals.value_or(0);
        }
        if (size) f.size = *size;
        if (precision) f.precision = *precision;
        if (scale) f.scale = *scale;

        Column c;
        c.type = f.type;
        c.spelling = SpellingOf(f.type);
        c.wideText = kind == &kKinds[kWideTextKind];
        IntRange(f.type, c.lo, c.hi);
        c.scale = f.scale;
        // 18 decimals still fit a 64-bit scaled integer. Checking it here gives one message about
        // the field instead of a failure for each value.
        if (c.spelling == Spelling::Decimal && (f.scale < 0 || f.scale > 18))
            Refuse("field '" + f.name + "' has " + std::to_string(f.scale) +
                   " decimals, more than 18");

        const int index = static_cast<int>(fields_.size());
        // Row attributes are matched by this name, so a duplicate would leave it open which field
        // a value belongs to.
        if (!lookup_.emplace(*attrName, index).second)
            Refuse("two fields have the attrname " + Quoted(*attrName));
        attrNames_.push_back(*attrName);
        fields_.push_back(std::move(f));
        columns_.push_back(c);
    }

    void MakePacket() {
        // The ".hex" form of each row attribute, found through the same table.
        for (std::size_t i = 0; i < attrNames_.size(); ++i) {
            // Other kinds have no second form: their values are plain ASCII characters and are
            // written under the field's own row name.
            if (columns_[i].spelling != Spelling::Text) continue;
            const std::string hexName = attrNames_[i] + std::string(kHexSuffix);
            if (!lookup_.emplace(hexName, static_cast<int>(i) | kHexFlag).second)
                Refuse("two fields have the attrname " + Quoted(hexName));
        }
        // Zero is below the first row number, which is 1, so no field counts as already given when
        // the rows begin.
        lastSeen_.assign(fields_.size(), 0);
        packet_.emplace(fields_);
        // An empty <ROW/> is six bytes however wide the record, so a hostile document could
        // ask for far more memory than it holds. Rows may take what a generous ratio to the
        // document's size allows, beyond a floor that no sensible table reaches.
        rowSize_ = packet_->Storage().rowSize;
        // A document of 1 MiB may fill 64 MiB + 256 * 1 MiB = 320 MiB of records. With records of
        // 100 bytes that is 3,355,443 rows.
        maxRows_ = rowSize_ ? (kRowFloor + kRowRatio * bytes_.size()) / rowSize_ : 0;
    }

    std::vector<std::string> NameList(std::string_view value, bool hex) {
        // Begins with one empty name and adds another after each separator, so "A;B" gives two
        // names and an empty value gives one empty name.
        std::vector<std::string> names(1);
        std::string utf8;
        // Goes one step past the end, where a made-up ";" closes the last name through the same
        // branch as the others.
        for (std::size_t i = 0; i <= value.size(); ++i) {
            const char c = i < value.size() ? value[i] : ';';
            if (c == ';') {
                if (hex) {
                    std::string bytes;
                    if (!ParseHex(names.back(), bytes))
                        Refuse("a key list has bad hexadecimal digits");
                    names.back() = std::move(bytes);
                } else {
                    names.back() = TextValue(names.back(), false, "a key list");
                }
                if (i < value.size()) names.emplace_back();
                continue;
            }
            if (c == '\\' && !hex) {
                // Steps over the escape, so the character after it is added below without being
                // looked at: "A\;B" is the single name "A;B".
                if (++i == value.size()) Refuse("a key list ends in \"\\\"");
            }
            names.back() += value[i];
        }
        return names;
    }

    void ReadParams(const XML_Char** atts) {
        PacketParams& p = packet_->Params();
        for (; atts[0]; atts += 2) {
            const std::string_view n = atts[0], v = atts[1];
            if (n == "LCID") {
                std::int64_t lcid;
                if (!ParseInt(v, INT32_MIN, INT32_MAX, lcid))
                    Refuse("LCID is " + Quoted(v) + ", not a number");
                p.lcid = static_cast<std::int32_t>(lcid);
            } else if (n == "keyfields" || n == "keyfields.hex") {
                // The longer attribute name is the ".hex" one: "keyfields" has 9 characters, and
                // "defaultorder" below has 12.
                p.keyFields = NameList(v, n.size() > 9);
            } else if (n == "defaultorder" || n == "defaultorder.hex") {
                p.defaultOrder = NameList(v, n.size() > 12);
            }
            // Other parameters of other writers carry nothing this packet keeps.
        }
    }

    void ReadRow(const XML_Char** atts) {
        DataPacket& packet = *packet_;
        // Counted and checked before the row is added, so the limit applies before the memory is
        // taken. A record size of zero switches the limit off.
        if (++rowNumber_ > maxRows_ && rowSize_)
            Refuse("its rows would take more memory than a document of its size can describe");
        if (rowNumber_ == kEstimateAfter) ReserveRows();
        // Has to come before SetValue, whose Set calls take a field index but no row. Fields
        // without an attribute keep the null state of the new record.
        packet.AppendRow();
        std::size_t expected = 0;  // attributes usually come in field order
        for (; atts[0]; atts += 2) {
            const char* n = atts[0];
            int index;
            // Comparing with the next field in order usually hits and saves hashing the name.
            // After a gap or a ".hex" name, the lookup finds the place again and `expected` goes
            // on from there.
            if (expected < attrNames_.size() && attrNames_[expected] == n) {
                index = static_cast<int>(expected);
            } else {
                const auto it = lookup_.find(std::string_view(n));
                if (it == lookup_.end()) {
                    // A row state that another writer recorded is skipped. The field table is
                    // searched first, so a field that really has this attrname still gets its
                    // value.
                    if (std::strcmp(n, "RowState") == 0) continue;
                    Refuse("ROW has the attribute " + std::string(n) + ", which names no field");
                }
                index = it->second;
            }
            const bool hex = index & kHexFlag;
            index &= ~kHexFlag;
            expected = static_cast<std::size_t>(index) + 1;
            // Storing the row number saves clearing a set of flags for each row. It also catches a
            // field given both as text and in its ".hex" form, which XML itself sees as two
            // different attributes.
            if (lastSeen_[index] == rowNumber_)
                Refuse("ROW gives field '" + fields_[index].name + "' twice");
            lastSeen_[index] = rowNumber_;
            SetValue(index, atts[1], hex);
        }
    }

    // A row count from the rows read so far, so the row store grows once.
    void ReserveRows() {
        // How far the parser has come in the document, including the part before the rows. If
        // 1,024 rows end near byte 102,400, a row takes about 100 bytes, and a document of
        // 10,000,000 bytes gets room for about 105,000 rows.
        const auto consumed = XML_GetCurrentByteIndex(parser_);
        if (consumed <= 0) return;
        const double perRow = static_cast<double>(consumed) / static_cast<double>(rowNumber_);
        const auto estimate =
            static_cast<std::size_t>(static_cast<double>(bytes_.size()) / perRow * 1.05);
        // Held to maxRows_, since ReadRow refuses rows beyond that number anyway.
        packet_->Reserve(std::min(estimate, maxRows_));
    }

    [[noreturn]] void BadValue(int index, std::string_view v, const char* kind) {
        Refuse("field '" + fields_[index].name + "' has the value " + Quoted(v) + ", not " + kind);
    }

    // Parses one attribute by the spelling of its field and stores it in the current row. A value
    // that does not parse is refused, not stored as a null, so one bad value ends the decode.
    void SetValue(int index, const char* value, bool hex) {
        DataPacket& packet = *packet_;
        const Column& c = columns_[index];
        const std::string_view v = value;
        switch (c.spelling) {
            case Spelling::Text:
                if (hex) {
                    if (!ParseHex(v, scratch_)) BadValue(index, v, "hexadecimal digits");
                    packet.SetBytes(index, scratch_);
                } else if (cp_.Utf8() || (cp_.AsciiSafe() && IsAscii(v))) {
                    packet.SetBytes(index, v);
                } else {
                    if (!cp_.FromUtf8(v, scratch_))
                        Refuse("the text of field '" + fields_[index].name +
                               "' cannot be represented in code page " + cp_.Name());
                    packet.SetBytes(index, scratch_);
                }
                return;
            case Spelling::Hex:
                if (!ParseHex(v, scratch_)) BadValue(index, v, "hexadecimal digits");
                // The digits of a wide memo are UTF-16LE bytes. The field itself is an ordinary
                // ftMemo, so its text has to be converted to the code page before it is stored.
                if (c.wideText) {
                    if (!cp_.FromUtf16(scratch_, wide_))
                        Refuse("the text of field '" + fields_[index].name +
                               "' cannot be represented in code page " + cp_.Name());
                    packet.SetBytes(index, wide_);
                    return;
                }
                packet.SetBytes(index, scratch_);
                return;
            case Spelling::Int: {
                std::int64_t n;
                if (!ParseInt(v, c.lo, c.hi, n)) BadValue(index, v, "an integer in its range");
                packet.SetInt(index, n);
                return;
            }
            case Spelling::Bool: {
                bool b;
                if (!ParseBool(v, b)) BadValue(index, v, "TRUE or FALSE");
                packet.SetBool(index, b);
                return;
            }
            case Spelling::Float: {
                double d;
                if (!ParseDouble(v, d)) BadValue(index, v, "a number");
                packet.SetFloat(index, d);
                return;
            }
            case Spelling::Decimal: {
                Decimal d;
                // Parsed with the scale of the field, not the number of decimals in the text, so
                // the values of a column share one scale.
                if (!ParseDecimal(v, c.scale, d))
                    BadValue(index, v, "a decimal number that fits the field");
                packet.SetDecimal(index, d);
                return;
            }
            case Spelling::Date: {
                Date d;
                if (!ParseDate(v, d)) BadValue(index, v, "a date (yyyymmdd)");
                packet.SetDate(index, d);
                return;
            }
            case Spelling::Time: {
                Time t;
                if (!ParseTime(v, t)) BadValue(index, v, "a time (hh:nn:sszzz)");
                packet.SetTime(index, t);
                return;
            }
            case Spelling::Stamp: {
                DateTime dt;
                if (!ParseStamp(v, dt))
                    BadValue(index, v, "a date and time (yyyymmddThh:nn:sszzz)");
                packet.SetDateTime(index, dt);
                return;
            }
        }
    }

    // A bit far above any realistic field index, so that one int in lookup_ can hold both the
    // index and the form of the attribute.
    static constexpr int kHexFlag = 1 << 30;
    // The row at which ReserveRows makes its estimate: late enough for a fair average, early
    // enough that the store has not grown much.
    static constexpr std::uint64_t kEstimateAfter = 1024;
    static constexpr std::size_t kRowFloor = std::size_t{64} << 20;
    static constexpr std::size_t kRowRatio = 256;

    std::string_view bytes_;
    CodePage& cp_;
    XML_Parser parser_ = nullptr;
    // The first failure of a handler. While it is set, Guard skips further handler bodies, and Run
    // rethrows it.
    std::exception_ptr error_;
    Where where_ = Where::Document;
    bool metadataSeen_ = false, paramsSeen_ = false, rowDataSeen_ = false;
    std::vector<FieldDef> fields_;
    std::vector<Column> columns_;
    std::vector<std::string> attrNames_;
    // Row attribute name to field index; kHexFlag marks the ".hex" form.
    struct Hash {
        using is_transparent = void;
        // Together with equal_to<> this lets find take a string_view, so looking up an attribute
        // name does not build a std::string for it.
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>()(s);
        }
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> lookup_;
    std::vector<std::uint64_t> lastSeen_;  // row number that last gave each field
    std::uint64_t rowNumber_ = 0;
    std::size_t rowSize_ = 0, maxRows_ = 0;
    std::optional<DataPacket> packet_;
    // Work buffers for converted values, kept between rows so that their memory is reused.
    std::string scratch_, wide_;
};

}  // namespace

// The code page lives for this call, and with it the iconv descriptors, so calls share no
// conversion state. The name is used in the conversions and is not written into the document, so
// the reader has to be told its own.
std::string EncodeXmlPacket(const DataPacket& packet, const std::string& codeset) {
    CodePage cp(codeset);
    return Writer(packet, cp).Run();
}

// Text comes back in the code page given here, which may differ from the writer's. Characters it
// lacks cause an error, while values in the ".hex" form return as the writer's bytes.
DataPacket DecodeXmlPacket(std::string_view bytes, const std::string& codeset) {
    CodePage cp(codeset);
    return Reader(bytes, cp).Run();
}

// Uses the code set of the locale at the time of the call, so a later setlocale affects later
// packets.
std::string EncodeXmlPacket(const DataPacket& packet) {
    return EncodeXmlPacket(packet, LocaleCodeset());
}

DataPacket DecodeXmlPacket(std::string_view bytes) {
    return DecodeXmlPacket(bytes, LocaleCodeset());
}
