// The appending text path (TextFormatter, AppendTextAt) against the plain text form it stands
// in for: the same bytes for every kind of field, under ordinary and odd regional settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/dataset/DecimalMath.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dataset/ValueText.h"
#include "tests/common/Settings.h"

namespace {

using qwtest::Settings;

std::vector<FormatSettings> AllSettings() {
    return {
        Settings('.', '/', ':', "yyyy/mm/dd", "hh:nn:ss"),
        Settings(',', '.', ':', "d/m/yyyy", "h:nn:ss AM/PM"),
        // Names, the nested forms, minutes written as "m" after an hour, literals, a 12-hour
        // clock in the date pattern, an unclosed quote.
        Settings(',', '-', '.', "dddd, d mmmm yy 'at' t (ddd mmm) h:m a/p", "hh:mm:ss.zzz ampm"),
        Settings('.', '/', ':', "ddddd \"q\"y", "h:n:s.z am/pm t 'open"),
        // A separator that is also a digit or the minus sign.
        Settings('-', '/', ':', "yy/m/d", "hh:nn"),
        Settings('7', '/', ':', "yyyy/mm/dd", "hh:nn:ss"),
    };
}

double RandomDouble(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0: {  // any bit pattern: subnormals, huge values, NaN and infinities included
            const std::uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 1:  // money-like values
            return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) /
                   100.0;
        case 2:  // around the edges of the plain form
            return std::ldexp(static_cast<double>(rng() % 1000000 + 1),
                              static_cast<int>(rng() % 120) - 80);
        default:
            return 1.0 + static_cast<double>(rng() % 97) / 7.0;
    }
}

Decimal RandomDecimal(std::mt19937_64& rng, int scale) {
    static const std::int64_t edges[] = {0,         1,          -1,        5,
                                         -50,       100000,     INT64_MAX, INT64_MIN,
                                         999999999, -123456789, 10000,     -1000000000000};
    if (rng() % 3 == 0) return {edges[rng() % std::size(edges)], static_cast<std::uint8_t>(scale)};
    std::int64_t v = static_cast<std::int64_t>(rng() >> (rng() % 64));
    if (rng() % 2) v = -v;
    return {v, static_cast<std::uint8_t>(scale)};
}

std::string RandomBytes(std::mt19937_64& rng) {
    static const char* const pieces[] = {"a", "Customer", ",", "\"", "\r\n", "", " ", "\xE9"};
    std::string s;
    const std::size_t n = rng() % 8;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = rng() % std::size(pieces);
        if (k == 5)
            s.push_back('\0');  // a zero byte, where string kinds end
        else
            s += pieces[k];
    }
    return s;
}

