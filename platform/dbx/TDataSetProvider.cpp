/*
 * Serves a client dataset in both directions: it copies the cursor of the dataset's statement into
 * one packet, and it turns change records back into SQL. ReadPacket also notes which table column
 * stands behind each field, and BuildStatement uses those notes to leave out expressions and other
 * tables' columns, so the shape of an update depends on the last read. ApplyUpdates runs one
 * statement per record and reports a refused row as a message in its result, while a missing
 * dataset or a failed transaction step is thrown.
 */
#include "platform/dbx/TDataSetProvider.h"

#include <variant>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/SqlParams.h"

namespace {

// An error raised while serving a request reaches the client without the blanks, control
// characters and periods at its end; its class stays what it was.
std::string TrimmedMessage(const char* message) {
    // "Bad value. \n" becomes "Bad value", and a text made up of nothing but blanks and periods
    // becomes empty. The cast to unsigned char keeps bytes above 127, such as the tail of a UTF-8
    // letter, from comparing as negative and being cut off.
    std::string text(message);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// Call it only from inside a catch block: the bare throw raises the error being handled again, and
// with none in flight it ends the program. The first matching clause wins, so a derived class has
// to stand above its base. An error that matches no clause leaves unchanged.
[[noreturn]] void RethrowTrimmed() {
    try {
        throw;
    } catch (const EAbort&) {
        // An abort goes on as the same object, with its text untouched.
        throw;
    } catch (const EDBClient& e) {
        throw EDBClient(TrimmedMessage(e.what()));
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(TrimmedMessage(e.what()));
    } catch (const EListError& e) {
        throw EListError(TrimmedMessage(e.what()));
    } catch (const EFCreateError& e) {
        throw EFCreateError(TrimmedMessage(e.what()));
    } catch (const EFOpenError& e) {
        throw EFOpenError(TrimmedMessage(e.what()));
    } catch (const EWriteError& e) {
        throw EWriteError(TrimmedMessage(e.what()));
    } catch (const EReadError& e) {
        throw EReadError(TrimmedMessage(e.what()));
    } catch (const EStreamError& e) {
        throw EStreamError(TrimmedMessage(e.what()));
    } catch (const Exception& e) {
        // The catch-all for this hierarchy builds a plain Exception, so a class that must keep its
        // type on the way to the client needs a clause of its own above this one.
        throw Exception(TrimmedMessage(e.what()));
    }
}

// How one column of the cursor goes into the packet.
enum class Fill : unsigned char {
    Int,
    Float,
    Decimal,
    DecimalAsInt,
    Date,
    Time,
    Stamp,
    Bytes,
    Bool
};

// Picks the getter and setter pair from the field type alone; text, blobs and whatever else is not
// listed travel as bytes. ReadPacket overrides the answer for some decimal columns.
Fill FillOf(const FieldDef& f) {
    switch (f.type) {
        case ftSmallint:
        case ftInteger:
        case ftLargeint:
            return Fill::Int;
        case ftFloat:
            return Fill::Float;
        case ftFMTBcd:
            return Fill::Decimal;
        case ftDate:
            return Fill::Date;
        case ftTime:
            return Fill::Time;
        case ftTimeStamp:
            return Fill::Stamp;
        case ftBoolean:
            return Fill::Bool;
        default:
            return Fill::Bytes;
    }
}

bool IsQuoteChar(char c) { return c == '"' || c == '\'' || c == '`'; }

// An empty quote means that the name is written bare. A one-character quote found inside the name
// is doubled, so a"b quoted with " becomes "a""b"; with a longer quote string the name is copied
// without doubling.
std::string Quoted(const std::string& name, const std::string& quote) {
    if (quote.empty()) return name;
    std::string out = quote;
    for (char c : name) {
        out += c;
        if (quote.size() == 1 && c == quote[0]) out += c;
    }
    return out + quote;
}

// A table name already in quotes is written as it stands. Otherwise it is quoted in the case
// in which the database reads the unquoted name, so that the change reaches the table that the
// statement read.
std::string QuotedTable(const std::string& written, const std::string& quote) {
    // The name must not be empty, since front and back are read at once; BuildStatement checks
    // that before it calls. A quote at either end is enough to count as already quoted, which
    // covers names where only one part is in quotes.
    if (IsQuoteChar(written.front()) || IsQuoteChar(written.back())) return written;
    return Quoted(SqlStoredName(written), quote);
}

// Field data size as the comparison rule counts it: text takes one byte more than its length.
int DataSizeOf(const FieldDef& f) {
    // Only the limit of 8192 in BuildStatement uses this number. A string field of size 8190
    // counts 8191 and can still be compared, one of 8191 counts 8192 and cannot; for wide strings
    // the last size that passes is 4094, which gives 8190.
    switch (f.type) {
        case ftString:
        case ftFixedChar:
        case ftGuid:
            return f.size + 1;
        case ftWideString:
            return (f.size + 1) * 2;
        case ftBytes:
            return f.size;
        case ftVarBytes:
            return f.size + 2;
        default:
            return 8;
    }
}

// Decides how a value held as a string is bound: as raw bytes for these types, as text for the
// rest.
bool IsBinary(TFieldType t) {
    return t == ftBlob || t == ftGraphic || t == ftBytes || t == ftVarBytes;
}

// The alternative held by the variant, not the field's type, selects the setter, and an empty
// variant is bound as NULL. The index counts from zero, in the order of the placeholders in the
// statement.
void BindValue(dbx::Command& command, int i, const Variant& v, bool binary) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                command.SetNull(i);
            } else if constexpr (std::is_same_v<T, bool>) {
                command.SetBool(i, x);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                command.SetInt64(i, x);
            } else if constexpr (std::is_same_v<T, double>) {
                command.SetDouble(i, x);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                command.SetDecimal(i, dbx::Decimal{x.unscaled, x.scale});
            } else if constexpr (std::is_same_v<T, Date>) {
                command.SetDate(i, dbx::Date{x.days});
            } else if constexpr (std::is_same_v<T, Time>) {
                command.SetTime(i, dbx::Time{x.ticks});
            } else if constexpr (std::is_same_v<T, DateTime>) {
                command.SetTimestamp(
                    i, dbx::Timestamp{dbx::Date{x.date.days}, dbx::Time{x.time.ticks}});
            } else if (binary) {
                // Only the string alternative gets this far, so the binary flag has no effect on
                // numbers, dates or booleans.
                command.SetBytes(i, x);
            } else {
                command.SetText(i, x);
            }
        },
        v);
}

}  // namespace

