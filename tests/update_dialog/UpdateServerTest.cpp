// The update run against a private Firebird server that these tests start and stop with
// scripts/fbserver_start.sh and fbserver_stop.sh, with a second connection acting as another
// user: a row changed between the run's SELECT and its UPDATE, the server stopped in the
// middle of a run, refusals by the database, and files written twice.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/DataSetObserver.h"
#include "tests/common/PrivateServer.h"
#include "tests/update_dialog/UpdateRunFixture.h"

namespace {

using qwtest::Customer;
using qwtest::CustomerFields;
using qwtest::PrivateServer;
using Lines = std::vector<std::string>;

// Runs an action at a moment of a dataset's life that the run passes through.
class When : public DataSetObserver {
  public:
    // The dataset gets a pointer to this object, so it must outlive the observer. Each test
    // declares its observer as a local after the variables the action captures by reference, so
    // those are still alive for the last notification.
    When(TClientDataSet& dataSet, std::function<void(DataEvent)> action)
        : dataSet_(dataSet), action_(std::move(action)) {
        dataSet_.AddObserver(this);
    }
    ~When() override { dataSet_.RemoveObserver(this); }
    void DataSetNotify(DataEvent event) override { action_(event); }

  private:
    TClientDataSet& dataSet_;
    std::function<void(DataEvent)> action_;
};

// One server serves the whole suite, while each test gets its own database and two connections to
// it: SQLConnection1 carries the run, and other_ plays the second user and reads back the results.
// A test imports rows into ClientDataSet2, calls Begin(), then checks the returned error, the
// table, the log and the message boxes.
class UpdateServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new PrivateServer;
        // An empty string means the server is up. The error text is kept because SetUp turns it
        // into a skip for each test, so a machine without a usable server reports skips, not
        // failures.
        startError_ = server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!startError_.empty()) GTEST_SKIP() << startError_;
        static int databases = 0;
        // The static counter outlives the fixture objects, giving update1.fdb, update2.fdb and so
        // on. Rows committed by one test therefore cannot reach the next.
        path_ = server_->File("update" + std::to_string(++databases) + ".fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, "update_run.sql"), "");
        // The login function is shared by all connections, so this one serves SQLConnection1 and
        // other_ alike. TearDown must clear it, or it would stay in force after this test.
        TSQLConnection::SetLoginFunction(
            [](const std::string&, std::string& user, std::string& password) {
                user = "SYSDBA";
                password = server_->Password();
                return true;
            });
        for (TSQLConnection* c : {&SQLConnection1, &other_}) {
            c->Params().SetValue("Database", server_->Remote(path_));
            c->Params().SetValue("User_Name", "SYSDBA");
            c->Params().SetValue("SQLDialect", "3");
        }
        // The chain the run works through: ClientDataSet1 finds its provider by name, the provider
        // reads SQLDataSet1, and that uses SQLConnection1. poAllowCommandText lets the client
        // dataset send its own SELECT down this chain.
        SQLDataSet1.SetSQLConnection(&SQLConnection1);
        DataSetProvider1.DataSet = &SQLDataSet1;
        DataSetProvider1.Options = poAllowCommandText;
        ClientDataSet1.SetProviderName("DataSetProvider1");
        dialog_ = std::make_unique<TFormUpdateSet>();
        dialog_->show();
        dialog_->ComboBox1->SetText("CUSTOMER");
        dialog_->ComboBox2->SetText("CUST_NO");
    }
    void TearDown() override {
        ClientDataSet1.Close();
        ClientDataSet2.Close();
        SQLConnection1.Close();
        other_.Close();
        TSQLConnection::SetLoginFunction(nullptr);
    }

    void Import(const std::vector<qwtest::ImportRow>& rows) {
        qwtest::OpenImported(ClientDataSet2, CustomerFields(), rows);
    }
    std::string Begin() {
        // An empty result means that no error escaped the run; refused rows do not count as one,
        // and show up in the log and the closing box. The tests expect boxes_ to cover the latest
        // run alone.
        return qwtest::RunUpdateCatching(*dialog_, ClientDataSet2, ClientDataSet1, boxes_);
    }
    // What the other user sees.
    Lines Rows(const std::string& sql) { return qwtest::QueryRows(other_, sql); }
    std::string Log() const { return dialog_->Memo1->toPlainText().toLocal8Bit().toStdString(); }

    static inline PrivateServer* server_ = nullptr;
    static inline std::string startError_;
    std::string path_;

    // Declared before the components it owns, so it is destroyed after them.
    TComponent form_{nullptr, "FormQuarnwell"};
    TSQLConnection SQLConnection1{&form_, "SQLConnection1"};
    TSQLDataSet SQLDataSet1{&form_, "SQLDataSet1"};
    TDataSetProvider DataSetProvider1{&form_, "DataSetProvider1"};
    TClientDataSet ClientDataSet1{&form_, "ClientDataSet1"};
    TClientDataSet ClientDataSet2{&form_, "ClientDataSet2"};
    TSQLConnection other_{nullptr, "Other"};
    std::unique_ptr<TFormUpdateSet> dialog_;
    std::vector<qwtest::MessageBoxWatcher::Shown> boxes_;
};

const Decimal kZero{0, 2};

