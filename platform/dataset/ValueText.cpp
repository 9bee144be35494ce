/*
 * Turns field values into display text and typed text back into values, under the separators and
 * patterns of a FormatSettings. Two writing paths must give the same text: the free functions, led
 * by PlainText and FormatInto, read the pattern anew at each call and return strings, while
 * TextFormatter compiles the date and time patterns once into steps and appends to the caller's
 * string. A change to one path needs the same change in the other. The parsers return nullopt
 * unless the whole text is used up, outer blanks aside; those for dates and times walk it with a
 * Cursor.
 */
#include "platform/dataset/ValueText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/dataset/DecimalMath.h"

namespace {

// The width is a minimum and does not count the sign: 7 at width 2 gives 07, 123 at width 2 stays
// 123, and -5 at width 3 gives -005.
void AppendPadded(std::string& out, long long v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    const int len = static_cast<int>(r.ptr - buf);
    if (v < 0) out.push_back('-');
    for (int i = len; i < width; ++i) out.push_back('0');
    out.append(buf, r.ptr);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only s is lowered, so what must already be in lower case. The caller keeps at within s.size(),
// because the unsigned subtraction would wrap beyond it and let the loop read past the end.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view what) {
    if (s.size() - at < what.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (Lower(s[at + i]) != what[i]) return false;
    return true;
}

constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr const char* kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Whether a pattern shows the hours on a 12-hour clock.
bool HasAmPm(std::string_view p) {
    // The pattern is scanned ahead because the hour usually stands before the marker: in h:nn
    // am/pm the h must already be known to print 15 as 3.
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '"' || p[i] == '\'') {
            const std::size_t j = p.find(p[i], i + 1);
            if (j == std::string_view::npos) return false;
            i = j;
            continue;
        }
        if (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p") ||
            StartsWithNoCase(p, i, "ampm"))
            return true;
    }
    return false;
}

// Walks the pattern once, appending to out. Each turn of the loop takes a quoted literal, a
// separator, an am/pm marker or a run of the same letter in either case, and the run's length
// selects the form: d gives 5, dd gives 05, ddd a short day name and dddd a long one. depth is 0
// for the caller's pattern and 1 for a settings pattern pulled in by ddddd or t.
void FormatInto(std::string& out, std::string_view p, const FormatSettings& fs, Date date,
                Time time, int depth) {
    int year, month, day, hour, minute, second, ticks;
    DecodeDate(date, year, month, day);
    DecodeTime(time, hour, minute, second, ticks);
    // A tick is a tenth of a millisecond, so 1234 ticks give 123 ms; the last digit is dropped.
    const int ms = ticks / 10;
    const bool twelve = HasAmPm(p);
    // Set by an hour and cleared by the next date, time or am/pm part, so it decides what m means:
    // in hh:mm the second run is the minute, in mm/dd the first run is the month. Separators,
    // quoted text and blanks leave it set, which lets hh 'h' mm show minutes as well.
    bool afterHour = false;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '"' || c == '\'') {
            std::size_t j = p.find(c, i + 1);
            if (j == std::string_view::npos) j = p.size();
            out.append(p.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (c == '/') {
            out.push_back(fs.dateSeparator);
            ++i;
            continue;
        }
        if (c == ':') {
            out.push_back(fs.timeSeparator);
            ++i;
            continue;
        }
        const char lc = Lower(c);
        if (lc == 'a') {
            const bool pm = hour >= 12;
            if (StartsWithNoCase(p, i, "am/pm")) {
                // The marker is copied from the pattern, so its case is kept: AM/PM writes PM
                // where am/pm writes pm. The ampm form below writes capitals whatever the
                // pattern's case.
                std::string_view word = pm ? p.substr(i + 3, 2) : p.substr(i, 2);
                out.append(word);
                i += 5;
            } else if (StartsWithNoCase(p, i, "a/p")) {
                out.push_back(pm ? p[i + 2] : p[i]);
                i += 3;
            } else if (StartsWithNoCase(p, i, "ampm")) {
                out.append(pm ? "PM" : "AM");
                i += 4;
            } else {
                out.push_back(c);
                ++i;
            }
            afterHour = false;
            continue;
        }
        std::size_t k = 1;
        while (i + k < p.size() && Lower(p[i + k]) == lc) ++k;
        switch (lc) {
            case 'y':
                if (k <= 2)
                    AppendPadded(out, year % 100, 2);
                else
                    AppendPadded(out, year, 4);
                afterHour = false;
                break;
            case 'm':
                if (afterHour && k <= 2) {
                    AppendPadded(out, minute, static_cast<int>(k));
                } else if (k <= 2) {
                    AppendPadded(out, month, static_cast<int>(k));
                } else {
                    out.append(k == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1]);
                }
                afterHour = false;
                break;
            case 'd':
                if (k <= 2) {
                    AppendPadded(out, day, static_cast<int>(k));
                } else if (k <= 4) {
                    const int dow = DayOfWeek(date) - 1;
                    out.append(k == 3 ? kShortDays[dow] : kLongDays[dow]);
                } else if (depth == 0) {
                    // Only the outer pattern expands the settings' short date. A short date format
                    // that itself holds ddddd would otherwise call itself without end, so at depth
                    // 1 the run writes nothing.
                    FormatInto(out, fs.shortDateFormat, fs, date, time, depth + 1);
                }
                afterHour = false;
                break;
            case 'h': {
                int h = hour;
                if (twelve) h = h % 12 == 0 ? 12 : h % 12;
                AppendPadded(out, h, k == 1 ? 1 : 2);
                afterHour = true;
                break;
            }
            case 'n':
                AppendPadded(out, minute, k == 1 ? 1 : 2);
                afterHour = false;
                break;
            case 's':
                AppendPadded(out, second, k == 1 ? 1 : 2);
                afterHour = false;
                break;
            case 'z':
                AppendPadded(out, ms, k == 1 ? 1 : 3);
                afterHour = false;
                break;
            case 't':
                if (depth == 0) FormatInto(out, fs.longTimeFormat, fs, date, time, depth + 1);
                afterHour = false;
                break;
            default:
                out.append(p.substr(i, k));
        }
        i += k;
    }
}

