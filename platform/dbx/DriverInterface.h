// The boundary between the connection layer and a database driver library. A driver library
// includes only this header and exports one C entry (see GetDriverFunc below); TSQLConnection
// loads the library with dlopen and reaches the database only through these classes.
//
// Standard C++ only: the driver library must not depend on the dataset engine or on Qt.
//
// Ownership and lifetime:
//   Driver      -> creates Connections; lives as long as the library stays loaded, and
//                  outlives every Connection it made.
//   Connection  -> creates Commands. Closing it cuts off its Commands and Cursors (they throw
//                  until prepared again on a new connection); destroying it leaves them
//                  throwing kNotConnected, still safe to destroy.
//   Command     -> Execute() may hand out a Cursor that views the command's own buffers. The
//                  next Prepare or Execute cuts the previous Cursor off (it then throws).
// Values a Cursor returns by view (GetBytes) stay valid until the next Next() or Close().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbx {

// ---------------------------------------------------------------------------------------------
// Errors

// Our own driver-layer codes (1..100). The connection turns a code into the "dbExpress Error"
// part of the message the operator reads, so the texts live here, once, for both sides.
enum DriverCode : int {
    kNoError = 0,
    kOutOfMemory = 0x0002,
    kInvalidFieldType = 0x0003,
    kInvalidHandle = 0x0004,
    kNotSupported = 0x0005,
    kOutOfRange = 0x0008,
    kInvalidParameter = 0x0009,
    kParameterNotSet = 0x000B,
    kInvalidUserOrPassword = 0x000C,
    kInvalidIsolation = 0x000F,
    kNoActiveTransaction = 0x0010,
    kTransactionActive = 0x0013,
    kConnectionFailed = 0x0015,
    kDriverInitFailed = 0x0016,
    kNotConnected = 0x001A,
    kStatementFailed = 0x001B,
    kFetchFailed = 0x001C,
    kBlobFailed = 0x001D,
    kCatalogueFailed = 0x001E,
    kTransactionFailed = 0x001F,
};

struct DriverCodeEntry {
    int code;
    const char* text;
};

inline constexpr DriverCodeEntry kDriverCodeTexts[] = {
    {kOutOfMemory, "Insufficient memory for operation"},
    {kInvalidFieldType, "Invalid field type"},
    {kInvalidHandle, "Invalid handle"},
    {kNotSupported, "Operation not supported"},
    {kOutOfRange, "Value out of range"},
    {kInvalidParameter, "Invalid parameter"},
    {kParameterNotSet, "Parameter not set"},
    {kInvalidUserOrPassword, "Invalid user name or password"},
    {kInvalidIsolation, "Invalid transaction isolation level"},
    {kNoActiveTransaction, "No active transaction"},
    {kTransactionActive, "A transaction is already active"},
    {kConnectionFailed, "Connection failed"},
    {kDriverInitFailed, "Driver initialization failed"},
    {kNotConnected, "Not connected to a database"},
    {kStatementFailed, "Statement failed"},
    {kFetchFailed, "Fetching a row failed"},
    {kBlobFailed, "Reading or writing a large object failed"},
    {kCatalogueFailed, "Reading the database catalogue failed"},
    {kTransactionFailed, "Starting or ending a transaction failed"},
};

// The driver layer's text for one of its codes, e.g. "[0x0015]: Connection failed"; empty for a
// code this table does not know.
inline std::string DriverCodeText(int code) {
    for (const DriverCodeEntry& e : kDriverCodeTexts) {
        if (e.code != code) continue;
        static const char hex[] = "0123456789ABCDEF";
        std::string out = "[0x";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 0xF];
        return out + "]: " + e.text;
    }
    return {};
}

// What every driver call throws on failure: our code (0 when only the server spoke) and the
// server's own text (fb_interpret over the status vector; empty when the server said nothing).
class DriverError : public std::exception {
  public:
    DriverError(int code, std::string serverMessage)
        : code_(code), serverMessage_(std::move(serverMessage)) {}
    int Code() const noexcept { return code_; }
    const std::string& ServerMessage() const noexcept { return serverMessage_; }
    const char* what() const noexcept override {
        return serverMessage_.empty() ? "driver error" : serverMessage_.c_str();
    }

