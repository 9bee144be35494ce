// The update run on a real embedded database: changed and new rows, the edge cases, refused
// rows named in the log, and every failure with the state it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/update_dialog/UpdateRunFixture.h"

namespace {

using qwtest::Customer;
using qwtest::CustomerFields;
using qwtest::UpdateRunTest;
using Lines = std::vector<std::string>;

// Runs the dialog's update against an embedded database and checks the tables, the log, the
// message boxes and the state of both datasets. Import fills ClientDataSet2, Keys sets table and
// keys, and Begin takes each imported row in turn: it selects by key into ClientDataSet1, changes
// the row found or inserts a new one, and applies it before going on. Begin returns the message of
// a failure that ends the run; a row the database refuses is instead logged and counted in the
// closing box. Rows then reads the tables through a query of its own. CUSTOMER starts with rows
// 1001 and 1002.
const Decimal kZero{0, 2};

TEST_F(UpdateRunTest, ChangesTheMatchingRowAndInsertsANewOne) {
    // 1001 is in the table and is changed, 1003 is not and is inserted, and 1002 is not imported
    // and must stay as it is. Amounts are unscaled: 2500 at scale 2 is 25.00. Values left out of
    // Customer are null.
    Import(CustomerFields(), {Customer("1001", "Ada L.", "Paris", {2500, 2}, EncodeDate(2008, 1, 2),
                                       std::string("new note")),
                              Customer("1003", "Linus", "Helsinki", {1, 2})});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select * from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada L.|Paris|25.00|2008-01-02|new note",
                     "1002|Grace|New York|0.00|<null>|<null>",
                     "1003|Linus|Helsinki|0.01|<null>|<null>"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "update success..!");
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes[0].buttons, 1);
    EXPECT_FALSE(dialog->isVisible());  // closed (hidden) at the end
    // One word is logged for each imported row, not for each run, so two rows give two.
    EXPECT_EQ(Log(), "Memo1\n" + Word("單一") + "\n" + Word("單一"));
    // ClientDataSet1 stays open on the last row's SELECT, its change merged.
    EXPECT_TRUE(ClientDataSet1.Active());
    EXPECT_EQ(ClientDataSet1.CommandText(), "select * from CUSTOMER where CUST_NO = '1003'");
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
    EXPECT_TRUE(ClientDataSet2.Eof());
}

TEST_F(UpdateRunTest, TwoKeysWithADateKey) {
    Import({{"SAL_DATE", ftDate}, {"SAL_NO", ftFixedChar, 9}, {"QTY", ftInteger}},
           {{EncodeDate(2007, 8, 11), std::string("000200092"), std::int64_t{7}},
            {EncodeDate(2007, 11, 8), std::string("000200092"), std::int64_t{8}}});
    // A day-month regional setting must not make the first row match 8 November.
    FormatSettings saved = GlobalFormatSettings();
    GlobalFormatSettings().shortDateFormat = "dd/mm/yyyy";
    // With the regional format the first date would read 11/08/2007, which taken month first is
    // the date of the second row.
    Keys("SALES", "SAL_DATE", "SAL_NO");
    const std::string error = Begin();
    // Begin turns a failure into its message, so the global settings are put back even when the
    // run fails.
    GlobalFormatSettings() = saved;
    EXPECT_EQ(error, "");
    EXPECT_EQ(Rows("select SAL_DATE, SAL_NO, QTY from SALES order by SAL_DATE"),
              (Lines{"2007-08-11|000200092|7", "2007-11-08|000200092|8"}));
    EXPECT_EQ(Log(), "Memo1\n" + Word("二") + "\n" + Word("二"));
}

