// A prepared DSQL statement with its parameter and result areas (XSQLDA), and the cursor over
// its result. The cursor reads the values straight out of the result area that isc_dsql_fetch
// fills, so fetching a row allocates nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drivers/firebird/FbClient.h"
#include "platform/dbx/DriverInterface.h"

namespace fbdriver {

class FbConnection;
class FbCursor;

// An XSQLDA of a given capacity, owned.
class SqlArea {
  public:
    explicit SqlArea(int capacity = 0) { Resize(capacity); }
    void Resize(int capacity);
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(storage_.data()); }
    XSQLVAR& operator[](int i) { return get()->sqlvar[i]; }
    const XSQLVAR& operator[](int i) const { return get()->sqlvar[i]; }
    int Count() const { return get()->sqld; }

  private:
    std::vector<XSQLVAR> storage_;  // XSQLVAR-aligned room for the header and the variables
};

class FbCommand : public dbx::Command {
  public:
    // describeOrigins: look up computed and identity columns in the catalogue when preparing
    // (off for the catalogue's own queries).
    FbCommand(FbConnection& connection, bool describeOrigins);
    ~FbCommand() override;

    void Prepare(std::string_view sql) override;
    int ParamCount() const override { return static_cast<int>(params_.size()); }
    const dbx::ColumnDesc& Param(int index) const override;

    void SetNull(int index) override;
    void SetInt64(int index, int64_t value) override;
    void SetDouble(int index, double value) override;
    void SetDecimal(int index, dbx::Decimal value) override;
    void SetDate(int index, dbx::Date value) override;
    void SetTime(int index, dbx::Time value) override;
    void SetTimestamp(int index, dbx::Timestamp value) override;
    void SetBool(int index, bool value) override;
    void SetBytes(int index, std::string_view value) override;
    void SetText(int index, std::string_view value) override;

    std::unique_ptr<dbx::Cursor> Execute() override;
    int64_t RowsAffected() const override { return rowsAffected_; }

    // Called by the connection when it closes: ends what is open and forgets the handles.
    void Invalidate() noexcept;
    // Called by the connection as it is destroyed: every later call fails with kNotConnected.
    void Orphan() noexcept { connection_ = nullptr; }

  private:
    friend class FbCursor;

    struct ParamSlot {
        bool set = false;
        bool blob = false;  // the value is written into a large object at Execute
        short indicator = -1;
        alignas(8) unsigned char value[16] = {};
        std::string bytes;
    };

    FbConnection& Conn() const;
    void Release() noexcept;
    void FreeStatement() noexcept;
    void DescribeOutput();
    void DescribeParams();
    void LayOutResult();
    void ReadStatementType();
    int64_t ReadRowsAffected();
    // Points parameter index at its slot with the given type; throws for a bad index.
    ParamSlot& Slot(int index, short sqltype, short length, short scale);
    short DescribedType(int index) const;
    void WriteBlobs(isc_tr_handle* tr);
    // The cursor calls these when it ends.
    bool Fetch();
    void EndCursor(bool commit) noexcept;

    FbConnection* connection_;
    const FbClient& client_;
    bool describeOrigins_;
    isc_stmt_handle stmt_ = 0;
    bool prepared_ = false;
    int statementType_ = 0;

    SqlArea in_;
    SqlArea out_;
    std::vector<dbx::ColumnDesc> params_;
    std::vector<XSQLVAR> described_;  // each parameter as the server described it
    std::vector<ParamSlot> slots_;
    std::vector<dbx::ColumnDesc> columns_;
    std::vector<unsigned char> resultBuffer_;
    std::vector<short> resultNulls_;

    isc_tr_handle autoTr_ = 0;  // the automatic transaction of the open cursor, if any
    bool cursorOpen_ = false;   // a DSQL cursor is open on the server
    bool singleton_ = false;    // the one row came back with the execute
    FbCursor* cursor_ = nullptr;
    int64_t rowsAffected_ = 0;
};

class FbCursor : public dbx::Cursor {
  public:
    explicit FbCursor(FbCommand& command);
    ~FbCursor() override;

    int ColumnCount() const override { return static_cast<int>(command_->columns_.size()); }
    const dbx::ColumnDesc& Column(int index) const override;
    bool Next() override;
    void Close() override;

    bool IsNull(int index) const override;
    int64_t GetInt64(int index) const override;
    double GetDouble(int index) const override;
    dbx::Decimal GetDecimal(int index) const override;
    dbx::Date GetDate(int index) const override;
    dbx::Time GetTime(int index) const override;
    dbx::Timestamp GetTimestamp(int index) const override;
    std::string_view GetBytes(int index) const override;
    bool GetBool(int index) const override;

    // The command is going away or preparing again.
    void Detach() noexcept { command_ = nullptr; }

  private:
    const XSQLVAR& Var(int index) const;
    std::string_view ReadBlob(int index) const;

    FbCommand* command_;
    bool pendingSingleton_;
    bool ended_ = false;
    mutable std::vector<std::string> blobs_;
};

}  // namespace fbdriver
