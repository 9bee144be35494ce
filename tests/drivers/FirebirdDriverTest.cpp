// The Firebird driver library on real embedded databases, reached the way the connection
// reaches it: dlopen, the one exported entry, then only the driver interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dbx/DriverInterface.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

using dbx::ColumnKind;

// The directory comes from the build, and a name with a slash in it makes dlopen open that exact
// file instead of going through the library search path.
const std::string kDriverLibrary = std::string(QUARNWELL_BIN_DIR) + "/libdbxfb.so";

// Gives the driver's entry function, or null if the library does not load or lacks the symbol. The
// handle is deliberately not returned or closed: the entry and every driver object run code inside
// the library, so it has to stay loaded. Calling this again is fine, since dlopen hands back the
// library already in memory.
dbx::GetDriverFunc LoadEntry() {
    void* handle = dlopen(kDriverLibrary.c_str(), RTLD_NOW);
    // With glibc a null handle means RTLD_DEFAULT to dlsym, which would then search the whole
    // process instead of failing.
    if (!handle) return nullptr;
    return reinterpret_cast<dbx::GetDriverFunc>(dlsym(handle, "getSQLDriverINTERBASE"));
}

class FirebirdDriverTest : public ::testing::Test {
  protected:
    // Runs once before the first test of a suite. FirebirdCatalogueTest inherits it, so it runs
    // again for that suite and sets the same shared driver_.
    static void SetUpTestSuite() {
        dbx::GetDriverFunc entry = LoadEntry();
        ASSERT_NE(entry, nullptr) << dlerror();
        // The entry writes through a local pointer, and driver_ is set only once the return code
        // has been checked.
        dbx::Driver* driver = nullptr;
        ASSERT_EQ(entry("libfbclient.so.2", "", &driver), dbx::kNoError);
        driver_ = driver;
    }

    // Gives each test a fresh database file, so tests may change rows freely. CreateDatabase
    // answers with an empty string on success, and any other text shows up in the failure. The
    // connection is created but left closed, because some tests set options first or connect to
    // another path.
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("driver.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, Fixture()), "");
        connection_ = driver_->CreateConnection();
    }
    // gtest calls this even when SetUp stopped at a failed assertion, and one test destroys the
    // connection itself, so the pointer can be null here. Closing happens before folder_ is
    // destroyed.
    void TearDown() override {
        if (connection_) connection_->Close();
    }

    // The script that fills the database. SetUp calls it on the finished object, so the override
    // of a derived fixture takes effect, which would not work from the constructor.
    virtual std::string Fixture() const { return "connection_types.sql"; }

    void Connect() { connection_->Connect(path_, "SYSDBA", ""); }

    // Needs an open connection. The caller must hold on to the returned command for as long as it
    // wants to read a cursor made from it.
    std::unique_ptr<dbx::Command> Prepared(const std::string& sql) {
        auto command = connection_->CreateCommand();
        command->Prepare(sql);
        return command;
    }

    // The first column of every row of a query, as text.
    std::vector<std::string> Column0(const std::string& sql) {
        // Declared before the cursor, so it is destroyed after it. The column must be of a text
        // kind, because GetBytes refuses an integer; that is why the counts below are cast to
        // VARCHAR. A NULL would come back as an empty string.
        auto command = Prepared(sql);
        auto cursor = command->Execute();
        std::vector<std::string> values;
        while (cursor->Next()) values.emplace_back(cursor->GetBytes(0));
        return values;
    }

    // Shared by the tests of both suites and not owned here: nothing in the fixture deletes it.
    static inline dbx::Driver* driver_ = nullptr;
    qwtest::TempFolder folder_;
    std::string path_;
    // Declared after folder_, so it is destroyed first, while the database file's folder still
    // exists.
    std::unique_ptr<dbx::Connection> connection_;
};

// Takes over the whole set-up and changes only the script, so these tests see tables, views and
// indexes instead of the KINDS table.
class FirebirdCatalogueTest : public FirebirdDriverTest {
  protected:
    std::string Fixture() const override { return "connection_catalogue.sql"; }
};

