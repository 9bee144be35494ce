/*
 * Runs one SQL statement on a connection and holds the cursor that callers read rows from.
 * SetCommandText splits the text into what the server gets and a list of parameters; SetParamValue
 * or AssignParams fills that list, and Open then prepares, checks, binds and executes in that
 * order. Once the cursor exists, Open turns its columns into field definitions, and ReadKeyColumns
 * derives the key and the default order from the statement text, the cursor and the table's
 * indexes. Close drops cursor and command, also when the connection announces its own closing.
 */
#include "platform/dbx/TSQLDataSet.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/SqlParams.h"

namespace {

// Picks the smallest integer kind that holds the given storage size in bytes: 2 gives ftSmallint,
// 4 gives ftInteger, 8 gives ftLargeint.
TFieldType IntegerKindOfSize(int bytes) {
    if (bytes <= 2) return ftSmallint;
    if (bytes <= 4) return ftInteger;
    return ftLargeint;
}

}  // namespace

FieldDef FieldDefFromColumn(const dbx::ColumnDesc& c) {
    FieldDef f;
    f.name = c.name;
    switch (c.kind) {
        case dbx::ColumnKind::Smallint:
            f.type = ftSmallint;
            break;
        case dbx::ColumnKind::Integer:
            f.type = ftInteger;
            break;
        case dbx::ColumnKind::Bigint:
            f.type = ftLargeint;
            break;
        case dbx::ColumnKind::Float:
        case dbx::ColumnKind::Double:
            f.type = ftFloat;
            break;
        case dbx::ColumnKind::Numeric:
        case dbx::ColumnKind::Decimal:
            // With a scale of exactly 0 the precision is not carried over, as the integer kind
            // alone describes the field. Any other scale keeps both numbers with the field.
            if (c.scale == 0) {
                f.type = IntegerKindOfSize(c.size);
            } else {
                f.type = ftFMTBcd;
                f.precision = c.precision;
                f.scale = c.scale;
            }
            break;
        case dbx::ColumnKind::Char:
            f.type = ftFixedChar;
            f.size = c.size;
            break;
        case dbx::ColumnKind::Varchar:
            f.type = ftString;
            f.size = c.size;
            break;
        case dbx::ColumnKind::Date:
            f.type = ftDate;
            break;
        case dbx::ColumnKind::Time:
            f.type = ftTime;
            break;
        case dbx::ColumnKind::Timestamp:
            f.type = ftTimeStamp;
            break;
        case dbx::ColumnKind::BlobText:
            f.type = ftMemo;
            break;
        case dbx::ColumnKind::BlobBinary:
            f.type = ftBlob;
            break;
        case dbx::ColumnKind::Boolean:
            f.type = ftBoolean;
            break;
    }
    f.required = !c.nullable;
    // A computed column counts as read-only even when the driver does not flag it so.
    f.readOnly = c.readOnly || c.computed;
    f.computed = c.computed;
    f.autoInc = c.autoIncrement;
    return f;
}

TSQLDataSet::TSQLDataSet(TComponent* owner, std::string name)
    : TComponent(owner, std::move(name)) {}

TSQLDataSet::~TSQLDataSet() {
    // Cursor and command go while the connection is still there; detaching afterwards keeps the
    // connection from calling ConnectionClosing on a destroyed dataset.
    Close();
    if (connection_) connection_->DetachClient(this);
}

void TSQLDataSet::SetSQLConnection(TSQLConnection* connection) {
    // Setting the same connection again leaves an open dataset open. A different one, or null,
    // closes it first, because its command and cursor come from the old connection.
    if (connection == connection_) return;
    Close();
    if (connection_) connection_->DetachClient(this);
    connection_ = connection;
    if (connection_) connection_->AttachClient(this);
}

void TSQLDataSet::SetCommandText(std::string_view text) {
    Close();
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
    // The loop above compares as unsigned char so that letters with codes above 127 are not taken
    // for negative values and stripped as blanks.
    commandText_.assign(text.substr(start));
    params_.clear();
    // The entries follow the order of the parsed names, and Bind later uses an entry's position as
    // the driver's parameter index, so this order must be kept. Values given for an earlier
    // statement are lost here.
    if (ParamCheck) {
        SqlStatement parsed = ParseSqlStatement(commandText_);
        serverText_ = std::move(parsed.serverText);
        params_.reserve(parsed.params.size());
        for (std::string& name : parsed.params) params_.push_back({std::move(name), {}, false});
    } else {
        // Without the search params_ stays empty, so Bind sends no values.
        serverText_ = commandText_;
    }
}

