// "open" and ">>" on the real main window over a real embedded database: the buttons are
// pressed, the grid and the error boxes are read. The login is scripted; message boxes are
// answered through the message box hook.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/FormatSettings.h"
#include "platform/forms/MemoText.h"
#include "platform/forms/MessageBox.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

using Lines = std::vector<std::string>;

// gtest builds a new fixture object for each test, so each one has its own folder, database and
// window. Tests call Connect() first, then Open() or Press(), and read the outcome from boxes_ and
// the grid helpers. The login function and the message box answer are shared by the process and
// outlive the fixture, which is why TearDown resets both.
class QueryWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // These settings are global to the process. Starting from the defaults keeps the date and
        // number texts compared below independent of tests that ran earlier.
        GlobalFormatSettings() = FormatSettings{};
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("query.fdb");
        ASSERT_EQ(qwtest::CreateDatabase(path_, "query_window.sql"), "");
        // Just the last argument is changed; the first two are unnamed and stay as they were
        // passed in. Returning true lets the login go ahead.
        TSQLConnection::SetLoginFunction([](const std::string&, std::string&, std::string& pw) {
            pw.clear();
            return true;
        });
        // The lambda holds a pointer to this fixture, so it must be taken out again before the
        // fixture is destroyed.
        previous_ = SetMessageBoxAnswer([this](QMessageBox& box) {
            boxes_.push_back(box.text().toStdString());
            return QMessageBox::Ok;
        });
        window_.show();
        window_.Edit1->setText(QString::fromStdString(path_));
    }
    void TearDown() override {
        SetMessageBoxAnswer(previous_);
        TSQLConnection::SetLoginFunction(nullptr);
    }

    void Press(QAbstractButton* button) {
        // Clearing first means boxes_ holds what this press brought up and nothing from an earlier
        // one. Events are processed after the click so that queued work is done before a test
        // reads the window.
        boxes_.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }
    void Connect() {
        Press(window_.SpeedButton5);
        // A fatal assertion in a helper leaves the helper and not the test that called it. The
        // first box is printed as the likely reason, with a guard for the case that no box came
        // up.
        ASSERT_TRUE(window_.SQLConnection1.Connected()) << (boxes_.empty() ? "" : boxes_[0]);
    }
    // Types the statement into the memo and presses "open"; the error boxes it brought up.
    Lines Open(const std::string& sql) {
        SetMemoText(*window_.Memo1, sql);
        Press(window_.SpeedButton1);
        // The list is returned as a copy, so a result that a test keeps does not change with the
        // next press.
        return boxes_;
    }
    void SelectTable(const QString& name) {
        const auto found = window_.ListBox1->findItems(name, Qt::MatchExactly);
        // Exactly one match is required before found[0] is used; an absent or duplicate name stops
        // here.
        ASSERT_EQ(found.size(), 1);
        window_.ListBox1->setCurrentItem(found[0]);
    }

    // The model is fetched on each call instead of being kept, because a press may move the grid
    // to another data source.
    QAbstractItemModel& Grid() { return *window_.DBGrid1->model(); }
    std::string Cell(int row, int column) {
        // data() without a role asks for the display text, so this is what the grid shows and not
        // the stored value.
        return Grid().index(row, column).data().toString().toStdString();
    }
    Lines Titles() {
        Lines titles;
        for (int c = 0; c < Grid().columnCount(); ++c)
            titles.push_back(Grid().headerData(c, Qt::Horizontal).toString().toStdString());
        return titles;
    }
    // The value of one cell of a fresh SELECT, read through the window again.
    std::string ReadBack(const std::string& sql) {
        // This goes through the memo and "open", so it replaces the grid's rows and clears boxes_.
        // Finish with the earlier result before calling it. The marker "(no row)" keeps an empty
        // result apart from an empty cell.
        EXPECT_EQ(Open(sql), Lines{});
        return Grid().rowCount() > 0 ? Cell(0, 0) : "(no row)";
    }

    // Members are destroyed in reverse order, so window_ with its connection goes before the
    // folder object that the database file was placed in.
    qwtest::TempFolder folder_;
    std::string path_;
    TFormQuarnwell window_;
    Lines boxes_;
    MessageBoxAnswer previous_;
};