// Cuts zeros after the separator and then a bare separator: 1.500 becomes 1.5 and 2.000 becomes 2.
// Text without a separator comes back whole, so 100 keeps its zeros.
std::string TrimFraction(std::string s, char sep) {
    const std::size_t at = s.find(sep);
    if (at == std::string::npos) return s;
    std::size_t end = s.size();
    while (end > at + 1 && s[end - 1] == '0') --end;
    if (end == at + 1) end = at;
    s.resize(end);
    return s;
}

// A reading position in a text. Number may already have moved past digits when it fails, so
// ParseDateTime starts a fresh cursor for its second try.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    void Blanks() {
        while (i < s.size() && s[i] == ' ') ++i;
    }
    bool Char(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Up to 9 digits; digits reports how many were read.
    bool Number(int& v, int& digits) {
        v = 0;
        digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Nine digits reach at most 999999999, which fits an int; a tenth fails the read
            // before v could overflow.
            if (digits == 9) return false;
            v = v * 10 + (s[i] - '0');
            ++digits;
            ++i;
        }
        return digits > 0;
    }
    bool AtEnd() const { return i == s.size(); }
};

int CurrentYear() {
    const auto now = std::chrono::system_clock::now();
    // system_clock counts in UTC, so the year changes at midnight UTC and not at local midnight.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
    return static_cast<int>(ymd.year());
}

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the pattern decides, so yyyy-mm-dd reads the year first; a pattern with
// none of them reads as month, day, year.
DateOrder OrderOf(std::string_view pattern) {
    for (char c : pattern) {
        const char lc = Lower(c);
        if (lc == 'd') return DateOrder::DMY;
        if (lc == 'm') return DateOrder::MDY;
        if (lc == 'y') return DateOrder::YMD;
    }
    return DateOrder::MDY;
}