TDataSetProvider::TDataSetProvider(TComponent* owner, std::string name)
    : TCustomProvider(owner, std::move(name)) {}

DataPacket TDataSetProvider::GetRecords(const std::string& commandText,
                                        const std::vector<std::string>& paramNames) {
    try {
        if (!DataSet) throw EDatabaseError(ComponentMessage(Name(), "Missing DataSet property"));
        if (!commandText.empty()) {
            // An empty text never reaches this check, so a client that sends no statement is
            // served whatever the options say.
            if (!(Options & poAllowCommandText))
                throw EDatabaseError("CommandText changes are not allowed");
            DataSet->SetCommandText(commandText);
        }
        // The client's parameters carry names only.
        std::vector<TParam> given;
        given.reserve(paramNames.size());
        for (const std::string& name : paramNames) given.push_back({name, {}, false});
        DataSet->AssignParams(given);
        DataSet->Open();
        DataPacket packet;
        try {
            // RaiseDriverError throws from within the outer try, so a driver failure halfway
            // through the rows becomes an EDatabaseError that also closes the dataset and has its
            // message trimmed.
            packet = ReadPacket();
        } catch (const dbx::DriverError& e) {
            DataSet->SQLConnection()->RaiseDriverError(e);
        }
        DataSet->Close();
        return packet;
    } catch (...) {
        // The missing-dataset error lands here too, hence the test. The dataset is closed before
        // the error goes on, so a failed request does not leave its cursor open.
        if (DataSet) DataSet->Close();
        RethrowTrimmed();
    }
}

