/*
 * Turns a value of one variant kind into the kind that a field's storage slot holds.
 * ConvertForField picks the target from the field type and leans on AsInteger, AsDateTime and
 * AsDouble, where the first two handle the kinds they can take directly and pass the rest through
 * AsDouble. Checks on the target's range come after the conversion. An empty optional means the
 * value was refused, which differs from a null variant, a valid result. Nothing is stored here;
 * the caller gets a new value.
 */
#include "platform/dataset/FieldConvert.h"

#include <cmath>
#include <limits>

#include "platform/dataset/DecimalMath.h"
#include "platform/dataset/PacketStore.h"
#include "platform/dataset/ValueText.h"

namespace {

std::string Trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so the comparison does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A value as a double, as the platform's variant conversion sees it: booleans are -1 and 0,
// dates are serial numbers.
std::optional<double> AsDouble(const Variant& v, const FormatSettings& fs) {
    // The cases are positions in the Variant type: 1 bool, 2 integer, 3 double, 4 decimal, 5 date,
    // 6 time, 7 date and time, 8 string. Reordering its alternatives would break each switch on
    // index() in this code.
    switch (v.index()) {
        case 1:
            return std::get<bool>(v) ? -1.0 : 0.0;
        case 2:
            return static_cast<double>(std::get<std::int64_t>(v));
        case 3:
            return std::get<double>(v);
        case 4:
            return DecimalToDouble(std::get<Decimal>(v));
        case 5:
            return DateTimeToSerial(DateTime{std::get<Date>(v), Time{}});
        case 6:
            // A bare time is placed on the same day that AsDateTime uses for it, so both routes
            // agree on what it means.
            return DateTimeToSerial(DateTime{Date{kSerialZeroDay}, std::get<Time>(v)});
        case 7:
            return DateTimeToSerial(std::get<DateTime>(v));
        case 8:
            return ParseFloat(std::get<std::string>(v), fs.decimalSeparator);
        default:
            return std::nullopt;
    }
}

// Integers, booleans and decimals are handled without a double, which would lose exactness above
// 2^53. The routes round differently: decimal 2.5 goes through RescaleDecimal and gives 3, while
// double 2.5 gives 2.
std::optional<std::int64_t> AsInteger(const Variant& v, const FormatSettings& fs) {
    switch (v.index()) {
        case 1:
            return std::get<bool>(v) ? -1 : 0;
        case 2:
            return std::get<std::int64_t>(v);
        case 4: {
            auto d = RescaleDecimal(std::get<Decimal>(v), 0);
            if (!d) return std::nullopt;
            return d->unscaled;
        }
        case 8:
            // A string that ParseInteger refuses is not rejected yet; it is tried as a
            // floating-point number below.
            if (auto i = ParseInteger(std::get<std::string>(v))) return i;
            break;
        default:
            break;
    }
    auto d = AsDouble(v, fs);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    const double r = std::nearbyint(*d);  // the platform rounds half to even
    // The upper test uses >= because 2^63 is exact as a double while INT64_MAX is not; casting
    // 2^63 would be undefined. The lower bound -2^63 is itself a valid int64.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Passes an empty value through and empties one whose day or time lies outside the supported
// range, so the three date and time targets share one test.
std::optional<DateTime> Checked(std::optional<DateTime> dt) {
    if (dt && (dt->date.days < 1 || dt->date.days > kLastDay || dt->time.ticks >= kTicksPerDay))
        return std::nullopt;
    return dt;
}

std::optional<DateTime> AsDateTime(const Variant& v, const FormatSettings& fs) {
    switch (v.index()) {
        case 5:
            return DateTime{std::get<Date>(v), Time{}};
        case 6:
            return DateTime{Date{kSerialZeroDay}, std::get<Time>(v)};
        case 7:
            return std::get<DateTime>(v);
        case 8:
            return ParseDateTime(std::get<std::string>(v), fs);
        // Numbers and booleans are read as serial dates, so they can be written to date and time
        // fields too.
        default: {
            auto d = AsDouble(v, fs);
            if (!d) return std::nullopt;
            return SerialToDateTime(*d);
        }
    }
}

}  // namespace

std::optional<Variant> ConvertForField(const FieldDef& field, const Variant& value,
                                       const FormatSettings& fs) {
    // Null is accepted before the field type is looked at, so whether a field may be null is not
    // decided here.
    if (VarIsNull(value)) return Variant{};
    const SlotKind kind = SlotKindOf(field.type);
    switch (kind) {
        case SlotKind::Var:
            if (value.index() == 8) return value;
            return Variant{VariantText(value, fs)};
        case SlotKind::Bool: {
            if (value.index() == 1) return value;
            if (value.index() == 8) {
                const std::string t = Trimmed(std::get<std::string>(value));
                if (EqualNoCase(t, "true")) return Variant{true};
                if (EqualNoCase(t, "false")) return Variant{false};
            }
            // Dates and times are refused explicitly, since AsDouble would turn them into serial
            // numbers and nearly all would count as true.
            if (value.index() >= 5 && value.index() <= 7) return std::nullopt;
            auto d = AsDouble(value, fs);
            // NaN compares unequal to zero, so without this test it would be stored as true.
            if (!d || std::isnan(*d)) return std::nullopt;
            return Variant{*d != 0};
        }
        case SlotKind::I16:
        case SlotKind::U16:
        case SlotKind::I32:
        case SlotKind::I64: {
            auto i = AsInteger(value, fs);
            if (!i) return std::nullopt;
            const std::int64_t lo = kind == SlotKind::I16   ? INT16_MIN
                                    : kind == SlotKind::U16 ? 0
                                    : kind == SlotKind::I32 ? INT32_MIN
                                                            : INT64_MIN;
            const std::int64_t hi = kind == SlotKind::I16   ? INT16_MAX
                                    : kind == SlotKind::U16 ? UINT16_MAX
                                    : kind == SlotKind::I32 ? INT32_MAX
                                                            : INT64_MAX;
            // A value outside the slot is refused, not wrapped: 70000 does not go into an I16
            // slot. A true boolean arrives as -1, so a U16 slot refuses it.
            if (*i < lo || *i > hi) return std::nullopt;
            return Variant{*i};
        }
        case SlotKind::F64: {
            auto d = AsDouble(value, fs);
            if (!d) return std::nullopt;
            return Variant{*d};
        }
        case SlotKind::Dec: {
            const int scale = field.scale;
            std::optional<Decimal> d;
            // Kinds with an exact decimal form are taken first, keeping digits a double would
            // lose. Integer 5 becomes 5 at scale 0, then 500 at scale 2. Doubles, dates and times
            // leave d empty here.
            switch (value.index()) {
                case 1:
                    d = Decimal{std::get<bool>(value) ? -1 : 0, 0};
                    break;
                case 2:
                    d = Decimal{std::get<std::int64_t>(value), 0};
                    break;
                case 4:
                    d = std::get<Decimal>(value);
                    break;
                case 8:
                    d = ParseDecimalText(std::get<std::string>(value), fs.decimalSeparator);
                    break;
                default:
                    break;
            }
            if (d) d = RescaleDecimal(*d, scale);
            // The fallback serves kinds without an exact form as well as text that
            // ParseDecimalText refuses, such as "1e3", which is then offered to ParseFloat. Either
            // way the result carries the field's own scale.
            if (!d) {
                auto f = AsDouble(value, fs);
                if (f) d = DoubleToDecimal(*f, scale);
            }
            if (!d) return std::nullopt;
            return Variant{*d};
        }
        case SlotKind::Date: {
            auto dt = Checked(AsDateTime(value, fs));
            if (!dt) return std::nullopt;
            // The time of day is dropped, not rounded into the date.
            return Variant{dt->date};
        }
        case SlotKind::Time: {
            // The day must be in range even though only the time is kept.
            auto dt = Checked(AsDateTime(value, fs));
            if (!dt) return std::nullopt;
            return Variant{dt->time};
        }
        case SlotKind::Stamp: {
            auto dt = Checked(AsDateTime(value, fs));
            if (!dt) return std::nullopt;
            return Variant{*dt};
        }
    }
    return std::nullopt;
}
