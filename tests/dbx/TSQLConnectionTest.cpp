// TSQLConnection on real embedded databases: the opening steps in their order, every failure
// with its message, the login set, the options, the table lists, and the hooks the forms
// layer installs (login and mouse pointer), here scripted and recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/Exceptions.h"
#include "platform/dbx/DbxError.h"
#include "platform/dbx/TSQLConnection.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

using Lines = std::vector<std::string>;

// The hooks write to events_ as they are called, so a test can compare the whole opening sequence
// at once. cursor_ follows the pointer's shape and is copied at the login and after the connect,
// to show which pointer was up at that moment.
class TSQLConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("connection.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, "connection_catalogue.sql"), "");
        TSQLConnection::SetCursorFunction([this](TCursorShape shape) {
            events_.push_back(shape == TCursorShape::HourGlass ? "hourglass" : "pointer");
            cursor_ = shape;
        });
        TSQLConnection::SetLoginFunction(
            [this](const std::string& name, std::string& user, std::string& password) {
                events_.push_back("login");
                // The entry is recorded before the typed values are put in, so it holds what the
                // connection offered. An unset typedUser_ or typedPassword_ leaves the offered
                // value as it is.
                logins_.push_back({name, user, password, cursor_});
                if (typedUser_) user = *typedUser_;
                if (typedPassword_) password = *typedPassword_;
                return acceptLogin_;
            });
        connection_.AfterConnect = [this](TComponent* sender) {
            EXPECT_EQ(sender, &connection_);
            events_.push_back("after connect");
            afterConnectCursor_ = cursor_;
        };
    }
    // Both functions are shared by all connections and capture this test object. Left in place,
    // they would be called on a destroyed object by a later connection.
    void TearDown() override {
        connection_.Close();
        TSQLConnection::SetCursorFunction(nullptr);
        TSQLConnection::SetLoginFunction(nullptr);
    }

    void WriteParams(const std::string& database) {
        TConnectionParams& p = connection_.Params();
        p.SetValue("Database", database);
        p.SetValue("User_Name", "SYSDBA");
        p.SetValue("Password", "from-the-setting");
        p.SetValue("SQLDialect", "3");
    }

    // A one-value query through the driver connection, as text.
    std::string QueryText(const std::string& sql) {
        auto command = connection_.DriverConnection().CreateCommand();
        command->Prepare(sql);
        auto cursor = command->Execute();
        EXPECT_TRUE(cursor->Next());
        return std::string(cursor->GetBytes(0));
    }

    // The message of the EDatabaseError that f raises, or "" when it raises nothing.
    template <typename F>
    static std::string ErrorOf(F f) {
        try {
            f();
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return {};
    }

    struct Login {
        std::string connectionName, user, password;
        TCursorShape cursor;
    };

    qwtest::TempFolder folder_;
    std::string path_;
    TSQLConnection connection_{nullptr, "SQLConnection1"};
    std::vector<std::string> events_;
    std::vector<Login> logins_;
    TCursorShape cursor_ = TCursorShape::Default;
    TCursorShape afterConnectCursor_ = TCursorShape::Default;
    bool acceptLogin_ = true;
    std::optional<std::string> typedUser_ = "SYSDBA";
    std::optional<std::string> typedPassword_ = "";
};

// A new connection has its driver settings but an empty Params, so a database must be set before
// it can open.
TEST_F(TSQLConnectionTest, StoredSettingsAndDefaults) {
    EXPECT_EQ(connection_.DriverName, "Interbase");
    EXPECT_EQ(connection_.GetDriverFunc, "getSQLDriverINTERBASE");
    EXPECT_EQ(connection_.LibraryName, "libdbxfb.so");
    EXPECT_EQ(connection_.VendorLib, "libfbclient.so.2");
    EXPECT_TRUE(connection_.LoginPrompt);
    EXPECT_TRUE(connection_.KeepConnection);
    EXPECT_FALSE(connection_.LoadParamsOnConnect);
    EXPECT_TRUE(connection_.TableScope.tables);
    EXPECT_TRUE(connection_.TableScope.views);
    EXPECT_EQ(connection_.Params().Count(), 0);
    EXPECT_FALSE(connection_.Connected());
}

TEST_F(TSQLConnectionTest, OpensThroughTheLoginWithTheHourglassAroundIt) {
    WriteParams(path_);
    connection_.Open();
    EXPECT_TRUE(connection_.Connected());
    // The hourglass shows while the driver is loaded, gives way to the normal pointer for the
    // login, and returns for the connect. It stays through AfterConnect and is taken down last.
    EXPECT_EQ(events_,
              (Lines{"hourglass", "pointer", "login", "hourglass", "after connect", "pointer"}));
    ASSERT_EQ(logins_.size(), 1u);
    // The login gets an empty connection name here, not the component's name "SQLConnection1".
    EXPECT_EQ(logins_[0].connectionName, "");
    EXPECT_EQ(logins_[0].user, "SYSDBA");
    EXPECT_EQ(logins_[0].cursor, TCursorShape::Default);
    EXPECT_EQ(afterConnectCursor_, TCursorShape::HourGlass);
    // Without a BlobSize line the value is -1.
    EXPECT_EQ(connection_.BlobSize(), -1);
}

