// The provider's resolving side on real embedded databases: posted changes of the client
// dataset become bound UPDATE and INSERT statements, one transaction per row, exactly one row
// affected, refusals counted with their reasons and left in the change log.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dbx/QueryChain.h"

namespace {

using qwtest::QueryChainTest;

// The tests share one shape: Run opens a query, an edit is posted to the client dataset's change
// log, ApplyUpdates sends the log through the provider, and Scalar reads the result back from the
// database rather than from the dataset's own copy.
class ApplyTest : public QueryChainTest {
  protected:
    const char* Fixture() const override { return "query_apply.sql"; }

    void SetUp() override {
        QueryChainTest::SetUp();
        // Keeps only the message and ignores the record. The lambda captures this, so refusals_
        // fills while ApplyUpdates is still running.
        ClientDataSet1.OnReconcileError = [this](const std::string& message, const DeltaRecord&) {
            refusals_.push_back(message);
        };
    }

    // The statement the first change of the log becomes.
    TDataSetProvider::Statement FirstStatement() {
        // Has to be called after Post and before ApplyUpdates, since an accepted change leaves the
        // log. With an empty log the EXPECT only records a failure, and at(0) then throws instead
        // of reading past the end.
        const Delta delta = ClientDataSet1.BuildDelta();
        EXPECT_FALSE(delta.records.empty());
        return DataSetProvider1.BuildStatement(*delta.fields, delta.records.at(0),
                                               SQLConnection1.IdentifierQuote());
    }

    // Changes one field of the current row. Post is what completes the edit as one record of the
    // change log.
    void EditField(const char* field, const Variant& value) {
        ClientDataSet1.Edit();
        ClientDataSet1.FieldByName(field).SetValue(value);
        ClientDataSet1.Post();
    }

    // Grows across ApplyUpdates calls within a test, so a test that applies several times clears
    // it in between.
    std::vector<std::string> refusals_;
};

// Building the std::string explicitly makes the Variant hold text instead of leaving the
// conversion from a pointer to overload rules.
Variant Text(const char* s) { return std::string(s); }
Variant Int(std::int64_t v) { return v; }

TEST_F(ApplyTest, UpdateSetsTheChangedColumnAndComparesEveryComparableOne) {
    Run("select * from T_APPLY where ID = 1");
    EditField("NAME", Text("uno"));
    const auto st = FirstStatement();
    // Memo, blob, the 9000-byte text and the computed column take no part in the comparison.
    EXPECT_EQ(st.sql,
              "UPDATE \"T_APPLY\" SET \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ? AND "
              "\"AMOUNT\" = ? AND \"DT\" = ? AND \"TS\" = ? AND \"FLAG\" = ? AND \"AUTO_ID\" = ?");
    // One new value for SET plus seven old ones for WHERE. This is an ASSERT because the lines
    // below index into the vector.
    ASSERT_EQ(st.values.size(), 8u);
    EXPECT_EQ(st.values[0], Text("uno"));
    // Values follow the order of the question marks: 0 is the new NAME, 1 the old ID, 2 the old
    // NAME, 3 the old AMOUNT. The amount is 12345678901234.5678, whose 18 digits a double could
    // not hold exactly, so the row is found only if the decimal stays exact.
    EXPECT_EQ(st.values[3], Variant(Decimal{123456789012345678, 4}));

    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
    EXPECT_EQ(ClientDataSet1.FieldByName("NAME").Value(), Text("uno"));
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 1"), Text("uno"));
    EXPECT_TRUE(refusals_.empty());
    EXPECT_FALSE(SQLConnection1.DriverConnection().InTransaction());
}

TEST_F(ApplyTest, NullOldValuesCompareWithIsNull) {
    Run("select ID, NAME, AMOUNT, DT from T_APPLY where ID = 2");
    EditField("AMOUNT", Variant(Decimal{5, 1}));
    // In SQL a comparison with = NULL is never true, so binding a null old value would match no
    // row. The null columns therefore appear as IS NULL and take no parameter.
    EXPECT_EQ(FirstStatement().sql,
              "UPDATE \"T_APPLY\" SET \"AMOUNT\" = ? WHERE \"ID\" = ? AND \"NAME\" = ? AND "
              "\"AMOUNT\" IS NULL AND \"DT\" IS NULL");
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    // Decimal holds an unscaled number and a scale: 5 with scale 1 is 0.5, and the column gives it
    // back at scale 4 as 5000.
    EXPECT_EQ(Scalar("select AMOUNT from T_APPLY where ID = 2"), Variant(Decimal{5000, 4}));
}

TEST_F(ApplyTest, InsertNamesTheColumnsThatCarryAValue) {
    Run("select * from T_APPLY where ID = 0");
    ClientDataSet1.Append();
    ClientDataSet1.FieldByName("ID").SetValue(Int(3));
    ClientDataSet1.FieldByName("NAME").SetValue(Text("drei"));
    // 1 with scale 4 is 0.0001, which would turn into zero if a decimal were lost on the way.
    ClientDataSet1.FieldByName("AMOUNT").SetValue(Variant(Decimal{1, 4}));
    ClientDataSet1.FieldByName("MEMO").SetValue(Text("a memo"));
    ClientDataSet1.Post();
    EXPECT_EQ(
        FirstStatement().sql,
        "INSERT INTO \"T_APPLY\" (\"ID\", \"NAME\", \"AMOUNT\", \"MEMO\") VALUES (?, ?, ?, ?)");
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
    EXPECT_EQ(Scalar("select AMOUNT from T_APPLY where ID = 3"), Variant(Decimal{1, 4}));
    EXPECT_EQ(Scalar("select MEMO from T_APPLY where ID = 3"), Text("a memo"));
    // Computed and identity columns were left to the database.
    EXPECT_EQ(Scalar("select CALC from T_APPLY where ID = 3"), Int(6));
    // Counts instead of comparing, because the test relies only on the identity having been
    // filled, not on its number.
    EXPECT_EQ(Scalar("select count(*) from T_APPLY where ID = 3 and AUTO_ID is not null"), Int(1));
}

// The two rows of T_TWIN hold the same values, so comparing old values cannot tell them apart and
// the UPDATE hits both.
TEST_F(ApplyTest, MoreThanOneRowAffectedIsRefusedAndRolledBack) {
    Run("select * from T_TWIN");
    EditField("B", Text("x"));
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 1);
    EXPECT_EQ(refusals_, std::vector<std::string>{"Update affected more than 1 record."});
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
    // Without the rollback both rows would already hold 'x' and the count would be 0.
    EXPECT_EQ(Scalar("select count(*) from T_TWIN where B = 'same'"), Int(2));
    EXPECT_FALSE(SQLConnection1.DriverConnection().InTransaction());
}