TEST_F(UpdateRunTest, AKeyMatchingSeveralRows) {
    Import({{"K", ftInteger}, {"V", ftString, 10}},
           {{std::int64_t{1}, std::string("z")}, {std::int64_t{2}, std::string("y")}});
    Keys("LOOSE", "K");
    EXPECT_EQ(Begin(), "");
    // Only the first of the two K = 1 rows changes. The two K = 2 rows agree in every column,
    // so the UPDATE would change both: the row is refused and both stay as they were.
    const Lines rows = Rows("select K, V from LOOSE order by K, V");
    // Four rows also show that nothing was inserted, and the indexes below rely on that number.
    ASSERT_EQ(rows.size(), 4u);
    // The SELECT has no order, so either of the two rows may be the first and become "z". The
    // other one keeps its "a" or "b", and both sort before "z".
    EXPECT_TRUE((rows[0] == "1|a" && rows[1] == "1|z") || (rows[0] == "1|b" && rows[1] == "1|z"))
        << rows[0] << " " << rows[1];
    EXPECT_EQ(rows[2], "2|x");
    EXPECT_EQ(rows[3], "2|x");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "1 of 2 rows were refused; see the log.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // After a refusal the dialog stays open, so that the log named in the box can be read.
    EXPECT_TRUE(dialog->isVisible());
    // The log counts rows from 1, while RecNo counts from 0. The key is written as in the SELECT.
    EXPECT_EQ(Log(), "Memo1\n" + Word("單一") + "\n" + Word("單一") +
                         "\nrow 2 (K = '2') refused: Update affected more than 1 record.");
    // The refused last row stays in the change log until ClientDataSet1 is next closed.
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
}

TEST_F(UpdateRunTest, FieldNamesMatchWithoutRegardToCase) {
    Import({{"cust_no", ftString, 10}, {"Name", ftString, 10}, {"city", ftString, 20}},
           {{std::string("1002"), std::string("G. Hopper"), std::string("Arlington")}});
    // The key box has a third spelling, which goes into the SELECT as typed, where the database
    // ignores the case of the name.
    Keys("CUSTOMER", "Cust_No");
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select NAME, CITY, CREDIT from CUSTOMER where CUST_NO = '1002'"),
              Lines{"G. Hopper|Arlington|0.00"});
}

TEST_F(UpdateRunTest, ImportLackingAColumn) {
    Import({{"CUST_NO", ftString, 10}, {"NAME", ftString, 10}},
           {{std::string("1001"), std::string("Ada K.")}, {std::string("1009"), std::string("X")}});
    Keys("CUSTOMER", "CUST_NO");
    // The changed row keeps its CITY; the new row has none, and CITY is not nullable.
    EXPECT_EQ(Begin(), "Field 'CITY' must have a value");
    // The first row was applied before the second one failed, and it stays written: a run is not
    // one transaction.
    EXPECT_EQ(Rows("select CUST_NO, NAME, CITY from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada K.|London", "1002|Grace|New York"}));
    // Posting the new record failed, so it is still being inserted and has not reached the change
    // log.
    EXPECT_EQ(ClientDataSet1.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(dialog->isVisible());
    // RecNo counts from 0, so 1 is the second row.
    EXPECT_EQ(ClientDataSet2.RecNo(), 1);  // on the failing row
}

// Mend: a text longer than its column is passed on whole; the database refuses the row, the
// log says so, and the rows after it are still written.
TEST_F(UpdateRunTest, ALongTextIsRefusedAndReported) {
    // The name has 18 characters: it fits the imported field of 20 but not the column of the
    // table, so the refusal comes from the database.
    Import(CustomerFields(), {Customer("1001", "Ada Lovelace-Byron", "London", {1050, 2}),
                              Customer("1004", "Alan", "Wilmslow", kZero)});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select CUST_NO, NAME from CUSTOMER order by CUST_NO"),
              (Lines{"1001|Ada", "1002|Grace", "1004|Alan"}));
    const std::string log = Log();
    // Only the beginning, which the run writes, and a few words of the database's message are
    // compared, because the rest of the wording belongs to the database.
    EXPECT_NE(log.find("row 1 (CUST_NO = '1001') refused: "), std::string::npos) << log;
    EXPECT_NE(log.find("string truncation"), std::string::npos) << log;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "1 of 2 rows were refused; see the log.");
}

