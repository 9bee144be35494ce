// TSQLConnection against a private Firebird server that these tests start and stop with
// scripts/fbserver_start.sh and fbserver_stop.sh: a real login check, and a connection that
// the server drops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/Exceptions.h"
#include "platform/dbx/TSQLConnection.h"
#include "tests/common/FirebirdTestDatabase.h"
#include "tests/common/PrivateServer.h"

namespace {

using qwtest::PrivateServer;
using Lines = std::vector<std::string>;

// One server and one database serve the whole suite, while each test has its own connection. The
// tests must therefore leave the server running for those that follow.
class TSQLConnectionServerTest : public ::testing::Test {
  protected:
    // The first error is kept instead of raised, so that SetUp can skip each test with the reason
    // when no server can be started here.
    static void SetUpTestSuite() {
        server_ = new PrivateServer;
        databasePath_ = server_->File("remote.fdb");
        startError_ = qwtest::CreateDatabase(databasePath_, "connection_catalogue.sql");
        if (startError_.empty()) startError_ = server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!startError_.empty()) GTEST_SKIP() << startError_;
        TSQLConnection::SetLoginFunction(
            [this](const std::string&, std::string& user, std::string& password) {
                user = typedUser_;
                password = typedPassword_;
                return true;
            });
        TConnectionParams& p = connection_.Params();
        p.SetValue("Database", server_->Remote(databasePath_));
        p.SetValue("User_Name", "SYSDBA");
        p.SetValue("SQLDialect", "3");
    }
    // Runs after a skipped SetUp too, where closing finds nothing open. The login function is
    // shared by the whole class and captures this test object, so it must be gone before the
    // object is.
    void TearDown() override {
        connection_.Close();
        TSQLConnection::SetLoginFunction(nullptr);
    }

    std::string OpenError() {
        try {
            connection_.Open();
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return {};
    }

    static inline PrivateServer* server_ = nullptr;
    static inline std::string databasePath_;
    static inline std::string startError_;
    TSQLConnection connection_;
    std::string typedUser_ = "SYSDBA";
    std::string typedPassword_;
};

const char kLoginRefused[] =
    "dbExpress Error: [0x0015]: Connection failed\r\n"
    "SQL Server Error: Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login.";

// A wrong password, an empty one and an empty user name give the same message, so the text does
// not tell which part was refused. The loop also shows that a refused login does not stop the next
// attempt on the same connection.
TEST_F(TSQLConnectionServerTest, WrongLoginGivesTheTwoPartMessage) {
    const std::pair<std::string, std::string> logins[] = {
        {"SYSDBA", "wrong"}, {"SYSDBA", ""}, {"", server_->Password()}};
    for (const auto& [user, password] : logins) {
        typedUser_ = user;
        typedPassword_ = password;
        EXPECT_EQ(OpenError(), kLoginRefused) << "user '" << user << "'";
        EXPECT_FALSE(connection_.Connected());
    }
}

TEST_F(TSQLConnectionServerTest, LostServerGivesADriverErrorAndANewConnectWorks) {
    typedPassword_ = server_->Password();
    ASSERT_EQ(OpenError(), "");
    Lines tables;
    connection_.GetTableNames(tables);
    EXPECT_EQ(tables, (Lines{"CUSTOMER", "Customer", "ORDERS", "CUSTOMER_CITIES"}));

    // The server goes away under an open connection, which has no notice of it until it is next
    // used.
    server_->Stop();

    // The table list keeps its lines and says nothing.
    EXPECT_FALSE(connection_.GetTableNames(tables));
    EXPECT_EQ(tables, (Lines{"CUSTOMER", "Customer", "ORDERS", "CUSTOMER_CITIES"}));

    // A statement reports the composed driver error.
    std::string message;
    // The driver's own connection is used here, so the raw DriverError arrives and
    // DriverErrorMessage has to compose the text.
    try {
        auto command = connection_.DriverConnection().CreateCommand();
        command->Prepare("SELECT 1 FROM RDB$DATABASE");
        command->Execute();
    } catch (const dbx::DriverError& e) {
        message = connection_.DriverErrorMessage(e);
    }
    // Which step notices first (the statement's own transaction, as it happens) is the
    // driver's business; both parts of the message are there either way.
    EXPECT_EQ(message.rfind("dbExpress Error: [0x00", 0), 0u) << message;
    EXPECT_NE(message.find("\r\nSQL Server Error: "), std::string::npos) << message;
    EXPECT_NE(message.find("connection"), std::string::npos) << message;

    ASSERT_EQ(server_->Start(), "");
    // Close must get through without an exception although the server behind this connection was
    // stopped. After it the same object can log in again.
    connection_.Close();
    ASSERT_EQ(OpenError(), "");
    connection_.GetTableNames(tables);
    EXPECT_EQ(tables.size(), 4u);
}

}  // namespace