TEST_F(UpdateServerTest, ARowChangedByAnotherUserInBetweenIsRefusedAndKeepsTheirValues) {
    Import({Customer("1001", "Ada L.", "Paris", {1050, 2}),
            Customer("1002", "G.", "Arlington", kZero)});
    bool changed = false;
    // Once the run has read row 1001 and is editing it, the other user changes that row.
    When between(ClientDataSet1, [&](DataEvent e) {
        // Entering dsEdit means the row has been fetched but not yet written back. The flag keeps
        // the action to the first edit, row 1001; the edit of 1002 would otherwise fire it again.
        if (e != DataEvent::StateChanged || changed ||
            ClientDataSet1.State() != TDataSetState::dsEdit)
            return;
        changed = true;
        qwtest::Execute(other_, "update CUSTOMER set CITY = 'Theirs' where CUST_NO = '1001'");
    });
    EXPECT_EQ(Begin(), "");
    EXPECT_TRUE(changed);
    // Row 1001 keeps its old NAME too: the refusal drops the whole row, not just the clashing
    // CITY. Row 1002 is still written.
    EXPECT_EQ(Rows("select CUST_NO, NAME, CITY from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada|Theirs", "1002|G.|Arlington"}));
    EXPECT_NE(Log().find("row 1 (CUST_NO = '1001') refused: Record not found or changed by "
                         "another user"),
              std::string::npos)
        << Log();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "1 of 2 rows were refused; see the log.");
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Warning);
}

TEST_F(UpdateServerTest, TheServerStoppedMidRunEndsTheRunAndASecondRunCompletes) {
    Import({Customer("1001", "Ada L.", "Paris", {1050, 2}),
            Customer("1003", "Linus", "Helsinki", kZero),
            Customer("1004", "Ken", "Murray Hill", kZero)});
    int posted = 0;
    // The third row is posted, and before it is applied the server goes away.
    When stop(ClientDataSet1, [&](DataEvent e) {
        // Browse state with one pending change is the gap between posting and applying. Merely
        // opening the dataset also ends in browse state, but with no changes, so it is not
        // counted.
        if (e != DataEvent::StateChanged || ClientDataSet1.State() != TDataSetState::dsBrowse ||
            ClientDataSet1.ChangeCount() != 1)
            return;
        // The observer stays registered during the second run below, but the count is then already
        // 3 and only grows, so the server is not stopped again.
        if (++posted == 3) server_->Stop();
    });
    const std::string error = Begin();
    EXPECT_EQ(posted, 3);
    EXPECT_NE(error.find("Error: "), std::string::npos) << error;
    EXPECT_EQ(error.rfind("dbExpress Error: ", 0) == 0 || error.rfind("SQL Server Error: ", 0) == 0,
              true)
        << error;
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);  // the failing row's change, unwritten
    EXPECT_EQ(ClientDataSet2.RecNo(), 2);

    ASSERT_EQ(server_->Start(), "");
    // Drops whatever connection other_ held to the stopped server, so that Rows() starts afresh.
    other_.Close();
    // Rows before the failing one are committed; the failing one is not there at all.
    EXPECT_EQ(Rows("select CUST_NO, NAME, CITY from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada L.|Paris", "1002|Grace|New York", "1003|Linus|Helsinki"}));

    // After reconnecting, a second run completes the file.
    SQLConnection1.Close();
    EXPECT_EQ(Begin(), "");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "update success..!");
    EXPECT_EQ(Rows("select CUST_NO, NAME, CITY from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada L.|Paris", "1002|Grace|New York", "1003|Linus|Helsinki",
                     "1004|Ken|Murray Hill"}));
}

TEST_F(UpdateServerTest, RefusalsAreReportedAndLaterRowsWritten) {
    // Two different refusals: row 1 is a new customer with a negative amount, row 2 an existing
    // one with an 18-character name. Row 3 is valid and shows that the run goes on.
    Import({Customer("1005", "Bad", "X", {-1, 2}),
            Customer("1001", "Ada Lovelace-Byron", "X", kZero),
            Customer("1006", "Good", "Y", kZero)});
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select CUST_NO, NAME from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada", "1002|Grace", "1006|Good"}));
    const std::string log = Log();
    EXPECT_NE(log.find("row 1 (CUST_NO = '1005') refused: "), std::string::npos) << log;
    EXPECT_NE(log.find("row 2 (CUST_NO = '1001') refused: "), std::string::npos) << log;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "2 of 3 rows were refused; see the log.");
}

TEST_F(UpdateServerTest, TheSameKeyTwiceAndTheSameFileTwice) {
    // The first 1007 inserts the row, and the second finds it and updates it, so one row with the
    // later values remains.
    Import({Customer("1007", "First", "A", kZero), Customer("1007", "Second", "B", kZero),
            Customer("1002", "Grace H.", "Arlington", {100, 2})});
    EXPECT_EQ(Begin(), "");
    const Lines after = Rows("select * from CUSTOMER order by CUST_NO");
    EXPECT_EQ(Rows("select NAME, CITY from CUSTOMER where CUST_NO = '1007'"), Lines{"Second|B"});
    // A successful run closes the dialog, so it is shown again; the table and key texts set in
    // SetUp are still in place.
    dialog_->show();
    EXPECT_EQ(Begin(), "");
    // The second pass sets 1007 to First and then back to Second, so the table ends as it was,
    // compared over all columns.
    EXPECT_EQ(Rows("select * from CUSTOMER order by CUST_NO"), after);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "update success..!");
}

}  // namespace
