// "Connect", the after-connect work and the database file pick, on the real main window with
// real embedded databases. The login is answered by a scripted login function, the file
// dialog through its hook, the error box through the message box answer.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/Exceptions.h"
#include "platform/forms/MemoText.h"
#include "platform/forms/MessageBox.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

using Lines = std::vector<std::string>;

// Drives a real window against two databases, one with tables and one without. The scripted login
// notes the user name it was offered and answers from typedUser_ and acceptLogin_, so a test
// steers it by setting those before pressing "Connect".
class ConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("window.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, "connection_catalogue.sql"), "");
        emptyPath_ = folder_.File("empty.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(emptyPath_, ""), "");
        setenv("QUARNWELL_DB_PASSWORD", "from-the-setting", 1);
        // The login function is static, shared by all connections, and captures this fixture, so
        // TearDown has to remove it before the object goes away.
        TSQLConnection::SetLoginFunction(
            [this](const std::string&, std::string& user, std::string& password) {
                // Noted before any change, so the list shows what the window offered and its
                // length tells how many logins took place.
                loginUsers_.push_back(user);
                if (typedUser_) user = *typedUser_;
                password = "";
                return acceptLogin_;
            });
    }
    void TearDown() override {
        TSQLConnection::SetLoginFunction(nullptr);
        unsetenv("QUARNWELL_DB_PASSWORD");
    }

    // Presses "Connect" with this path; the message of the error it raises, or "".
    std::string Connect(const QString& path) {
        // Calls the click handler directly, so the exception reaches the test instead of ending in
        // an error box. Exceptions of other types are not caught and fail the test.
        window_.Edit1->setText(path);
        try {
            window_.SpeedButton5Click(window_.SpeedButton5);
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return {};
    }
    std::string Connect(const std::string& path) { return Connect(QString::fromStdString(path)); }

    Lines ParamNames() const {
        Lines names;
        for (const std::string& line : window_.SQLConnection1.Params().Lines()) {
            // Keeps the order of the lines, which the tests compare. A line without an equals sign
            // is returned whole.
            names.push_back(line.substr(0, line.find('=')));
        }
        return names;
    }
    Lines ListBox() const {
        Lines items;
        for (int i = 0; i < window_.ListBox1->count(); ++i) {
            items.push_back(window_.ListBox1->item(i)->text().toStdString());
        }
        return items;
    }

    qwtest::TempFolder folder_;
    std::string path_, emptyPath_;
    // Constructed before SetUp runs, so before the password setting exists, and destroyed before
    // folder_, while the database files are still there.
    TFormQuarnwell window_;
    Lines loginUsers_;
    // Without a value the offered name is kept; an empty string stands for a user who cleared the
    // field.
    std::optional<std::string> typedUser_;
    bool acceptLogin_ = true;
};

// Tables first, then the view, as the list box shows them.
const Lines kTables = {"CUSTOMER", "Customer", "ORDERS", "CUSTOMER_CITIES"};

TEST_F(ConnectTest, FirstConnectWritesTwelveLinesAndFillsTheWindow) {
    EXPECT_EQ(Connect(path_), "");
    EXPECT_EQ(ParamNames(), (Lines{"DriverName", "Database", "RoleName", "User_Name", "Password",
                                   "SQLDialect", "BlobSize", "CommitRetain", "WaitOnLocks",
                                   "LocaleCode", "Interbase TransIsolation", "Trim Char"}));
    const TConnectionParams& p = window_.SQLConnection1.Params();
    // The scripted login answered with an empty password, yet the line still holds the setting:
    // what is typed at login is not written back to the parameters.
    EXPECT_EQ(p.Value("Password"), "from-the-setting");
    EXPECT_EQ(p.Value("Interbase TransIsolation"), "ReadCommited");
    EXPECT_TRUE(window_.SQLConnection1.Connected());
    EXPECT_EQ(window_.windowTitle().toStdString(), path_);
    EXPECT_EQ(ListBox(), kTables);
    EXPECT_EQ(loginUsers_, Lines{"SYSDBA"});
}

TEST_F(ConnectTest, MissingPasswordSettingLeavesOutItsLine) {
    // SetUp has already set the variable, so this shows that it is read when "Connect" is pressed.
    // A missing setting drops the line altogether, leaving 11 of the 12.
    unsetenv("QUARNWELL_DB_PASSWORD");
    EXPECT_EQ(Connect(path_), "");
    EXPECT_FALSE(window_.SQLConnection1.Params().Has("Password"));
    EXPECT_EQ(window_.SQLConnection1.Params().Count(), 11);
}

TEST_F(ConnectTest, EmptyPathFailsWithoutLoginAndTheNextPathComesLast) {
    window_.SQLConnection1.LibraryName = "libdbx-not-there.so";  // proves nothing is loaded
    EXPECT_EQ(Connect(QString()), "Connection name missing");
    EXPECT_TRUE(loginUsers_.empty());
    // An empty path leaves no Database line at all. The next path therefore adds a new line at the
    // end instead of filling the second place, and the total is again 12.
    EXPECT_FALSE(window_.SQLConnection1.Params().Has("Database"));

    window_.SQLConnection1.LibraryName = TSQLConnection::DefaultLibraryName();
    EXPECT_EQ(Connect(path_), "");
    EXPECT_EQ(ParamNames().back(), "Database");
    EXPECT_EQ(ParamNames().size(), 12u);
}

TEST_F(ConnectTest, BlanksAroundThePathStayInTheCaptionOnly) {
    // The caption repeats the text as typed, blanks included, while the connection still finds the
    // file.
    const std::string padded = "  " + path_ + "   ";
    EXPECT_EQ(Connect(padded), "");
    EXPECT_TRUE(window_.SQLConnection1.Connected());
    EXPECT_EQ(window_.windowTitle().toStdString(), padded);
    EXPECT_EQ(ListBox(), kTables);
}

TEST_F(ConnectTest, FailuresLeaveCaptionAndTableListAsTheyWere) {
    ASSERT_EQ(Connect(path_), "");
    const QString caption = window_.windowTitle();

    // Blanks only pass the check, bring up the login and fail in the driver.
    const std::string blanks = Connect(QString("    "));
    // Compares only the start of the message, since the server's own text that follows may vary.
    EXPECT_EQ(blanks.rfind("dbExpress Error: [0x0015]: Connection failed\r\nSQL Server Error: ", 0),
              0u)
        << blanks;
    EXPECT_EQ(loginUsers_.size(), 2u);

    // A refused login fails before the second database is opened. The connection ends up closed,
    // but caption and list still show the first database, because they change only after a
    // successful connect.
    acceptLogin_ = false;
    EXPECT_EQ(Connect(emptyPath_), "Cannot connect to database ''");
    EXPECT_FALSE(window_.SQLConnection1.Connected());
    EXPECT_EQ(window_.windowTitle(), caption);
    EXPECT_EQ(ListBox(), kTables);
}

TEST_F(ConnectTest, ConnectWhileConnectedLogsInAgainAndRefillsTheList) {
    ASSERT_EQ(Connect(path_), "");
    typedUser_ = "";  // cleared in the dialog: sent empty, and the next login shows SYSDBA
    EXPECT_EQ(Connect(emptyPath_), "");
    EXPECT_EQ(window_.windowTitle().toStdString(), emptyPath_);
    // The second database has no tables, so an empty list proves that the old entries were removed
    // and not merely added to.
    EXPECT_TRUE(ListBox().empty());
    EXPECT_EQ(loginUsers_, (Lines{"SYSDBA", "SYSDBA"}));
    EXPECT_EQ(window_.SQLConnection1.Params().Value("User_Name"), "SYSDBA");
}

// The rows live in ClientDataSet1, apart from SQLDataSet1, which is closed by the new connect. The
// second database has no CUSTOMER table, so the two rows and the unsent edit can only be the ones
// kept in memory.
TEST_F(ConnectTest, ConnectWhileConnectedKeepsTheRowsInMemory) {
    ASSERT_EQ(Connect(path_), "");
    SetMemoText(*window_.Memo1, "SELECT ID, NAME FROM CUSTOMER ORDER BY ID");
    window_.SpeedButton1Click(window_.SpeedButton1);
    ASSERT_TRUE(window_.ClientDataSet1.Active());
    window_.ClientDataSet1.Edit();
    window_.ClientDataSet1.FieldByName("NAME").SetValue(std::string("Edited"));
    window_.ClientDataSet1.Post();

    EXPECT_EQ(Connect(emptyPath_), "");
    EXPECT_FALSE(window_.SQLDataSet1.Active());
    ASSERT_TRUE(window_.ClientDataSet1.Active());
    EXPECT_EQ(window_.ClientDataSet1.RecordCount(), 2);
    EXPECT_EQ(window_.ClientDataSet1.TextAt(0, 1), "Edited");
    EXPECT_EQ(window_.ClientDataSet1.ChangeCount(), 1);
}

TEST_F(ConnectTest, OpeningOnDemandBeforeAnyConnectNeedsAPath) {
    Lines list;
    try {
        // Asking for table names opens the connection by itself, and with no path that must fail
        // before any login appears.
        window_.SQLConnection1.GetTableNames(list);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.Message(), "Connection name missing");
    }
    EXPECT_TRUE(loginUsers_.empty());
}

