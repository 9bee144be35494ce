// The conversion a field applies to a value written into it: the variant conversion of the
// platform, with strings read under the given regional settings.
#pragma once

#include <optional>

#include "platform/dataset/FieldTypes.h"
#include "platform/dataset/FormatSettings.h"

// The value in the field's own variant kind (null stays null), or empty when the value
// cannot become one.
std::optional<Variant> ConvertForField(const FieldDef& field, const Variant& value,
                                       const FormatSettings& fs);