// Expects the dataset to be open, as GetRecords leaves it. The columns of the cursor and the field
// definitions are matched by position, so both must have the same order.
DataPacket TDataSetProvider::ReadPacket() {
    TSQLDataSet& ds = *DataSet;
    dbx::Cursor& cursor = ds.Cursor();
    DataPacket packet(ds.FieldDefs());
    PacketParams& params = packet.Params();
    params.lcid = static_cast<std::int32_t>(ds.SQLConnection()->LocaleCode());
    params.keyFields = ds.KeyFields();
    params.defaultOrder = ds.DefaultOrder();

    // Brought to its stored form because it is compared below with the relation name that the
    // driver reports for each column.
    const std::string table = SqlStoredName(SqlTableName(ds.CommandText()));
    const int columns = cursor.ColumnCount();
    // The notes of the previous request go before new ones are added; otherwise OriginOf would
    // find a stale entry first.
    origins_.clear();
    std::vector<Fill> fills;
    fills.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const dbx::ColumnDesc& c = cursor.Column(i);
        const FieldDef& f = ds.FieldDefs()[static_cast<std::size_t>(i)];
        // A column of another table, or one with no relation, is kept with an empty origin. That
        // differs from having no entry at all: the empty one bars the field from updates, while an
        // unknown field is taken to be its own column.
        origins_.push_back({c.name, c.relation == table ? c.origin : std::string()});
        Fill fill = FillOf(f);
        // The kind the cursor reports outranks the field type here, because such a column is read
        // through GetDecimal even when its field is no FMTBcd. Only the unscaled integer is then
        // stored.
        if (dbx::IsExactDecimal(c.kind) && f.type != ftFMTBcd) fill = Fill::DecimalAsInt;
        fills.push_back(fill);
    }

    // The hot loop: one typed getter and one typed setter per cell, nothing allocated per row.
    while (cursor.Next()) {
        packet.AppendRow();
        for (int i = 0; i < columns; ++i) {
            // Nothing is written for a NULL; the cell stays as AppendRow made it.
            if (cursor.IsNull(i)) continue;
            switch (fills[static_cast<std::size_t>(i)]) {
                case Fill::Int:
                    packet.SetInt(i, cursor.GetInt64(i));
                    break;
                case Fill::Float:
                    packet.SetFloat(i, cursor.GetDouble(i));
                    break;
                case Fill::Decimal: {
                    const dbx::Decimal d = cursor.GetDecimal(i);
                    packet.SetDecimal(i, Decimal{d.unscaled, static_cast<std::uint8_t>(d.scale)});
                    break;
                }
                case Fill::DecimalAsInt:
                    packet.SetInt(i, cursor.GetDecimal(i).unscaled);
                    break;
                case Fill::Date:
                    packet.SetDate(i, Date{cursor.GetDate(i).days});
                    break;
                case Fill::Time:
                    packet.SetTime(i, Time{cursor.GetTime(i).fractions});
                    break;
                case Fill::Stamp: {
                    const dbx::Timestamp t = cursor.GetTimestamp(i);
                    packet.SetDateTime(i, DateTime{Date{t.date.days}, Time{t.time.fractions}});
                    break;
                }
                case Fill::Bytes:
                    packet.SetBytes(i, cursor.GetBytes(i));
                    break;
                case Fill::Bool:
                    packet.SetBool(i, cursor.GetBool(i));
                    break;
            }
        }
    }
    return packet;
}

// Compares names exactly, case included, and the first of two equal names wins. The pointer leads
// into origins_, so it holds only until the next read refills that list.
const TDataSetProvider::FieldOrigin* TDataSetProvider::OriginOf(const std::string& field) const {
    for (const FieldOrigin& o : origins_)
        if (o.field == field) return &o;
    return nullptr;
}