TEST_F(ConnectTest, TheRealButtonShowsTheErrorInABox) {
    std::vector<QString> boxes;
    // Answers the box from code, because a modal box would otherwise wait for a user and block the
    // test.
    const MessageBoxAnswer previous = SetMessageBoxAnswer([&](QMessageBox& box) {
        boxes.push_back(box.text());
        return QMessageBox::Ok;
    });
    window_.Edit1->clear();
    QTest::mouseClick(window_.SpeedButton5, Qt::LeftButton);
    // Put back before the assertion, which may leave the test early, and because the answer refers
    // to the local list boxes.
    SetMessageBoxAnswer(previous);
    ASSERT_EQ(boxes.size(), 1u);
    // The box adds a full stop that the exception's own message does not have.
    EXPECT_EQ(boxes[0], "Connection name missing.");
}

TEST_F(ConnectTest, DoubleClickPicksTheFileAndNeverConnects) {
    window_.Edit1->setText("as typed");
    // Keeps the hook that was there before. The second SetExecuteHook call ignores its result, so
    // this original one is restored at the end.
    auto previous =
        TOpenDialog::SetExecuteHook([](QFileDialog&) { return int(QDialog::Rejected); });
    QTest::mouseDClick(window_.Edit1, Qt::LeftButton);
    EXPECT_EQ(window_.Edit1->text(), "as typed");

    const QString chosen = QString::fromStdString(path_);
    TOpenDialog::SetExecuteHook([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.nameFilters().size(), 2);
        dialog.selectFile(chosen);
        return int(QDialog::Accepted);
    });
    QTest::mouseDClick(window_.Edit1, Qt::LeftButton);
    TOpenDialog::SetExecuteHook(previous);
    EXPECT_EQ(window_.Edit1->text(), chosen);
    // Choosing a file only fills the edit field; connecting stays a separate step.
    EXPECT_FALSE(window_.SQLConnection1.Connected());
    EXPECT_TRUE(loginUsers_.empty());
}

}  // namespace
