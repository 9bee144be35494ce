// Exact arithmetic on scaled decimals: rescaling and conversion to and from text and double,
// so that NUMERIC values never pass through floating point unless a double is asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dataset/FieldTypes.h"

inline constexpr int kMaxDecimalScale = 18;

std::uint64_t Pow10(int n) noexcept;  // n in 0..19

// The value at another scale; dropped digits round half away from zero. Empty on overflow.
std::optional<Decimal> RescaleDecimal(Decimal v, int scale) noexcept;
double DecimalToDouble(Decimal v) noexcept;
// Rounded to `scale` decimals; empty when the value is out of the int64 range (or NaN).
std::optional<Decimal> DoubleToDecimal(double v, int scale) noexcept;
// Plain digits with the given separator and every decimal of the scale: "-12.50".
std::string DecimalDigits(Decimal v, char separator);
// "[blanks][-|+]digits[sep digits][blanks]"; empty when that is not what the text holds or
// the digits do not fit in 18 places.
std::optional<Decimal> ParseDecimalText(std::string_view text, char separator) noexcept;
