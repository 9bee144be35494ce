/*
 * Runs one SQL statement at a time on a Firebird connection and reads back its rows. Prepare has
 * the server describe columns and parameters and lays out the row buffer; the setters then fill
 * slots the input area points into, and Execute sends them. A result comes back as a cursor that
 * reads the command's own output area, so a new Prepare or Execute ends the previous result. A
 * statement outside an explicit transaction may get an automatic one, which stays open as long as
 * its cursor does.
 */
#include "drivers/firebird/FbCommand.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "drivers/firebird/FbConnection.h"

namespace fbdriver {

using dbx::ColumnKind;
using dbx::DriverError;

namespace {

// ISC_DATE counts days from 1858-11-17; ours count from 0001-01-01 as day 1.
constexpr int32_t kIscDateOffset = dbx::DaysFromCivil(1858, 11, 17);

// Blob segments are at most 64 KiB - 1 long.
constexpr unsigned short kSegmentSize = 65535;

// Built at compile time, from 10^0 to 10^18, the largest power of ten that fits an int64_t.
constexpr auto kPowersOfTen = [] {
    std::array<int64_t, 19> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

int64_t PowerOfTen(int n) { return n >= 0 && n <= 18 ? kPowersOfTen[n] : 1; }

// The API's names come with a length and need no terminator. A negative length is taken as 0,
// since the cast to size_t would turn it into a huge one.
std::string Name(const char* text, short length) {
    return std::string(text, static_cast<size_t>(std::max<short>(length, 0)));
}

// Bytes per character of the character sets whose text columns we size in characters.
int BytesPerChar(int charSetId) {
    switch (charSetId) {
        case 3:
            return 3;  // UNICODE_FSS
        case 4:
            return 4;  // UTF8
        case 5:
        case 6:
        case 8:
        case 44:
        case 56:
        case 57:
        case 67:
        case 68:
            return 2;
        default:
            return 1;
    }
}

// Translates the server's description of one column or parameter. The lowest bit of sqltype says
// whether it may be null and is masked off to get the type itself. Scale changes sign: the server
// gives -2 for two decimals, and ColumnDesc holds 2.
dbx::ColumnDesc Describe(const XSQLVAR& v) {
    dbx::ColumnDesc d;
    d.name = Name(v.aliasname, v.aliasname_length);
    d.relation = Name(v.relname, v.relname_length);
    d.origin = Name(v.sqlname, v.sqlname_length);
    d.nullable = (v.sqltype & 1) != 0;
    d.scale = -v.sqlscale;
    d.size = v.sqllen;
    const short type = v.sqltype & ~1;
    // Exact decimals travel as scaled integers, so the integer types share this choice. A negative
    // scale or a sub-type of 1 or 2 makes the column a decimal: a SQL_LONG with scale -2 and
    // sub-type 1 is Numeric, while one with scale 0 and sub-type 0 stays Integer. The digits are
    // what the storage type holds; DescribeOutput may replace them with the declared precision.
    auto exact = [&](ColumnKind plain, int digits) {
        if (v.sqlscale < 0 || v.sqlsubtype == 1 || v.sqlsubtype == 2) {
            d.kind = v.sqlsubtype == 2 ? ColumnKind::Decimal : ColumnKind::Numeric;
        } else {
            d.kind = plain;
        }
        d.precision = digits;
    };
    switch (type) {
        case SQL_SHORT:
            exact(ColumnKind::Smallint, 4);
            break;
        case SQL_LONG:
            exact(ColumnKind::Integer, 9);
            break;
        case SQL_INT64:
            exact(ColumnKind::Bigint, 18);
            break;
        case SQL_FLOAT:
            d.kind = ColumnKind::Float;
            d.precision = 7;
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            d.kind = ColumnKind::Double;
            d.precision = 15;
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            d.kind = type == SQL_TEXT ? ColumnKind::Char : ColumnKind::Varchar;
            // For text the low byte of the sub-type is the character set, and sqllen counts bytes.
            // A UTF8 VARCHAR(10) arrives with sqllen 40, and 40 / 4 gives a precision of 10.
            d.precision = v.sqllen / BytesPerChar(v.sqlsubtype & 0xFF);
            d.scale = 0;
            break;
        case SQL_TYPE_DATE:
            d.kind = ColumnKind::Date;
            d.precision = 10;
            break;
        case SQL_TYPE_TIME:
            d.kind = ColumnKind::Time;
            d.precision = 13;
            break;
        case SQL_TIMESTAMP:
            d.kind = ColumnKind::Timestamp;
            d.precision = 24;
            break;
        case SQL_BOOLEAN:
            d.kind = ColumnKind::Boolean;
            d.precision = 1;
            break;
        case SQL_BLOB:
            d.kind = v.sqlsubtype == 1 ? ColumnKind::BlobText : ColumnKind::BlobBinary;
            d.scale = 0;
            break;
        default:  // arrays and the untyped NULL: shown as binary data the getters refuse
            d.kind = ColumnKind::BlobBinary;
            d.scale = 0;
            break;
    }
    return d;
}

// How much room a value of this variable takes in the result buffer.
size_t DataSize(const XSQLVAR& v) {
    const short type = v.sqltype & ~1;
    // A varying value starts with a two-byte length that sqllen leaves out.
    if (type == SQL_VARYING) return static_cast<size_t>(v.sqllen) + 2;
    return std::max<size_t>(static_cast<size_t>(v.sqllen), 8);
}

[[noreturn]] void WrongKind() { throw DriverError(dbx::kInvalidFieldType, {}); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void SqlArea::Resize(int capacity) {
    // At least one entry is kept, so the area is valid for a statement without columns or
    // parameters.
    capacity = std::max(capacity, 1);
    const size_t bytes = XSQLDA_LENGTH(capacity);
    // The storage is made of whole XSQLVARs, which gives it suitable alignment, and the byte count
    // is rounded up to the next whole one. Assigning throws away any earlier description and may
    // move the block, so pointers into the old area are no longer valid.
    storage_.assign((bytes + sizeof(XSQLVAR) - 1) / sizeof(XSQLVAR), XSQLVAR{});
    XSQLDA* da = get();
    da->version = SQLDA_VERSION1;
    // sqln is the room we offer and sqld the number the server needs; comparing the two after a
    // describe shows whether the area was too small.
    da->sqln = static_cast<ISC_SHORT>(capacity);
    da->sqld = 0;
}

// The areas start with room for 8 parameters and 16 columns and grow in the describe steps when a
// statement needs more.
FbCommand::FbCommand(FbConnection& connection, bool describeOrigins)
    : connection_(&connection),
      client_(connection.Client()),
      describeOrigins_(describeOrigins),
      in_(8),
      out_(16) {
    connection_->Register(this);
}

FbCommand::~FbCommand() {
    if (!connection_) return;  // the connection is gone, and with it everything we held
    // The cursor has to end before the statement is dropped, because closing it uses the statement
    // handle. Unregistering comes last, once nothing here needs the connection.
    Release();
    FreeStatement();
    connection_->Unregister(this);
}

FbConnection& FbCommand::Conn() const {
    if (!connection_) throw DriverError(dbx::kNotConnected, {});
    return *connection_;
}

// Gives up the cursor and the statement but leaves the object usable: Execute refuses to run until
// Prepare has succeeded again.
void FbCommand::Invalidate() noexcept {
    Release();
    FreeStatement();
    prepared_ = false;
}

void FbCommand::Release() noexcept {
    if (cursor_) {
        // The cursor belongs to the caller and may outlive this result, so it is detached before
        // the state it reads from is ended.
        cursor_->Detach();
        cursor_ = nullptr;
    }
    EndCursor(true);
}

void FbCommand::FreeStatement() noexcept {
    if (!stmt_) return;
    ISC_STATUS_ARRAY status;
    // Without a live connection there is no server to tell, but the handle is still cleared so
    // that a later Prepare allocates a new one.
    if (connection_ && connection_->Connected()) {
        client_.dsql_free_statement(status, &stmt_, DSQL_drop);
    }
    stmt_ = 0;
}

// Ends the current result and the automatic transaction behind it, if there is one. It does
// nothing harmful when neither exists, so Release can call it before each Prepare and Execute.
void FbCommand::EndCursor(bool commit) noexcept {
    if (!connection_) {
        cursorOpen_ = singleton_ = false;
        autoTr_ = 0;
        return;
    }
    ISC_STATUS_ARRAY status;
    // DSQL_close closes only the cursor and keeps the prepared statement, so it can be executed
    // again. A singleton row never opened a cursor and needs no such call. The close comes before
    // the transaction ends.
    if (cursorOpen_) client_.dsql_free_statement(status, &stmt_, DSQL_close);
    cursorOpen_ = false;
    singleton_ = false;
    // No automatic transaction is held when the statement ran in the explicit or the read
    // transaction; those are not ours to end.
    if (!autoTr_) return;
    if (commit) {
        try {
            Conn().CommitAutomatic(autoTr_);
        } catch (const DriverError&) {
            // A read that has already delivered its rows cannot be undone; the transaction
            // is given up so the next statement starts clean.
            Conn().RollbackAutomatic(autoTr_);
        }
    } else {
        Conn().RollbackAutomatic(autoTr_);
    }
}

void FbCommand::Prepare(std::string_view sql) {
    Release();
    // Cleared first, so that a failure in any step below leaves the command unprepared instead of
    // half described.
    prepared_ = false;
    if (!Conn().Connected()) throw DriverError(dbx::kNotConnected, {});
    // The length is passed as an unsigned short; 65536 would wrap round to 0.
    if (sql.size() > 65535) throw DriverError(dbx::kOutOfRange, {});
    ISC_STATUS_ARRAY status;
    // An existing handle is used again for the new text, so repeated preparing allocates just one
    // statement.
    if (!stmt_) {
        client_.dsql_allocate_statement(status, Conn().Database(), &stmt_);
        client_.Check(status, dbx::kStatementFailed);
    }
    // Preparing needs a transaction; outside the explicit one the connection's read
    // transaction serves.
    isc_tr_handle* tr = Conn().ExplicitTransaction();
    if (!tr) tr = Conn().ReadTransaction();
    client_.dsql_prepare(status, tr, &stmt_, static_cast<unsigned short>(sql.size()), sql.data(),
                         Conn().Dialect(), out_.get());
    client_.Check(status, dbx::kStatementFailed);
    // The order matters for what follows: Execute relies on the laid-out result buffer, the
    // parameter slots and the statement type, so prepared_ is set only after all three are in
    // place.
    DescribeOutput();
    DescribeParams();
    ReadStatementType();
    prepared_ = true;
}

void FbCommand::DescribeOutput() {
    ISC_STATUS_ARRAY status;
    // With 20 columns and room for 16, the prepare reports sqld 20 but can't describe them all.
    // The area then grows to 20 and the server is asked once more.
    if (out_.get()->sqld > out_.get()->sqln) {
        out_.Resize(out_.get()->sqld);
        client_.dsql_describe(status, &stmt_, Conn().Dialect(), out_.get());
        client_.Check(status, dbx::kStatementFailed);
    }
    columns_.clear();
    for (int i = 0; i < out_.Count(); ++i) {
        dbx::ColumnDesc d = Describe(out_[i]);
        // A column with no table or no source column, such as an expression, can't be written
        // back.
        d.readOnly = d.relation.empty() || d.origin.empty();
        if (describeOrigins_ && !d.readOnly) {
            // The server's description gives only the storage type, so the declared precision,
            // computed and identity flags come from the connection's catalogue data. A
            // NUMERIC(5,2) stored as SQL_LONG is first described with 9 digits and becomes 5 here.
            // A column not found there keeps what Describe gave it.
            const auto& origins = Conn().Origins(d.relation);
            if (auto it = origins.find(d.origin); it != origins.end()) {
                if (dbx::IsExactDecimal(d.kind) && it->second.precision > 0) {
                    d.precision = it->second.precision;
                }
                d.computed = it->second.computed;
                d.autoIncrement = it->second.identity;
                d.readOnly = d.computed;
            }
        }
        columns_.push_back(std::move(d));
    }
    LayOutResult();
}

// Gives each column its own place in one buffer and points the output area at it. It must run
// after each describe, since describing and resizing leave the data pointers unset or stale.
void FbCommand::LayOutResult() {
    const int n = out_.Count();
    std::vector<size_t> offsets(static_cast<size_t>(n));
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        offsets[i] = total;
        // Rounding up to a multiple of 8 keeps each value's offset aligned for the typed reads in
        // the getters. A SMALLINT takes 8 bytes and a VARCHAR with sqllen 10 takes 12, rounded to
        // 16, so the offsets are 0 and 8 and the total is 24.
        total += (DataSize(out_[i]) + 7) & ~size_t{7};
    }
    resultBuffer_.assign(std::max<size_t>(total, 8), 0);
    resultNulls_.assign(static_cast<size_t>(std::max(n, 1)), 0);
    for (int i = 0; i < n; ++i) {
        out_[i].sqldata = reinterpret_cast<ISC_SCHAR*>(resultBuffer_.data() + offsets[i]);
        out_[i].sqlind = &resultNulls_[i];
    }
}

// Asks the server what each parameter is and starts with empty slots, so values set for an earlier
// statement are not carried over.
void FbCommand::DescribeParams() {
    ISC_STATUS_ARRAY status;
    client_.dsql_describe_bind(status, &stmt_, Conn().Dialect(), in_.get());
    client_.Check(status, dbx::kStatementFailed);
    if (in_.get()->sqld > in_.get()->sqln) {
        in_.Resize(in_.get()->sqld);
        client_.dsql_describe_bind(status, &stmt_, Conn().Dialect(), in_.get());
        client_.Check(status, dbx::kStatementFailed);
    }
    const int n = in_.Count();
    params_.clear();
    described_.clear();
    slots_.assign(static_cast<size_t>(n), ParamSlot{});
    for (int i = 0; i < n; ++i) {
        params_.push_back(Describe(in_[i]));
        // The setters overwrite the entry in in_ with the type they send, so the server's own view
        // is kept apart for DescribedType, Slot and SetNull.
        described_.push_back(in_[i]);
        in_[i].sqldata = nullptr;
        // The input area now points into slots_, so that vector must not be resized until the next
        // describe.
        in_[i].sqlind = &slots_[i].indicator;
    }
}

void FbCommand::ReadStatementType() {
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_stmt_type};
    char buffer[16] = {};
    client_.dsql_sql_info(status, &stmt_, sizeof items, items, sizeof buffer, buffer);
    client_.Check(status, dbx::kStatementFailed);
    statementType_ = 0;
    // The reply is one item byte, a two-byte length and then the value: with length bytes 4 and 0,
    // the type is the four bytes from offset 3. Any other reply leaves the type at 0, which
    // Execute treats as not being a SELECT.
    if (buffer[0] == isc_info_sql_stmt_type) {
        const int length = static_cast<int>(ReadInfoInt(buffer + 1, 2));
        statementType_ = static_cast<int>(ReadInfoInt(buffer + 3, length));
    }
}

int64_t FbCommand::ReadRowsAffected() {
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_records};
    char buffer[64] = {};
    client_.dsql_sql_info(status, &stmt_, sizeof items, items, sizeof buffer, buffer);
    // The statement has already run by now, so a count that can't be read gives 0 and doesn't turn
    // a successful execute into an error.
    if (status[0] == 1 && status[1] != 0) return 0;
    if (buffer[0] != isc_info_sql_records) return 0;
    int64_t inserted = 0, updated = 0, deleted = 0;
    // The counts are nested: after the outer item and its length come entries of one item byte, a
    // two-byte length and a value. An entry with a four-byte value moves p on by 7.
    const char* p = buffer + 3;
    const char* end = buffer + sizeof buffer;
    while (p + 3 <= end && *p != isc_info_end) {
        const char item = *p;
        const int length = static_cast<int>(ReadInfoInt(p + 1, 2));
        // An entry that claims to run past the buffer ends the scan, and the counts read so far
        // are kept.
        if (p + 3 + length > end) break;
        const long value = ReadInfoInt(p + 3, length);
        if (item == isc_info_req_insert_count) inserted = value;
        if (item == isc_info_req_update_count) updated = value;
        if (item == isc_info_req_delete_count) deleted = value;
        p += 3 + length;
    }
    switch (statementType_) {
        case isc_info_sql_stmt_insert:
            return inserted;
        case isc_info_sql_stmt_update:
            return updated;
        case isc_info_sql_stmt_delete:
            return deleted;
        default:
            // Other statements may do several kinds of change, so the counts are added: 2 inserted
            // and 3 updated give 5.
            return inserted + updated + deleted;
    }
}

const dbx::ColumnDesc& FbCommand::Param(int index) const {
    if (index < 0 || index >= ParamCount()) throw DriverError(dbx::kInvalidParameter, {});
    return params_[index];
}

short FbCommand::DescribedType(int index) const {
    if (index < 0 || index >= ParamCount()) throw DriverError(dbx::kInvalidParameter, {});
    return static_cast<short>(described_[index].sqltype & ~1);
}

// Prepares a parameter to receive a value of the given type and returns its slot for the setter to
// fill. The type sent may differ from the one described; the server converts it. The index is
// checked by DescribedType before anything is touched.
FbCommand::ParamSlot& FbCommand::Slot(int index, short sqltype, short length, short scale) {
    const short described = DescribedType(index);
    ParamSlot& slot = slots_[index];
    XSQLVAR& v = in_[index];
    // The null bit is set even for a parameter that can't be null, so the server looks at the
    // indicator.
    v.sqltype = static_cast<ISC_SHORT>(sqltype | 1);
    v.sqllen = length;
    v.sqlscale = scale;
    // Text keeps the character set of a text parameter and a blob its sub-type; any other
    // value goes without one, so a number sent as text is not taken for binary data.
    const bool textIntoText =
        sqltype == SQL_TEXT && (described == SQL_TEXT || described == SQL_VARYING);
    const bool keepsSubType = textIntoText || sqltype == SQL_BLOB;
    v.sqlsubtype = keepsSubType ? described_[index].sqlsubtype : 0;
    v.sqldata = reinterpret_cast<ISC_SCHAR*>(slot.value);
    v.sqlind = &slot.indicator;
    slot.indicator = 0;
    slot.set = true;
    // Cleared on each call, so a blob value set earlier isn't written when the parameter is later
    // set to null or to another type.
    slot.blob = false;
    return slot;
}

void FbCommand::SetNull(int index) {
    const short type = DescribedType(index);
    const XSQLVAR& d = described_[index];
    ParamSlot& slot = Slot(index, type, d.sqllen, d.sqlscale);
    // Slot drops the sub-type for most types, but a null is sent exactly as the server described
    // the parameter, so it is put back.
    in_[index].sqlsubtype = d.sqlsubtype;
    slot.indicator = -1;
}

void FbCommand::SetInt64(int index, int64_t value) {
    // A boolean parameter goes to SetBool, which sends back here only those that are not boolean,
    // so the two can't call each other endlessly.
    if (DescribedType(index) == SQL_BOOLEAN) {
        SetBool(index, value != 0);
        return;
    }
    std::memcpy(Slot(index, SQL_INT64, 8, 0).value, &value, sizeof value);
}

void FbCommand::SetDouble(int index, double value) {
    std::memcpy(Slot(index, SQL_DOUBLE, 8, 0).value, &value, sizeof value);
}

void FbCommand::SetDecimal(int index, dbx::Decimal value) {
    if (value.scale < 0 || value.scale > 18) throw DriverError(dbx::kOutOfRange, {});
    // 12.34 arrives as unscaled 1234 with scale 2 and is sent as 1234 with sqlscale -2, so no
    // digits are lost to a floating-point step.
    ParamSlot& slot = Slot(index, SQL_INT64, 8, static_cast<short>(-value.scale));
    std::memcpy(slot.value, &value.unscaled, sizeof value.unscaled);
}

void FbCommand::SetDate(int index, dbx::Date value) {
    // The day numbers differ only in their starting point: 1858-11-17 becomes 0 and the day after
    // it 1. The getters add the same offset back.
    const ISC_DATE date = value.days - kIscDateOffset;
    std::memcpy(Slot(index, SQL_TYPE_DATE, sizeof date, 0).value, &date, sizeof date);
}

void FbCommand::SetTime(int index, dbx::Time value) {
    // The value is passed on unchanged, so fractions must already count ten-thousandths of a
    // second, the unit of ISC_TIME.
    const ISC_TIME time = value.fractions;
    std::memcpy(Slot(index, SQL_TYPE_TIME, sizeof time, 0).value, &time, sizeof time);
}

void FbCommand::SetTimestamp(int index, dbx::Timestamp value) {
    ISC_TIMESTAMP ts;
    ts.timestamp_date = value.date.days - kIscDateOffset;
    ts.timestamp_time = value.time.fractions;
    std::memcpy(Slot(index, SQL_TIMESTAMP, sizeof ts, 0).value, &ts, sizeof ts);
}

void FbCommand::SetBool(int index, bool value) {
    if (DescribedType(index) != SQL_BOOLEAN) {
        SetInt64(index, value ? 1 : 0);
        return;
    }
    Slot(index, SQL_BOOLEAN, 1, 0).value[0] = value ? 1 : 0;
}

void FbCommand::SetBytes(int index, std::string_view value) { SetText(index, value); }

void FbCommand::SetText(int index, std::string_view value) {
    if (DescribedType(index) == SQL_BLOB) {
        // A blob can only be created inside a transaction, so the bytes wait in the slot until
        // Execute calls WriteBlobs.
        ParamSlot& slot = Slot(index, SQL_BLOB, sizeof(ISC_QUAD), 0);
        slot.bytes.assign(value);
        slot.blob = true;
        return;
    }
    // sqllen is a signed short, so 32767 bytes is the most one text value can carry.
    if (value.size() > 32767) throw DriverError(dbx::kOutOfRange, {});
    ParamSlot& slot = Slot(index, SQL_TEXT, static_cast<short>(value.size()), 0);
    slot.bytes.assign(value);
    // The text is sent from the slot's own string instead of the fixed value area, so that string
    // must stay unchanged until the execute is done.
    in_[index].sqldata = slot.bytes.data();
}

// Stores each waiting blob value and puts the new blob's id in its slot, where the input area
// already points. It must run in the statement's own transaction and before the execute. Executing
// again creates new blobs, because the bytes stay in the slot.
void FbCommand::WriteBlobs(isc_tr_handle* tr) {
    ISC_STATUS_ARRAY status;
    for (ParamSlot& slot : slots_) {
        if (!slot.blob || slot.indicator != 0) continue;
        isc_blob_handle blob = 0;
        ISC_QUAD id{};
        client_.create_blob2(status, Conn().Database(), tr, &blob, &id, 0, nullptr);
        client_.Check(status, dbx::kBlobFailed);
        // 100000 bytes go out as segments of 65535 and 34465. An empty value skips the loop and is
        // stored as an empty blob, not as null.
        for (size_t done = 0; done < slot.bytes.size();) {
            const auto chunk = static_cast<unsigned short>(
                std::min<size_t>(kSegmentSize, slot.bytes.size() - done));
            client_.put_segment(status, &blob, chunk, slot.bytes.data() + done);
            if (status[0] == 1 && status[1] != 0) {
                // The text is taken first, because cancel_blob writes its own result into the same
                // status array.
                std::string text = client_.Interpret(status);
                client_.cancel_blob(status, &blob);
                throw DriverError(dbx::kBlobFailed, std::move(text));
            }
            done += chunk;
        }
        client_.close_blob(status, &blob);
        client_.Check(status, dbx::kBlobFailed);
        std::memcpy(slot.value, &id, sizeof id);
    }
}

std::unique_ptr<dbx::Cursor> FbCommand::Execute() {
    if (!prepared_ || !stmt_) throw DriverError(dbx::kInvalidHandle, {});
    // Ends the previous result first, along with its automatic transaction, since autoTr_ and the
    // row buffer are about to be used again.
    Release();
    // Values stay set after an execute, so a statement can run again with only some of them
    // changed; only a new Prepare demands them all.
    for (const ParamSlot& slot : slots_) {
        if (!slot.set) throw DriverError(dbx::kParameterNotSet, {});
    }
    // Outside the explicit transaction a statement runs in an automatic one of its own; the
    // catalogue's queries only read, and the connection's read transaction serves them.
    isc_tr_handle* tr = Conn().ExplicitTransaction();
    const bool automatic = tr == nullptr && describeOrigins_;
    if (automatic) {
        autoTr_ = Conn().StartAutomatic();
        tr = &autoTr_;
    } else if (!tr) {
        tr = Conn().ReadTransaction();
    }
    const bool select = statementType_ == isc_info_sql_stmt_select ||
                        statementType_ == isc_info_sql_stmt_select_for_upd;
    const XSQLDA* in = in_.Count() > 0 ? in_.get() : nullptr;
    rowsAffected_ = 0;
    ISC_STATUS_ARRAY status;
    try {
        WriteBlobs(tr);
        if (select) {
            client_.dsql_execute(status, tr, &stmt_, Conn().Dialect(), in);
            client_.Check(status, dbx::kStatementFailed);
            // Set only after the execute has succeeded, because EndCursor closes a server cursor
            // whenever this is true.
            cursorOpen_ = true;
        } else if (out_.Count() > 0) {
            // EXECUTE PROCEDURE and RETURNING: the one row comes back with the execute.
            client_.dsql_execute2(status, tr, &stmt_, Conn().Dialect(), in, out_.get());
            client_.Check(status, dbx::kStatementFailed);
            singleton_ = true;
            rowsAffected_ = ReadRowsAffected();
        } else {
            client_.dsql_execute(status, tr, &stmt_, Conn().Dialect(), in);
            client_.Check(status, dbx::kStatementFailed);
            rowsAffected_ = ReadRowsAffected();
        }
    } catch (...) {
        // Covers failed blob writes as well as the statement itself, so a failure leaves no
        // automatic transaction open. An explicit one is left for its owner to decide.
        if (automatic) Conn().RollbackAutomatic(autoTr_);
        throw;
    }
    if (select || singleton_) {
        // The caller owns the cursor and cursor_ only watches it. The automatic transaction is not
        // ended here, because rows and blobs are still to be read in it; closing the cursor does
        // that.
        auto cursor = std::make_unique<FbCursor>(*this);
        cursor_ = cursor.get();
        return cursor;
    }
    // A COMMIT or ROLLBACK statement has already ended the transaction and cleared its handle.
    if (automatic && autoTr_) Conn().CommitAutomatic(autoTr_);
    // The statement may have changed the tables, so the cached column data is dropped and read
    // anew when next needed.
    if (statementType_ == isc_info_sql_stmt_ddl) Conn().ForgetOrigins();
    return nullptr;
}

// Brings the next row into the result buffer over the one before it. The API returns 0 for a row
// and 100 at the end; anything else is an error.
bool FbCommand::Fetch() {
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = client_.dsql_fetch(status, &stmt_, Conn().Dialect(), out_.get());
    if (rc == 0) return true;
    if (rc == 100) return false;
    client_.Fail(status, dbx::kFetchFailed);
}

// ---------------------------------------------------------------------------------------------

FbCursor::FbCursor(FbCommand& command)
    : command_(&command), pendingSingleton_(command.singleton_), blobs_(command.columns_.size()) {}

FbCursor::~FbCursor() {
    Close();
    // A later execute may have put another cursor in this place, so the pointer is cleared only if
    // it is still ours.
    if (command_ && command_->cursor_ == this) command_->cursor_ = nullptr;
}

// The getters pass through here, so a detached cursor or a bad index throws before any data is
// touched.
const XSQLVAR& FbCursor::Var(int index) const {
    if (!command_) throw DriverError(dbx::kInvalidHandle, {});
    if (index < 0 || index >= command_->out_.Count()) {
        throw DriverError(dbx::kInvalidParameter, {});
    }
    return command_->out_[index];
}

const dbx::ColumnDesc& FbCursor::Column(int index) const {
    Var(index);
    return command_->columns_[index];
}

bool FbCursor::Next() {
    if (!command_) throw DriverError(dbx::kInvalidHandle, {});
    if (ended_) return false;
    // The single row is already in the buffer from the execute, so the first call only reports it.
    // The second finds no open cursor, closes and returns false.
    if (pendingSingleton_) {
        pendingSingleton_ = false;
        return true;
    }
    if (command_->cursorOpen_ && command_->Fetch()) return true;
    Close();
    return false;
}

void FbCursor::Close() {
    if (ended_) return;
    // Set before the cursor is ended, so closing again, as the destructor does, has no effect.
    ended_ = true;
    if (command_) command_->EndCursor(true);
}

bool FbCursor::IsNull(int index) const {
    const XSQLVAR& v = Var(index);
    // The indicator counts only when the type's null bit is set.
    return (v.sqltype & 1) && *v.sqlind == -1;
}

// Reads any exact number or boolean as a whole number, with 0 for null. Decimals are cut off
// towards zero: 1299 with sqlscale -2 gives 12, and -1299 gives -12.
int64_t FbCursor::GetInt64(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return 0;
    int64_t value;
    switch (v.sqltype & ~1) {
        case SQL_SHORT:
            value = *reinterpret_cast<const int16_t*>(v.sqldata);
            break;
        case SQL_LONG:
            value = *reinterpret_cast<const int32_t*>(v.sqldata);
            break;
        case SQL_INT64:
            value = *reinterpret_cast<const int64_t*>(v.sqldata);
            break;
        case SQL_BOOLEAN:
            return v.sqldata[0] != 0;
        default:
            WrongKind();
    }
    return value / PowerOfTen(-v.sqlscale);
}

double FbCursor::GetDouble(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return 0;
    switch (v.sqltype & ~1) {
        case SQL_FLOAT:
            return *reinterpret_cast<const float*>(v.sqldata);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return *reinterpret_cast<const double*>(v.sqldata);
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            // Going through GetDecimal keeps the digits behind the point: 1234 with scale 2 gives
            // 12.34, where GetInt64 would give 12.
            const dbx::Decimal d = GetDecimal(index);
            return static_cast<double>(d.unscaled) / static_cast<double>(PowerOfTen(d.scale));
        }
        default:
            WrongKind();
    }
}

