// One attachment to a Firebird database, with the options the connection layer sets before it
// connects, the explicit transaction, the automatic transactions of statements run outside it,
// and the catalogue requests on the RDB$ tables.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drivers/firebird/FbClient.h"
#include "drivers/firebird/FbCommand.h"
#include "platform/dbx/DriverInterface.h"

namespace fbdriver {

class FbConnection : public dbx::Connection {
  public:
    explicit FbConnection(const FbClient& client) : client_(client) {}
    ~FbConnection() override;

    bool SetOption(dbx::Option option, std::string_view value) override;
    void Connect(std::string_view database, std::string_view user,
                 std::string_view password) override;
    void Close() noexcept override;
    bool Connected() const noexcept override { return db_ != 0; }

    void StartTransaction(dbx::Isolation isolation) override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const noexcept override { return explicitTr_ != 0; }

    std::vector<std::string> Tables() override;
    std::vector<std::string> Views() override;
    std::vector<dbx::ColumnDesc> Columns(std::string_view table) override;
    std::vector<dbx::IndexDesc> Indexes(std::string_view table) override;
    std::string IdentifierQuote() const override { return dialect_ >= 3 ? "\"" : ""; }

    std::unique_ptr<dbx::Command> CreateCommand() override;

    // What the commands of this connection share.
    const FbClient& Client() const { return client_; }
    isc_db_handle* Database() { return &db_; }
    unsigned short Dialect() const { return static_cast<unsigned short>(dialect_); }
    bool TrimChar() const { return trimChar_; }
    isc_tr_handle* ExplicitTransaction() { return explicitTr_ ? &explicitTr_ : nullptr; }
    // Starts a transaction with the connection's own isolation level, for a statement run
    // outside the explicit transaction.
    isc_tr_handle StartAutomatic();
    // Ends an automatic transaction; a failed commit is reported, a rollback never throws.
    void CommitAutomatic(isc_tr_handle& tr);
    // The transaction for preparing statements and reading the catalogue outside the explicit
    // one: read-only and read committed, started once and kept. Firebird starts such a
    // transaction already committed, so it holds nothing back and costs no write; a fresh
    // transaction per prepare would cost a commit, with forced writes a synchronous page write.
    isc_tr_handle* ReadTransaction();
    void RollbackAutomatic(isc_tr_handle& tr) noexcept;

    void Register(FbCommand* command) { commands_.insert(command); }
    void Unregister(FbCommand* command) { commands_.erase(command); }

    // What the catalogue says about the columns of one table, for describing a result's
    // columns: keyed by column name.
    struct OriginInfo {
        int precision = 0;
        bool computed = false;
        bool identity = false;
    };
    const std::map<std::string, OriginInfo>& Origins(const std::string& relation);
    // Forgets what Origins cached, after a definition statement run on this connection (and
    // when the connection closes). Reading the catalogue anew for every prepare cost a query
    // per statement; a column that another attachment redefines meanwhile keeps its old
    // computed and identity flags until the next connect.
    void ForgetOrigins() { origins_.clear(); }

  private:
    void RequireConnected() const;
    isc_tr_handle StartTransactionHandle(dbx::Isolation isolation, bool readOnly = false);
    std::vector<std::string> RelationNames(bool views);
    std::unique_ptr<FbCommand> CatalogueCommand(const char* sql);

    const FbClient& client_;
    isc_db_handle db_ = 0;
    isc_tr_handle explicitTr_ = 0;
    // With commit retaining on, a committed explicit transaction keeps its context and serves
    // the next StartTransaction.
    isc_tr_handle retainedTr_ = 0;
    isc_tr_handle readTr_ = 0;

    std::string role_;
    std::string charSet_;
    int dialect_ = 3;
    bool waitOnLocks_ = true;
    bool commitRetain_ = false;
    bool trimChar_ = false;
    dbx::Isolation isolation_ = dbx::Isolation::ReadCommitted;

    std::set<FbCommand*> commands_;
    std::unique_ptr<FbCommand> originQuery_;
    std::unique_ptr<FbCommand> indexQuery_;
    std::map<std::string, std::map<std::string, OriginInfo>> origins_;
};

}  // namespace fbdriver
