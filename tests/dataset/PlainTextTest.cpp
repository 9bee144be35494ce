// The plain text form of every kind of field, under two regional settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/dataset/TClientDataSet.h"
#include "platform/dataset/ValueText.h"
#include "tests/common/Settings.h"

namespace {

FormatSettings DotYmd() { return qwtest::Settings('.', '/', ':', "yyyy/mm/dd", "hh:nn:ss"); }

FormatSettings CommaDmy() { return qwtest::Settings(',', '.', ':', "d/m/yyyy", "h:nn:ss AM/PM"); }

struct GeneralCase {
    double value;
    const char* dot;
    const char* comma;
};

TEST(PlainText, GeneralNumberForm) {
    const GeneralCase cases[] = {
        {1234.5, "1234.5", "1234,5"},
        {0.0001, "0.0001", "0,0001"},
        {0.5, "0.5", "0,5"},
        {1200, "1200", "1200"},
        {1.5e20, "1.5E20", "1,5E20"},
        {1e-5, "1E-5", "1E-5"},
        {0, "0", "0"},
        {-0.0, "0", "0"},
        {-2.25, "-2.25", "-2,25"},
        {1.5, "1.5", "1,5"},
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {999999999999999.0, "999999999999999", "999999999999999"},
        {1e15, "1E15", "1E15"},
        // Rounding to 15 digits carries into the next power of ten.
        {9999999999999999.0, "1E16", "1E16"},
        {0.00009999999999999999, "0.0001", "0,0001"},
        {-1.23456789012345678e-7, "-1.23456789012346E-7", "-1,23456789012346E-7"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308", "1,79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324",
         "4,94065645841247E-324"},
        {0.1 + 0.2, "0.3", "0,3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGeneralNumber(c.value, '.'), c.dot) << c.value;
        EXPECT_EQ(FormatGeneralNumber(c.value, ','), c.comma) << c.value;
    }
    EXPECT_EQ(FormatGeneralNumber(std::nan(""), '.'), "NAN");
    EXPECT_EQ(FormatGeneralNumber(-std::numeric_limits<double>::infinity(), '.'), "-INF");
}

TEST(PlainText, DecimalRules) {
    struct Case {
        Decimal v;
        const char* bcd;
        const char* fmt;
    };
    const Case cases[] = {
        {{12345, 2}, "123.45", "123.45"},
        {{12350, 2}, "123.5", "123.5"},
        {{12300, 2}, "123", "123"},
        {{-5, 2}, "-0.05", "-0.05"},
        {{50, 2}, "0.5", "0.50"},  // FMT BCD: every digit is a fraction digit
        {{0, 2}, "0", "0"},
        {{123456789, 6}, "123.4568", "123.456789"},  // BCD keeps four decimals at most
        {{-123450000, 6}, "-123.45", "-123.45"},
        {{INT64_MAX, 0}, "9223372036854775807", "9223372036854775807"},
        {{INT64_MIN, 4}, "-922337203685477.5808", "-922337203685477.5808"},
        {{999999999999999999, 18}, "1", "0.999999999999999999"},
        {{100, 0}, "100", "100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatBcd(c.v, '.'), c.bcd) << c.v.unscaled << "/" << int(c.v.scale);
        EXPECT_EQ(FormatFmtBcd(c.v, '.'), c.fmt) << c.v.unscaled << "/" << int(c.v.scale);
    }
    EXPECT_EQ(FormatBcd({12345, 2}, ','), "123,45");
    EXPECT_EQ(FormatFmtBcd({5, 1}, ','), "0,5");
}

// One row per kind of field, and the text each gives under both settings.
struct FieldCase {
    FieldDef def;
    Variant value;
    const char* dot;
    const char* comma;
};

TEST(PlainText, EveryKindOfField) {
    const Date aug11 = EncodeDate(2007, 8, 11);
    const Time t = EncodeTime(14, 5, 9, 1230);
    const FieldCase cases[] = {
        {{"S", ftString, 10}, std::string("ab,c"), "ab,c", "ab,c"},
        {{"Z", ftString, 10}, std::string("ab\0cd", 5), "ab", "ab"},
        {{"C", ftFixedChar, 5}, std::string("ab   "), "ab   ", "ab   "},
        {{"G", ftGuid, 38}, std::string("{A}"), "{A}", "{A}"},
        {{"W", ftWideString, 5}, std::string("\xB3\xE6"), "\xB3\xE6", "\xB3\xE6"},
        {{"I2", ftSmallint}, std::int64_t{-32768}, "-32768", "-32768"},
        {{"U2", ftWord}, std::int64_t{65535}, "65535", "65535"},
        {{"I4", ftInteger}, std::int64_t{-2147483647 - 1}, "-2147483648", "-2147483648"},
        {{"AI", ftAutoInc}, std::int64_t{7}, "7", "7"},
        {{"I8", ftLargeint},
         std::int64_t{1234567890123456789},
         "1234567890123456789",
         "1234567890123456789"},
        {{"B", ftBoolean}, true, "True", "True"},
        {{"B0", ftBoolean}, false, "False", "False"},
        {{"F", ftFloat}, 1.5, "1.5", "1,5"},
        {{"CU", ftCurrency}, 1234.5, "1234.5", "1234,5"},
        {{"BCD", ftBCD, 0, 15, 2}, Decimal{123450, 2}, "1234.5", "1234,5"},
        {{"FMT", ftFMTBcd, 0, 18, 4}, Decimal{-12000, 4}, "-1.2", "-1,2"},
        {{"D", ftDate}, aug11, "2007/08/11", "11.8.2007"},
        {{"T", ftTime}, t, "14:05:09", "2:05:09 PM"},
        {{"DT", ftDateTime}, DateTime{aug11, t}, "2007/08/11 14:05:09", "11.8.2007 2:05:09 PM"},
        {{"TS", ftTimeStamp}, DateTime{aug11, Time{}}, "2007/08/11", "11.8.2007"},
        // Only the milliseconds set: still midnight as far as the text goes.
        {{"TSM", ftTimeStamp}, DateTime{aug11, Time{5000}}, "2007/08/11", "11.8.2007"},
        {{"BY", ftBytes, 3}, std::string("\0\1\2", 3), "", ""},
        {{"VB", ftVarBytes, 3}, std::string("a\0b", 3), "", ""},
        {{"M", ftMemo}, std::string("line1\r\nline2\0tail", 17), "", ""},
        {{"BL", ftBlob}, std::string("\xFF\0\x01", 3), "", ""},
        {{"N", ftInteger}, Variant{}, "", ""},
        {{"NS", ftString, 4}, Variant{}, "", ""},
    };
    for (const auto& c : cases) {
        std::string dot = c.dot, comma = c.comma;
        // Byte values and large objects come out byte for byte.
        if (c.def.type == ftBytes || c.def.type == ftVarBytes || IsBlobType(c.def.type))
            dot = comma = std::get<std::string>(c.value);
        EXPECT_EQ(PlainText(c.def, c.value, DotYmd()), dot) << c.def.name;
        EXPECT_EQ(PlainText(c.def, c.value, CommaDmy()), comma) << c.def.name;
    }
}

TEST(PlainText, FieldAsTextReadsTheCurrentRow) {
    DataPacket p({{"F", ftFloat}, {"D", ftDate}});
    p.AppendRow();
    p.SetFloat(0, 0.25);
    p.SetDate(1, EncodeDate(1999, 12, 31));
    TClientDataSet ds(nullptr, "cds");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(ds.Fields(0).AsText(CommaDmy()), "0,25");
    EXPECT_EQ(ds.Fields(1).AsText(CommaDmy()), "31.12.1999");
    EXPECT_EQ(ds.TextAt(0, 1, DotYmd()), "1999/12/31");
}

TEST(PlainText, DatePatterns) {
    FormatSettings fs = DotYmd();
    const Date d = EncodeDate(2024, 2, 9);
    const Time t = EncodeTime(0, 7, 3, 450);
    EXPECT_EQ(FormatDateTimePattern("d/m/yy", fs, d, t), "9/2/24");
    EXPECT_EQ(FormatDateTimePattern("ddd dd mmm yyyy", fs, d, t), "Fri 09 Feb 2024");
    EXPECT_EQ(FormatDateTimePattern("dddd mmmm", fs, d, t), "Friday February");
    EXPECT_EQ(FormatDateTimePattern("h:mm:ss.zzz am/pm", fs, d, t), "12:07:03.045 am");
    EXPECT_EQ(FormatDateTimePattern("hh'h'nn", fs, d, t), "00h07");
}

TEST(PlainText, ReadingTypedText) {
    const FormatSettings dot = DotYmd(), comma = CommaDmy();
    EXPECT_EQ(ParseFloat(" 1,5 ", ','), 1.5);
    EXPECT_EQ(ParseFloat("-2.5e3", '.'), -2500);
    EXPECT_FALSE(ParseFloat("1.5", ','));
    EXPECT_FALSE(ParseFloat("1e", '.'));
    EXPECT_FALSE(ParseFloat("inf", '.'));
    EXPECT_EQ(ParseInteger(" -42 "), -42);
    EXPECT_FALSE(ParseInteger("4 2"));
    EXPECT_FALSE(ParseInteger("99999999999999999999"));
    EXPECT_EQ(ParseDate("2007/08/11", dot), EncodeDate(2007, 8, 11));
    EXPECT_EQ(ParseDate("11.8.2007", comma), EncodeDate(2007, 8, 11));
    EXPECT_FALSE(ParseDate("31.2.2007", comma));
    EXPECT_FALSE(ParseDate("2007-08-11", dot));
    EXPECT_EQ(ParseTime("2:05:09 PM", comma), EncodeTime(14, 5, 9));
    EXPECT_EQ(ParseTime("14:05:09.5", dot), EncodeTime(14, 5, 9, 5000));
    EXPECT_FALSE(ParseTime("25:00", dot));
    auto dt = ParseDateTime("11.8.2007 14:05", comma);
    ASSERT_TRUE(dt);
    EXPECT_EQ(dt->date, EncodeDate(2007, 8, 11));
    EXPECT_EQ(dt->time, EncodeTime(14, 5, 0));
}

}  // namespace