dbx::Decimal FbCursor::GetDecimal(int index) const {
    const XSQLVAR& v = Var(index);
    // The scale is filled in before the null test, so a null comes back as zero with the column's
    // own scale.
    dbx::Decimal d{0, -v.sqlscale};
    if ((v.sqltype & 1) && *v.sqlind == -1) return d;
    switch (v.sqltype & ~1) {
        case SQL_SHORT:
            d.unscaled = *reinterpret_cast<const int16_t*>(v.sqldata);
            break;
        case SQL_LONG:
            d.unscaled = *reinterpret_cast<const int32_t*>(v.sqldata);
            break;
        case SQL_INT64:
            d.unscaled = *reinterpret_cast<const int64_t*>(v.sqldata);
            break;
        default:
            WrongKind();
    }
    return d;
}

dbx::Date FbCursor::GetDate(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return {};
    switch (v.sqltype & ~1) {
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:  // the date comes first in a timestamp
            return {*reinterpret_cast<const ISC_DATE*>(v.sqldata) + kIscDateOffset};
        default:
            WrongKind();
    }
}

dbx::Time FbCursor::GetTime(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return {};
    switch (v.sqltype & ~1) {
        case SQL_TYPE_TIME:
            return {*reinterpret_cast<const ISC_TIME*>(v.sqldata)};
        case SQL_TIMESTAMP:
            return {reinterpret_cast<const ISC_TIMESTAMP*>(v.sqldata)->timestamp_time};
        default:
            WrongKind();
    }
}