DataPacket EveryKind(std::size_t rows) {
    DataPacket p({{"S", ftString, 40},
                  {"C", ftFixedChar, 9},
                  {"W", ftWideString, 20},
                  {"G", ftGuid, 38},
                  {"I2", ftSmallint},
                  {"U2", ftWord},
                  {"I4", ftInteger},
                  {"AI", ftAutoInc},
                  {"I8", ftLargeint},
                  {"B", ftBoolean},
                  {"F", ftFloat},
                  {"CU", ftCurrency},
                  {"BCD2", ftBCD, 0, 15, 2},
                  {"BCD6", ftBCD, 0, 18, 6},
                  {"BCD0", ftBCD, 0, 18, 0},
                  {"FMT4", ftFMTBcd, 0, 18, 4},
                  {"FMT18", ftFMTBcd, 0, 18, 18},
                  {"D", ftDate},
                  {"T", ftTime},
                  {"DT", ftDateTime},
                  {"TS", ftTimeStamp},
                  {"BY", ftBytes, 4},
                  {"VB", ftVarBytes, 12},
                  {"BL", ftBlob},
                  {"M", ftMemo},
                  {"GR", ftGraphic},
                  {"FM", ftFmtMemo}});
    std::mt19937_64 rng(20240611);
    const std::int64_t intRanges[][2] = {{-32768, 32767},
                                         {0, 65535},
                                         {INT32_MIN, INT32_MAX},
                                         {1, INT32_MAX},
                                         {INT64_MIN, INT64_MAX}};
    const int scales[] = {2, 6, 0, 4, 18};
    for (std::size_t r = 0; r < rows; ++r) {
        p.AppendRow();
        for (int f = 0; f < static_cast<int>(p.Fields().size()); ++f) {
            if (rng() % 10 == 0) continue;  // null
            const TFieldType t = p.Fields()[static_cast<std::size_t>(f)].type;
            if (t >= ftSmallint && t <= ftLargeint) {
                const auto& range = intRanges[t - ftSmallint];
                const std::uint64_t span =
                    static_cast<std::uint64_t>(range[1]) - static_cast<std::uint64_t>(range[0]);
                const std::uint64_t off = span == UINT64_MAX ? rng() : rng() % (span + 1);
                p.SetInt(f, static_cast<std::int64_t>(static_cast<std::uint64_t>(range[0]) + off));
            } else if (t == ftBoolean) {
                p.SetBool(f, rng() % 2 != 0);
            } else if (t == ftFloat || t == ftCurrency) {
                p.SetFloat(f, RandomDouble(rng));
            } else if (t == ftBCD || t == ftFMTBcd) {
                p.SetDecimal(f, RandomDecimal(rng, scales[f - 12]));
            } else if (t == ftDate) {
                p.SetDate(f, Date{static_cast<std::int32_t>(1 + rng() % kLastDay)});
            } else if (t == ftTime || t == ftDateTime || t == ftTimeStamp) {
                // Whole seconds, milliseconds, ticks below a second, and midnight.
                std::uint32_t ticks = static_cast<std::uint32_t>(rng() % kTicksPerDay);
                if (rng() % 4 == 0) ticks = ticks / 10000 * 10000;
                if (rng() % 8 == 0) ticks %= 10000;
                if (rng() % 8 == 0) ticks = 0;
                if (t == ftTime)
                    p.SetTime(f, Time{ticks});
                else
                    p.SetDateTime(f, DateTime{Date{static_cast<std::int32_t>(1 + rng() % kLastDay)},
                                              Time{ticks}});
            } else {
                std::string s = RandomBytes(rng);
                if (rng() % 5 == 0) s += std::string(30, 'x');  // out of the record
                p.SetBytes(f, s);
            }
        }
    }
    return p;
}

TEST(TextFormatter, EveryFieldOfEveryRowAsFieldAsText) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(EveryKind(400));
    for (const FormatSettings& fs : AllSettings()) {
        const TextFormatter format(fs);
        ds.First();
        while (!ds.Eof()) {
            const int row = ds.RecNo();
            for (int f = 0; f < ds.FieldCount(); ++f) {
                std::string out = "x,";
                ds.AppendTextAt(out, row, f, format);
                ASSERT_EQ(out, "x," + ds.Fields(f).AsText(fs))
                    << "row " << row << " field " << ds.Fields(f).FieldName() << " settings "
                    << fs.shortDateFormat << " | " << fs.longTimeFormat;
            }
            ds.Next();
        }
    }
}

TEST(TextFormatter, TheRowBeingEditedReadsTheEditBuffer) {
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(EveryKind(3));
    ds.MoveTo(1);
    ds.Edit();
    ds.FieldByName("F").SetValue(2.5);
    ds.FieldByName("BCD6").SetValue(Decimal{-1234567, 6});
    ds.FieldByName("TS").SetValue(DateTime{EncodeDate(2001, 2, 3), EncodeTime(4, 5, 6)});
    ds.FieldByName("S").SetValue(std::string("a\0b", 3));
    ds.FieldByName("I4").Clear();
    for (const FormatSettings& fs : AllSettings()) {
        const TextFormatter format(fs);
        for (int f = 0; f < ds.FieldCount(); ++f) {
            std::string out;
            ds.AppendTextAt(out, 1, f, format);
            EXPECT_EQ(out, ds.Fields(f).AsText(fs)) << ds.Fields(f).FieldName();
        }
    }
    std::string out;
    ds.AppendTextAt(out, 1, ds.FieldByName("F").Index(), TextFormatter(AllSettings()[1]));
    EXPECT_EQ(out, "2,5");
}