// Turns one record into SQL with a "?" for each value, and collects the values in the order of
// those marks. With quote ", key ID = 7 and NAME changed from x to y under upWhereKeyOnly, a
// change to table T gives UPDATE "T" SET "NAME" = ? WHERE "ID" = ? with the values y, 7.
TDataSetProvider::Statement TDataSetProvider::BuildStatement(const std::vector<FieldDef>& fields,
                                                             const DeltaRecord& record,
                                                             const std::string& quote) const {
    Statement st;
    const std::string written = SqlTableName(DataSet ? DataSet->CommandText() : std::string());
    if (written.empty())
        throw EDatabaseError(
            ComponentMessage(Name(), "Unable to find the table name in the statement"));
    const std::string table = QuotedTable(written, quote);

    // The table column behind each field; empty for an expression or another table's column.
    // Fields this provider has not read name their own column.
    std::vector<std::string> columns(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldOrigin* o = OriginOf(fields[i].name);
        columns[i] = o ? o->column : fields[i].name;
    }
    // Decides what may stand in SET or in an INSERT list. The comparison rule below does not look
    // at readOnly or autoInc, so a key filled by the database is never written but can still find
    // its row.
    auto writable = [&](std::size_t i) {
        const FieldDef& f = fields[i];
        return !columns[i].empty() && !f.readOnly && !f.computed && !f.autoInc;
    };
    auto comparable = [&](std::size_t i) {
        const FieldDef& f = fields[i];
        // These fields stay out of the WHERE clause in every update mode, even when they are
        // marked as key.
        if (columns[i].empty() || f.computed || IsBlobType(f.type) || DataSizeOf(f) >= 8192)
            return false;
        switch (UpdateMode) {
            case TUpdateMode::upWhereAll:
                return true;
            case TUpdateMode::upWhereChanged:
                // The key alone would find the row; adding the changed columns makes the update
                // miss when someone else has altered one of them since the read.
                return f.inKey || (i < record.changed.size() && record.changed[i]);
            case TUpdateMode::upWhereKeyOnly:
                return f.inKey;
        }
        return true;
    };
    // Values and flags grow together, so entry i of one always belongs to entry i of the other and
    // to the i-th "?".
    auto add = [&](const Variant& v, std::size_t i) {
        st.values.push_back(v);
        st.binary.push_back(IsBinary(fields[i].type));
    };
    // Appends to st.values as it builds the text, so it must run after the SET values have been
    // added and only once per statement.
    auto where = [&]() {
        std::string clause;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!comparable(i)) continue;
            clause += clause.empty() ? " WHERE " : " AND ";
            clause += Quoted(columns[i], quote);
            const Variant& old = i < record.oldValues.size() ? record.oldValues[i] : Variant{};
            // In SQL "= NULL" is never true, so an old NULL is tested with IS NULL and takes no
            // placeholder and no value. An old value missing from the record counts as NULL.
            if (VarIsNull(old)) {
                clause += " IS NULL";
            } else {
                clause += " = ?";
                add(old, i);
            }
        }
        return clause;
    };
    // A record may carry fewer flags or values than there are fields: a missing flag means
    // unchanged, and a missing new value is sent as NULL.
    auto changed = [&](std::size_t i) { return i < record.changed.size() && record.changed[i]; };
    auto newValue = [&](std::size_t i) {
        return i < record.newValues.size() ? record.newValues[i] : Variant{};
    };

    switch (record.kind) {
        case UpdateKind::Modify: {
            std::string set;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (!changed(i) || !writable(i)) continue;
                set += set.empty() ? " SET " : ", ";
                set += Quoted(columns[i], quote) + " = ?";
                add(newValue(i), i);
            }
            // Nothing that may be written has changed. The statement stays empty, and ApplyUpdates
            // accepts the row without asking the database.
            if (set.empty()) return st;
            // The loop has finished adding the SET values by now, so those of the WHERE clause
            // follow them, just as the marks do in the text.
            st.sql = "UPDATE " + table + set + where();
            break;
        }
        case UpdateKind::Insert: {
            std::string names, marks;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // Columns left unset are not named, so the database fills in their defaults
                // instead of receiving a NULL.
                if (!changed(i) || !writable(i)) continue;
                if (!names.empty()) {
                    names += ", ";
                    marks += ", ";
                }
                names += Quoted(columns[i], quote);
                marks += '?';
                add(newValue(i), i);
            }
            // With no column to name, an empty pair of brackets would be no valid SQL in many
            // databases, so the row is asked for with DEFAULT VALUES.
            st.sql = names.empty()
                         ? "INSERT INTO " + table + " DEFAULT VALUES"
                         : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
            break;
        }
        case UpdateKind::Delete:
            st.sql = "DELETE FROM " + table + where();
            break;
    }
    return st;
}