constexpr const char* kMissing = "Missing query, table name or procedure name.";

TEST_F(QueryWindow, OpenShowsTheRowsWithTheirTypesAsTheGridShowsThem) {
    Connect();
    EXPECT_EQ(Open("SELECT * FROM ZEL_MAIN ORDER BY SAL_DATE"), Lines{});
    EXPECT_EQ(window_.DBGrid1->DataSource(), &window_.DataSource1);
    ASSERT_EQ(Grid().rowCount(), 3);
    EXPECT_EQ(Titles(), (Lines{"SAL_DATE", "SAL_NO", "QTY", "AMOUNT", "RATE", "NOTE", "SOLD",
                               "STAMP", "REMARK", "BIG", "PAID"}));
    // The values sit at the edges of their types. 12345678901234.5678 has 18 significant digits,
    // more than a double can hold, and -9223372036854775808 is the smallest 64-bit integer. A1
    // comes back padded with blanks to nine characters, and the remark reads (MEMO) in the first
    // row but (Memo) in the others.
    const std::vector<Lines> rows = {
        {"096/08/11", "000200092", "3", "12345678901234.5678", "2.5", "first", "2007/08/11",
         "2007/08/11 13:14:15", "(MEMO)", "-9223372036854775808", "True"},
        {"096/08/12", "A1       ", "-7", "0.0100", "1E20", "", "", "2007/08/12", "(Memo)", "42",
         "False"},
        {"096/08/13", "000200094", "", "", "", "", "", "", "(Memo)", "", ""},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 11; ++c) EXPECT_EQ(Cell(r, c), rows[r][c]) << r << "," << c;
    // On its first row, nothing changed yet; the indicator on that row.
    EXPECT_EQ(window_.ClientDataSet1.RecNo(), 0);
    EXPECT_EQ(window_.ClientDataSet1.ChangeCount(), 0);
    EXPECT_EQ(window_.DBGrid1->currentIndex().row(), 0);
    EXPECT_EQ(Grid().headerData(0, Qt::Vertical).toString(), DataSetModel::kCurrentMark);
    // The rows are held by ClientDataSet1 by now, so the set that ran the statement is closed
    // again.
    EXPECT_FALSE(window_.SQLDataSet1.Active());
}

TEST_F(QueryWindow, AnEmptyResultShowsTheTitlesOnly) {
    Connect();
    EXPECT_EQ(Open("SELECT ID, NAME FROM OTHER WHERE ID < 0"), Lines{});
    EXPECT_EQ(Grid().rowCount(), 0);
    // The titles come from the columns of the result, so they are there without a single row.
    EXPECT_EQ(Titles(), (Lines{"ID", "NAME"}));
    EXPECT_EQ(window_.ClientDataSet1.RecordCount(), 0);
}