void TSQLDataSet::SetParamValue(std::string_view name, Variant value) {
    for (TParam& p : params_) {
        // The loop goes on after a match because one name may stand at several places in the
        // statement. A name that matches nothing is ignored.
        if (!SqlSameName(p.name, name)) continue;
        p.value = value;
        p.bound = true;
    }
}

void TSQLDataSet::AssignParams(const std::vector<TParam>& given) {
    for (TParam& p : params_) {
        p.value = {};
        p.bound = false;
        for (const TParam& g : given) {
            // An entry given without a value is passed over, so a later bound one of the same name
            // can still supply it. The first bound match wins.
            if (!g.bound || !SqlSameName(g.name, p.name)) continue;
            p.value = g.value;
            p.bound = true;
            break;
        }
    }
}

void TSQLDataSet::Open() {
    // An open dataset is left as it is; running the statement again takes a Close first.
    if (Active()) return;
    if (!connection_)
        throw EDatabaseError(ComponentMessage(Name(), "Missing SQLConnection property"));
    connection_->EnsureConnected();
    if (commandText_.empty()) throw EDatabaseError("Missing query, table name or procedure name");

    // Any exception on the way out of Open releases whatever command and cursor exist by then, so
    // a failed Open leaves the dataset closed and ready for another try.
    struct CloseOnFailure {
        TSQLDataSet& self;
        bool done = false;
        ~CloseOnFailure() {
            if (!done) self.Close();
        }
    } guard{*this};

    auto checkValues = [this] {
        // Tests whether a value was given, not what it is: a parameter explicitly set to null
        // passes and is sent by SetNull.
        for (const TParam& p : params_)
            if (!p.bound) throw EDatabaseError("No value for parameter '" + p.name + "'");
    };
    try {
        command_ = connection_->DriverConnection().CreateCommand();
        command_->Prepare(serverText_);
    } catch (const dbx::DriverError& e) {
        // A colon the operator did not mean as a parameter ("10:30") leaves a marker where
        // the server expects none, so the text cannot be prepared; the missing value is still
        // what the operator has to be told.
        checkValues();
        connection_->RaiseDriverError(e);
    }
    // Must come before Bind, which would send a parameter without a value as null.
    checkValues();
    try {
        Bind();
        cursor_ = command_->Execute();
    } catch (const dbx::DriverError& e) {
        connection_->RaiseDriverError(e);
    }
    // A statement that returns no rows has already been executed when this error is raised.
    if (!cursor_) throw EDatabaseError(ComponentMessage(Name(), "Cursor not returned from Query"));

    const int columns = cursor_->ColumnCount();
    fieldDefs_.clear();
    fieldDefs_.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) fieldDefs_.push_back(FieldDefFromColumn(cursor_->Column(i)));
    // Needs the open cursor and the filled fieldDefs_, whose key flags it sets. The guard is still
    // armed, so a failure to read the indexes closes the dataset too.
    ReadKeyColumns();
    guard.done = true;
}

void TSQLDataSet::Close() noexcept {
    // The cursor was made by the command, so it is released first. Field definitions, key and
    // default order stay as the last Open left them.
    cursor_.reset();
    command_.reset();
}

dbx::Cursor& TSQLDataSet::Cursor() {
    if (!cursor_)
        throw EDatabaseError(
            ComponentMessage(Name(), "Cannot perform this operation on a closed dataset"));
    return *cursor_;
}

const dbx::ColumnDesc& TSQLDataSet::Column(int index) const {
    // A closed dataset is reported as an index error here, unlike in Cursor.
    if (!cursor_ || index < 0 || index >= cursor_->ColumnCount()) ThrowListIndexError(index);
    return cursor_->Column(index);
}