TEST(FirebirdDriverEntry, ClientLibraryThatCannotBeUsedIsReported) {
    dbx::GetDriverFunc entry = LoadEntry();
    ASSERT_NE(entry, nullptr);
    // A missing file, and a real library that offers none of the ISC entry points.
    for (const char* vendor : {"libfbclient-not-there.so.7", "libz.so.1"}) {
        // Starts as a non-null dummy that is never dereferenced. With a null start the check below
        // would pass even if the entry left the pointer untouched on failure.
        dbx::Driver* driver = reinterpret_cast<dbx::Driver*>(1);
        EXPECT_EQ(entry(vendor, "", &driver), dbx::kDriverInitFailed) << vendor;
        EXPECT_EQ(driver, nullptr) << vendor;
    }
}

// The number is printed as four hex digits, so 0x0015 is 21 in decimal. Zero and a number without
// a text both give an empty string, not a made-up message.
TEST(FirebirdDriverEntry, CodeTextsCarryTheirNumber) {
    EXPECT_EQ(dbx::DriverCodeText(dbx::kConnectionFailed), "[0x0015]: Connection failed");
    EXPECT_EQ(dbx::DriverCodeText(0), "");
    EXPECT_EQ(dbx::DriverCodeText(99), "");
}

TEST_F(FirebirdDriverTest, ReadsEveryKindExactly) {
    Connect();
    auto command = Prepared("SELECT * FROM KINDS ORDER BY ID");
    auto cursor = command->Execute();
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->ColumnCount(), 16);

    struct Expected {
        const char* name;
        ColumnKind kind;
        int precision;
        int scale;
    };
    // One entry per column, in the order SELECT * returns them, since the loop below pairs them by
    // index. A new column in KINDS needs an entry here and a higher count in the loops.
    const Expected columns[] = {
        {"ID", ColumnKind::Integer, 9, 0},    {"S", ColumnKind::Smallint, 4, 0},
        {"I", ColumnKind::Integer, 9, 0},     {"B", ColumnKind::Bigint, 18, 0},
        {"F", ColumnKind::Float, 7, 0},       {"D", ColumnKind::Double, 15, 0},
        {"N", ColumnKind::Numeric, 15, 2},    {"DC", ColumnKind::Decimal, 4, 3},
        {"C", ColumnKind::Char, 5, 0},        {"V", ColumnKind::Varchar, 20, 0},
        {"DT", ColumnKind::Date, 10, 0},      {"TM", ColumnKind::Time, 13, 0},
        {"TS", ColumnKind::Timestamp, 24, 0}, {"BT", ColumnKind::BlobText, 0, 0},
        {"BB", ColumnKind::BlobBinary, 0, 0}, {"BO", ColumnKind::Boolean, 1, 0},
    };
    for (int i = 0; i < 16; ++i) {
        const dbx::ColumnDesc& d = cursor->Column(i);
        EXPECT_EQ(d.name, columns[i].name);
        EXPECT_EQ(d.kind, columns[i].kind) << d.name;
        EXPECT_EQ(d.scale, columns[i].scale) << d.name;
        // A zero in the table means the precision is not checked, which is the case for the two
        // blob columns.
        if (columns[i].precision) {
            EXPECT_EQ(d.precision, columns[i].precision) << d.name;
        }
        EXPECT_EQ(d.relation, "KINDS");
        // ID, at index 0, is the one column expected to refuse NULL.
        EXPECT_EQ(d.nullable, i != 0) << d.name;
        EXPECT_FALSE(d.readOnly) << d.name;
    }

    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetInt64(1), -32768);
    EXPECT_EQ(cursor->GetInt64(2), 2147483647);
    EXPECT_EQ(cursor->GetInt64(3), INT64_MIN);
    EXPECT_EQ(cursor->GetDouble(4), 1.5);
    EXPECT_EQ(cursor->GetDouble(5), 2.25);
    // Decimals arrive as a whole number plus a scale, so no digit is lost to floating point:
    // -123456789012345 with scale 2 is -1234567890123.45, and 9999 with scale 3 is 9.999.
    EXPECT_EQ(cursor->GetDecimal(6).unscaled, -123456789012345);
    EXPECT_EQ(cursor->GetDecimal(6).scale, 2);
    EXPECT_EQ(cursor->GetDecimal(7).unscaled, 9999);
    EXPECT_EQ(cursor->GetDecimal(7).scale, 3);
    EXPECT_EQ(cursor->GetBytes(8), "ab   ");  // CHAR keeps its padding
    EXPECT_EQ(cursor->GetBytes(9), "hello");
    EXPECT_EQ(cursor->GetDate(10).days, 1);
    // Times count ten-thousandths of a second. A day has 86400 * 10000 = 864000000 of them, so
    // this is the last one, 23:59:59.9999.
    EXPECT_EQ(cursor->GetTime(11).fractions, 863999999u);
    const dbx::Timestamp ts = cursor->GetTimestamp(12);
    EXPECT_EQ(ts.date.days, dbx::DaysFromCivil(2024, 2, 29));
    // 13:14:15.1234 is 47655 seconds after midnight, giving 476551234. The date is a leap day.
    EXPECT_EQ(ts.time.fractions, ((13u * 60 + 14) * 60 + 15) * 10000 + 1234);
    EXPECT_EQ(cursor->GetBytes(13), "text blob");
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    EXPECT_EQ(cursor->GetBytes(14), std::string("\x00\xFF\x10", 3));
    EXPECT_TRUE(cursor->GetBool(15));
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(cursor->IsNull(i)) << i;

    // The second row holds NULL in everything but ID, so the loop starts at 1. Reading text from a
    // NULL gives an empty string instead of an error.
    ASSERT_TRUE(cursor->Next());
    for (int i = 1; i < 16; ++i) EXPECT_TRUE(cursor->IsNull(i)) << i;
    EXPECT_EQ(cursor->GetBytes(9), "");
    EXPECT_FALSE(cursor->Next());
    // Asking again after the end must keep answering false.
    EXPECT_FALSE(cursor->Next());
}