dbx::Timestamp FbCursor::GetTimestamp(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return {};
    switch (v.sqltype & ~1) {
        case SQL_TIMESTAMP: {
            const auto* ts = reinterpret_cast<const ISC_TIMESTAMP*>(v.sqldata);
            return {{ts->timestamp_date + kIscDateOffset}, {ts->timestamp_time}};
        }
        case SQL_TYPE_DATE:
            // A plain date becomes midnight of that day. The reverse case is in GetDate, while
            // GetTime refuses a date, which has no time to give.
            return {{*reinterpret_cast<const ISC_DATE*>(v.sqldata) + kIscDateOffset}, {0}};
        default:
            WrongKind();
    }
}

// The view points into memory the cursor or command owns. Text lasts until the next row is fetched
// over it, and a blob until the same column is read again.
std::string_view FbCursor::GetBytes(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return {};
    switch (v.sqltype & ~1) {
        case SQL_TEXT: {
            std::string_view text(v.sqldata, static_cast<size_t>(v.sqllen));
            // CHAR values come padded with blanks to their full length. Trimming turns "ab   "
            // into "ab" and a value of blanks alone into an empty view.
            if (command_->Conn().TrimChar()) {
                const size_t last = text.find_last_not_of(' ');
                text =
                    last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
            }
            return text;
        }
        case SQL_VARYING: {
            // The first two bytes hold the actual length; sqllen is only the maximum.
            const auto length = *reinterpret_cast<const uint16_t*>(v.sqldata);
            return {v.sqldata + 2, length};
        }
        case SQL_BLOB:
            return ReadBlob(index);
        default:
            WrongKind();
    }
}