bool ScanDate(Cursor& cur, const FormatSettings& fs, Date& out) {
    cur.Blanks();
    int n1, n2, n3 = 0, d1, d2, d3 = 0;
    if (!cur.Number(n1, d1) || !cur.Char(fs.dateSeparator) || !cur.Number(n2, d2)) return false;
    // A missing third number leaves three false, and the text is read as a day and month of the
    // current year. The second separator has been passed by then, so 5/6/ reads like 5/6.
    const bool three = cur.Char(fs.dateSeparator) && cur.Number(n3, d3);
    int y, m, d, yearDigits;
    const DateOrder order = OrderOf(fs.shortDateFormat);
    if (!three) {
        y = CurrentYear();
        yearDigits = 4;
        if (order == DateOrder::MDY) {
            m = n1, d = n2;
        } else if (order == DateOrder::DMY) {
            d = n1, m = n2;
        } else {
            // Year-first patterns put the month before the day once the year is gone.
            m = n1, d = n2;
        }
    } else if (order == DateOrder::DMY) {
        d = n1, m = n2, y = n3, yearDigits = d3;
    } else if (order == DateOrder::MDY) {
        m = n1, d = n2, y = n3, yearDigits = d3;
    } else {
        y = n1, m = n2, d = n3, yearDigits = d1;
    }
    // The count of typed digits decides, not the value: 0025 stays the year 25.
    if (yearDigits <= 2) {
        // Two-digit years fall within 50 years either side of now.
        const int base = CurrentYear() - 50;
        // If the current year is 2025, base is 1975: 80 becomes 1980 and stays, while 30 becomes
        // 1930, lies below base and moves on to 2030. The window then runs from 1975 to 2074.
        y += base / 100 * 100;
        if (y < base) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
}

bool ScanTime(Cursor& cur, const FormatSettings& fs, Time& out) {
    cur.Blanks();
    int h, m = 0, s = 0, ms = 0, digits;
    if (!cur.Number(h, digits)) return false;
    bool hasMinutes = false;
    if (cur.Char(fs.timeSeparator)) {
        if (!cur.Number(m, digits)) return false;
        hasMinutes = true;
        if (cur.Char(fs.timeSeparator)) {
            if (!cur.Number(s, digits)) return false;
            if (cur.Char(fs.decimalSeparator)) {
                // The fraction is scaled by its number of digits: 5 becomes 500 ms, 05 becomes 50
                // ms and 1239 is cut to 123 ms.
                int frac, fd;
                if (!cur.Number(frac, fd)) return false;
                // Milliseconds: the first three digits count.
                while (fd > 3) frac /= 10, --fd;
                while (fd < 3) frac *= 10, ++fd;
                ms = frac;
            }
        }
    }
    cur.Blanks();
    const std::string_view rest = cur.s.substr(cur.i);
    int ampm = 0;
    if (StartsWithNoCase(rest, 0, "am"))
        ampm = 1, cur.i += 2;
    else if (StartsWithNoCase(rest, 0, "pm"))
        ampm = 2, cur.i += 2;
    // A lone number is not taken as a time: 5 is refused, while 5 pm and 5:00 are read.
    if (!hasMinutes && !ampm) return false;
    if (ampm) {
        // With a marker the hour runs from 1 to 12. 12 becomes 0 before pm adds its 12 hours, so
        // 12 am is hour 0, 12 pm is 12 and 5 pm is 17.
        if (h < 1 || h > 12) return false;
        if (h == 12) h = 0;
        if (ampm == 2) h += 12;
    }
    return TryEncodeTime(h, m, s, ms * 10, out);
}

}  // namespace

// Writes up to 15 significant digits and picks plain or exponent form from the decimal exponent.
// to_chars does the rounding in scientific form and does not follow the locale; the digits are
// then laid out by hand around sep. 1234.5 gives the digits 12345 and exponent 3, and so 1234,
// sep, 5.
std::string FormatGeneralNumber(double v, char sep) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Returning before the sign is written makes negative zero read as 0.
    if (digits == "0") return "0";
    int exp = 0;
    const char* ep = s.data() + e + 1;
    if (*ep == '+') ++ep;
    std::from_chars(ep, s.data() + s.size(), exp);

    std::string out;
    if (neg) out.push_back('-');
    const int n = static_cast<int>(digits.size());
    // Exponents from -4 to 14 are written in full: 0.00012 has exponent -4 and stays plain, while
    // 1e15 becomes 1E15 and 0.00001234 becomes 1.234E-5.
    if (exp >= -4 && exp < 15) {
        if (exp >= 0) {
            // All digits lie before the separator: 1500 has the digits 15 and exponent 3, so 3 + 1
            // - 2 = 2 zeros are added back.
            if (n <= exp + 1) {
                out += digits;
                out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            } else {
                out.append(digits, 0, static_cast<std::size_t>(exp + 1));
                out.push_back(sep);
                out.append(digits, static_cast<std::size_t>(exp + 1), std::string::npos);
            }
        } else {
            out.push_back('0');
            out.push_back(sep);
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back(sep);
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        if (exp < 0) out.push_back('-');
        out += std::to_string(exp < 0 ? -exp : exp);
    }
    return out;
}

std::string FormatBcd(Decimal v, char sep) {
    // Larger scales are brought down to four fraction digits where RescaleDecimal can do it; if it
    // yields nothing, the value is written at its own scale.
    if (v.scale > 4) {
        if (auto r = RescaleDecimal(v, 4)) v = *r;
    }
    return TrimFraction(DecimalDigits(v, sep), sep);
}

std::string FormatFmtBcd(Decimal v, char sep) {
    // Zero is handled first, since the rule below would keep its scale and write 0.00 for scale 2.
    if (v.unscaled == 0) return "0";
    std::string s = DecimalDigits(v, sep);
    // The magnitude is taken in unsigned arithmetic because the lowest 64-bit value has no
    // positive counterpart. With scale 2, 50 is below 100 and stays 0.50, while 150 is trimmed to
    // 1.5.
    const std::uint64_t mag = v.unscaled < 0 ? 0 - static_cast<std::uint64_t>(v.unscaled)
                                             : static_cast<std::uint64_t>(v.unscaled);
    // Every digit a fraction digit: the value is below one and keeps its whole scale.
    if (v.scale > 0 && mag < Pow10(v.scale)) return s;
    return TrimFraction(std::move(s), sep);
}