// Getters do not convert. A text column read as an integer and an integer column read as bytes
// both throw, so callers have to choose the getter by the column's kind. Parameters are looser:
// there, text may be bound to a number.
TEST_F(FirebirdDriverTest, GetterOfAnotherKindIsRefused) {
    Connect();
    auto command = Prepared("SELECT V, ID FROM KINDS WHERE ID = 1");
    auto cursor = command->Execute();
    ASSERT_TRUE(cursor->Next());
    try {
        cursor->GetInt64(0);
        FAIL() << "no error";
    } catch (const dbx::DriverError& e) {
        EXPECT_EQ(e.Code(), dbx::kInvalidFieldType);
    }
    EXPECT_THROW(cursor->GetBytes(1), dbx::DriverError);
}

// The option is set before connecting. The same CHAR(5) value that reads as "ab" plus three blanks
// by default comes back as "ab".
TEST_F(FirebirdDriverTest, TrimCharOptionDropsThePadding) {
    EXPECT_TRUE(connection_->SetOption(dbx::Option::TrimChar, "True"));
    Connect();
    EXPECT_EQ(Column0("SELECT C FROM KINDS WHERE ID = 1"), std::vector<std::string>{"ab"});
}

// A value that is not accepted is reported through the return value, not by an exception, and does
// not spoil the connection: connecting afterwards still works.
TEST_F(FirebirdDriverTest, RefusedOptionsAreAnsweredFalse) {
    EXPECT_FALSE(connection_->SetOption(dbx::Option::SqlDialect, "2"));
    EXPECT_FALSE(connection_->SetOption(dbx::Option::WaitOnLocks, "yes"));
    EXPECT_FALSE(connection_->SetOption(dbx::Option::TransIsolation, "Serializable"));
    EXPECT_TRUE(connection_->SetOption(dbx::Option::TransIsolation, "RepeatableRead"));
    Connect();
    EXPECT_TRUE(connection_->Connected());
}

