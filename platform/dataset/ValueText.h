// The plain text form of values (what the CSV export writes and the key query compares) and
// the reverse: reading numbers, dates and times typed under given regional settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/FieldTypes.h"
#include "platform/dataset/FormatSettings.h"

// 15 significant digits, plain between 0.0001 and 10^15, scientific outside: 1.5E20, 1E-5.
std::string FormatGeneralNumber(double v, char decimalSeparator);
// At most four decimals, no trailing zeros.
std::string FormatBcd(Decimal v, char decimalSeparator);
// All digits; trailing fraction zeros dropped unless every digit is a fraction digit.
std::string FormatFmtBcd(Decimal v, char decimalSeparator);
// A date/time pattern (d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz AM/PM A/P,
// quoted literals) applied to one moment.
std::string FormatDateTimePattern(std::string_view pattern, const FormatSettings& fs, Date date,
                                  Time time);
std::string FormatDateText(Date d, const FormatSettings& fs);
std::string FormatTimeText(Time t, const FormatSettings& fs);
std::string FormatDateTimeText(DateTime dt, const FormatSettings& fs);

// The text of a field's value; empty for null.
std::string PlainText(const FieldDef& field, const Variant& value, const FormatSettings& fs);
// The text a variant converts to when it goes into a string field.
std::string VariantText(const Variant& value, const FormatSettings& fs);

// The same plain text form for writing many values under one set of regional settings: the
// date and time patterns are read once into a list of steps, and each value is appended to
// the caller's text without building a string of its own. Byte for byte what the functions
// above give.
class TextFormatter {
  public:
    explicit TextFormatter(const FormatSettings& fs);

    const FormatSettings& Settings() const noexcept { return fs_; }
    void AppendGeneralNumber(std::string& out, double v) const;
    void AppendBcd(std::string& out, Decimal v) const;
    void AppendFmtBcd(std::string& out, Decimal v) const;
    void AppendDate(std::string& out, Date d) const;
    void AppendTime(std::string& out, Time t) const;
    void AppendDateTime(std::string& out, DateTime dt) const;
    // PlainText, appended.
    void AppendPlainText(std::string& out, const FieldDef& field, const Variant& value) const;

    // One step of a read pattern: a literal, or a part of the moment.
    struct Step {
        enum Kind : std::uint8_t {
            Text,
            Year2,
            Year4,
            Month,
            MonthShort,
            MonthLong,
            Day,
            DayShort,
            DayLong,
            Hour,
            Hour12,
            Minute,
            Second,
            Milli,
            AmPm,
        } kind;
        std::uint8_t width = 0;
        std::string text, pmText;  // Text: the literal; AmPm: the two words
    };
    struct Program {
        std::vector<Step> steps;
        bool usesDate = false;
        std::size_t maxLength = 0;  // bytes one run can write at most
    };

  private:
    void Run(std::string& out, const Program& program, Date date, Time time) const;

    FormatSettings fs_;
    // A separator that is a digit or a minus sign makes the fraction trimming search the
    // digits themselves; such settings take the general functions above.
    bool plainSeparator_;
    Program date_, time_;
};

// Readers for typed text; blanks around the value are allowed. Empty when the text is not
// such a value.
std::optional<std::int64_t> ParseInteger(std::string_view text) noexcept;
std::optional<double> ParseFloat(std::string_view text, char decimalSeparator) noexcept;
std::optional<Date> ParseDate(std::string_view text, const FormatSettings& fs);
std::optional<Time> ParseTime(std::string_view text, const FormatSettings& fs);
// A date, optionally followed by a time; or a time alone (on day 1899-12-30).
std::optional<DateTime> ParseDateTime(std::string_view text, const FormatSettings& fs);

// The classic serial date: days since 1899-12-30 with the time as the fraction.
double DateTimeToSerial(DateTime dt) noexcept;
std::optional<DateTime> SerialToDateTime(double serial) noexcept;
inline constexpr std::int32_t kSerialZeroDay = 693594;  // day number of 1899-12-30