std::string FormatDateTimePattern(std::string_view pattern, const FormatSettings& fs, Date date,
                                  Time time) {
    std::string out;
    FormatInto(out, pattern, fs, date, time, 0);
    return out;
}

std::string FormatDateText(Date d, const FormatSettings& fs) {
    return FormatDateTimePattern(fs.shortDateFormat, fs, d, Time{});
}

std::string FormatTimeText(Time t, const FormatSettings& fs) {
    // A time has no date of its own, so date parts in the time pattern show the day of serial 0.
    return FormatDateTimePattern(fs.longTimeFormat, fs, Date{kSerialZeroDay}, t);
}

std::string FormatDateTimeText(DateTime dt, const FormatSettings& fs) {
    std::string out = FormatDateTimePattern(fs.shortDateFormat, fs, dt.date, dt.time);
    // 10000 ticks are one second. A time less than one second after midnight is left out, so
    // midnight and half a second past it both show the date alone.
    if (dt.time.ticks / 10000u != 0) {
        out.push_back(' ');
        FormatInto(out, fs.longTimeFormat, fs, dt.date, dt.time, 0);
    }
    return out;
}

std::string VariantText(const Variant& value, const FormatSettings& fs) {
    // The case numbers are positions in the Variant type: empty, bool, integer, double, Decimal,
    // Date, Time, DateTime, then string. An alternative inserted among them would shift the
    // numbers here and in AppendPlainText, and std::get throws when position and type disagree.
    switch (value.index()) {
        case 0:
            return {};
        case 1:
            return std::get<bool>(value) ? "True" : "False";
        case 2:
            return std::to_string(std::get<std::int64_t>(value));
        case 3:
            return FormatGeneralNumber(std::get<double>(value), fs.decimalSeparator);
        case 4:
            return TrimFraction(DecimalDigits(std::get<Decimal>(value), fs.decimalSeparator),
                                fs.decimalSeparator);
        case 5:
            return FormatDateText(std::get<Date>(value), fs);
        case 6:
            return FormatTimeText(std::get<Time>(value), fs);
        case 7:
            return FormatDateTimeText(std::get<DateTime>(value), fs);
        default:
            return std::get<std::string>(value);
    }
}

// The field type matters only for some strings and for the two BCD kinds; other values, and a
// value whose variant form does not fit the field type, fall through to VariantText.
std::string PlainText(const FieldDef& field, const Variant& value, const FormatSettings& fs) {
    if (VarIsNull(value)) return {};
    switch (field.type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            if (const auto* s = std::get_if<std::string>(&value)) {
                // These kinds end at the first zero byte: a value of A, B, zero, C reads as AB.
                // Wide strings and large objects are not cut here.
                const std::size_t zero = s->find('\0');
                return zero == std::string::npos ? *s : s->substr(0, zero);
            }
            break;
        case ftBCD:
            if (const auto* d = std::get_if<Decimal>(&value))
                return FormatBcd(*d, fs.decimalSeparator);
            break;
        case ftFMTBcd:
            if (const auto* d = std::get_if<Decimal>(&value))
                return FormatFmtBcd(*d, fs.decimalSeparator);
            break;
        default:
            break;
    }
    return VariantText(value, fs);
}

// Outer blanks and a leading plus are removed by hand because from_chars accepts neither. Trailing
// characters, as in 12x, or a number outside 64 bits give nullopt instead of a partial value.
std::optional<std::int64_t> ParseInteger(std::string_view text) noexcept {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (b < e && text[b] == '+') ++b;
    if (b == e) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data() + b, text.data() + e, v);
    if (r.ec != std::errc{} || r.ptr != text.data() + e) return std::nullopt;
    return v;
}

