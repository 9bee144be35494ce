// The key values of the key-matching SELECT as SQL string literals.
//
// Dates, times, numbers and booleans are written in the database's own fixed literal forms,
// not in the regional form the CSV export uses: the database reads '11/08/2007' by its own
// rules, so a regional date could match a different day, and a decimal comma would not be
// read at all. Strings and large objects go in as they are.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/FieldTypes.h"

class TField;

// The text of a key value:
//   null                  empty text
//   date                  YYYY-MM-DD
//   time                  HH:MM:SS.ffff
//   date and time         YYYY-MM-DD HH:MM:SS.ffff
//   integer and decimal   every digit, "." before the decimals
//   float                 the shortest digits that read back as the same double
//   boolean               TRUE or FALSE
//   string, memo, bytes   the bytes unchanged
std::string KeyValueText(const Variant& value);
std::string KeyValueText(const TField& field);

// A single quote, the text with each single quote doubled, a single quote.
std::string SqlStringLiteral(std::string_view text);
