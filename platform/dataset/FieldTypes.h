// Field kinds, field descriptions and the value types a field holds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

enum TFieldType : std::uint8_t {
    ftUnknown,
    // strings
    ftString,
    ftFixedChar,
    ftWideString,
    ftGuid,
    // integers
    ftSmallint,
    ftWord,
    ftInteger,
    ftAutoInc,
    ftLargeint,
    ftBoolean,
    // numbers
    ftFloat,
    ftCurrency,
    ftBCD,
    ftFMTBcd,
    // dates and times
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    // bytes
    ftBytes,
    ftVarBytes,
    // large objects
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
};

const char* FieldTypeName(TFieldType type) noexcept;  // "ftString", ... for messages and tests
bool IsStringType(TFieldType t) noexcept;             // ftString, ftFixedChar, ftWideString, ftGuid
bool IsBlobType(TFieldType t) noexcept;               // ftBlob, ftMemo, ftGraphic, ftFmtMemo

// An exact decimal: unscaled × 10^-scale. Eighteen digits fit, so NUMERIC(18,x) never rounds.
struct Decimal {
    std::int64_t unscaled = 0;
    std::uint8_t scale = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Day 1 is 0001-01-01 of the proleptic Gregorian calendar.
struct Date {
    std::int32_t days = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// Ten-thousandths of a second since midnight, the database's own resolution.
struct Time {
    std::uint32_t ticks = 0;
    friend bool operator==(const Time&, const Time&) = default;
};

struct DateTime {
    Date date;
    Time time;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A value tagged with its type. Strings, large objects and byte values are all byte strings.
using Variant = std::variant<std::monostate, bool, std::int64_t, double, Decimal, Date, Time,
                             DateTime, std::string>;

inline bool VarIsNull(const Variant& v) noexcept { return v.index() == 0; }

// Calendar helpers shared by the text form, the packets and the driver.
Date EncodeDate(int year, int month, int day);
void DecodeDate(Date d, int& year, int& month, int& day);
Time EncodeTime(int hour, int minute, int second, int tenThousandths = 0);
void DecodeTime(Time t, int& hour, int& minute, int& second, int& tenThousandths);
// The same without throwing: false for a date or time that does not exist.
bool TryEncodeDate(int year, int month, int day, Date& out);
bool TryEncodeTime(int hour, int minute, int second, int tenThousandths, Time& out);
int DaysInMonth(int year, int month);                      // 0 for a month outside 1..12
int DayOfWeek(Date d);                                     // 1 is Sunday, 7 is Saturday
inline constexpr std::int32_t kLastDay = 3652059;          // 9999-12-31
inline constexpr std::uint32_t kTicksPerDay = 864000000u;  // ten-thousandths of a second

struct FieldDef {
    std::string name;  // FieldName
    TFieldType type = ftUnknown;
    int size = 0;           // characters for strings, bytes for byte fields
    int precision = 0;      // decimals
    int scale = 0;          // decimals
    bool required = false;  // not nullable
    bool readOnly = false;
    bool computed = false;
    bool autoInc = false;
    bool inKey = false;  // key column, for the provider's WHERE clause
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

// Packet-level attributes: "LCID", the key columns and the default order.
struct PacketParams {
    std::int32_t lcid = 0;
    std::vector<std::string> keyFields;
    std::vector<std::string> defaultOrder;
    friend bool operator==(const PacketParams&, const PacketParams&) = default;
};
