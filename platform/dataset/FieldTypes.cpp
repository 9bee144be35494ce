/*
 * Names and groups the field types, and converts calendar dates and clock times to the compact
 * numbers stored in packets. A date is a count of days in which 0001-01-01 is day 1, and a time is
 * a count of ten-thousandths of a second since midnight. The Try functions validate and leave the
 * output untouched on failure, the Encode functions wrap them and throw, and the Decode functions
 * accept any stored number without checking. Date arithmetic runs on a 1970-based count
 * internally, shifted by kDayOneOffset on the way in and out.
 */
#include "platform/dataset/FieldTypes.h"

#include "platform/dataset/Exceptions.h"

const char* FieldTypeName(TFieldType type) noexcept {
    switch (type) {
        case ftUnknown:
            return "ftUnknown";
        case ftString:
            return "ftString";
        case ftFixedChar:
            return "ftFixedChar";
        case ftWideString:
            return "ftWideString";
        case ftGuid:
            return "ftGuid";
        case ftSmallint:
            return "ftSmallint";
        case ftWord:
            return "ftWord";
        case ftInteger:
            return "ftInteger";
        case ftAutoInc:
            return "ftAutoInc";
        case ftLargeint:
            return "ftLargeint";
        case ftBoolean:
            return "ftBoolean";
        case ftFloat:
            return "ftFloat";
        case ftCurrency:
            return "ftCurrency";
        case ftBCD:
            return "ftBCD";
        case ftFMTBcd:
            return "ftFMTBcd";
        case ftDate:
            return "ftDate";
        case ftTime:
            return "ftTime";
        case ftDateTime:
            return "ftDateTime";
        case ftTimeStamp:
            return "ftTimeStamp";
        case ftBytes:
            return "ftBytes";
        case ftVarBytes:
            return "ftVarBytes";
        case ftBlob:
            return "ftBlob";
        case ftMemo:
            return "ftMemo";
        case ftGraphic:
            return "ftGraphic";
        case ftFmtMemo:
            return "ftFmtMemo";
    }
    // Reached for a number that matches no enumerator, for example one cast from outside data.
    // Leaving out a default case lets compilers warn when a new type has no name.
    return "ftUnknown";
}

bool IsStringType(TFieldType t) noexcept {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid;
}

// ftBytes and ftVarBytes belong neither here nor in IsStringType, so code that branches on the two
// tests must handle them separately.
bool IsBlobType(TFieldType t) noexcept {
    return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm); exact over
// the whole int64 range we feed it, so any stored day number decodes without overflow.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Plain division truncates towards zero; the adjustment makes it round down, which keeps yoe
    // within 0 to 399 for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0, 31, 61, 92
    // and so on. For 1970-01-01 the month is 10 and doy is 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days passed so far, so that dividing by 365 gives the year
    // within the 400-year cycle, even on its last day.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula in DaysFromCivil: doy 306 gives month 10, which is January, and
    // day 1. January and February then get the year added back.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Day number of 0001-01-01 in the 1970-based count, so that it becomes day 1.
constexpr std::int64_t kDayOneOffset = -719162 - 1;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An invalid month yields 0 days, and the test also protects the table index below.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(int year, int month, int day, Date& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    // The offset is negative, so subtracting it adds 719163: 0001-01-01 is -719162 in the
    // 1970-based count and becomes 1, while 1970-01-01 becomes 719163.
    out.days = static_cast<std::int32_t>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        kDayOneOffset);
    return true;
}

Date EncodeDate(int year, int month, int day) {
    Date d;
    if (!TryEncodeDate(year, month, day, d)) throw Exception("Invalid argument to date encode");
    return d;
}

void DecodeDate(Date d, int& year, int& month, int& day) {
    std::int64_t y;
    unsigned m, dd;
    // The day number is widened before the offset is added, so extreme values cannot overflow. Day
    // 0 decodes to 31 December of year 0, which TryEncodeDate would refuse.
    CivilFromDays(static_cast<std::int64_t>(d.days) + kDayOneOffset, y, m, dd);
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(dd);
}

int DayOfWeek(Date d) {
    // 0001-01-01 was a Monday; 1 is Sunday as in the classic calendar helpers.
    const std::int64_t k = (static_cast<std::int64_t>(d.days) % 7 + 7) % 7;  // 1 -> Monday
    // Here k runs from 0 for Sunday to 6 for Saturday. Day 1 gives 2, a Monday, and day 7 gives 1,
    // a Sunday.
    return static_cast<int>((k + 7) % 7) + 1;
}

bool TryEncodeTime(int hour, int minute, int second, int tenThousandths, Time& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        tenThousandths < 0 || tenThousandths > 9999)
        return false;
    // 01:02:03.5 is 3723 seconds, so it becomes 37230000 + 5000 = 37235000 ticks. The largest
    // result, 863999999, fits easily in 32 bits.
    out.ticks = static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second)) * 10000u +
                static_cast<std::uint32_t>(tenThousandths);
    return true;
}

Time EncodeTime(int hour, int minute, int second, int tenThousandths) {
    Time t;
    if (!TryEncodeTime(hour, minute, second, tenThousandths, t))
        throw Exception("Invalid argument to time encode");
    return t;
}

void DecodeTime(Time t, int& hour, int& minute, int& second, int& tenThousandths) {
    tenThousandths = static_cast<int>(t.ticks % 10000u);
    const std::uint32_t s = t.ticks / 10000u;
    second = static_cast<int>(s % 60);
    minute = static_cast<int>(s / 60 % 60);
    // The hour is not reduced to a day, so a tick count of a full day or more decodes to hour 24
    // or above.
    hour = static_cast<int>(s / 3600);
}
