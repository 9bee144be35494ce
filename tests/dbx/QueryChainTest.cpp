// The query chain on real embedded databases: the Firebird kinds as fields and values, the key
// columns and default order, the parameter rule, and every failure with the state after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/dbx/QueryChain.h"

namespace {

using qwtest::QueryChainTest;
using Names = std::vector<std::string>;

// The base class calls Fixture() from SetUp, when the object is fully built, so this override
// already decides which script the database is made from.
class TypesTest : public QueryChainTest {
  protected:
    const char* Fixture() const override { return "query_types.sql"; }
};

// One column of the result as the client dataset should show it. A size of 0 means that the width
// is not compared, so just the character columns C, V and REQ give one.
struct Expected {
    const char* name;
    TFieldType type;
    int size;
    Variant value;  // on the first row
};

TEST_F(TypesTest, EveryKindArrivesAsItsFieldWithItsValue) {
    Run("SELECT * FROM TYPES ORDER BY ID");
    ASSERT_TRUE(ClientDataSet1.Active());
    EXPECT_EQ(ClientDataSet1.RecordCount(), 2);
    // RecNo counts from 0, so the dataset stands on the first of its two records. Loading the rows
    // must not count as a change.
    EXPECT_EQ(ClientDataSet1.RecNo(), 0);
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
    // The rows now live in the client dataset. The SQL dataset that fetched them is closed again,
    // while the connection stays open for the next statement.
    EXPECT_FALSE(SQLDataSet1.Active());
    EXPECT_TRUE(SQLConnection1.Connected());
    EXPECT_EQ(SQLDataSet1.CommandText(), "SELECT * FROM TYPES ORDER BY ID");

    // The entries stand in the table's column order, because the loop below pairs them with the
    // fields by index. Several values sit on a type's limit, such as -32768 for S. CALC holds
    // 4294967294, twice the value of I, which no longer fits 32 bits. BIN gives its length of 3,
    // since its first byte is zero and would otherwise end the string at once.
    const Expected expected[] = {
        {"ID", ftInteger, 0, std::int64_t{1}},
        {"S", ftSmallint, 0, std::int64_t{-32768}},
        {"I", ftInteger, 0, std::int64_t{2147483647}},
        {"B", ftLargeint, 0, std::numeric_limits<std::int64_t>::min()},
        {"F", ftFloat, 0, 1.5},
        {"D", ftFloat, 0, 2.25},
        {"N18", ftFMTBcd, 0, Decimal{-123456789012345678, 4}},
        {"DC", ftFMTBcd, 0, Decimal{999999999, 2}},
        {"N0", ftInteger, 0, std::int64_t{123456789}},
        {"C", ftFixedChar, 5, std::string("ab   ")},
        {"V", ftString, 20, std::string("hello")},
        {"DT", ftDate, 0, EncodeDate(1, 1, 1)},
        {"TM", ftTime, 0, EncodeTime(23, 59, 59, 9999)},
        {"TS", ftTimeStamp, 0, DateTime{EncodeDate(2024, 2, 29), EncodeTime(13, 14, 15, 1234)}},
        {"MEMO", ftMemo, 0, std::string("text blob")},
        {"BIN", ftBlob, 0, std::string("\x00\xFF\x10", 3)},
        {"BO", ftBoolean, 0, true},
        {"REQ", ftString, 10, std::string("r")},
        {"CALC", ftLargeint, 0, std::int64_t{4294967294}},
        {"AUTO_ID", ftInteger, 0, std::int64_t{1}},
    };
    // This must be an ASSERT: with more fields than entries the loop would read past the end of
    // the array.
    ASSERT_EQ(ClientDataSet1.FieldCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < ClientDataSet1.FieldCount(); ++i) {
        const Expected& e = expected[i];
        TField& f = ClientDataSet1.Fields(i);
        EXPECT_EQ(f.FieldName(), e.name);
        EXPECT_EQ(FieldTypeName(f.DataType()), std::string(FieldTypeName(e.type))) << e.name;
        if (e.size) {
            EXPECT_EQ(f.Size(), e.size) << e.name;
        }
        EXPECT_EQ(ClientDataSet1.ValueAt(0, i), e.value) << e.name;
        // The second row holds nulls wherever the table has no default.
        const std::string name = e.name;
        // These three columns are left out of the null check. REQ's value on the second row is
        // compared on its own below.
        if (name != "ID" && name != "REQ" && name != "AUTO_ID") {
            EXPECT_TRUE(ClientDataSet1.IsNullAt(1, i)) << e.name;
        }
    }
    EXPECT_EQ(ClientDataSet1.FieldByName("N18").Precision(), 18);
    EXPECT_EQ(ClientDataSet1.FieldByName("N18").Scale(), 4);
    // Column 17 is REQ, counting ID as 0.
    EXPECT_EQ(ClientDataSet1.ValueAt(1, 17), Variant(std::string("x")));
}

// The flags are read from the client's fields, so they must survive the way through the provider
// and its packet. Required, ReadOnly and AutoInc are each checked on a column that has the flag
// and on one that lacks it, so a flag set everywhere would fail as well.
TEST_F(TypesTest, AttributesForTheUpdateRun) {
    Run("select * from TYPES");
    // The written return type keeps this a reference. With a deduced type the lambda would return
    // a TField by value.
    auto f = [&](const char* name) -> TField& { return ClientDataSet1.FieldByName(name); };
    EXPECT_TRUE(f("ID").Required());
    EXPECT_TRUE(f("REQ").Required());
    EXPECT_FALSE(f("V").Required());
    EXPECT_TRUE(f("CALC").Computed());
    EXPECT_TRUE(f("CALC").ReadOnly());
    EXPECT_FALSE(f("V").ReadOnly());
    EXPECT_TRUE(f("AUTO_ID").AutoInc());
    EXPECT_FALSE(f("ID").AutoInc());
    // An expression is no column of the table: read-only.
    Run("select ID, V || 'x' as VX from TYPES");
    EXPECT_TRUE(ClientDataSet1.FieldByName("VX").ReadOnly());
    EXPECT_FALSE(ClientDataSet1.FieldByName("ID").ReadOnly());
}

TEST_F(TypesTest, TrimCharDropsThePadding) {
    // The option has to be in Params before Run, which opens the connection. Without it the same
    // column arrives as "ab" with three blanks, as the table of types above expects.
    SQLConnection1.Params().SetValue("Trim Char", "True");
    Run("select C from TYPES where ID = 1");
    EXPECT_EQ(ClientDataSet1.ValueAt(0, 0), Variant(std::string("ab")));
}

TEST_F(TypesTest, PacketCarriesTheLocaleCode) {
    // Asking the provider directly shows the packet itself, before a client dataset takes it. The
    // LocaleCode text "0404" from SetUp is read as a hexadecimal number.
    const DataPacket packet = DataSetProvider1.GetRecords("select ID from TYPES", {});
    EXPECT_EQ(packet.Params().lcid, 0x0404);
    EXPECT_EQ(packet.RowCount(), 2u);
    // The provider closes its source dataset also when it is called without a client dataset.
    EXPECT_FALSE(SQLDataSet1.Active());
}

// ---- key columns and default order --------------------------------------------------------

class KeysTest : public QueryChainTest {
  protected:
    const char* Fixture() const override { return "query_keys.sql"; }
};

// Each statement goes straight to the provider, and the key and order lists are read from the
// packet's parameters. Names in both lists are those of the result, so with "ID as K" the key is
// K.
TEST_F(KeysTest, KeyColumnsAndDefaultOrder) {
    struct Case {
        const char* sql;
        Names keys;
        Names order;
    };
    // Without an ORDER BY the primary key also gives the default order, while a unique index gives
    // key columns and no order. An ORDER BY replaces the order and leaves the key alone. Its
    // positions are resolved to names, so "order by 2, 1" becomes NAME, ID, and a "desc" leaves no
    // trace in the list. If a key column is absent from the result, that key is not used at all.
    const Case cases[] = {
        {"select * from T_PK", {"ID"}, {"ID"}},
        {"select * from t_pk;", {"ID"}, {"ID"}},
        {"select NAME, ID as K from T_PK", {"K"}, {"K"}},
        {"select NAME from T_PK", {}, {}},
        {"select * from T_PK order by NAME desc", {"ID"}, {"NAME"}},
        {"select * from T_PK order by 2, 1", {"ID"}, {"NAME", "ID"}},
        // No primary key: the unique index, not the plain one that comes first.
        {"select * from T_UNIQUE", {"CODE", "PART"}, {}},
        // The unique index's columns are not all in the result.
        {"select X, CODE from T_UNIQUE", {}, {}},
        // The first unique index is left out, so the next one is the key.
        {"select * from T_TWO", {"U1"}, {}},
        {"select U2, Y from T_TWO", {"U2"}, {}},
        // More than one table: no key columns.
        {"select * from T_PK a join T_UNIQUE b on a.ID = b.PART", {}, {}},
        {"select a.ID, a.NAME from T_PK a, T_UNIQUE b", {}, {}},
    };
    for (const Case& c : cases) {
        const DataPacket packet = DataSetProvider1.GetRecords(c.sql, {});
        EXPECT_EQ(packet.Params().keyFields, c.keys) << c.sql;
        EXPECT_EQ(packet.Params().defaultOrder, c.order) << c.sql;
        // The inKey marks on the fields are a second record of the key. Collected in field order,
        // they must give the same names in the same order as keyFields.
        Names marked;
        for (const FieldDef& f : packet.Fields())
            if (f.inKey) marked.push_back(f.name);
        EXPECT_EQ(marked, c.keys) << c.sql;
    }
}

TEST_F(KeysTest, RowsComeInTheServersOrder) {
    Run("select * from T_PK");
    ASSERT_EQ(ClientDataSet1.RecordCount(), 2);
    // The default order of this statement is ID, yet the row with ID 2 comes first: opening does
    // not sort the rows by the order the packet carries.
    EXPECT_EQ(ClientDataSet1.ValueAt(0, 0), Variant(std::int64_t{2}));
    EXPECT_TRUE(ClientDataSet1.FieldByName("ID").InKey());
}

// ---- the parameter rule through the chain ------------------------------------------------

TEST_F(KeysTest, ParameterCases) {
    struct Case {
        const char* sql;
        const char* error;  // "" when the statement runs
    };
    // A colon starts a parameter unless it is doubled or stands inside a single-quoted literal.
    // The name is what follows it, so 10:30 asks for '30' and a lone colon asks for the empty
    // name. SQL comments get no exemption, which is why "-- at 10:30" fails. With several
    // parameters the first one without a value is reported.
    const Case cases[] = {
        {"select * from T_PK where NAME = '10:30'", ""},
        {"select * from T_PK where ID = 10:30", "No value for parameter '30'"},
        {"select * from T_PK where ID = :", "No value for parameter ''"},
        {"select * from T_PK where ID = : and 1 = 1", "No value for parameter ''"},
        {"select * from T_PK where ID = :first or ID = :second", "No value for parameter 'first'"},
        // "::" reaches the server as one colon: here inside a comment, where it is harmless.
        {"select * from T_PK -- at 10::30", ""},
        {"select * from T_PK -- at 10:30", "No value for parameter '30'"},
        // A double quote inside a single-quoted literal does not end the literal.
        {"select * from T_PK where NAME = 'say \"hi' or NAME = '10:30'", ""},
        {"select * from T_PK where NAME = 'it`s' or NAME = '12:00'", ""},
        {"select * from T_PK where NAME = 'it''s 10:30'", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunError(c.sql), c.error) << c.sql;
        // Run closes the client dataset before it tries the new text, so Active() speaks for this
        // case alone and not for rows left from the one before.
        EXPECT_EQ(ClientDataSet1.Active(), std::string(c.error).empty()) << c.sql;
        EXPECT_FALSE(SQLDataSet1.Active()) << c.sql;
    }
    EXPECT_EQ(ClientDataSet1.Params(), Names{}) << "the last case has no parameters";
    ClientDataSet1.Close();
    // Setting the text is enough to fill Params, in the order of the text; no open is needed.
    ClientDataSet1.SetCommandText("select * from T_PK where ID = :a or ID = :b");
    EXPECT_EQ(ClientDataSet1.Params(), (Names{"a", "b"}));
}

TEST_F(KeysTest, NoValueStopsTheStatementBeforeItIsExecuted) {
    // The counter keeps its value.
    EXPECT_EQ(RunError("update T_COUNTER set N = N + 1 where ID = :x"),
              "No value for parameter 'x'");
    EXPECT_EQ(Scalar("select N from T_COUNTER"), Variant(std::int64_t{0}));
    // Without parameters a text the server cannot prepare gives the server's reason.
    const std::string syntax = RunError("selec * from T_PK");
    // Only the prefix is compared, because the rest of the message is the server's own wording.
    EXPECT_NE(syntax.find("SQL Server Error: "), std::string::npos) << syntax;
}

// Works on the SQL dataset without the provider, since a value has to be set between giving the
// text and opening.
TEST_F(KeysTest, BoundValuesReachTheServer) {
    SQLDataSet1.SetCommandText("  \r\n select NAME from T_PK where ID = :id");
    // Leading blanks and line ends are cut from the text. ServerText is the form for the server,
    // with the named parameter turned into a question mark.
    EXPECT_EQ(SQLDataSet1.CommandText(), "select NAME from T_PK where ID = :id");
    EXPECT_EQ(SQLDataSet1.ServerText(), "select NAME from T_PK where ID = ?");
    // The text says ":id" and the value is set as "ID": parameter names match without regard to
    // case.
    SQLDataSet1.SetParamValue("ID", std::int64_t{2});
    SQLDataSet1.Open();
    // The cursor starts before the first row, so Next must succeed before a value can be read. The
    // second Next shows that there was exactly one row.
    ASSERT_TRUE(SQLDataSet1.Cursor().Next());
    EXPECT_EQ(SQLDataSet1.Cursor().GetBytes(0), "two");
    EXPECT_FALSE(SQLDataSet1.Cursor().Next());
    SQLDataSet1.Close();
}

// ---- failures and the state after them -----------------------------------------------------

TEST_F(KeysTest, MissingStatement) {
    // Nothing has ever reached the dataset.
    EXPECT_EQ(RunError(""), "Missing query, table name or procedure name");
    EXPECT_FALSE(ClientDataSet1.Active());
    // An empty text after a run runs the previous statement again.
    Run("select * from T_PK");
    EXPECT_EQ(RunError(""), "");
    EXPECT_EQ(ClientDataSet1.RecordCount(), 2);
    // Blanks and line ends only: missing, also after earlier runs, and again when empty.
    EXPECT_EQ(RunError("  \r\n\t \r\n"), "Missing query, table name or procedure name");
    EXPECT_FALSE(ClientDataSet1.Active());
    EXPECT_EQ(RunError(""), "Missing query, table name or procedure name");
}

TEST_F(KeysTest, StatementWithoutResultSetRunsAndFails) {
    Run("select * from T_PK");
    ASSERT_EQ(ClientDataSet1.RecordCount(), 2);
    // The missing cursor is noticed after the server has executed the statement. The error
    // therefore does not mean that nothing happened: the counter read below has become 7.
    EXPECT_EQ(RunError("UPDATE T_COUNTER SET N = 7 WHERE ID = 1\r\n"),
              "SQLDataSet1: Cursor not returned from Query");
    EXPECT_FALSE(ClientDataSet1.Active());
    EXPECT_FALSE(SQLDataSet1.Active());
    EXPECT_EQ(Scalar("select N from T_COUNTER"), Variant(std::int64_t{7}));
}

TEST_F(KeysTest, ServerRefusalIsTheComposedDriverError) {
    // A good run first, so that the checks below show a failed run leaves the client dataset
    // closed instead of showing the earlier rows.
    Run("select * from T_PK");
    const std::string message = RunError("select * from NO_SUCH_TABLE");
    // rfind with position 0 tests for a prefix. Either part of the composed message may come
    // first, depending on whether the driver gives an error code.
    EXPECT_EQ(
        message.rfind("SQL Server Error: ", 0) == 0 || message.rfind("dbExpress Error: ", 0) == 0,
        true)
        << message;
    EXPECT_NE(message.find("NO_SUCH_TABLE"), std::string::npos) << message;
    EXPECT_FALSE(ClientDataSet1.Active());
    EXPECT_FALSE(SQLDataSet1.Active());
    // A refused statement does not cost the connection.
    EXPECT_TRUE(SQLConnection1.Connected());
}

TEST_F(KeysTest, ErrorInsideTheRequestLosesItsTrailingPeriodsAndBlanks) {
    // The procedure returns a row and then stops: an error while the rows are read.
    const std::string message = RunError("select * from P_STOP");
    EXPECT_NE(message.find("SQL Server Error: "), std::string::npos) << message;
    EXPECT_NE(message.find("Stopped here"), std::string::npos) << message;
    // The row that came before the error is not handed over: the client gets the complete result
    // or none.
    EXPECT_FALSE(ClientDataSet1.Active());
    EXPECT_FALSE(SQLDataSet1.Active());

    // The same message raised by the driver, untrimmed, compared with what reaches the client.
    SQLConnection1.Close();
    // The period at the end of the library name becomes the end of the message, which makes the
    // trimming visible. The connection is closed first because the library name matters when it
    // opens.
    SQLConnection1.LibraryName = "no-such-driver.so.";
    EXPECT_EQ(RunError("select * from T_PK"), "Unable to Load no-such-driver.so");
    SQLDataSet1.SetCommandText("select * from T_PK");
    try {
        // Opening the SQL dataset directly leaves out the provider, and the period stays. The
        // trimming thus belongs to the way from the provider to the client, not to the connection.
        SQLDataSet1.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Unable to Load no-such-driver.so.");
    }
}

TEST_F(KeysTest, OpeningOnDemandAndItsFailures) {
    // SetUp fills Params and wires the components but opens nothing; the first Run does.
    EXPECT_FALSE(SQLConnection1.Connected());
    Run("select * from T_PK");
    EXPECT_EQ(logins_, 1);
    EXPECT_TRUE(SQLConnection1.Connected());

    // Closing the connection closes the SQL dataset with it.
    SQLDataSet1.SetCommandText("select * from T_PK");
    // Opened directly, the SQL dataset stays open, unlike after a run through the provider, so
    // there is something for Close to shut.
    SQLDataSet1.Open();
    SQLConnection1.Close();
    EXPECT_FALSE(SQLDataSet1.Active());

    // An empty value removes the Database line, and the next opening finds no database named.
    SQLConnection1.Params().SetValue("Database", "");
    EXPECT_EQ(RunError("select * from T_PK"), "Connection name missing");
    EXPECT_FALSE(ClientDataSet1.Active());
}

TEST_F(KeysTest, ProviderGuards) {
    // This takes away poAllowCommandText, which SetUp grants and every other run through the
    // client dataset needs.
    DataSetProvider1.Options = 0;
    EXPECT_EQ(RunError("select * from T_PK"), "CommandText changes are not allowed");
    EXPECT_FALSE(ClientDataSet1.Active());
    // An unknown name is accepted here and fails at the opening, when the provider is needed.
    ClientDataSet1.SetProviderName("NoSuchProvider");
    EXPECT_EQ(RunError("select * from T_PK"),
              "ClientDataSet1: Missing data provider or data packet");
}

TEST_F(KeysTest, EmptyResultOpensWithFieldsAndNoRows) {
    Run("select * from T_PK where ID < 0");
    EXPECT_TRUE(ClientDataSet1.Active());
    EXPECT_EQ(ClientDataSet1.RecordCount(), 0);
    // The fields come from the statement's description and not from rows, so an empty result still
    // has both columns.
    EXPECT_EQ(ClientDataSet1.FieldCount(), 2);
}

TEST_F(KeysTest, EditsAreDroppedByTheNextOpen) {
    Run("select * from T_PK where ID = 1");
    ClientDataSet1.Edit();
    ClientDataSet1.FieldByName("NAME").SetValue(std::string("changed"));
    // Post records the edit in the client dataset, where ChangeCount shows it. Reading "one" again
    // below shows that nothing was written to the database.
    ClientDataSet1.Post();
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 1);
    Run("select * from T_PK where ID = 1");
    EXPECT_EQ(ClientDataSet1.ChangeCount(), 0);
    EXPECT_EQ(ClientDataSet1.FieldByName("NAME").Value(), Variant(std::string("one")));
}

}  // namespace