bool FbCursor::GetBool(int index) const {
    const XSQLVAR& v = Var(index);
    if ((v.sqltype & 1) && *v.sqlind == -1) return false;
    // Stricter than GetInt64, which reads booleans and numbers alike: a number column is refused
    // here.
    if ((v.sqltype & ~1) != SQL_BOOLEAN) WrongKind();
    return v.sqldata[0] != 0;
}

// Fetches a whole blob into the column's own string, so views of different blob columns in a row
// can be held together. The row holds only the blob's id, so the content needs an active
// transaction and a cursor that has not ended.
std::string_view FbCursor::ReadBlob(int index) const {
    FbCommand& cmd = *command_;
    const FbClient& client = cmd.client_;
    isc_tr_handle* tr = cmd.autoTr_ ? &cmd.autoTr_ : cmd.Conn().ExplicitTransaction();
    if (!tr || ended_) throw DriverError(dbx::kNoActiveTransaction, {});
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    auto* id = reinterpret_cast<ISC_QUAD*>(cmd.out_[index].sqldata);
    client.open_blob2(status, cmd.Conn().Database(), tr, &blob, id, 0, nullptr);
    client.Check(status, dbx::kBlobFailed);
    std::string& bytes = blobs_[index];
    bytes.clear();
    for (;;) {
        const size_t done = bytes.size();
        bytes.resize(done + kSegmentSize);
        unsigned short got = 0;
        const ISC_STATUS rc =
            client.get_segment(status, &blob, &got, kSegmentSize, bytes.data() + done);
        // The string was grown by a full segment before the call and is now cut back to what
        // arrived; at the end of the blob this removes the unused room.
        bytes.resize(done + got);
        // isc_segment means the segment was larger than the buffer and only part of it came, so
        // the next call brings the rest.
        if (rc == 0 || status[1] == isc_segment) continue;
        if (status[1] == isc_segstr_eof) break;
        // As in WriteBlobs, the text is read before the close overwrites the status.
        std::string text = client.Interpret(status);
        client.close_blob(status, &blob);
        throw DriverError(dbx::kBlobFailed, std::move(text));
    }
    client.close_blob(status, &blob);
    return bytes;
}

}  // namespace fbdriver