// Mend: a null memo stays null, in a changed row and in a new one.
TEST_F(UpdateRunTest, ANullMemoIsKeptNull) {
    Import(CustomerFields(), {Customer("1001", "Ada", "London", {1050, 2}, EncodeDate(2007, 8, 11)),
                              Customer("1005", "Edsger", "Austin", kZero)});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    // An empty string in place of null would drop its row from this result. 1002 was null from the
    // start.
    EXPECT_EQ(Rows("select CUST_NO, NOTE from CUSTOMER where NOTE is null order by CUST_NO"),
              (Lines{"1001|<null>", "1002|<null>", "1005|<null>"}));
}

TEST_F(UpdateRunTest, AConstraintRefusalIsReportedAndLaterRowsAreWritten) {
    // -100 at scale 2 is -1.00, which the table's constraint refuses. The bad row stands first so
    // that the two after it show that the run goes on.
    Import(CustomerFields(), {Customer("1006", "Barbara", "Boston", {-100, 2}),
                              Customer("1007", "Donald", "Stanford", {100, 2}),
                              Customer("1008", "Niklaus", "Zurich", {100, 2})});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    // The keys are texts; they compare like numbers here because all have four digits.
    EXPECT_EQ(Rows("select CUST_NO from CUSTOMER where CUST_NO > '1005' order by CUST_NO"),
              (Lines{"1007", "1008"}));
    EXPECT_NE(Log().find("row 1 (CUST_NO = '1006') refused: "), std::string::npos) << Log();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "1 of 3 rows were refused; see the log.");
}

TEST_F(UpdateRunTest, TheSameKeyTwice) {
    Import(CustomerFields(),
           {Customer("1010", "First", "A", kZero), Customer("1010", "Second", "B", {5, 2})});
    // The first row is in the database before the second is looked up, so the second finds it and
    // changes it. Collecting the rows and applying them at the end would lose this.
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select CUST_NO, NAME, CITY, CREDIT from CUSTOMER where CUST_NO = '1010'"),
              Lines{"1010|Second|B|0.05"});
}

TEST_F(UpdateRunTest, TheSameFileTwiceWritesNothingNew) {
    Import(CustomerFields(),
           {Customer("1001", "Ada", "Paris", {1, 2}, EncodeDate(2001, 2, 3), std::string("n")),
            Customer("1011", "Ken", "Murray Hill", kZero)});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "");
    const Lines first = Rows("select * from CUSTOMER order by CUST_NO");
    // A run without refusals hides the dialog, so it is shown again before the next one.
    dialog->show();
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select * from CUSTOMER order by CUST_NO"), first);
    // The two starting rows and 1011. Without this check, two runs that wrote nothing would also
    // compare as equal.
    EXPECT_EQ(first.size(), 3u);
}

TEST_F(UpdateRunTest, NoImportedRows) {
    Import(CustomerFields(), {});
    Run("select * from CUSTOMER");  // ClientDataSet1 open on the main window's query
    Keys("CUSTOMER", "CUST_NO");
    // Without rows no SELECT is built, so no word is logged and ClientDataSet1 keeps its query,
    // yet the run still ends with the success box.
    EXPECT_EQ(Begin(), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "update success..!");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ClientDataSet1.CommandText(), "select * from CUSTOMER");  // not touched
    EXPECT_EQ(ClientDataSet1.RecordCount(), 2);
    EXPECT_EQ(Log(), "Memo1");
}