TEST_F(ApplyTest, RowChangedByAnotherIsNotFound) {
    Run("select * from T_APPLY where ID = 2");
    // Another user, on a connection of his own, changes the row after it was read.
    TSQLConnection other(nullptr, "Other");
    // Opens the same database file as the fixture's connection.
    other.Params().SetValue("Database", path_);
    other.Params().SetValue("User_Name", "SYSDBA");
    other.Open();
    auto command = other.DriverConnection().CreateCommand();
    command->Prepare("update T_APPLY set NAME = 'other' where ID = 2");
    command->Execute();
    // The command belongs to the other connection, so it is released before that connection
    // closes.
    command.reset();
    other.Close();
    // The dataset still holds the NAME it read earlier, so WHERE compares that old value with
    // 'other' and affects zero rows.
    EditField("NAME", Text("mine"));
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 1);
    EXPECT_EQ(refusals_, std::vector<std::string>{"Record not found or changed by another user"});
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 2"), Text("other"));
}

TEST_F(ApplyTest, DatabaseRefusalsCarryTheComposedMessageAndLaterRowsStillGoIn) {
    struct Case {
        const char* sql;
        const char* field;
        Variant value;
        const char* reason;  // part of the database's message
    };
    // The cases can share row 2 because each refusal is rolled back: a negative AMOUNT breaks the
    // named constraint, a 16-letter NAME is too long, and ID 1 is already taken.
    const Case cases[] = {
        {"select * from T_APPLY where ID = 2", "AMOUNT", Variant(Decimal{-1, 0}),
         "T_APPLY_POSITIVE"},
        // The whole text goes to the database, which refuses it rather than having it cut.
        {"select * from T_APPLY where ID = 2", "NAME", Text("abcdefghijklmnop"), "truncation"},
        {"select * from T_APPLY where ID = 2", "ID", Int(1), "PRIMARY"},
    };
    for (const Case& c : cases) {
        refusals_.clear();
        // Opening the query again starts from an empty log. The refused change of the previous
        // round would otherwise be sent again and push the counts past 1.
        Run(c.sql);
        EditField(c.field, c.value);
        EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 1) << c.field;
        ASSERT_EQ(refusals_.size(), 1u) << c.field;
        EXPECT_NE(refusals_[0].find("SQL Server Error: "), std::string::npos) << refusals_[0];
        EXPECT_NE(refusals_[0].find(c.reason), std::string::npos) << refusals_[0];
        EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
        EXPECT_FALSE(SQLConnection1.DriverConnection().InTransaction());
    }
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 2"), Text("two"));
    Run("select * from T_APPLY where ID = 2");
    EditField("NAME", Text("zwei"));
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 2"), Text("zwei"));
}