TEST_F(TSQLConnectionTest, MissingDatabaseLineFailsBeforeAnythingElse) {
    connection_.Params().SetValue("User_Name", "SYSDBA");
    connection_.LibraryName = "libdbx-not-there.so";  // would fail next, were it tried
    EXPECT_EQ(ErrorOf([&] { connection_.Open(); }), "Connection name missing");
    EXPECT_EQ(ErrorOf([&] { connection_.EnsureConnected(); }), "Connection name missing");
    Lines list{"kept"};
    EXPECT_EQ(ErrorOf([&] { connection_.GetTableNames(list); }), "Connection name missing");
    // The check comes before the list is touched, so the caller's lines survive the error.
    EXPECT_EQ(list, Lines{"kept"});
    // Not even the hourglass was shown, so this check stands before the first step of opening.
    EXPECT_TRUE(events_.empty());
}

TEST_F(TSQLConnectionTest, LoadingFailuresComeBeforeTheLogin) {
    struct Case {
        std::string library, entry, vendor, message;
    };
    // Each case gets one step further than the one before: the library, then its entry point, then
    // the vendor library. The blanks in " libdbxfb.so " are trimmed, or the second case would fail
    // at loading instead.
    const Case cases[] = {
        {"libdbx-not-there.so", "getSQLDriverINTERBASE", "libfbclient.so.2",
         "Unable to Load libdbx-not-there.so"},
        {" libdbxfb.so ", "getSQLDriverNOTHERE", "libfbclient.so.2",
         "Unable to Find Procedure getSQLDriverNOTHERE"},
        {"libdbxfb.so", "getSQLDriverINTERBASE", "libfbclient-not-there.so.2",
         "Unable to Load libfbclient-not-there.so.2"},
    };
    WriteParams(path_);
    for (const Case& c : cases) {
        events_.clear();
        connection_.LibraryName = c.library;
        connection_.GetDriverFunc = c.entry;
        connection_.VendorLib = c.vendor;
        EXPECT_EQ(ErrorOf([&] { connection_.Open(); }), c.message);
        // The pointer is restored on failure too, and the login is not reached: nobody is asked
        // for a password when the driver cannot be loaded.
        EXPECT_EQ(events_, (Lines{"hourglass", "pointer"})) << c.message;
        EXPECT_FALSE(connection_.Connected());
    }
    EXPECT_TRUE(logins_.empty());
}

TEST_F(TSQLConnectionTest, CancelledLoginLeavesTheConnectionClosed) {
    WriteParams(path_);
    acceptLogin_ = false;
    EXPECT_EQ(ErrorOf([&] { connection_.Open(); }), "Cannot connect to database ''");
    EXPECT_FALSE(connection_.Connected());
    // A cancelled login still passes through the second hourglass, and the pointer must be normal
    // again when the error leaves Open.
    EXPECT_EQ(events_, (Lines{"hourglass", "pointer", "login", "hourglass", "pointer"}));
}

TEST_F(TSQLConnectionTest, TheTypedUserIsSentAndParamsStayAsTheyWere) {
    WriteParams(path_);
    typedUser_ = "alice";
    typedPassword_ = "";
    connection_.Open();
    // The embedded engine trusts the name it is given, so the server reports what was sent.
    EXPECT_EQ(QueryText("SELECT CAST(CURRENT_USER AS VARCHAR(31)) FROM RDB$DATABASE"), "ALICE");
    // What was typed serves this one opening. Writing it back to Params would change the user name
    // offered at the next login.
    EXPECT_EQ(connection_.Params().Value("User_Name"), "SYSDBA");
    EXPECT_EQ(connection_.Params().Value("Password"), "from-the-setting");

    connection_.Close();
    connection_.Open();
    ASSERT_EQ(logins_.size(), 2u);
    EXPECT_EQ(logins_[1].user, "SYSDBA");  // every login starts again from Params
}

TEST_F(TSQLConnectionTest, PathIsTrimmedForTheDriverOnly) {
    WriteParams("  " + path_ + "  ");
    connection_.Open();
    EXPECT_TRUE(connection_.Connected());
    // The trimmed path is a copy for the driver; the line in Params keeps its blanks.
    EXPECT_EQ(connection_.Params().Value("DATABASE"), "  " + path_ + "  ");
}

