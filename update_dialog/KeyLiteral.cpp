/*
 * Turns a key value into text by the type it holds, then quotes that text for SQL. The steps are
 * separate: the caller passes the result of KeyValueText to SqlStringLiteral, so numbers and dates
 * are quoted too, and a null ends up as '' rather than NULL.
 */
#include "update_dialog/KeyLiteral.h"

#include <charconv>
#include <cstdio>
#include <type_traits>

#include "platform/dataset/TField.h"

namespace {

std::string DateText(Date d) {
    int year = 0, month = 0, day = 0;
    DecodeDate(d, year, month, day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string TimeText(Time t) {
    int hour = 0, minute = 0, second = 0, fraction = 0;
    DecodeTime(t, hour, minute, second, fraction);
    char buf[24];
    // The padding keeps the fraction's place value: 25 must give ".0025", since ".25" would be
    // another time.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%04d", hour, minute, second, fraction);
    return buf;
}

// From the scaled integer itself, so no digit passes through a double.
std::string DecimalText(Decimal d) {
    const bool negative = d.unscaled < 0;
    // The magnitude as unsigned, so that the smallest int64 has one too.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(d.unscaled)
                                            : static_cast<unsigned long long>(d.unscaled);
    std::string digits = std::to_string(magnitude);
    if (d.scale > 0) {
        // Pads so that a digit stays before the point: 5 at scale 2 becomes "005", then "0.05".
        if (digits.size() <= d.scale) digits.insert(0, d.scale - digits.size() + 1, '0');
        digits.insert(digits.size() - d.scale, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string FloatText(double v) {
    char buf[32];
    // to_chars ignores the locale, so the point never becomes a comma; it writes no terminator,
    // hence the string is built up to end.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

std::string KeyValueText(const Variant& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Types are matched exactly and at compile time; whatever is left reaches the last
            // branch, which must convert to std::string.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "TRUE" : "FALSE";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return FloatText(v);
            else if constexpr (std::is_same_v<T, Decimal>)
                return DecimalText(v);
            else if constexpr (std::is_same_v<T, Date>)
                return DateText(v);
            else if constexpr (std::is_same_v<T, Time>)
                return TimeText(v);
            else if constexpr (std::is_same_v<T, DateTime>)
                return DateText(v.date) + " " + TimeText(v.time);
            else
                return v;
        },
        value);
}

std::string KeyValueText(const TField& field) { return KeyValueText(field.Value()); }

std::string SqlStringLiteral(std::string_view text) {
    std::string literal;
    literal.reserve(text.size() + 2);
    literal += '\'';
    for (char c : text) {
        literal += c;
        // Doubling keeps a quote inside the literal: O'Neil becomes 'O''Neil'.
        if (c == '\'') literal += '\'';
    }
    literal += '\'';
    return literal;
}