  private:
    int code_;
    std::string serverMessage_;
};

// ---------------------------------------------------------------------------------------------
// Values

// Dates count days with 0001-01-01 as day 1 (the proleptic Gregorian calendar).
struct Date {
    int32_t days = 0;
};
// Times count ten-thousandths of a second since midnight.
struct Time {
    uint32_t fractions = 0;
};
struct Timestamp {
    Date date;
    Time time;
};
// An exact decimal: value = unscaled / 10^scale, scale >= 0.
struct Decimal {
    int64_t unscaled = 0;
    int scale = 0;
};

constexpr uint32_t kTimeFractionsPerSecond = 10000;
constexpr uint32_t kTimeFractionsPerDay = 86400u * kTimeFractionsPerSecond;

// Calendar conversions (Howard Hinnant's days-from-civil), shifted so 0001-01-01 is day 1.
constexpr int32_t DaysFromCivil(int year, unsigned month, unsigned day) {
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int32_t fromEpoch1970 = era * 146097 + static_cast<int32_t>(doe) - 719468;
    return fromEpoch1970 + 719163;  // 1970-01-01 is day 719163 when 0001-01-01 is day 1
}

struct CivilDate {
    int year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate CivilFromDays(int32_t days) {
    const int32_t z = days - 719163 + 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe) + era * 400 + (m <= 2), m, d};
}

static_assert(DaysFromCivil(1, 1, 1) == 1);
static_assert(DaysFromCivil(1899, 12, 30) == 693594);

// ---------------------------------------------------------------------------------------------
// Descriptions

// The column kinds of a Firebird database.
enum class ColumnKind {
    Smallint,
    Integer,
    Bigint,
    Float,
    Double,
    Numeric,  // exact, stored scaled: read with GetDecimal
    Decimal,  // exact, stored scaled: read with GetDecimal
    Char,     // fixed length, padded with blanks unless "Trim Char" is on
    Varchar,
    Date,
    Time,
    Timestamp,
    BlobText,
    BlobBinary,
    Boolean,
};

constexpr bool IsExactDecimal(ColumnKind k) {
    return k == ColumnKind::Numeric || k == ColumnKind::Decimal;
}

struct ColumnDesc {
    std::string name;      // the name the result gives the column (alias)
    std::string relation;  // base table, empty for an expression
    std::string origin;    // column name in the base table, empty for an expression
    ColumnKind kind = ColumnKind::Varchar;
    int32_t size = 0;       // bytes: maximum length for text, storage size otherwise
    int32_t precision = 0;  // decimal digits for exact decimals; characters for text
    int32_t scale = 0;      // digits after the point, >= 0
    bool nullable = true;
    bool readOnly = false;       // the value cannot be written back (computed, expression)
    bool computed = false;       // COMPUTED BY column
    bool autoIncrement = false;  // identity column
};

struct IndexDesc {
    std::string name;
    bool unique = false;
    bool primary = false;
    std::vector<std::string> columns;  // in index order
};

enum class Isolation { ReadCommitted, RepeatableRead, DirtyRead };

// Connection options, set before Connect. Values are text:
//   RoleName, ServerCharSet     the name (the character set is only set when non-empty)
//   SqlDialect                  decimal digits
//   WaitOnLocks, CommitRetain,
//   TrimChar                    "True" or "False"
//   TransIsolation              "ReadCommitted", "RepeatableRead" or "DirtyRead"
enum class Option {
    RoleName,
    ServerCharSet,
    SqlDialect,
    WaitOnLocks,
    CommitRetain,
    TrimChar,
    TransIsolation
};

// ---------------------------------------------------------------------------------------------
// Interfaces

class Cursor {
  public:
    virtual ~Cursor() = default;

    virtual int ColumnCount() const = 0;
    virtual const ColumnDesc& Column(int index) const = 0;

    // Moves to the next row; false after the last one (the cursor then ends, and an automatic
    // transaction that it held is committed).
    virtual bool Next() = 0;
    virtual void Close() = 0;