TEST_F(TSQLConnectionTest, PathOfBlanksReachesTheDriverAsAnEmptyPath) {
    // A line of blanks counts as present, so it passes the "Connection name missing" check. The
    // login is asked, and the failure comes from the connect itself.
    WriteParams("   ");
    const std::string message = ErrorOf([&] { connection_.Open(); });
    EXPECT_EQ(logins_.size(), 1u);
    EXPECT_EQ(
        message.rfind("dbExpress Error: [0x0015]: Connection failed\r\nSQL Server Error: ", 0), 0u)
        << message;
    EXPECT_FALSE(connection_.Connected());
    EXPECT_EQ(events_.back(), "pointer");
}

TEST_F(TSQLConnectionTest, TableListHoldsTablesThenViewsInTheDriversOrder) {
    WriteParams(path_);
    Lines list{"old line"};
    EXPECT_TRUE(connection_.GetTableNames(list));  // opens on demand, login and after-connect
    // The old line is replaced, not added to. CUSTOMER and Customer are two tables that differ in
    // case alone, and the view CUSTOMER_CITIES follows the tables.
    EXPECT_EQ(list, (Lines{"CUSTOMER", "Customer", "ORDERS", "CUSTOMER_CITIES"}));
    EXPECT_EQ(logins_.size(), 1u);
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "after connect"), 1);

    // The scope is read at each call, so a change works without opening the connection again.
    connection_.TableScope.views = false;
    connection_.GetTableNames(list);
    EXPECT_EQ(list, (Lines{"CUSTOMER", "Customer", "ORDERS"}));
    EXPECT_EQ(logins_.size(), 1u);  // already open: no second login
}

TEST_F(TSQLConnectionTest, FieldListOfANamedTable) {
    WriteParams(path_);
    Lines list;
    connection_.GetFieldNames("CUSTOMER", list);
    EXPECT_EQ(list, (Lines{"ID", "NAME", "CITY", "DOUBLE_ID"}));
    // The table name is taken exactly as written: in another case it names another table with
    // other fields.
    connection_.GetFieldNames("Customer", list);
    EXPECT_EQ(list, (Lines{"SEQ", "NOTE"}));
}

TEST_F(TSQLConnectionTest, OptionsReachTheDriver) {
    struct Case {
        const char* isolation;
        const char* expectedMode;  // MON$ISOLATION_MODE: 1 snapshot, 2 and 3 read committed
    };
    // The setting's value is spelled "ReadCommited", and a test with another spelling would not
    // check the same text. A dirty read ends as read committed on this server.
    const Case cases[] = {{"RepeatableRead", "1"}, {"ReadCommited", "2"}, {"dirtyread", "2"}};
    for (const Case& c : cases) {
        // The options are handed to the driver at opening, so each case starts from a closed
        // connection.
        connection_.Close();
        WriteParams(path_);
        connection_.Params().SetValue("Interbase TransIsolation", c.isolation);
        // Blanks and case do not matter in this value. The CHAR(6) query below then gives "ab"
        // without its four blanks.
        connection_.Params().SetValue("Trim Char", " true ");
        connection_.Open();
        EXPECT_EQ(QueryText("SELECT CAST(MON$ISOLATION_MODE AS VARCHAR(2)) FROM MON$TRANSACTIONS "
                            "WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION"),
                  c.expectedMode)
            << c.isolation;
        EXPECT_EQ(QueryText("SELECT CAST('ab' AS CHAR(6)) FROM RDB$DATABASE"), "ab");
    }

    connection_.Close();
    // The name differs in case from the one WriteParams used, so this replaces the "3" on that
    // line. Under dialect 3 the division below would give 0.
    connection_.Params().SetValue("SqlDialect", " 1 ");
    connection_.Params().SetValue("Trim Char", "False");
    connection_.Open();
    EXPECT_EQ(QueryText("SELECT CAST(CAST(1 AS INTEGER) / 2 AS VARCHAR(20)) FROM RDB$DATABASE"),
              "0.5000000000000000");  // dialect 1 divides integers exactly
    EXPECT_EQ(QueryText("SELECT CAST('ab' AS CHAR(6)) FROM RDB$DATABASE"), "ab    ");
}