TEST_F(UpdateRunTest, AfterAFailedRunBeginStartsAgainFromTheFirstRow) {
    Import({{"CUST_NO", ftString, 10}, {"NAME", ftString, 10}, {"CITY", ftString, 20}},
           {{std::string("1012"), std::string("Frances"), std::string("Boston")},
            {std::string("1013"), std::string("Tony"), Variant{}}});
    Keys("CUSTOMER", "CUST_NO");
    // 1012 is written, then 1013 fails on its null CITY.
    EXPECT_EQ(Begin(), "Field 'CITY' must have a value");
    // The failed run leaves ClientDataSet2 on the row that failed, so this edit mends 1013 without
    // moving to it.
    ClientDataSet2.Edit();
    ClientDataSet2.FieldByName("CITY").SetValue(std::string("Oxford"));
    ClientDataSet2.Post();
    EXPECT_EQ(Begin(), "");
    EXPECT_EQ(Rows("select CUST_NO, CITY from CUSTOMER where CUST_NO > '1011' order by CUST_NO"),
              (Lines{"1012|Boston", "1013|Oxford"}));
    // Two words from each run: the second run takes 1012 again, finds it in the table and goes on
    // to 1013.
    EXPECT_EQ(Log(), "Memo1\n" + Word("單一") + "\n" + Word("單一") + "\n" + Word("單一") + "\n" +
                         Word("單一"));
}

// The failures of the run, each with its message and the state it leaves.
struct FailureCase {
    const char* what;
    std::vector<FieldDef> fields;
    std::vector<qwtest::ImportRow> rows;
    const char* table;
    const char* key;
    const char* message;  // a prefix of the message
    // False where the run fails before or during its SELECT, true where it fails later, while
    // filling or posting the row. The wrong key gives false too, although no SELECT is sent, so
    // ClientDataSet1 is closed before the query is built.
    bool clientDataSet1Open;
    // The word is logged while the query is built: a wrong first key adds nothing, and each later
    // failure adds one line.
    int logLinesAdded;
};

TEST_F(UpdateRunTest, FailuresEndTheRunWithTheirMessage) {
    const FailureCase cases[] = {
        {"3.2 a key that is no imported field",
         CustomerFields(),
         {Customer("1001", "A", "B", kZero)},
         "CUSTOMER",
         "NOPE",
         "ClientDataSet2: Field 'NOPE' not found",
         false,
         0},
        {"3.3 a table the database lacks",
         CustomerFields(),
         {Customer("1001", "A", "B", kZero)},
         "NO_SUCH_TABLE",
         "CUST_NO",
         "dbExpress Error: ",
         false,
         1},
        {"3.3 a table text of blanks",
         CustomerFields(),
         {Customer("1001", "A", "B", kZero)},
         "   ",
         "CUST_NO",
         "dbExpress Error: ",
         false,
         1},
        {"3.5 an imported field the table lacks",
         {{"CUST_NO", ftString, 10}, {"EXTRA", ftString, 10}},
         {{std::string("1001"), std::string("x")}},
         "CUSTOMER",
         "CUST_NO",
         "ClientDataSet1: Field 'EXTRA' not found",
         true,
         1},
        {"3.5 a computed target column",
         {{"ID", ftInteger}, {"TWICE", ftInteger}},
         {{std::int64_t{1}, std::int64_t{4}}},
         "CALC",
         "ID",
         "Field 'TWICE' cannot be modified",
         true,
         1},
        {"3.5 a value the target cannot take",
         {{"ID", ftInteger}, {"QTY", ftString, 10}},
         {{std::int64_t{1}, std::string("many")}},
         "CALC",
         "ID",
         "Invalid value for field 'QTY'",
         true,
         1},
        {"3.6 a null in a not-null column",
         CustomerFields(),
         {{std::string("1001"), std::string("A"), Variant{}, kZero, Variant{}, Variant{}}},
         "CUSTOMER",
         "CUST_NO",
         "Field 'CITY' must have a value",
         true,
         1},
    };
    // Taken before the loop and compared after it, so a change made by any of the cases shows up.
    const Lines before = Rows("select * from CUSTOMER order by CUST_NO");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Import(c.fields, c.rows);
        // Opens ClientDataSet1 before each case, so that finding it closed afterwards is the run's
        // doing.
        Run("select * from CUSTOMER");
        Keys(c.table, c.key);
        const int lines = dialog->Memo1->blockCount();
        const std::string error = Begin();
        // Compares only as many characters as expected, since a database error goes on with the
        // database's own text.
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
        EXPECT_EQ(ClientDataSet1.Active(), c.clientDataSet1Open);
        if (c.clientDataSet1Open) {
            // The record is still being edited or inserted. It was not posted, so the change log
            // below is empty.
            EXPECT_NE(ClientDataSet1.State(), TDataSetState::dsBrowse);
            EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
        }
        EXPECT_EQ(dialog->Memo1->blockCount() - lines, c.logLinesAdded);
        // Begin replaces the list of boxes each time, so none can be left over from an earlier
        // case.
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(Rows("select * from CUSTOMER order by CUST_NO"), before);
    // TWICE is computed from QTY, 5 giving 10. Neither the 4 nor "many" has reached the row.
    EXPECT_EQ(Rows("select * from CALC"), Lines{"1|5|10"});
}

