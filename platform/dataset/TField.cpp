/*
 * Gives access to one field's value in variant or text form; the value itself stays in the
 * dataset, and only the field's index and description are kept here. Reads go through
 * CurrentValue. Writes run CheckWritable, then ConvertForField, then WriteBuffer, so a value that
 * does not convert never reaches the buffer. Text reads use PlainText, and SetAsText has its own
 * rule for empty text.
 */
#include "platform/dataset/TField.h"

#include "platform/dataset/ClientDataSetImpl.h"
#include "platform/dataset/FieldConvert.h"
#include "platform/dataset/ValueText.h"

TField::TField(TClientDataSet& dataSet, int index, FieldDef def)
    : dataSet_(dataSet), index_(index), def_(std::move(def)) {}

// Most sizes are fixed, the others follow from the declared size: a string of size 10 gives 11, a
// wide string of size 10 gives 22. A string of size 8191 therefore reaches the 8192 limit named in
// the header.
int TField::DataSize() const noexcept {
    switch (def_.type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return def_.size + 1;
        case ftWideString:
            return (def_.size + 1) * 2;
        case ftSmallint:
        case ftWord:
        case ftBoolean:
            return 2;
        case ftInteger:
        case ftAutoInc:
        case ftDate:
        case ftTime:
            return 4;
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftDateTime:
            return 8;
        case ftBCD:
        case ftFMTBcd:
            return 34;  // the packed decimal record
        case ftTimeStamp:
            return 16;
        case ftBytes:
            return def_.size;
        case ftVarBytes:
            return def_.size + 2;
        default:
            return 0;  // large objects live outside the record
    }
}

bool TField::IsNull() const { return VarIsNull(Value()); }

Variant TField::Value() const { return dataSet_.d_->CurrentValue(index_); }

void TField::SetValue(const Variant& v) {
    auto& d = *dataSet_.d_;
    d.CheckWritable(*this);
    auto converted = ConvertForField(def_, v, GlobalFormatSettings());
    if (!converted) throw EDatabaseError("Invalid value for field '" + def_.name + "'");
    d.WriteBuffer(index_, std::move(*converted));
}

void TField::Clear() { SetValue(Variant{}); }

std::string TField::AsText(const FormatSettings& fs) const { return PlainText(def_, Value(), fs); }

void TField::SetAsText(std::string_view text, const FormatSettings& fs) {
    auto& d = *dataSet_.d_;
    d.CheckWritable(*this);
    const TFieldType t = def_.type;
    // Text and byte kinds go on to the conversion even when empty, so an empty string is not
    // turned into "no value" here.
    const bool textKind = IsStringType(t) || IsBlobType(t) || t == ftBytes || t == ftVarBytes;
    // An empty cell of a number, date or boolean column means "no value".
    if (text.empty() && !textKind) {
        d.WriteBuffer(index_, Variant{});
        return;
    }
    auto converted = ConvertForField(def_, Variant{std::string(text)}, fs);
    if (!converted) throw EDatabaseError("Invalid value for field '" + def_.name + "'");
    d.WriteBuffer(index_, std::move(*converted));
}