// These settings are worked out from Params at each call, so no test database is opened here.
TEST_F(TSQLConnectionTest, SettingsReadFromParams) {
    TConnectionParams& p = connection_.Params();
    EXPECT_EQ(connection_.TransIsolation(), dbx::Isolation::ReadCommitted);
    EXPECT_EQ(connection_.LocaleCode(), 0u);
    const std::pair<const char*, dbx::Isolation> levels[] = {
        {"RepeatableRead", dbx::Isolation::RepeatableRead},
        {"DIRTYREAD", dbx::Isolation::DirtyRead},
        {"ReadCommited", dbx::Isolation::ReadCommitted},
        {" repeatableread", dbx::Isolation::ReadCommitted},
    };
    for (const auto& [text, level] : levels) {
        p.SetValue("Interbase TransIsolation", text);
        EXPECT_EQ(connection_.TransIsolation(), level) << text;
    }
    connection_.DriverName = "Other";  // the name is formed from the driver's name
    EXPECT_EQ(connection_.TransIsolation(), dbx::Isolation::ReadCommitted);

    p.SetValue("LocaleCode", "0000");
    EXPECT_EQ(connection_.LocaleCode(), 0u);
    // The text is read as hexadecimal, so "0409" is 0x409, or 1033. A value of zeros gives the
    // same result as no line at all.
    p.SetValue("LocaleCode", "0409");
    EXPECT_EQ(connection_.LocaleCode(), 0x409u);
}

TEST_F(TSQLConnectionTest, BlobSizeIsReadOnceOpen) {
    WriteParams(path_);
    connection_.Params().SetValue("BlobSize", " 64 ");
    connection_.Open();
    // The blanks around the number are ignored.
    EXPECT_EQ(connection_.BlobSize(), 64);
}

TEST_F(TSQLConnectionTest, CloseClosesTheAttachedDatasetsFirst) {
    // Stands in for a dataset on the connection. It counts the calls and notes whether the
    // connection was still open when they came.
    struct Client : TSQLConnectionClient {
        TSQLConnection* connection;
        int closings = 0;
        bool wasConnected = false;
        void ConnectionClosing() override {
            ++closings;
            wasConnected = connection->Connected();
        }
    } client;
    client.connection = &connection_;
    connection_.AttachClient(&client);
    connection_.Close();
    EXPECT_EQ(client.closings, 0);  // closed already: nothing happens

    WriteParams(path_);
    connection_.Open();
    connection_.Close();
    EXPECT_EQ(client.closings, 1);
    // The call comes while the connection is still open, so a dataset can let go of what it holds
    // on the server before the connection ends.
    EXPECT_TRUE(client.wasConnected);
    EXPECT_FALSE(connection_.Connected());
    // client is destroyed before connection_, so it must not stay attached beyond this test. The
    // second opening and closing shows that it is no longer called.
    connection_.DetachClient(&client);
    connection_.Open();
    connection_.Close();
    EXPECT_EQ(client.closings, 1);
}

TEST_F(TSQLConnectionTest, AfterConnectErrorLeavesTheConnectionOpen) {
    WriteParams(path_);
    // This replaces the fixture's handler, so "after connect" is not recorded here.
    connection_.AfterConnect = [](TComponent*) { throw EDatabaseError("from the handler"); };
    EXPECT_EQ(ErrorOf([&] { connection_.Open(); }), "from the handler");
    // The handler's error leaves Open but does not undo the connect. A caller must not take an
    // exception from Open as proof that the connection is closed.
    EXPECT_TRUE(connection_.Connected());
    EXPECT_EQ(events_.back(), "pointer");
}

TEST(DriverErrorMessage, ComposedFromCodeAndServerText) {
    struct Case {
        int code;
        const char* server;
        const char* previous;
        const char* expected;
    };
    // A known code and a server text give two parts joined by a line end. Code 0 gives no code
    // part when there is a server text. With neither a known code nor a server text the previous
    // message is returned, as for 101, and "Unknown Error Code" appears when that is empty too.
    const Case cases[] = {
        {0x15, "bad login", "",
         "dbExpress Error: [0x0015]: Connection failed\r\nSQL Server Error: bad login"},
        {0x15, "", "", "dbExpress Error: [0x0015]: Connection failed"},
        {0, "bad login", "older", "SQL Server Error: bad login"},
        {101, "", "older", "older"},
        {0, "", "", "dbExpress Error: Unknown Error Code '0'"},
        {4711, "", "", "dbExpress Error: Unknown Error Code '4711'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbx::ComposeDriverMessage(c.code, c.server, c.previous), c.expected);
    }
}

// The order of the three calls matters, because the connection remembers its last message. Code
// 200 first finds nothing to fall back on and reports itself as unknown; after "first" the same
// error returns that server text.
TEST(DriverErrorMessage, NeitherPartRepeatsTheConnectionsPreviousMessage) {
    TSQLConnection connection;
    EXPECT_EQ(connection.DriverErrorMessage(dbx::DriverError(200, "")),
              "dbExpress Error: Unknown Error Code '200'");
    EXPECT_EQ(connection.DriverErrorMessage(dbx::DriverError(0, "first")),
              "SQL Server Error: first");
    EXPECT_EQ(connection.DriverErrorMessage(dbx::DriverError(200, "")), "SQL Server Error: first");
}

}  // namespace