TEST_F(UpdateRunTest, ClosedImportFails) {
    Run("select * from CUSTOMER");
    Keys("CUSTOMER", "CUST_NO");
    // Nothing was imported, so ClientDataSet2 is closed. This is noticed before ClientDataSet1 is
    // closed or a word is logged, unlike a wrong key, which leaves ClientDataSet1 closed.
    EXPECT_EQ(Begin(), "ClientDataSet2: Cannot perform this operation on a closed dataset");
    EXPECT_EQ(Log(), "Memo1");
    EXPECT_EQ(ClientDataSet1.RecordCount(), 2);  // nothing has changed
}

}  // namespace

// Reads through the real provider, and fails as a transaction that cannot be started would.
class ProviderThatCannotStart : public TCustomProvider {
  public:
    // The name given to the base class is the one that the test sets as the dataset's provider
    // name. The reader is only referred to, so it must outlive this object.
    ProviderThatCannotStart(TComponent* owner, TCustomProvider& reader)
        : TCustomProvider(owner, "Failing"), reader_(reader) {}
    // Reading has to work, or the run would end at its SELECT and not get as far as applying a
    // change.
    DataPacket GetRecords(const std::string& sql, const std::vector<std::string>& p) override {
        return reader_.GetRecords(sql, p);
    }
    // Throws instead of returning a result, so the failure is not counted as the refusal of one
    // row but ends the run.
    ApplyResult ApplyUpdates(const Delta&, int) override {
        throw EDatabaseError("Cannot start a transaction");
    }

  private:
    TCustomProvider& reader_;
};

TEST_F(UpdateRunTest, AFailureOutsideTheRowsStatementLeavesTheChangeInTheLog) {
    ProviderThatCannotStart failing(&form, DataSetProvider1);
    ClientDataSet1.SetProviderName("Failing");
    Import(CustomerFields(),
           {Customer("1001", "Ada", "Rome", kZero), Customer("1002", "Grace", "Rome", kZero)});
    Keys("CUSTOMER", "CUST_NO");
    EXPECT_EQ(Begin(), "Cannot start a transaction");
    // The change was posted, hence the browse state below, but not applied, so it stays as the one
    // entry in the log.
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
    EXPECT_EQ(ClientDataSet1.State(), TDataSetState::dsBrowse);
    // Still on the first row: 1002 was not tried, which the single word in the log confirms.
    EXPECT_EQ(ClientDataSet2.RecNo(), 0);
    EXPECT_EQ(Log(), "Memo1\n" + Word("單一"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Rows("select CITY from CUSTOMER where CUST_NO = '1001'"), Lines{"London"});
    // The hook that collects refusals is gone with the run.
    EXPECT_FALSE(ClientDataSet1.OnReconcileError);
}
