/*
 * Attaches to a Firebird database through the client library's C calls and runs transactions and
 * catalogue queries on that attachment. Options are only stored when set; Connect packs some of
 * them into the attach parameters, and transactions read others as they start or commit. Catalogue
 * requests run through FbCommand like ordinary statements. A handle of zero stands for none, so
 * the methods test handles instead of separate flags. Close ends the commands first, then the
 * transactions, then the attachment, and leaves the object ready for another Connect.
 */
#include "drivers/firebird/FbConnection.h"

#include "drivers/firebird/FbCommand.h"

namespace fbdriver {

using dbx::DriverError;

namespace {

// The layout isc_start_multiple expects for each database of a transaction.
struct TransactionBlock {
    // The client library reads this block as raw memory, so the order and types of the fields are
    // fixed.
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
};

// Strips the blanks that pad fixed-length catalogue names, so that names can be compared and used
// as map keys: "ID   " becomes "ID", and blanks alone become an empty string.
std::string TrimRight(std::string_view s) {
    const size_t last = s.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string{} : std::string(s.substr(0, last + 1));
}

// Accepts exactly "True" and "False". For other text, such as "true", it returns false and leaves
// out untouched, so the option keeps its earlier value.
bool ParseYesNo(std::string_view value, bool& out) {
    if (value == "True") {
        out = true;
        return true;
    }
    if (value == "False") {
        out = false;
        return true;
    }
    return false;
}

// Appends one attach parameter as code, length and bytes: "UTF8" adds the code, a 4 and four
// characters. The length has a single byte, hence the limit of 255; a longer value throws before
// dpb changes.
void AddItem(std::string& dpb, char item, std::string_view value) {
    if (value.size() > 255) throw DriverError(dbx::kInvalidParameter, {});
    dpb += item;
    dpb += static_cast<char>(value.size());
    dpb.append(value);
}

// The kind of a column as RDB$FIELDS records it (RDB$FIELD_TYPE and friends).
dbx::ColumnKind CatalogueKind(int type, int subType, int scale) {
    using dbx::ColumnKind;
    // The integer types also hold NUMERIC and DECIMAL as scaled whole numbers. Type 8 with scale
    // -2 and subtype 0 is Numeric, with subtype 2 it is Decimal, and with scale 0 and subtype 0 it
    // stays Integer.
    auto exact = [&](ColumnKind plain) {
        if (scale < 0 || subType == 1 || subType == 2) {
            return subType == 2 ? ColumnKind::Decimal : ColumnKind::Numeric;
        }
        return plain;
    };
    switch (type) {
        case 7:
            return exact(ColumnKind::Smallint);
        case 8:
            return exact(ColumnKind::Integer);
        case 16:
            return exact(ColumnKind::Bigint);
        case 10:
            return ColumnKind::Float;
        case 11:
        case 27:
            return ColumnKind::Double;
        case 12:
            return ColumnKind::Date;
        case 13:
            return ColumnKind::Time;
        case 35:
            return ColumnKind::Timestamp;
        case 14:
            return ColumnKind::Char;
        case 37:
        case 40:
            return ColumnKind::Varchar;
        case 23:
            return ColumnKind::Boolean;
        case 261:
            return subType == 1 ? ColumnKind::BlobText : ColumnKind::BlobBinary;
        default:
            return ColumnKind::BlobBinary;
    }
}

// One query serves both the column list of a table and the description of a result's columns.
constexpr const char* kColumnsSql =
    "SELECT rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH, "
    "f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, "
    "COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), "
    "CASE WHEN f.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END, "
    "CASE WHEN rf.RDB$IDENTITY_TYPE IS NULL THEN 0 ELSE 1 END "
    "FROM RDB$RELATION_FIELDS rf "
    "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "WHERE rf.RDB$RELATION_NAME = ? "
    "ORDER BY rf.RDB$FIELD_POSITION";

}  // namespace

// Callers own their commands and may keep them longer than the connection. Close ends their work
// on the server, and Orphan then cuts the pointer that would otherwise dangle.
FbConnection::~FbConnection() {
    Close();
    for (FbCommand* command : commands_) command->Orphan();
}

// Role and character set matter only to the next Connect, while lock waiting and isolation are
// read whenever a transaction starts. A rejected value returns false and changes nothing.
bool FbConnection::SetOption(dbx::Option option, std::string_view value) {
    switch (option) {
        case dbx::Option::RoleName:
            role_ = value;
            return true;
        case dbx::Option::ServerCharSet:
            charSet_ = value;
            return true;
        case dbx::Option::SqlDialect:
            if (value == "1")
                dialect_ = 1;
            else if (value == "3")
                dialect_ = 3;
            else
                return false;
            return true;
        case dbx::Option::WaitOnLocks:
            return ParseYesNo(value, waitOnLocks_);
        case dbx::Option::CommitRetain:
            return ParseYesNo(value, commitRetain_);
        case dbx::Option::TrimChar:
            return ParseYesNo(value, trimChar_);
        case dbx::Option::TransIsolation:
            if (value == "ReadCommitted")
                isolation_ = dbx::Isolation::ReadCommitted;
            else if (value == "RepeatableRead")
                isolation_ = dbx::Isolation::RepeatableRead;
            else if (value == "DirtyRead")
                isolation_ = dbx::Isolation::DirtyRead;
            else
                return false;
            return true;
    }
    return false;
}

void FbConnection::Connect(std::string_view database, std::string_view user,
                           std::string_view password) {
    // The old attachment goes first, so a failed Connect leaves the object disconnected, not on
    // the previous database.
    Close();
    // The length is passed as a short, whose largest value is 32767. The parameter block needs no
    // such test: four items of at most 257 bytes, the version byte and six dialect bytes make at
    // most 1035.
    if (database.size() > 32767) throw DriverError(dbx::kInvalidParameter, {});
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddItem(dpb, isc_dpb_user_name, user);
    AddItem(dpb, isc_dpb_password, password);
    if (!role_.empty()) AddItem(dpb, isc_dpb_sql_role_name, role_);
    if (!charSet_.empty()) AddItem(dpb, isc_dpb_lc_ctype, charSet_);
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(4);
    // Least significant byte first, whatever the host's byte order: dialect 3 goes out as 3, 0, 0,
    // 0.
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((dialect_ >> (8 * i)) & 0xFF);

    ISC_STATUS_ARRAY status;
    client_.attach_database(status, static_cast<short>(database.size()), database.data(), &db_,
                            static_cast<short>(dpb.size()), dpb.data());
    // A leading 1 with a nonzero second element is an error; with a zero there it is at most a
    // warning. The handle is cleared before the error is reported, so that Connected() already
    // says false.
    if (status[0] == 1 && status[1] != 0) {
        db_ = 0;
        client_.Fail(status, dbx::kConnectionFailed);
    }
}

void FbConnection::Close() noexcept {
    if (!db_) return;
    // The loop runs over a copy, so a command that unregisters itself meanwhile cannot upset the
    // iteration.
    for (FbCommand* command : std::set<FbCommand*>(commands_)) command->Invalidate();
    // The cached queries are destroyed while the attachment still exists, and the next attachment
    // prepares its own.
    originQuery_.reset();
    indexQuery_.reset();
    origins_.clear();
    ISC_STATUS_ARRAY status;
    // Uncommitted explicit work is discarded. The retained transaction's earlier work is already
    // permanent, so a commit merely ends it. Failures are ignored, since this method must not
    // throw.
    if (explicitTr_) client_.rollback_transaction(status, &explicitTr_);
    if (retainedTr_) client_.commit_transaction(status, &retainedTr_);
    if (readTr_) client_.commit_transaction(status, &readTr_);
    explicitTr_ = retainedTr_ = readTr_ = 0;
    // When the server has gone away the detach fails too; the attachment is over either way.
    client_.detach_database(status, &db_);
    db_ = 0;
}

void FbConnection::RequireConnected() const {
    if (!db_) throw DriverError(dbx::kNotConnected, {});
}

// Builds the parameter block byte by byte. The default options give five bytes: version, write,
// wait, read committed and record version. RepeatableRead gives four, ending in concurrency.
isc_tr_handle FbConnection::StartTransactionHandle(dbx::Isolation isolation, bool readOnly) {
    RequireConnected();
    std::string tpb;
    tpb += static_cast<char>(isc_tpb_version3);
    tpb += static_cast<char>(readOnly ? isc_tpb_read : isc_tpb_write);
    tpb += static_cast<char>(waitOnLocks_ ? isc_tpb_wait : isc_tpb_nowait);
    if (isolation == dbx::Isolation::RepeatableRead) {
        tpb += static_cast<char>(isc_tpb_concurrency);
    } else {
        // Firebird has no dirty read; read committed is the nearest it offers.
        tpb += static_cast<char>(isc_tpb_read_committed);
        // With record versions, a reader gets the last committed version of a row that another
        // transaction is changing, instead of running into a conflict.
        tpb += static_cast<char>(isc_tpb_rec_version);
    }
    // The block only points at db_ and tpb, so both must stay alive until the call returns.
    TransactionBlock block{&db_, static_cast<int>(tpb.size()), tpb.data()};
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY status;
    client_.start_multiple(status, &tr, 1, &block);
    client_.Check(status, dbx::kTransactionFailed);
    return tr;
}

isc_tr_handle FbConnection::StartAutomatic() { return StartTransactionHandle(isolation_); }

// Returns the address of the member, which Close zeroes, so callers should ask again instead of
// keeping the handle's value. If the start throws, the member stays zero and the next call tries
// again.
isc_tr_handle* FbConnection::ReadTransaction() {
    if (!readTr_) readTr_ = StartTransactionHandle(dbx::Isolation::ReadCommitted, true);
    return &readTr_;
}

// Leaves tr at zero on success and on failure, so the caller has nothing left to end. A failed
// commit leaves the transaction open, hence the rollback before the throw.
void FbConnection::CommitAutomatic(isc_tr_handle& tr) {
    if (!tr) return;
    ISC_STATUS_ARRAY status;
    client_.commit_transaction(status, &tr);
    if (status[0] == 1 && status[1] != 0) {
        std::string text = client_.Interpret(status);
        RollbackAutomatic(tr);
        throw DriverError(dbx::kTransactionFailed, std::move(text));
    }
    tr = 0;
}

void FbConnection::RollbackAutomatic(isc_tr_handle& tr) noexcept {
    if (!tr) return;
    ISC_STATUS_ARRAY status;
    client_.rollback_transaction(status, &tr);
    tr = 0;
}

void FbConnection::StartTransaction(dbx::Isolation isolation) {
    RequireConnected();
    if (explicitTr_) throw DriverError(dbx::kTransactionActive, {});
    // A transaction kept by a retaining commit moves over without a call to the server. Its handle
    // sits in one of the two members, not both, so Close cannot end it twice.
    if (retainedTr_) {
        explicitTr_ = retainedTr_;
        retainedTr_ = 0;
        return;
    }
    explicitTr_ = StartTransactionHandle(isolation);
}

void FbConnection::Commit() {
    RequireConnected();
    if (!explicitTr_) throw DriverError(dbx::kNoActiveTransaction, {});
    // The handle is cleared only after the check, so when a failed commit throws, the transaction
    // is still active and can be rolled back.
    ISC_STATUS_ARRAY status;
    if (commitRetain_) {
        client_.commit_retaining(status, &explicitTr_);
        client_.Check(status, dbx::kTransactionFailed);
        retainedTr_ = explicitTr_;
    } else {
        client_.commit_transaction(status, &explicitTr_);
        client_.Check(status, dbx::kTransactionFailed);
    }
    explicitTr_ = 0;
}

void FbConnection::Rollback() {
    RequireConnected();
    if (!explicitTr_) throw DriverError(dbx::kNoActiveTransaction, {});
    ISC_STATUS_ARRAY status;
    client_.rollback_transaction(status, &explicitTr_);
    // The transaction is over whatever the server answered; a second try cannot help.
    explicitTr_ = 0;
    client_.Check(status, dbx::kTransactionFailed);
}

// False turns the origin lookup off; with it on, preparing a catalogue query could lead to
// Origins, which prepares a catalogue query itself.
std::unique_ptr<FbCommand> FbConnection::CatalogueCommand(const char* sql) {
    RequireConnected();
    auto command = std::make_unique<FbCommand>(*this, false);
    command->Prepare(sql);
    return command;
}

std::vector<std::string> FbConnection::RelationNames(bool views) {
    auto command = CatalogueCommand(
        views ? "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NOT NULL "
                "ORDER BY RDB$RELATION_NAME"
              : "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
                "ORDER BY RDB$RELATION_NAME");
    std::vector<std::string> names;
    auto cursor = command->Execute();
    while (cursor->Next()) names.push_back(TrimRight(cursor->GetBytes(0)));
    return names;
}

std::vector<std::string> FbConnection::Tables() { return RelationNames(false); }

std::vector<std::string> FbConnection::Views() { return RelationNames(true); }

std::vector<dbx::ColumnDesc> FbConnection::Columns(std::string_view table) {
    auto command = CatalogueCommand(kColumnsSql);
    command->SetText(0, table);
    std::vector<dbx::ColumnDesc> columns;
    auto cursor = command->Execute();
    while (cursor->Next()) {
        dbx::ColumnDesc d;
        d.name = TrimRight(cursor->GetBytes(0));
        d.relation = TrimRight(table);
        d.origin = d.name;
        // The numbers are positions in the select list of kColumnsSql, counted from 0. Origins
        // relies on the same ones, so a change to the list affects both.
        const int type = static_cast<int>(cursor->GetInt64(1));
        const int subType = static_cast<int>(cursor->GetInt64(2));
        const int scale = static_cast<int>(cursor->GetInt64(5));
        d.kind = CatalogueKind(type, subType, scale);
        d.size = static_cast<int32_t>(cursor->GetInt64(3));
        // The catalogue stores the scale negated: NUMERIC(10,2) has -2, which becomes 2 here.
        d.scale = -scale;
        // Precision means digits for exact numerics, characters where the catalogue gives a
        // character length, and bytes otherwise. A VARCHAR(10) in UTF8 has size 40 but precision
        // 10.
        if (dbx::IsExactDecimal(d.kind)) {
            d.precision = static_cast<int32_t>(cursor->GetInt64(4));
        } else if (!cursor->IsNull(6)) {
            d.precision = static_cast<int32_t>(cursor->GetInt64(6));
        } else {
            d.precision = d.size;
        }
        if (!dbx::IsExactDecimal(d.kind)) d.scale = 0;
        d.nullable = cursor->GetInt64(7) == 0;
        d.computed = cursor->GetInt64(8) != 0;
        d.readOnly = d.computed;
        d.autoIncrement = cursor->GetInt64(9) != 0;
        columns.push_back(std::move(d));
    }
    return columns;
}

std::vector<dbx::IndexDesc> FbConnection::Indexes(std::string_view table) {
    // Read for every statement on one table, so prepared once.
    if (!indexQuery_)
        indexQuery_ = CatalogueCommand(
            "SELECT i.RDB$INDEX_NAME, COALESCE(i.RDB$UNIQUE_FLAG, 0), "
            "CASE WHEN rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' THEN 1 ELSE 0 END, "
            "s.RDB$FIELD_NAME "
            "FROM RDB$INDICES i "
            "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "LEFT JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "WHERE i.RDB$RELATION_NAME = ? AND COALESCE(i.RDB$INDEX_INACTIVE, 0) = 0 "
            "ORDER BY i.RDB$INDEX_NAME, s.RDB$FIELD_POSITION");
    FbCommand* command = indexQuery_.get();
    command->SetText(0, table);
    std::vector<dbx::IndexDesc> indexes;
    // The cursor is local, so it ends on return or exception, before the shared statement is used
    // again.
    auto cursor = command->Execute();
    while (cursor->Next()) {
        std::string name = TrimRight(cursor->GetBytes(0));
        // Rows arrive one per index column, sorted by index and position, so a look at the last
        // entry is enough to group them. Rows (IX_A, C1), (IX_A, C2), (PK_B, ID) make two entries,
        // the first with C1 and C2 in key order.
        if (indexes.empty() || indexes.back().name != name) {
            dbx::IndexDesc index;
            index.name = std::move(name);
            index.unique = cursor->GetInt64(1) != 0;
            index.primary = cursor->GetInt64(2) != 0;
            indexes.push_back(std::move(index));
        }
        indexes.back().columns.push_back(TrimRight(cursor->GetBytes(3)));
    }
    return indexes;
}

// The returned reference points into the cache. It survives lookups of other tables, because map
// nodes do not move, but not ForgetOrigins or Close.
const std::map<std::string, FbConnection::OriginInfo>& FbConnection::Origins(
    const std::string& relation) {
    if (auto it = origins_.find(relation); it != origins_.end()) return it->second;
    if (!originQuery_) originQuery_ = CatalogueCommand(kColumnsSql);
    originQuery_->SetText(0, relation);
    std::map<std::string, OriginInfo> info;
    auto cursor = originQuery_->Execute();
    while (cursor->Next()) {
        OriginInfo o;
        o.precision = static_cast<int>(cursor->GetInt64(4));
        o.computed = cursor->GetInt64(8) != 0;
        o.identity = cursor->GetInt64(9) != 0;
        info.emplace(TrimRight(cursor->GetBytes(0)), o);
    }
    // Stored only after the last row, so a failure midway caches nothing. A relation without rows
    // is cached as an empty map and not queried again.
    return origins_.emplace(relation, std::move(info)).first->second;
}

std::unique_ptr<dbx::Command> FbConnection::CreateCommand() {
    RequireConnected();
    return std::make_unique<FbCommand>(*this, true);
}

}  // namespace fbdriver