TEST_F(ApplyTest, LongTextForAWideColumnGoesWhole) {
    const std::string wide(9000, 'w');
    Run("select * from T_APPLY where ID = 1");
    EditField("WIDE", Variant(wide));
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    // The length is measured by the database, so a text cut on its way in would show here.
    EXPECT_EQ(Scalar("select char_length(WIDE) from T_APPLY where ID = 1"), Int(9000));
}

TEST_F(ApplyTest, NullMemoAndBlobStayNull) {
    Run("select * from T_APPLY where ID = 1");
    ClientDataSet1.Edit();
    ClientDataSet1.FieldByName("MEMO").Clear();
    ClientDataSet1.FieldByName("BIN").Clear();
    ClientDataSet1.Post();
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    // The count is 1 only if both columns are really null; an empty text or blob would give 0.
    EXPECT_EQ(Scalar("select count(*) from T_APPLY where ID = 1 and MEMO is null and BIN is null"),
              Int(1));
    // And a blob value goes in as bytes.
    Run("select * from T_APPLY where ID = 2");
    // The length of 3 is passed because the second byte is zero: built from the bare literal, the
    // string would end after one byte.
    EditField("BIN", Variant(std::string("\x01\x00\xFF", 3)));
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("select octet_length(BIN) from T_APPLY where ID = 2"), Int(3));
}

TEST_F(ApplyTest, QuotedTableNameIsWrittenAsItStands) {
    Run("select * from \"mixed Case\"");
    EditField("Val", Text("b"));
    EXPECT_EQ(FirstStatement().sql,
              "UPDATE \"mixed Case\" SET \"Val\" = ? WHERE \"Id\" = ? AND \"Val\" = ?");
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("select \"Val\" from \"mixed Case\""), Text("b"));
}

TEST_F(ApplyTest, UnquotedTableNameIsQuotedAsTheDatabaseReadsIt) {
    Run("select id, name as label from t_apply where id = 2");
    // The dataset knows the field by its alias, in the upper case the database gives unquoted
    // names.
    EditField("LABEL", Text("deux"));
    // The alias is no column name: the table's own column is written.
    EXPECT_EQ(FirstStatement().sql,
              "UPDATE \"T_APPLY\" SET \"NAME\" = ? WHERE \"ID\" = ? AND \"NAME\" = ?");
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 2"), Text("deux"));
}

TEST_F(ApplyTest, TableNameRuleAndQuoteCharacter) {
    const std::vector<FieldDef> fields = {{"A", ftInteger}, {"B", ftString, 10}};
    DeltaRecord insert;
    insert.kind = UpdateKind::Insert;
    // Values and changed flags run parallel to the field list, one entry per field. An insert
    // needs no old values.
    insert.newValues = {Int(1), Text("x")};
    insert.changed = {true, true};
    const std::pair<const char*, const char*> cases[] = {
        {"select * from S.T;", "INSERT INTO \"S.T\" (\"A\", \"B\") VALUES (?, ?)"},
        {"select * from `T`", "INSERT INTO `T` (\"A\", \"B\") VALUES (?, ?)"},
        {"select * from 'T", "INSERT INTO 'T (\"A\", \"B\") VALUES (?, ?)"},
    };
    // Only the command text matters here: BuildStatement takes the table name from it, and no
    // query is opened. The first case drops the semicolon and quotes the name whole, dot included;
    // names that begin with a quote character of their own get no further quotes.
    for (const auto& [sql, expected] : cases) {
        SQLDataSet1.SetCommandText(sql);
        EXPECT_EQ(DataSetProvider1.BuildStatement(fields, insert, "\"").sql, expected) << sql;
    }
    // A driver without a quote character gets the names bare.
    SQLDataSet1.SetCommandText("select * from t");
    // The table name is still put in upper case, t becoming T, even when nothing is quoted.
    EXPECT_EQ(DataSetProvider1.BuildStatement(fields, insert, "").sql,
              "INSERT INTO T (A, B) VALUES (?, ?)");
}