TEST(TextFormatter, OutsideTheRowsFailsAsTextAtDoes) {
    TClientDataSet ds(nullptr, "cds");
    const TextFormatter format{FormatSettings{}};
    std::string out;
    EXPECT_THROW(ds.AppendTextAt(out, 0, 0, format), EDatabaseError);
    ds.OpenPacket(EveryKind(2));
    EXPECT_THROW(ds.AppendTextAt(out, 2, 0, format), Exception);
    EXPECT_THROW(ds.AppendTextAt(out, 0, ds.FieldCount(), format), Exception);
    EXPECT_EQ(out, "");
}

TEST(TextFormatter, GeneralNumbersAndDecimalsAsTheirFunctions) {
    std::mt19937_64 rng(7);
    for (char sep : {'.', ',', '-'}) {
        FormatSettings fs;
        fs.decimalSeparator = sep;
        const TextFormatter format(fs);
        for (int i = 0; i < 100000; ++i) {
            const double v = RandomDouble(rng);
            std::string out;
            format.AppendGeneralNumber(out, v);
            ASSERT_EQ(out, FormatGeneralNumber(v, sep)) << v;
        }
        for (double v : {0.0, -0.0, 1e15, 999999999999999.0, 9999999999999999.0, 0.0001,
                         0.00009999999999999999, std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::denorm_min(), std::nan(""),
                         -std::numeric_limits<double>::infinity()}) {
            std::string out;
            format.AppendGeneralNumber(out, v);
            EXPECT_EQ(out, FormatGeneralNumber(v, sep)) << v;
        }
        for (int scale = 0; scale <= kMaxDecimalScale; ++scale) {
            for (int i = 0; i < 2000; ++i) {
                const Decimal d = RandomDecimal(rng, scale);
                std::string bcd, fmt;
                format.AppendBcd(bcd, d);
                format.AppendFmtBcd(fmt, d);
                ASSERT_EQ(bcd, FormatBcd(d, sep)) << d.unscaled << "/" << scale;
                ASSERT_EQ(fmt, FormatFmtBcd(d, sep)) << d.unscaled << "/" << scale;
            }
        }
    }
}

TEST(TextFormatter, DatesAndTimesAsTheirFunctions) {
    std::mt19937_64 rng(11);
    for (const FormatSettings& fs : AllSettings()) {
        const TextFormatter format(fs);
        for (int i = 0; i < 5000; ++i) {
            const Date d{static_cast<std::int32_t>(1 + rng() % kLastDay)};
            const Time t{static_cast<std::uint32_t>(rng() % kTicksPerDay)};
            std::string date, time, both;
            format.AppendDate(date, d);
            format.AppendTime(time, t);
            format.AppendDateTime(both, DateTime{d, t});
            ASSERT_EQ(date, FormatDateText(d, fs));
            ASSERT_EQ(time, FormatTimeText(t, fs));
            ASSERT_EQ(both, FormatDateTimeText(DateTime{d, t}, fs));
        }
    }
    // A pattern longer than the formatter's own buffer.
    const FormatSettings fs =
        Settings('.', '/', ':', std::string(300, 'q').append("yyyy").c_str(), "hh");
    std::string out;
    TextFormatter(fs).AppendDate(out, EncodeDate(2020, 1, 2));
    EXPECT_EQ(out, FormatDateText(EncodeDate(2020, 1, 2), fs));
}

}  // namespace