    // Getters for the current row; index is 0-based. A getter called on a kind it does not
    // read throws DriverError(kInvalidFieldType).
    virtual bool IsNull(int index) const = 0;
    virtual int64_t GetInt64(int index) const = 0;        // Smallint, Integer, Bigint, Boolean
    virtual double GetDouble(int index) const = 0;        // Float, Double, integer kinds, decimals
    virtual Decimal GetDecimal(int index) const = 0;      // Numeric, Decimal, integer kinds
    virtual Date GetDate(int index) const = 0;            // Date, Timestamp (its date part)
    virtual Time GetTime(int index) const = 0;            // Time, Timestamp (its time part)
    virtual Timestamp GetTimestamp(int index) const = 0;  // Timestamp, Date (midnight)
    // Char, Varchar, BlobText, BlobBinary: the raw bytes; large objects are read whole.
    virtual std::string_view GetBytes(int index) const = 0;
    virtual bool GetBool(int index) const = 0;  // Boolean
};

class Command {
  public:
    virtual ~Command() = default;

    // Prepares a statement whose parameters are "?" markers.
    virtual void Prepare(std::string_view sql) = 0;
    virtual int ParamCount() const = 0;
    // What the server expects for a parameter (kind, size, scale), 0-based.
    virtual const ColumnDesc& Param(int index) const = 0;

    // Parameter values, 0-based; they stay bound until set again or the next Prepare. The
    // driver converts to the parameter's own type (text into a large object, and so on).
    virtual void SetNull(int index) = 0;
    virtual void SetInt64(int index, int64_t value) = 0;
    virtual void SetDouble(int index, double value) = 0;
    virtual void SetDecimal(int index, Decimal value) = 0;
    virtual void SetDate(int index, Date value) = 0;
    virtual void SetTime(int index, Time value) = 0;
    virtual void SetTimestamp(int index, Timestamp value) = 0;
    virtual void SetBool(int index, bool value) = 0;
    virtual void SetBytes(int index, std::string_view value) = 0;  // binary data
    virtual void SetText(int index, std::string_view value) = 0;   // text in the connection's set

    // Runs the prepared statement. A statement that returns rows gives a cursor; others give
    // nullptr. Outside an explicit transaction the driver runs the statement in a transaction
    // of its own and commits it when the statement ends (for a cursor: when it ends).
    virtual std::unique_ptr<Cursor> Execute() = 0;
    // Rows inserted, updated or deleted by the last Execute (0 for a SELECT).
    virtual int64_t RowsAffected() const = 0;
};

class Connection {
  public:
    virtual ~Connection() = default;

    // Returns false when the driver refuses the option or its value; nothing is thrown.
    virtual bool SetOption(Option option, std::string_view value) = 0;

    // database: a local path opens in the embedded engine; "host:path" and "host/port:path"
    // go to a server.
    virtual void Connect(std::string_view database, std::string_view user,
                         std::string_view password) = 0;
    // Ends the connection; an explicit transaction still open is rolled back. Never throws.
    virtual void Close() noexcept = 0;
    virtual bool Connected() const noexcept = 0;

    virtual void StartTransaction(Isolation isolation) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const noexcept = 0;

    // Catalogue. Names come back without their padding. System tables are left out.
    virtual std::vector<std::string> Tables() = 0;
    virtual std::vector<std::string> Views() = 0;
    virtual std::vector<ColumnDesc> Columns(std::string_view table) = 0;  // in column order
    virtual std::vector<IndexDesc> Indexes(std::string_view table) = 0;
    virtual std::string IdentifierQuote() const = 0;

    virtual std::unique_ptr<Command> CreateCommand() = 0;
};

class Driver {
  public:
    virtual ~Driver() = default;
    virtual std::unique_ptr<Connection> CreateConnection() = 0;
};

// The one C entry a driver library exports, under the name TSQLConnection's GetDriverFunc
// gives ("getSQLDriverINTERBASE" for the Firebird driver). vendorLib names the client library
// to load; errorFile names an error-message file (may be empty). Returns 0 and sets *driver on
// success, else one of the codes above (kDriverInitFailed when the client library cannot be
// loaded). Never throws.
using GetDriverFunc = int (*)(const char* vendorLib, const char* errorFile, Driver** driver);

}  // namespace dbx