TEST_F(ApplyTest, UnchangedRowSendsNothing) {
    // The table does not exist: any statement would be refused.
    SQLDataSet1.SetCommandText("select * from NO_SUCH_TABLE");
    const std::vector<FieldDef> fields = {{"A", ftInteger}};
    Delta delta;
    // The delta only points to the field list, so the list must outlive it.
    delta.fields = &fields;
    DeltaRecord same;
    same.oldValues = same.newValues = {Int(1)};
    same.changed = {false};
    delta.records = {same};
    const ApplyResult r = DataSetProvider1.ApplyUpdates(delta, 0);
    EXPECT_EQ(r.errorCount, 0);
    // A row without changes counts as accepted, so it gets its entry without a statement.
    EXPECT_EQ(r.accepted, std::vector<bool>{true});
}

TEST_F(ApplyTest, RefusalsStopAfterTheMaximum) {
    SQLDataSet1.SetCommandText("select * from NO_SUCH_TABLE");
    const std::vector<FieldDef> fields = {{"A", ftInteger}};
    Delta delta;
    delta.fields = &fields;
    DeltaRecord changed;
    changed.oldValues = {Int(1)};
    changed.newValues = {Int(2)};
    changed.changed = {true};
    delta.records = {changed, changed, changed};
    // accepted has one entry per row tried. With a maximum of 0 the first refusal already exceeds
    // it, and the other two rows are not tried.
    EXPECT_EQ(DataSetProvider1.ApplyUpdates(delta, 0).accepted.size(), 1u);
    // The first refusal is within the maximum of 1, the second makes 2 and stops the run, so the
    // third row is never sent.
    const ApplyResult r = DataSetProvider1.ApplyUpdates(delta, 1);
    EXPECT_EQ(r.accepted.size(), 2u);
    EXPECT_EQ(r.errorCount, 2);
    // A maximum of -1 sets no limit, so all three rows are tried.
    EXPECT_EQ(DataSetProvider1.ApplyUpdates(delta, -1).accepted.size(), 3u);
}

TEST_F(ApplyTest, FailureOutsideTheRowsStatementIsRaised) {
    Run("select * from T_APPLY where ID = 2");
    EditField("NAME", Text("x"));
    // The dataset now holds a statement that names no table.
    SQLDataSet1.SetCommandText("execute procedure NOTHING");
    // The failure comes from working out the table, not from the database refusing a row, so it is
    // thrown to the caller instead of being counted and sent to OnReconcileError.
    EXPECT_THROW(ClientDataSet1.ApplyUpdates(0), EDatabaseError);
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
}

TEST_F(ApplyTest, InsideATransactionOfTheCallerNothingIsCommitted) {
    Run("select * from T_APPLY where ID = 2");
    EditField("NAME", Text("inside"));
    dbx::Connection& db = SQLConnection1.DriverConnection();
    // The provider must join this transaction rather than open and commit its own, or the Rollback
    // below would have nothing left to undo.
    db.StartTransaction(dbx::Isolation::ReadCommitted);
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_TRUE(db.InTransaction());
    db.Rollback();
    EXPECT_EQ(Scalar("select NAME from T_APPLY where ID = 2"), Text("two"));
}

// Every kind of the types table compares equal with the value it was read as, so an edit of
// one column finds its row.
class ApplyTypesTest : public QueryChainTest {
  protected:
    const char* Fixture() const override { return "query_types.sql"; }
};

TEST_F(ApplyTypesTest, EveryKindMatchesItsOwnRow) {
    Run("select * from TYPES where ID = 1");
    ClientDataSet1.Edit();
    ClientDataSet1.FieldByName("V").SetValue(std::string("changed"));
    ClientDataSet1.Post();
    // A result of 0 means the WHERE clause found the row. A value that came back slightly altered,
    // such as a rounded fraction, would match nothing and be counted as a refusal.
    EXPECT_EQ(ClientDataSet1.ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar("select V from TYPES where ID = 1"), Variant(std::string("changed")));
}

}  // namespace