TEST_F(QueryWindow, TableButtonWritesOneSelectLine) {
    Press(window_.SpeedButton7);  // before any connect: nothing to pick
    EXPECT_EQ(boxes_, Lines{"List index out of bounds (-1)"});
    // The default statement is gone even though the press failed, because the memo is emptied
    // before the table is looked up.
    EXPECT_EQ(MemoText(*window_.Memo1), "");

    Connect();
    // Two lines are put in so that the next check can tell replacing the text from appending to
    // it.
    SetMemoText(*window_.Memo1, "SELECT 1\r\nFROM RDB$DATABASE\r\n");
    SelectTable("OTHER");
    Press(window_.SpeedButton7);
    EXPECT_EQ(boxes_, Lines{});
    EXPECT_EQ(MemoText(*window_.Memo1), "SELECT * FROM OTHER\r\n");
    const QTextCursor caret = window_.Memo1->textCursor();
    // The SELECT line ends with a break, so the caret stands at the start of the empty second
    // line; blocks count from 0.
    EXPECT_EQ(caret.blockNumber(), 1);
    EXPECT_EQ(caret.positionInBlock(), 0);
    SelectTable("ZEL_MAIN");
    Press(window_.SpeedButton7);
    EXPECT_EQ(MemoText(*window_.Memo1), "SELECT * FROM ZEL_MAIN\r\n");
    EXPECT_EQ(window_.ListBox1->currentItem()->text(), "ZEL_MAIN");  // selection unchanged
    // Nothing ran.
    EXPECT_FALSE(window_.ClientDataSet1.Active());

    // No line selected, though the list has a current row: the memo is emptied first.
    window_.ListBox1->clearSelection();
    Press(window_.SpeedButton7);
    EXPECT_EQ(boxes_, Lines{"List index out of bounds (-1)"});
    EXPECT_EQ(MemoText(*window_.Memo1), "");
}

TEST_F(QueryWindow, AnEmptyMemoRunsTheLastStatementAgainAndBlanksRunNothing) {
    Connect();
    // No statement has run in this window yet, so there is nothing to repeat.
    EXPECT_EQ(Open(""), Lines{kMissing});
    EXPECT_FALSE(window_.ClientDataSet1.Active());
    EXPECT_EQ(Open("  \r\n\t\r\n"), Lines{kMissing});

    EXPECT_EQ(Open("\r\n  SELECT NAME FROM OTHER ORDER BY ID"), Lines{});
    ASSERT_EQ(Grid().rowCount(), 2);
    // The empty memo leaves the previous SELECT in force, and its two rows come back.
    EXPECT_EQ(Open(""), Lines{});
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(1, 0), "two");
    // Blanks replace the previous statement where an empty memo does not. The run fails, and the
    // rows that were open are closed while the grid keeps its source.
    EXPECT_EQ(Open("   \r\n"), Lines{kMissing});
    EXPECT_FALSE(window_.ClientDataSet1.Active());
    EXPECT_EQ(Grid().rowCount(), 0);
    EXPECT_EQ(window_.DBGrid1->DataSource(), &window_.DataSource1);
}

TEST_F(QueryWindow, AnUpdateRunsAndThenReportsThatNoCursorCame) {
    Connect();
    EXPECT_EQ(Open("UPDATE OTHER SET NAME = 'changed' WHERE ID = 1"),
              Lines{"SQLDataSet1: Cursor not returned from Query."});
    EXPECT_FALSE(window_.ClientDataSet1.Active());
    EXPECT_FALSE(window_.SQLDataSet1.Active());
    // A fresh SELECT shows that the change was kept although the press ended in an error box.
    EXPECT_EQ(ReadBack("SELECT NAME FROM OTHER WHERE ID = 1"), "changed");
}

TEST_F(QueryWindow, GridEditsAreGoneAfterOpenAndNeverReachedTheDatabase) {
    Connect();
    ASSERT_EQ(Open("SELECT ID, NAME FROM OTHER ORDER BY ID"), Lines{});
    TDBGrid& grid = *window_.DBGrid1;
    grid.setFocus();
    grid.setCurrentIndex(Grid().index(0, 1));
    QTest::keyClicks(&grid, "x");
    // The first key went to the grid and opened a cell editor, which now has the focus and must
    // receive the rest.
    QTest::keyClicks(QApplication::focusWidget(), "yz");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Cell(0, 1), "xyz");
    grid.setCurrentIndex(Grid().index(1, 0));
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);  // answered OK
    EXPECT_EQ(Grid().rowCount(), 1);
    QTest::keyClick(&grid, Qt::Key_Insert);
    QTest::keyClicks(&grid, "9");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One changed row, one deleted row and one inserted row make three entries in the log.
    EXPECT_EQ(window_.ClientDataSet1.ChangeCount(), 3);

    EXPECT_EQ(Open("SELECT ID, NAME FROM OTHER ORDER BY ID"), Lines{});
    EXPECT_EQ(window_.ClientDataSet1.ChangeCount(), 0);
    ASSERT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "one");
    EXPECT_EQ(Cell(1, 1), "two");
    // The count covers the inserted row and the edited name; that the deleted row is still there
    // was shown by "two" above.
    EXPECT_EQ(ReadBack("SELECT COUNT(*) FROM OTHER WHERE ID = 9 OR NAME = 'xyz'"), "0");
}

