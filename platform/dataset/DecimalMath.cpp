/*
 * Converts scaled decimals, an int64 plus a count of decimal places, to another scale, to text and
 * to double, and back again. The work is done on an unsigned magnitude with the sign kept aside:
 * Magnitude splits it off, and Signed puts it back and refuses what int64 cannot hold. Conversions
 * to and from double go through decimal text, so binary fractions do not leak into the digits. The
 * functions share no state beyond a constant table of powers, and the ones that can fail return an
 * empty optional.
 */
#include "platform/dataset/DecimalMath.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::uint64_t Pow10(int n) noexcept {
    static constexpr std::uint64_t kPow[] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};
    // An exponent outside the table is clamped, not reported, so callers have to check their
    // scales first. 10^19 is the largest power of ten that fits in 64 unsigned bits.
    return kPow[n < 0 ? 0 : (n > 19 ? 19 : n)];
}

namespace {

std::uint64_t Magnitude(std::int64_t v) noexcept {
    // Negating in unsigned arithmetic keeps INT64_MIN well defined: its magnitude 2^63 has no
    // positive int64.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::optional<std::int64_t> Signed(std::uint64_t mag, bool negative) noexcept {
    if (negative) {
        // The negative side reaches one further than the positive, so a magnitude of exactly 2^63
        // is accepted here and refused below.
        if (mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - mag);
    }
    if (mag > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

}  // namespace

std::optional<Decimal> RescaleDecimal(Decimal v, int scale) noexcept {
    // The source scale is checked as well, which keeps both scale differences within the range of
    // Pow10.
    if (scale < 0 || scale > kMaxDecimalScale || v.scale > kMaxDecimalScale) return std::nullopt;
    if (scale == v.scale) return v;
    const bool neg = v.unscaled < 0;
    std::uint64_t mag = Magnitude(v.unscaled);
    if (scale > v.scale) {
        const std::uint64_t f = Pow10(scale - v.scale);
        // Dividing the limit by the factor tests for overflow before the multiplication, which
        // would otherwise wrap silently.
        if (mag != 0 && mag > UINT64_MAX / f) return std::nullopt;
        mag *= f;
    } else {
        const std::uint64_t f = Pow10(v.scale - scale);
        const std::uint64_t rest = mag % f;
        mag /= f;
        // Comparing with f - rest asks whether rest is at least half of f without doubling it.
        // 12.345 to two places has f 10, rest 5 and mag 1234, so it becomes 1235, or 12.35;
        // working on the magnitude makes -12.345 give -12.35.
        if (rest >= f - rest) ++mag;  // half away from zero
    }
    auto s = Signed(mag, neg);
    if (!s) return std::nullopt;
    return Decimal{*s, static_cast<std::uint8_t>(scale)};
}

double DecimalToDouble(Decimal v) noexcept {
    // Through the shortest decimal text, so 12.34 becomes the double nearest to 12.34.
    const std::string digits = DecimalDigits(v, '.');
    double d = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), d);
    return d;
}

std::optional<Decimal> DoubleToDecimal(double v, int scale) noexcept {
    // NaN and infinities have no digits to take apart, so they are refused before formatting.
    if (!std::isfinite(v) || scale < 0 || scale > kMaxDecimalScale) return std::nullopt;
    // The shortest text that reads back as v, then exact rounding of that text.
    char buf[64];
    // Scientific form gives one digit before the point and an explicit exponent, so the digits and
    // their position can be read separately whatever the size of v.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (r.ec != std::errc{}) return std::nullopt;
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    bool neg = false;
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
    // for it to read.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
    // value = 0.d1d2d3... * 10^(exp+1); we need round(value * 10^scale).
    const int point = exp + 1 + scale;  // digits before the point of the scaled value
    // A twenty-digit result could not fit in int64, and stopping here also bounds the loop below.
    if (point > 19) return std::nullopt;
    std::uint64_t mag = 0;
    bool roundUp = false;
    for (int i = 0; i < point; ++i) {
        // Places beyond the end of the text count as zeros: 5 at scale 2 has the single digit 5
        // and point 3, giving 500.
        const int dgt = i < static_cast<int>(digits.size()) ? digits[i] - '0' : 0;
        if (mag > (UINT64_MAX - dgt) / 10) return std::nullopt;
        mag = mag * 10 + static_cast<unsigned>(dgt);
    }
    // The first dropped digit alone decides. 2.675 at scale 2 has digits 2675 and point 3, so mag
    // is 267, the next digit is 5 and the result is 2.68. With point 0 the leading digit decides,
    // so 0.05 at scale 1 becomes 0.1.
    if (point >= 0 && point < static_cast<int>(digits.size())) roundUp = digits[point] >= '5';
    // A negative point means the value is under a tenth of the last kept place, so it becomes zero
    // whatever its leading digit is.
    if (point < 0) roundUp = false;
    if (roundUp) ++mag;
    auto sgn = Signed(mag, neg && mag != 0);
    if (!sgn) return std::nullopt;
    return Decimal{*sgn, static_cast<std::uint8_t>(scale)};
}

std::string DecimalDigits(Decimal v, char separator) {
    const int scale = v.scale > 19 ? 19 : v.scale;
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, Magnitude(v.unscaled));
    std::string digits(buf, r.ptr);
    // Padding leaves at least one digit before the separator: 5 at scale 2 becomes 005 and prints
    // as 0.05.
    if (static_cast<int>(digits.size()) <= scale)
        digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    std::string out;
    if (v.unscaled < 0) out.push_back('-');
    out.append(digits, 0, digits.size() - static_cast<std::size_t>(scale));
    if (scale > 0) {
        out.push_back(separator);
        out.append(digits, digits.size() - static_cast<std::size_t>(scale), std::string::npos);
    }
    return out;
}

// Accumulates the digits as one integer and counts those after the separator as the scale. Digits
// may be absent on one side of the separator, so "5." and ".5" both parse, but not on both.
std::optional<Decimal> ParseDecimalText(std::string_view text, char separator) noexcept {
    std::size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    while (n > i && text[n - 1] == ' ') --n;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    std::uint64_t mag = 0;
    int digits = 0, scale = 0;
    bool seenSep = false, any = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Only zeros before the separator are skipped. Those after it must count, since "0.05"
            // needs scale 2 with mag 5.
            if (mag == 0 && c == '0' && !seenSep) continue;  // leading zeros cost nothing
            // Each counted fraction digit also counts here, so the limit of 18 bounds the scale as
            // well as the magnitude, which stays below 10^18. A nineteenth whole digit is refused
            // even if it is zero.
            if (digits == 18) {
                // Further fraction digits that are zeros lose nothing; anything else does.
                if (seenSep && c == '0') continue;
                return std::nullopt;
            }
            mag = mag * 10 + static_cast<unsigned>(c - '0');
            if (mag != 0 || seenSep) ++digits;
            if (seenSep) ++scale;
        } else if (c == separator && !seenSep) {
            seenSep = true;
        } else {
            return std::nullopt;
        }
    }
    if (!any) return std::nullopt;
    auto s = Signed(mag, neg);
    if (!s) return std::nullopt;
    return Decimal{*s, static_cast<std::uint8_t>(scale)};
}
