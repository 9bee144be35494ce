// The SQL dataset: one statement on a TSQLConnection, prepared, bound and executed on Open,
// with the cursor it returns. It also works out what the provider needs besides the rows: the
// field descriptions, the key columns of a statement on one table, and the default order.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/FieldTypes.h"
#include "platform/dataset/TComponent.h"
#include "platform/dbx/DriverInterface.h"
#include "platform/dbx/TSQLConnection.h"

// A statement parameter: its name and, once given one, its value.
struct TParam {
    std::string name;
    Variant value;
    bool bound = false;
};

// The field a result column becomes: Firebird kinds mapped to field kinds, exact decimals kept
// exact, NUMERIC without a scale as the integer of its storage size.
FieldDef FieldDefFromColumn(const dbx::ColumnDesc& column);

class TSQLDataSet : public TComponent, private TSQLConnectionClient {
  public:
    explicit TSQLDataSet(TComponent* owner = nullptr, std::string name = {});
    ~TSQLDataSet() override;

    // The connection must outlive the dataset: the dataset detaches itself when destroyed.
    TSQLConnection* SQLConnection() const noexcept { return connection_; }
    void SetSQLConnection(TSQLConnection* connection);

    // Large objects are read whole; the value is kept for the component's settings.
    int MaxBlobSize = -1;
    // Search the statement for parameters (the rule of SqlParams.h).
    bool ParamCheck = true;
    // Read the table's index descriptions when opening, for the key columns.
    bool GetMetadata = true;

    const std::string& CommandText() const noexcept { return commandText_; }
    // Stores the statement without its leading blanks and control characters (line ends
    // included) and rebuilds the parameters from it. Closes the dataset first.
    void SetCommandText(std::string_view text);
    // The text the server prepares: "?" markers, "::" as ":".
    const std::string& ServerText() const noexcept { return serverText_; }

    std::vector<TParam>& Params() noexcept { return params_; }
    const std::vector<TParam>& Params() const noexcept { return params_; }
    // Gives every parameter of that name the value.
    void SetParamValue(std::string_view name, Variant value);
    // Parameters handed over by name: each of ours takes the value of the same-named one
    // given, and has none when it is not among them.
    void AssignParams(const std::vector<TParam>& given);

    // Opens the connection on demand, prepares, binds, executes and takes the cursor.
    void Open();
    void Close() noexcept;
    bool Active() const noexcept { return cursor_ != nullptr; }

    // While open.
    dbx::Cursor& Cursor();
    const std::vector<FieldDef>& FieldDefs() const noexcept { return fieldDefs_; }
    // The result columns as the driver describes them.
    const dbx::ColumnDesc& Column(int index) const;
    // The key columns (field names) and the default order, as read at the last Open.
    const std::vector<std::string>& KeyFields() const noexcept { return keyFields_; }
    const std::vector<std::string>& DefaultOrder() const noexcept { return defaultOrder_; }

  private:
    void ConnectionClosing() override { Close(); }
    void Bind();
    void ReadKeyColumns();

    TSQLConnection* connection_ = nullptr;
    std::string commandText_;
    std::string serverText_;
    std::vector<TParam> params_;

    std::unique_ptr<dbx::Command> command_;
    std::unique_ptr<dbx::Cursor> cursor_;
    std::vector<FieldDef> fieldDefs_;
    std::vector<std::string> keyFields_;
    std::vector<std::string> defaultOrder_;
};