TEST_F(QueryWindow, AFailureClosesTheRowsAndLeavesTheGridOnItsSource) {
    Connect();
    ASSERT_EQ(Open("SELECT * FROM OTHER"), Lines{});
    const Lines missingTable = Open("SELECT * FROM NO_SUCH_TABLE");
    ASSERT_EQ(missingTable.size(), 1u);
    // rfind with start position 0 finds the prefix just at the very beginning. The test compares
    // the fixed parts of the message and leaves the server's own wording open.
    EXPECT_EQ(missingTable[0].rfind("dbExpress Error: ", 0), 0u) << missingTable[0];
    EXPECT_NE(missingTable[0].find("\r\nSQL Server Error: "), std::string::npos);
    EXPECT_FALSE(window_.ClientDataSet1.Active());
    EXPECT_FALSE(window_.SQLDataSet1.Active());
    EXPECT_EQ(window_.DBGrid1->DataSource(), &window_.DataSource1);
    EXPECT_EQ(Grid().rowCount(), 0);

    EXPECT_EQ(Open("SELECT * FROM OTHER WHERE ID = :ID"), Lines{"No value for parameter 'ID'"});
    // The colon inside quotes does not start a parameter, unlike :ID above, so the statement runs
    // and finds no row.
    EXPECT_EQ(Open("SELECT * FROM OTHER WHERE NAME = '10:30'"), Lines{});
    EXPECT_EQ(Grid().rowCount(), 0);

    // The grid on imported rows keeps them through a failure and switches on success.
    DataPacket imported({FieldDef{"K", ftInteger}});
    // Four rows against the two in OTHER let the row count alone tell which data source the grid
    // is showing.
    for (int i = 0; i < 4; ++i) {
        imported.AppendRow();
        imported.SetInt(0, i);
    }
    window_.ClientDataSet2.OpenPacket(std::move(imported));
    window_.DBGrid1->SetDataSource(&window_.DataSource2);
    EXPECT_EQ(Grid().rowCount(), 4);
    const Lines syntax = Open("SELEC nothing");
    ASSERT_EQ(syntax.size(), 1u);
    EXPECT_EQ(syntax[0].rfind("dbExpress Error: ", 0), 0u) << syntax[0];
    // The failure closed ClientDataSet1, but the grid is on DataSource2, and the move back to
    // DataSource1 comes just with a successful open.
    EXPECT_EQ(window_.DBGrid1->DataSource(), &window_.DataSource2);
    EXPECT_EQ(Grid().rowCount(), 4);
    EXPECT_EQ(Open("SELECT * FROM OTHER"), Lines{});
    EXPECT_EQ(window_.DBGrid1->DataSource(), &window_.DataSource1);
    EXPECT_EQ(Grid().rowCount(), 2);
}

TEST_F(QueryWindow, OpenBeforeAnyConnectNamesTheMissingConnection) {
    window_.Edit1->clear();
    // The full stop is added by the error display, as the rule in ErrorDisplayTest shows for this
    // same message.
    EXPECT_EQ(Open("SELECT * FROM OTHER"), Lines{"Connection name missing."});
    EXPECT_FALSE(window_.ClientDataSet1.Active());
}

}  // namespace