TEST_F(FirebirdDriverTest, BindsEveryKindAndReadsItBack) {
    Connect();
    auto insert = Prepared(
        "INSERT INTO KINDS (ID, S, I, B, F, D, N, DC, C, V, DT, TM, TS, BT, BB, BO) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ASSERT_EQ(insert->ParamCount(), 16);
    EXPECT_EQ(insert->Param(6).kind, ColumnKind::Numeric);
    // Both this blob and the 70000 characters of text exceed 65535 bytes, the most one blob
    // segment can hold, so they have to be written and read in several pieces. As 7 is odd, i * 7
    // runs through all 256 byte values, zero included, before repeating, so a cut at a zero byte
    // or a lost piece would show.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    insert->SetInt64(0, 3);
    insert->SetInt64(1, 12);
    insert->SetText(2, "42");  // text into a number: the server converts
    insert->SetInt64(3, INT64_MAX);
    insert->SetDouble(4, 0.5);
    insert->SetDouble(5, -1e300);
    // Eighteen digits, more than the precision of 15 the column reports, must still come back
    // unchanged. The next value is -0.001.
    insert->SetDecimal(6, {123456789012345678, 2});
    insert->SetDecimal(7, {-1, 3});
    insert->SetText(8, "xyz");
    insert->SetText(9, "it's");
    insert->SetDate(10, {dbx::DaysFromCivil(9999, 12, 31)});
    insert->SetTime(11, {1});
    // 17 November 1858 is day zero of Firebird's own date count, so a zero there must not be
    // mistaken for a missing value.
    insert->SetTimestamp(12, {{dbx::DaysFromCivil(1858, 11, 17)}, {5}});
    insert->SetText(13, std::string(70000, 'q'));
    insert->SetBytes(14, big);
    insert->SetBool(15, false);
    // A statement without a result set gives no cursor; the effect is read from RowsAffected
    // afterwards.
    EXPECT_EQ(insert->Execute(), nullptr);
    EXPECT_EQ(insert->RowsAffected(), 1);

    auto select = Prepared("SELECT * FROM KINDS WHERE ID = ?");
    select->SetInt64(0, 3);
    auto cursor = select->Execute();
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetInt64(1), 12);
    EXPECT_EQ(cursor->GetInt64(2), 42);
    EXPECT_EQ(cursor->GetInt64(3), INT64_MAX);
    EXPECT_EQ(cursor->GetDouble(4), 0.5);
    EXPECT_EQ(cursor->GetDouble(5), -1e300);
    EXPECT_EQ(cursor->GetDecimal(6).unscaled, 123456789012345678);
    EXPECT_EQ(cursor->GetDecimal(7).unscaled, -1);
    EXPECT_EQ(cursor->GetBytes(8), "xyz  ");
    EXPECT_EQ(cursor->GetBytes(9), "it's");
    EXPECT_EQ(cursor->GetDate(10).days, dbx::DaysFromCivil(9999, 12, 31));
    EXPECT_EQ(cursor->GetTime(11).fractions, 1u);
    EXPECT_EQ(cursor->GetTimestamp(12).date.days, dbx::DaysFromCivil(1858, 11, 17));
    EXPECT_EQ(cursor->GetTimestamp(12).time.fractions, 5u);
    EXPECT_EQ(cursor->GetBytes(13), std::string(70000, 'q'));
    EXPECT_EQ(cursor->GetBytes(14), big);
    EXPECT_FALSE(cursor->GetBool(15));
    EXPECT_FALSE(cursor->Next());
}

// A parameter that was never set is an error, not a silent NULL, so a forgotten binding cannot
// reach the table.
TEST_F(FirebirdDriverTest, NullParametersAndUnsetOnes) {
    Connect();
    auto insert = Prepared("INSERT INTO KINDS (ID, V, BT) VALUES (?, ?, ?)");
    insert->SetInt64(0, 4);
    insert->SetNull(1);
    try {
        insert->Execute();
        FAIL() << "no error";
    } catch (const dbx::DriverError& e) {
        EXPECT_EQ(e.Code(), dbx::kParameterNotSet);
    }
    // Only the missing parameter is added. The values bound before the failed Execute are still in
    // place, so the second call succeeds.
    insert->SetNull(2);
    insert->Execute();
    auto select = Prepared("SELECT V, BT FROM KINDS WHERE ID = 4");
    auto cursor = select->Execute();
    ASSERT_TRUE(cursor->Next());
    EXPECT_TRUE(cursor->IsNull(0));
    EXPECT_TRUE(cursor->IsNull(1));
}

// With no StartTransaction, a statement that has run is already permanent. The check needs a
// second connection, because the first would see its own change even if it were uncommitted.
TEST_F(FirebirdDriverTest, StatementsOutsideATransactionAreCommitted) {
    Connect();
    auto update = Prepared("UPDATE KINDS SET V = 'changed'");
    EXPECT_EQ(update->Execute(), nullptr);
    EXPECT_EQ(update->RowsAffected(), 2);

    // A second attachment sees the change: it has been committed.
    auto other = driver_->CreateConnection();
    other->Connect(path_, "SYSDBA", "");
    {
        auto command = other->CreateCommand();
        command->Prepare("SELECT COUNT(*) FROM KINDS WHERE V = 'changed'");
        auto cursor = command->Execute();
        ASSERT_TRUE(cursor->Next());
        EXPECT_EQ(cursor->GetInt64(0), 2);
    }
    // The inner block has ended the command and cursor by now, before their connection closes.
    other->Close();
}