// Copies the text into a buffer in the form from_chars reads: sep becomes a point, a plus is
// dropped and E becomes e. With a comma as sep, +1,5E+3 turns into 1.5e3. Grouping separators are
// not accepted.
std::optional<double> ParseFloat(std::string_view text, char sep) noexcept {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    char buf[128];
    std::size_t n = 0;
    bool digits = false, point = false, exp = false;
    for (std::size_t i = b; i < e; ++i) {
        // At most 127 characters are stored; longer input is refused rather than cut, since a cut
        // number would be a different one.
        if (n + 1 >= sizeof buf) return std::nullopt;
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            buf[n++] = c;
        } else if ((c == '-' || c == '+') &&
                   (i == b || (exp && (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
            if (c == '-') buf[n++] = c;
        } else if (c == sep && !point && !exp) {
            point = true;
            buf[n++] = '.';
        } else if ((c == 'e' || c == 'E') && digits && !exp) {
            exp = true;
            buf[n++] = 'e';
            if (i + 1 == e) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(buf, buf + n, v);
    // A number beyond the range of double fails here, and so does an exponent left without digits,
    // as in 1e+.
    if (r.ec != std::errc{} || r.ptr != buf + n) return std::nullopt;
    return v;
}

std::optional<Date> ParseDate(std::string_view text, const FormatSettings& fs) {
    Cursor cur{text};
    Date d;
    if (!ScanDate(cur, fs, d)) return std::nullopt;
    cur.Blanks();
    if (!cur.AtEnd()) return std::nullopt;
    return d;
}

std::optional<Time> ParseTime(std::string_view text, const FormatSettings& fs) {
    Cursor cur{text};
    Time t;
    if (!ScanTime(cur, fs, t)) return std::nullopt;
    cur.Blanks();
    if (!cur.AtEnd()) return std::nullopt;
    return t;
}

// Tries a date with an optional time, then a time alone. Once a date has been read, a bad
// remainder refuses the text without the second try.
std::optional<DateTime> ParseDateTime(std::string_view text, const FormatSettings& fs) {
    Cursor cur{text};
    DateTime dt;
    if (ScanDate(cur, fs, dt.date)) {
        cur.Blanks();
        if (cur.AtEnd()) return dt;
        if (ScanTime(cur, fs, dt.time)) {
            cur.Blanks();
            if (cur.AtEnd()) return dt;
        }
        return std::nullopt;
    }
    Cursor timeOnly{text};
    if (!ScanTime(timeOnly, fs, dt.time)) return std::nullopt;
    timeOnly.Blanks();
    if (!timeOnly.AtEnd()) return std::nullopt;
    dt.date = Date{kSerialZeroDay};
    return dt;
}

double DateTimeToSerial(DateTime dt) noexcept {
    // The fraction counts away from zero on both sides: two days before day 0 at 06:00 is -2.25,
    // not -1.75. SerialToDateTime undoes this by truncating and taking the absolute fraction.
    const double days = static_cast<double>(dt.date.days - kSerialZeroDay);
    const double frac = static_cast<double>(dt.time.ticks) / kTicksPerDay;
    return days >= 0 ? days + frac : days - frac;
}

std::optional<DateTime> SerialToDateTime(double serial) noexcept {
    // The finite test is needed because NaN passes both comparisons. The wide bounds keep the
    // conversions below in range; the exact limits are checked once the day is known.
    if (!std::isfinite(serial) || serial < -700000 || serial > 3000000) return std::nullopt;
    double whole = std::trunc(serial);
    std::int64_t ticks = std::llround(std::fabs(serial - whole) * kTicksPerDay);
    // Rounding can fill up the day: 1.9999999999 gives 864000000 ticks, a full day, which carries
    // into day 2 with 0 ticks. Negative serials carry the other way, away from zero.
    if (ticks >= static_cast<std::int64_t>(kTicksPerDay)) {
        ticks -= kTicksPerDay;
        whole += serial < 0 ? -1 : 1;
    }
    const std::int64_t days = static_cast<std::int64_t>(whole) + kSerialZeroDay;
    if (days < 1 || days > kLastDay) return std::nullopt;
    return DateTime{Date{static_cast<std::int32_t>(days)}, Time{static_cast<std::uint32_t>(ticks)}};
}

// ---- TextFormatter ----

namespace {

using Step = TextFormatter::Step;
using Program = TextFormatter::Program;

// Joins neighbouring literals into one step, so a quoted text followed by a separator costs Run a
// single copy.
void AddText(Program& prog, std::string_view text) {
    if (text.empty()) return;
    if (!prog.steps.empty() && prog.steps.back().kind == Step::Text)
        prog.steps.back().text.append(text);
    else
        prog.steps.push_back({Step::Text, 0, std::string(text), {}});
}

void AddPart(Program& prog, Step::Kind kind, std::size_t width = 0) {
    prog.steps.push_back({kind, static_cast<std::uint8_t>(width), {}, {}});
}

// Reads a pattern into steps, making the same choices FormatInto makes while it writes.
void Compile(Program& prog, std::string_view p, const FormatSettings& fs, int depth) {
    // Each pattern, nested ones included, decides for itself between 12 and 24 hours, so a marker
    // in the outer pattern does not change the hours of a nested one.
    const bool twelve = HasAmPm(p);
    bool afterHour = false;
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '"' || c == '\'') {
            std::size_t j = p.find(c, i + 1);
            if (j == std::string_view::npos) j = p.size();
            AddText(prog, p.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (c == '/') {
            // Separators become fixed text here, so a program keeps the ones it was compiled with.
            AddText(prog, std::string_view(&fs.dateSeparator, 1));
            ++i;
            continue;
        }
        if (c == ':') {
            AddText(prog, std::string_view(&fs.timeSeparator, 1));
            ++i;
            continue;
        }
        const char lc = Lower(c);
        if (lc == 'a') {
            if (StartsWithNoCase(p, i, "am/pm")) {
                prog.steps.push_back(
                    {Step::AmPm, 0, std::string(p.substr(i, 2)), std::string(p.substr(i + 3, 2))});
                i += 5;
            } else if (StartsWithNoCase(p, i, "a/p")) {
                prog.steps.push_back(
                    {Step::AmPm, 0, std::string(1, p[i]), std::string(1, p[i + 2])});
                i += 3;
            } else if (StartsWithNoCase(p, i, "ampm")) {
                prog.steps.push_back({Step::AmPm, 0, "AM", "PM"});
                i += 4;
            } else {
                AddText(prog, p.substr(i, 1));
                ++i;
            }
            afterHour = false;
            continue;
        }
        std::size_t k = 1;
        while (i + k < p.size() && Lower(p[i + k]) == lc) ++k;
        switch (lc) {
            case 'y':
                AddPart(prog, k <= 2 ? Step::Year2 : Step::Year4);
                afterHour = false;
                break;
            case 'm':
                // The meaning of m is settled at compile time, so Run needs no memory of the
                // preceding part.
                if (afterHour && k <= 2)
                    AddPart(prog, Step::Minute, k);
                else if (k <= 2)
                    AddPart(prog, Step::Month, k);
                else
                    AddPart(prog, k == 3 ? Step::MonthShort : Step::MonthLong);
                afterHour = false;
                break;
            case 'd':
                if (k <= 2)
                    AddPart(prog, Step::Day, k);
                else if (k <= 4)
                    AddPart(prog, k == 3 ? Step::DayShort : Step::DayLong);
                else if (depth == 0)
                    Compile(prog, fs.shortDateFormat, fs, depth + 1);
                afterHour = false;
                break;
            case 'h':
                AddPart(prog, twelve ? Step::Hour12 : Step::Hour, k == 1 ? 1 : 2);
                afterHour = true;
                break;
            case 'n':
                AddPart(prog, Step::Minute, k == 1 ? 1 : 2);
                afterHour = false;
                break;
            case 's':
                AddPart(prog, Step::Second, k == 1 ? 1 : 2);
                afterHour = false;
                break;
            case 'z':
                AddPart(prog, Step::Milli, k == 1 ? 1 : 3);
                afterHour = false;
                break;
            case 't':
                // The nested steps join the same program, so Run needs no recursion; depth stops a
                // format that refers to itself.
                if (depth == 0) Compile(prog, fs.longTimeFormat, fs, depth + 1);
                afterHour = false;
                break;
            default:
                AddText(prog, p.substr(i, k));
        }
        i += k;
    }
}

Program CompileProgram(std::string_view pattern, const FormatSettings& fs) {
    Program prog;
    Compile(prog, pattern, fs, 0);
    // maxLength is an upper bound for the text, not its length. Run sizes its buffer by it and
    // then writes without further checks, so each step must be counted at no less than it can
    // write.
    for (const Step& s : prog.steps) {
        switch (s.kind) {
            case Step::Text:
                prog.maxLength += s.text.size();
                break;
            case Step::AmPm:
                prog.maxLength += std::max(s.text.size(), s.pmText.size());
                break;
            case Step::Year2:
            case Step::Year4:
            case Step::Month:
            case Step::MonthShort:
            case Step::MonthLong:
            case Step::Day:
            case Step::DayShort:
            case Step::DayLong:
                // Run decodes the date only when this is set, so a new step that shows a date part
                // belongs in this group. 24 covers the longest names, 9 letters, and a 64-bit
                // number with its sign, 20 characters.
                prog.usesDate = true;
                prog.maxLength += 24;
                break;
            default:
                prog.maxLength += 24;
        }
    }
    return prog;
}

// The two digits of v start at 2 * v: 37 is found at offset 74.
constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// AppendPadded into a buffer that has room. Hours, minutes, days and four-digit years are
// nearly every call, so those skip the general conversion.
char* PutPadded(char* out, long long v, int width) {
    // Handled only up to width 2, where one pair is the whole result: 7 gives 07 at width 2 and 7
    // at width 1.
    if (v >= 0 && v < 100 && width <= 2) {
        if (v >= 10 || width == 2) {
            out[0] = kTwoDigits[2 * v];
            out[1] = kTwoDigits[2 * v + 1];
            return out + 2;
        }
        *out = static_cast<char>('0' + v);
        return out + 1;
    }
    // 2024 splits into 20 and 24. Years below 1000 need leading zeros and take the general way
    // below: 987 at width 4 gives 0987.
    if (v >= 1000 && v < 10000 && width <= 4) {
        const long long hi = v / 100, lo = v % 100;
        out[0] = kTwoDigits[2 * hi];
        out[1] = kTwoDigits[2 * hi + 1];
        out[2] = kTwoDigits[2 * lo];
        out[3] = kTwoDigits[2 * lo + 1];
        return out + 4;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    const int len = static_cast<int>(r.ptr - buf);
    if (v < 0) *out++ = '-';
    for (int i = len; i < width; ++i) *out++ = '0';
    for (int i = 0; i < len; ++i) *out++ = buf[i];
    return out;
}

// Literals and names are a few bytes: a loop beats a call.
char* Put(char* out, std::string_view s) {
    for (char c : s) *out++ = c;
    return out;
}

std::uint64_t Magnitude64(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// DecimalDigits, trimmed of trailing fraction zeros (and of a bare separator) when `trim`.
void AppendDecimal(std::string& out, Decimal v, char sep, bool trim) {
    // The cap bounds the text: a 64-bit value has at most 19 digits, so sign, one whole digit,
    // separator and 19 fraction digits come to 22 characters, well within buf.
    const int scale = v.scale > 19 ? 19 : v.scale;
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, Magnitude64(v.unscaled));
    int n = static_cast<int>(r.ptr - digits);
    char buf[48];
    char* p = buf;
    if (v.unscaled < 0) *p++ = '-';
    // For 5 at scale 3, n is 1 and lead is 3: one zero is the whole part and the other two follow
    // the separator, giving 0.005. For 12345 at scale 2, lead is 0 and wholeDigits is 3, giving
    // 123.45.
    const int lead = n <= scale ? scale + 1 - n : 0;  // zeros that make a whole digit
    const int wholeDigits = n + lead - scale;
    // The whole part: the leading zeros (at most one whole digit), then the digits.
    int from = 0;
    if (lead > 0) {
        *p++ = '0';
    } else {
        p = Put(p, std::string_view(digits, static_cast<std::size_t>(wholeDigits)));
        from = wholeDigits;
    }
    if (scale == 0) {
        out.append(buf, static_cast<std::size_t>(p - buf));
        return;
    }
    // Remembered so that trimming stops at it and drops it when no fraction digit is left: 1.00
    // ends as 1.
    char* sepAt = p;
    *p++ = sep;
    for (int i = 1; i < lead; ++i) *p++ = '0';
    p = Put(p, std::string_view(digits + from, static_cast<std::size_t>(n - from)));
    if (trim) {
        while (p > sepAt + 1 && p[-1] == '0') --p;
        if (p == sepAt + 1) p = sepAt;
    }
    out.append(buf, static_cast<std::size_t>(p - buf));
}

}  // namespace

// The quick decimal paths trim by position, while TrimFraction searches for the separator
// character. The two agree only if that character cannot occur in the number itself, so a digit or
// a minus as separator clears plainSeparator_ and sends BCD values to the string versions. Both
// patterns are compiled here, once.
TextFormatter::TextFormatter(const FormatSettings& fs)
    : fs_(fs),
      plainSeparator_(!(fs.decimalSeparator >= '0' && fs.decimalSeparator <= '9') &&
                      fs.decimalSeparator != '-'),
      date_(CompileProgram(fs.shortDateFormat, fs)),
      time_(CompileProgram(fs.longTimeFormat, fs)) {}

void TextFormatter::AppendGeneralNumber(std::string& out, double v) const {
    if (std::isnan(v) || std::isinf(v)) {
        out += FormatGeneralNumber(v, fs_.decimalSeparator);
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const char* s = buf;
    const bool neg = *s == '-';
    if (neg) ++s;
    char digits[24];
    int n = 0;
    const char* e = s;
    for (; *e != 'e'; ++e)
        if (*e != '.') digits[n++] = *e;
    while (n > 1 && digits[n - 1] == '0') --n;
    if (n == 1 && digits[0] == '0') {
        out.push_back('0');
        return;
    }
    int exp = 0;
    const char* ep = e + 1;
    if (*ep == '+') ++ep;
    // to_chars writes no terminating zero, so the end of the number is passed on explicitly.
    std::from_chars(ep, r.ptr, exp);

    const char sep = fs_.decimalSeparator;
    // The longest result is 22 characters: sign, 15 digits, separator, E and a signed exponent of
    // three digits.
    char o[64];
    char* p = o;
    if (neg) *p++ = '-';
    if (exp >= -4 && exp < 15) {
        if (exp >= 0) {
            if (n <= exp + 1) {
                p = Put(p, std::string_view(digits, static_cast<std::size_t>(n)));
                for (int i = n; i < exp + 1; ++i) *p++ = '0';
            } else {
                p = Put(p, std::string_view(digits, static_cast<std::size_t>(exp + 1)));
                *p++ = sep;
                p = Put(p,
                        std::string_view(digits + exp + 1, static_cast<std::size_t>(n - exp - 1)));
            }
        } else {
            *p++ = '0';
            *p++ = sep;
            for (int i = 0; i < -exp - 1; ++i) *p++ = '0';
            p = Put(p, std::string_view(digits, static_cast<std::size_t>(n)));
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = sep;
            p = Put(p, std::string_view(digits + 1, static_cast<std::size_t>(n - 1)));
        }
        *p++ = 'E';
        if (exp < 0) *p++ = '-';
        p = std::to_chars(p, o + sizeof o, exp < 0 ? -exp : exp).ptr;
    }
    out.append(o, static_cast<std::size_t>(p - o));
}

void TextFormatter::AppendBcd(std::string& out, Decimal v) const {
    if (!plainSeparator_) {
        out += FormatBcd(v, fs_.decimalSeparator);
        return;
    }
    if (v.scale > 4) {
        if (auto r = RescaleDecimal(v, 4)) v = *r;
    }
    AppendDecimal(out, v, fs_.decimalSeparator, true);
}

void TextFormatter::AppendFmtBcd(std::string& out, Decimal v) const {
    if (!plainSeparator_) {
        out += FormatFmtBcd(v, fs_.decimalSeparator);
        return;
    }
    if (v.unscaled == 0) {
        out.push_back('0');
        return;
    }
    // Every digit a fraction digit: the value is below one and keeps its whole scale.
    const bool keep = v.scale > 0 && Magnitude64(v.unscaled) < Pow10(v.scale);
    AppendDecimal(out, v, fs_.decimalSeparator, !keep);
}

void TextFormatter::Run(std::string& out, const Program& prog, Date date, Time time) const {
    int year = 0, month = 1, day = 1, hour, minute, second, ticks;
    if (prog.usesDate) DecodeDate(date, year, month, day);
    DecodeTime(time, hour, minute, second, ticks);
    const int ms = ticks / 10;
    char stack[256];
    // Declared outside the choice below because start may point into it until the final append.
    std::string heap;
    char* const start =
        prog.maxLength <= sizeof stack ? stack : (heap.resize(prog.maxLength), heap.data());
    char* p = start;
    for (const Step& s : prog.steps) {
        switch (s.kind) {
            case Step::Text:
                p = Put(p, s.text);
                break;
            case Step::Year2:
                p = PutPadded(p, year % 100, 2);
                break;
            case Step::Year4:
                p = PutPadded(p, year, 4);
                break;
            case Step::Month:
                p = PutPadded(p, month, s.width);
                break;
            case Step::MonthShort:
                p = Put(p, kShortMonths[month - 1]);
                break;
            case Step::MonthLong:
                p = Put(p, kLongMonths[month - 1]);
                break;
            case Step::Day:
                p = PutPadded(p, day, s.width);
                break;
            case Step::DayShort:
                p = Put(p, kShortDays[DayOfWeek(date) - 1]);
                break;
            case Step::DayLong:
                p = Put(p, kLongDays[DayOfWeek(date) - 1]);
                break;
            case Step::Hour:
                p = PutPadded(p, hour, s.width);
                break;
            case Step::Hour12:
                p = PutPadded(p, hour % 12 == 0 ? 12 : hour % 12, s.width);
                break;
            case Step::Minute:
                p = PutPadded(p, minute, s.width);
                break;
            case Step::Second:
                p = PutPadded(p, second, s.width);
                break;
            case Step::Milli:
                p = PutPadded(p, ms, s.width);
                break;
            case Step::AmPm:
                p = Put(p, hour >= 12 ? s.pmText : s.text);
                break;
        }
    }
    out.append(start, static_cast<std::size_t>(p - start));
}

void TextFormatter::AppendDate(std::string& out, Date d) const { Run(out, date_, d, Time{}); }

void TextFormatter::AppendTime(std::string& out, Time t) const {
    Run(out, time_, Date{kSerialZeroDay}, t);
}

void TextFormatter::AppendDateTime(std::string& out, DateTime dt) const {
    Run(out, date_, dt.date, dt.time);
    if (dt.time.ticks / 10000u != 0) {
        out.push_back(' ');
        Run(out, time_, dt.date, dt.time);
    }
}

void TextFormatter::AppendPlainText(std::string& out, const FieldDef& field,
                                    const Variant& value) const {
    // Chooses by the value's variant form first and asks the field type only for decimals. Bool
    // and string values go through PlainText, which cuts strings at a zero byte where the field
    // type calls for it.
    switch (value.index()) {
        case 0:
            return;
        case 2: {
            char buf[24];
            out.append(buf,
                       std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(value)).ptr);
            return;
        }
        case 3:
            AppendGeneralNumber(out, std::get<double>(value));
            return;
        case 4:
            if (field.type == ftBCD)
                AppendBcd(out, std::get<Decimal>(value));
            else if (field.type == ftFMTBcd)
                AppendFmtBcd(out, std::get<Decimal>(value));
            else
                out += PlainText(field, value, fs_);
            return;
        case 5:
            AppendDate(out, std::get<Date>(value));
            return;
        case 6:
            AppendTime(out, std::get<Time>(value));
            return;
        case 7:
            AppendDateTime(out, std::get<DateTime>(value));
            return;
        default:
            out += PlainText(field, value, fs_);
    }
}
