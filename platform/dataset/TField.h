// A field of a client dataset: its description and its value on the dataset's current row
// (or in the edit buffer while a row is being edited or inserted).
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/FieldTypes.h"
#include "platform/dataset/FormatSettings.h"

class TClientDataSet;

class TField {
public:
    TField(TClientDataSet& dataSet, int index, FieldDef def);

    const std::string& FieldName() const noexcept { return def_.name; }
    TFieldType DataType() const noexcept { return def_.type; }
    int Size() const noexcept { return def_.size; }
    int Precision() const noexcept { return def_.precision; }
    int Scale() const noexcept { return def_.scale; }
    bool Required() const noexcept { return def_.required; }
    bool ReadOnly() const noexcept { return def_.readOnly; }
    bool Computed() const noexcept { return def_.computed; }
    bool AutoInc() const noexcept { return def_.autoInc; }
    bool InKey() const noexcept { return def_.inKey; }
    int Index() const noexcept { return index_; }
    const FieldDef& Def() const noexcept { return def_; }
    // Bytes one value takes in a record; 8192 or more keeps a column out of the WHERE clause.
    int DataSize() const noexcept;

    bool IsNull() const;
    // The value in the variant form of the field's kind. A null memo or blob reads as null.
    Variant Value() const;
    // Converts to the field's kind ("Invalid value for field '%s'"); fails on a read-only
    // field ("Field '%s' cannot be modified"); needs edit or insert state.
    void SetValue(const Variant& v);
    void Clear();
    // The plain text form: the same text the CSV export writes.
    std::string AsText(const FormatSettings& fs = GlobalFormatSettings()) const;
    // What the grid writes when the operator types into a cell.
    void SetAsText(std::string_view text, const FormatSettings& fs = GlobalFormatSettings());

private:
    TClientDataSet& dataSet_;
    int index_;
    FieldDef def_;
};