TEST_F(FirebirdDriverTest, ExplicitTransactionRollsBack) {
    Connect();
    connection_->StartTransaction(dbx::Isolation::ReadCommitted);
    EXPECT_TRUE(connection_->InTransaction());
    Prepared("DELETE FROM KINDS")->Execute();
    // Inside the transaction the connection sees its own delete, hence 0; the rollback brings both
    // rows back. Without an open transaction, Commit throws instead of doing nothing.
    EXPECT_EQ(Column0("SELECT CAST(COUNT(*) AS VARCHAR(5)) FROM KINDS"),
              std::vector<std::string>{"0"});
    connection_->Rollback();
    EXPECT_FALSE(connection_->InTransaction());
    EXPECT_EQ(Column0("SELECT CAST(COUNT(*) AS VARCHAR(5)) FROM KINDS"),
              std::vector<std::string>{"2"});
    EXPECT_THROW(connection_->Commit(), dbx::DriverError);
}

TEST_F(FirebirdDriverTest, ServerErrorsKeepTheServerText) {
    Connect();
    auto command = connection_->CreateCommand();
    try {
        command->Prepare("SELEKT 1 FROM RDB$DATABASE");
        FAIL() << "no error";
    } catch (const dbx::DriverError& e) {
        // The code only says that the statement failed. What was wrong with it stands in the
        // server's text, so that text must survive in the exception.
        EXPECT_EQ(e.Code(), dbx::kStatementFailed);
        EXPECT_NE(e.ServerMessage().find("Token unknown"), std::string::npos) << e.ServerMessage();
    }
}

TEST_F(FirebirdDriverTest, MissingDatabaseFailsToConnect) {
    // The same connection object is used for both paths, so a failed attempt must leave it closed
    // and ready for another try. The server's text must be there for the empty path too.
    for (const std::string& path : {folder_.File("missing.fdb"), std::string()}) {
        try {
            connection_->Connect(path, "SYSDBA", "");
            FAIL() << "no error for '" << path << "'";
        } catch (const dbx::DriverError& e) {
            EXPECT_EQ(e.Code(), dbx::kConnectionFailed);
            EXPECT_FALSE(e.ServerMessage().empty());
        }
        EXPECT_FALSE(connection_->Connected());
    }
}

TEST_F(FirebirdDriverTest, ProcedureOutputComesBackAsOneRow) {
    Connect();
    auto command = Prepared("EXECUTE BLOCK RETURNS (X INTEGER) AS BEGIN X = 7; SUSPEND; END");
    auto cursor = command->Execute();
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetInt64(0), 7);
    EXPECT_FALSE(cursor->Next());

    // INSERT with RETURNING changes a row and also yields a cursor, here with 9 * 10 = 90. At the
    // end of the test this command is destroyed before the cursor, which was declared earlier.
    auto returning = Prepared("INSERT INTO KINDS (ID) VALUES (9) RETURNING ID * 10");
    cursor = returning->Execute();
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetInt64(0), 90);
}

// Walks through the lifetimes in turn: a cursor whose command is prepared anew, a command whose
// connection closes, and both after the connection is destroyed. Each must answer with a
// DriverError and not touch freed memory.
TEST_F(FirebirdDriverTest, CommandsAndCursorsThatOutliveWhatTheyReadFrom) {
    Connect();
    auto command = Prepared("SELECT ID FROM KINDS");
    auto cursor = command->Execute();
    ASSERT_TRUE(cursor->Next());
    command->Prepare("SELECT V FROM KINDS");  // the old cursor is cut off, not left dangling
    EXPECT_THROW(cursor->Next(), dbx::DriverError);
    cursor.reset();

    connection_->Close();
    // Closing makes the prepared statement unusable but leaves the command object alive, so it can
    // be prepared again once the connection is back.
    EXPECT_THROW(command->Execute(), dbx::DriverError);
    Connect();
    command->Prepare("SELECT V FROM KINDS WHERE ID = 1");  // usable again after a reconnect
    cursor = command->Execute();
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->GetBytes(0), "hello");

    connection_.reset();  // destroyed first: the command and cursor only report it
    EXPECT_THROW(cursor->Next(), dbx::DriverError);
    try {
        command->Prepare("SELECT 1 FROM RDB$DATABASE");
        FAIL() << "no error";
    } catch (const dbx::DriverError& e) {
        EXPECT_EQ(e.Code(), dbx::kNotConnected);
    }
}