// Works through the records in order and adds one accepted flag and one message for each it
// handles, so entry i of both lists belongs to record i. After an early stop the lists are shorter
// than the delta.
ApplyResult TDataSetProvider::ApplyUpdates(const Delta& delta, int maxErrors) {
    ApplyResult result;
    // An empty delta succeeds before anything else is checked, even with no dataset or connection
    // set.
    if (delta.records.empty()) return result;
    if (!DataSet) throw EDatabaseError(ComponentMessage(Name(), "Missing DataSet property"));
    TSQLConnection* connection = DataSet->SQLConnection();
    if (!connection)
        throw EDatabaseError(ComponentMessage(DataSet->Name(), "Missing SQLConnection property"));
    // Static so that the reference below stays valid when the delta brings no field list.
    static const std::vector<FieldDef> kNoFields;
    const std::vector<FieldDef>& fields = delta.fields ? *delta.fields : kNoFields;

    connection->EnsureConnected();
    const std::string quote = connection->IdentifierQuote();
    for (const DeltaRecord& record : delta.records) {
        const Statement st = BuildStatement(fields, record, quote);
        if (st.sql.empty()) {  // an edit that changed nothing
            result.accepted.push_back(true);
            result.messages.emplace_back();
            continue;
        }

        dbx::Connection& db = connection->DriverConnection();
        // When a transaction is already open, the rows join it and end does nothing: commit and
        // rollback are left to whoever began it.
        const bool ownTransaction = !db.InTransaction();
        if (ownTransaction) {
            try {
                db.StartTransaction(connection->TransIsolation());
            } catch (const dbx::DriverError& e) {
                connection->RaiseDriverError(e);
            }
        }
        // Ends our transaction however the row went; a failure to end it is raised.
        auto end = [&](bool commit) {
            if (!ownTransaction) return;
            try {
                commit ? db.Commit() : db.Rollback();
            } catch (const dbx::DriverError& e) {
                // A failed commit is followed by a rollback, so the connection is not left inside
                // the transaction. The error is then thrown out of ApplyUpdates, and no result is
                // returned for this or the earlier rows.
                if (commit) {
                    try {
                        db.Rollback();
                    } catch (const dbx::DriverError&) {
                        // The commit's error is the one to report.
                    }
                }
                connection->RaiseDriverError(e);
            }
        };

        std::string refusal;
        try {
            // The command lives only inside this try block, so it is gone before the transaction
            // is committed or rolled back.
            std::unique_ptr<dbx::Command> command = db.CreateCommand();
            command->Prepare(st.sql);
            for (std::size_t i = 0; i < st.values.size(); ++i)
                BindValue(*command, static_cast<int>(i), st.values[i], st.binary[i]);
            command->Execute();
            const std::int64_t rows = command->RowsAffected();
            // Success means exactly one row. Zero rows usually means that an old value in the
            // WHERE clause no longer matches; two or more are refused as well, and the rollback
            // then undoes them if the transaction is ours.
            if (rows > 1)
                refusal = "Update affected more than 1 record.";
            else if (rows < 1)
                refusal = "Record not found or changed by another user";
        } catch (const dbx::DriverError& e) {
            refusal = connection->DriverErrorMessage(e);
        } catch (...) {
            // Anything but a driver error stops the whole run, yet our transaction still has to be
            // ended first.
            end(false);
            throw;
        }
        end(refusal.empty());
        result.accepted.push_back(refusal.empty());
        result.messages.push_back(refusal);
        // The count goes up for each refusal, whatever the limit. With maxErrors 0 the first
        // refusal stops the run, with 2 the third does, and a negative limit never stops it.
        if (!refusal.empty() && ++result.errorCount > maxErrors && maxErrors >= 0) break;
    }
    return result;
}