void TSQLDataSet::Bind() {
    // Taking the smaller count keeps both sides in range when driver and parser disagree: with 2
    // parameters here and 1 at the driver, only index 0 is bound.
    const int count = std::min(command_->ParamCount(), static_cast<int>(params_.size()));
    for (int i = 0; i < count; ++i) {
        const Variant& v = params_[static_cast<std::size_t>(i)].value;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The variant's type picks the driver call at compile time; whatever is not named
                // in these branches goes out as text.
                if constexpr (std::is_same_v<T, std::monostate>) {
                    command_->SetNull(i);
                } else if constexpr (std::is_same_v<T, bool>) {
                    command_->SetBool(i, x);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    command_->SetInt64(i, x);
                } else if constexpr (std::is_same_v<T, double>) {
                    command_->SetDouble(i, x);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    command_->SetDecimal(i, dbx::Decimal{x.unscaled, x.scale});
                } else if constexpr (std::is_same_v<T, Date>) {
                    command_->SetDate(i, dbx::Date{x.days});
                } else if constexpr (std::is_same_v<T, Time>) {
                    command_->SetTime(i, dbx::Time{x.ticks});
                } else if constexpr (std::is_same_v<T, DateTime>) {
                    command_->SetTimestamp(
                        i, dbx::Timestamp{dbx::Date{x.date.days}, dbx::Time{x.time.ticks}});
                } else {
                    command_->SetText(i, x);
                }
            },
            v);
    }
}

// Key columns: for a statement on one table, the first index in the driver's order that is
// unique and whose columns all appear in the result. The primary index also gives the default
// order when the statement has no ORDER BY of its own.
void TSQLDataSet::ReadKeyColumns() {
    keyFields_.clear();
    defaultOrder_.clear();
    const int columns = cursor_->ColumnCount();

    std::vector<std::string> primary;
    const std::string written = SqlTableName(commandText_);
    const std::string table = SqlStoredName(written);
    bool oneTable = GetMetadata && !table.empty() && SqlReadsOneTable(commandText_);
    for (int i = 0; oneTable && i < columns; ++i) {
        const std::string& relation = cursor_->Column(i).relation;
        // A column without a relation does not count against the single table; one from another
        // table does, and then no index is read.
        if (!relation.empty() && relation != table) oneTable = false;
    }
    if (oneTable) {
        std::vector<dbx::IndexDesc> indexes;
        try {
            indexes = connection_->DriverConnection().Indexes(table);
        } catch (const dbx::DriverError& e) {
            connection_->RaiseDriverError(e);
        }
        for (const dbx::IndexDesc& index : indexes) {
            std::vector<std::string> names;
            for (const std::string& column : index.columns) {
                int found = -1;
                for (int i = 0; i < columns && found < 0; ++i) {
                    const dbx::ColumnDesc& c = cursor_->Column(i);
                    // Matched by the column's name in the table, so a renamed result column is
                    // still found.
                    if (c.relation == table && c.origin == column) found = i;
                }
                if (found < 0) break;
                // Stores the name in the result: for ID selected as CODE the key field is CODE.
                names.push_back(cursor_->Column(found).name);
            }
            // An index counts only when complete. For one on (ID, REGION) and a result with just
            // ID, names holds 1 entry against 2, and the index is skipped.
            if (names.size() != index.columns.size() || names.empty()) continue;
            // Key and primary are chosen separately: a unique index listed before the primary one
            // becomes the key, while the primary still supplies the default order.
            if (index.unique && keyFields_.empty()) keyFields_ = names;
            if (index.primary && primary.empty()) primary = names;
        }
    }
    for (FieldDef& f : fieldDefs_) {
        f.inKey = false;
        for (const std::string& k : keyFields_) f.inKey = f.inKey || k == f.name;
    }

    // The ORDER BY columns, as far as each names a column of the result.
    for (const std::string& item : SqlOrderByColumns(commandText_)) {
        int found = -1;
        // A short all-digit item is a column position counted from 1, so "2" means index 1. Fewer
        // than 7 digits keeps std::stoi within range.
        if (item.size() < 7 && item.find_first_not_of("0123456789") == std::string::npos) {
            const int position = std::stoi(item);
            if (position >= 1 && position <= columns) found = position - 1;
        } else {
            const bool quoted = item.front() == '"';
            const std::string stored = SqlStoredName(item);
            for (int i = 0; i < columns && found < 0; ++i) {
                const dbx::ColumnDesc& c = cursor_->Column(i);
                // A quoted name must match exactly; an unquoted one is compared by SqlSameName.
                // Either the result name or the table's column name will do.
                if (quoted ? (c.name == stored || c.origin == stored)
                           : (SqlSameName(c.name, item) || SqlSameName(c.origin, item)))
                    found = i;
            }
        }
        // Later items only sort within equal earlier ones, so the list ends at the first gap: for
        // A, X, B with X not in the result, just A is kept.
        if (found < 0) break;
        defaultOrder_.push_back(cursor_->Column(found).name);
    }
    if (defaultOrder_.empty()) defaultOrder_ = primary;
}