TEST_F(FirebirdCatalogueTest, TablesAndViewsWithoutSystemTables) {
    Connect();
    // Names come in byte order, where capitals sort before small letters, so CUSTOMER precedes
    // Customer. These are two different tables, and the view is listed only by Views.
    EXPECT_EQ(connection_->Tables(), (std::vector<std::string>{"CUSTOMER", "Customer", "ORDERS"}));
    EXPECT_EQ(connection_->Views(), std::vector<std::string>{"CUSTOMER_CITIES"});
    EXPECT_EQ(connection_->IdentifierQuote(), "\"");
}

TEST_F(FirebirdCatalogueTest, ColumnsOfATable) {
    Connect();
    const auto columns = connection_->Columns("CUSTOMER");
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].name, "ID");
    EXPECT_FALSE(columns[0].nullable);
    EXPECT_EQ(columns[1].name, "NAME");
    EXPECT_EQ(columns[1].kind, ColumnKind::Varchar);
    EXPECT_EQ(columns[1].size, 40);
    EXPECT_EQ(columns[2].name, "CITY");
    EXPECT_TRUE(columns[2].nullable);
    EXPECT_EQ(columns[3].name, "DOUBLE_ID");
    // A computed column must be flagged read-only as well, so callers can rely on readOnly alone.
    EXPECT_TRUE(columns[3].computed);
    EXPECT_TRUE(columns[3].readOnly);

    const auto mixed = connection_->Columns("Customer");
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].name, "SEQ");
    EXPECT_TRUE(mixed[0].autoIncrement);
    EXPECT_FALSE(mixed[1].autoIncrement);

    // The name is a bound value, never part of the SQL text.
    EXPECT_TRUE(connection_->Columns("CUSTOMER' OR '1' = '1").empty());
    // Lookup is by exact name. Neither CUSTOMER nor Customer matches, and an unknown table gives
    // an empty list, not an error.
    EXPECT_TRUE(connection_->Columns("customer").empty());
}

TEST_F(FirebirdCatalogueTest, IndexesOfATable) {
    Connect();
    const auto indexes = connection_->Indexes("ORDERS");
    // Indexes are ordered by name, while the columns inside each keep their order in the index.
    // Being unique does not make an index primary: the first is unique only.
    ASSERT_EQ(indexes.size(), 2u);
    EXPECT_EQ(indexes[0].name, "IX_ORDERS_CUST_LINE");
    EXPECT_TRUE(indexes[0].unique);
    EXPECT_FALSE(indexes[0].primary);
    EXPECT_EQ(indexes[0].columns, (std::vector<std::string>{"CUSTOMER_ID", "LINE_NO"}));
    EXPECT_EQ(indexes[1].name, "PK_ORDERS");
    EXPECT_TRUE(indexes[1].unique);
    EXPECT_TRUE(indexes[1].primary);
    EXPECT_EQ(indexes[1].columns, (std::vector<std::string>{"ORDER_NO", "LINE_NO"}));
}

// Descriptions of result columns are available before the first Next. A plain table column stays
// writable, while a computed column or an expression such as c.ID + 1 is read-only.
TEST_F(FirebirdCatalogueTest, ResultColumnsKnowWhatCannotBeWritten) {
    Connect();
    auto command = Prepared(
        "SELECT c.ID, c.DOUBLE_ID, c.ID + 1 AS NEXT_ID, s.SEQ "
        "FROM CUSTOMER c LEFT JOIN \"Customer\" s ON s.SEQ = c.ID");
    auto cursor = command->Execute();
    EXPECT_FALSE(cursor->Column(0).readOnly);
    EXPECT_TRUE(cursor->Column(1).computed);
    EXPECT_TRUE(cursor->Column(1).readOnly);
    EXPECT_EQ(cursor->Column(2).name, "NEXT_ID");
    EXPECT_TRUE(cursor->Column(2).readOnly);
    // The relation is the real table name, not the alias s used in the query.
    EXPECT_EQ(cursor->Column(3).relation, "Customer");
    EXPECT_TRUE(cursor->Column(3).autoIncrement);
}

}  // namespace
