// The key-matching SELECT and the progress words, over imported rows held in memory.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/FormatSettings.h"
#include "platform/dataset/TClientDataSet.h"
#include "update_dialog/FrmUpdateSet.h"
#include "update_dialog/KeyLiteral.h"

namespace {

// Checks the SELECT that the dialog's BuildKeyQuery makes from the table text, the key boxes, the
// two ticks and the current imported row, and the word each call adds to the memo. The fixture
// opens one row with many kinds of value; Keys fills the controls, BuildKeyQuery reads them, and
// Log returns the memo as local 8-bit text, the same encoding as these three words. Failures are
// checked by their message and by the log lines written before them. The last test calls the
// literal functions directly, without a dialog.
const std::string kSingle = QString::fromUtf8("單一").toLocal8Bit().toStdString();
const std::string kDouble = QString::fromUtf8("二").toLocal8Bit().toStdString();
const std::string kThree = QString::fromUtf8("三").toLocal8Bit().toStdString();

// One imported row with a value of every kind that a key can hold.
DataPacket ImportedRow() {
    // The values below are set by position, 0 to 16, so a field added in the middle shifts every
    // index after it. The last number of PRICE and SMALL is the scale and agrees with the Decimal
    // set for each.
    DataPacket p({{"CUST_NO", ftString, 10},
                  {"NAME", ftString, 30},
                  {"QUOTE", ftString, 5},
                  {"BLANKS", ftString, 10},
                  {"EMPTY", ftString, 10},
                  {"NOTHING", ftInteger},
                  {"QTY", ftInteger},
                  {"BIG", ftLargeint},
                  {"PRICE", ftFMTBcd, 18, 18, 4},
                  {"SMALL", ftBCD, 18, 18, 3},
                  {"RATE", ftFloat},
                  {"SAL_DATE", ftDate},
                  {"SAL_TIME", ftTime},
                  {"STAMP", ftTimeStamp},
                  {"PAID", ftBoolean},
                  {"NOTE", ftMemo},
                  {"CODE", ftFixedChar, 6}});
    p.AppendRow();
    p.SetBytes(0, "1001");
    p.SetBytes(1, "O'Brien \"Bob\" \\ 10:30");
    p.SetBytes(2, "'");
    p.SetBytes(3, "  a  ");
    p.SetBytes(4, "");
    p.SetNull(5);
    p.SetInt(6, -42);
    // The largest 64-bit integer. A detour through double would round it to 9223372036854775808,
    // so the expected literal also shows that it is converted as an integer.
    p.SetInt(7, 9223372036854775807LL);
    // Scale 4 puts the point before the last four digits: -12345678901234.5678. Its 18 digits are
    // more than a double keeps reliably.
    p.SetDecimal(8, Decimal{-123456789012345678LL, 4});
    // 5 at scale 3 is 0.005, so the text needs zeros put in before the only digit.
    p.SetDecimal(9, Decimal{5, 3});
    p.SetFloat(10, 0.1);
    p.SetDate(11, EncodeDate(2007, 8, 11));
    // The last argument counts ten-thousandths of a second: 123 becomes .0123, where milliseconds
    // would give .1230.
    p.SetTime(12, EncodeTime(9, 5, 7, 123));
    // Year 1 has to be padded to 0001, and 9999 is the last fraction before midnight.
    p.SetDateTime(13, DateTime{EncodeDate(1, 1, 1), EncodeTime(23, 59, 59, 9999)});
    p.SetBool(14, true);
    p.SetBytes(15, "line 1\r\nline 2");
    p.SetBytes(16, "AB    ");
    return p;
}

struct Fixture : ::testing::Test {
    std::unique_ptr<TFormUpdateSet> dialog = std::make_unique<TFormUpdateSet>();
    // The name matters: the expected error messages begin with it.
    TClientDataSet imported{nullptr, "ClientDataSet2"};

    void SetUp() override { imported.OpenPacket(ImportedRow()); }

    // Sets every control on each call, so that nothing from an earlier case of a loop is left in a
    // box or a tick.
    void Keys(const char* table, const char* k1, const char* k2 = "", const char* k3 = "",
              bool doubleKey = false, bool threeKey = false) {
        dialog->ComboBox1->SetText(QString::fromUtf8(table));
        dialog->ComboBox2->SetText(QString::fromUtf8(k1));
        dialog->ComboBox3->SetText(QString::fromUtf8(k2));
        dialog->ComboBox4->SetText(QString::fromUtf8(k3));
        dialog->CheckBox1->setChecked(doubleKey);
        dialog->CheckBox2->setChecked(threeKey);
    }
    std::string Log() { return dialog->Memo1->toPlainText().toLocal8Bit().toStdString(); }
};

using BuildKeyQueryTest = Fixture;

// The texts k1 to k3 go into the boxes even where the ticks leave them unused, which shows that an
// unused box is not looked up.
struct QueryCase {
    const char* what;
    const char *k1, *k2, *k3;
    bool doubleKey, threeKey;
    const char* sql;
};

// Three Key means three keys whatever Double Key says, Double Key alone means two, and no tick
// means one. Numbers are quoted like texts, and a null gives the same literal as an empty string.
TEST_F(BuildKeyQueryTest, TicksKeysAndLiterals) {
    const QueryCase cases[] = {
        {"one key", "CUST_NO", "NAME", "QTY", false, false,
         "select * from CUSTOMER where CUST_NO = '1001'"},
        {"two keys ignore the third box", "CUST_NO", "QTY", "no such field", true, false,
         "select * from CUSTOMER where CUST_NO = '1001' and QTY = '-42'"},
        {"Three Key alone uses three", "CUST_NO", "QTY", "PAID", false, true,
         "select * from CUSTOMER where CUST_NO = '1001' and QTY = '-42' and PAID = 'TRUE'"},
        {"Three Key decides over Double Key", "CUST_NO", "QTY", "PAID", true, true,
         "select * from CUSTOMER where CUST_NO = '1001' and QTY = '-42' and PAID = 'TRUE'"},
        {"the key text keeps its case", "cust_No", "", "", false, false,
         "select * from CUSTOMER where cust_No = '1001'"},
        {"the same column twice", "QTY", "qty", "", true, false,
         "select * from CUSTOMER where QTY = '-42' and qty = '-42'"},
        {"quotes doubled, the rest untouched", "NAME", "", "", false, false,
         "select * from CUSTOMER where NAME = 'O''Brien \"Bob\" \\ 10:30'"},
        {"a lone quote", "QUOTE", "", "", false, false,
         "select * from CUSTOMER where QUOTE = ''''"},
        {"blanks stay", "BLANKS", "", "", false, false,
         "select * from CUSTOMER where BLANKS = '  a  '"},
        {"empty string", "EMPTY", "", "", false, false, "select * from CUSTOMER where EMPTY = ''"},
        {"null", "NOTHING", "", "", false, false, "select * from CUSTOMER where NOTHING = ''"},
        {"memo whole", "NOTE", "", "", false, false,
         "select * from CUSTOMER where NOTE = 'line 1\r\nline 2'"},
        {"fixed char padding", "CODE", "", "", false, false,
         "select * from CUSTOMER where CODE = 'AB    '"},
        {"largest integer", "BIG", "", "", false, false,
         "select * from CUSTOMER where BIG = '9223372036854775807'"},
        {"decimal with every digit", "PRICE", "", "", false, false,
         "select * from CUSTOMER where PRICE = '-12345678901234.5678'"},
        {"decimal below one", "SMALL", "", "", false, false,
         "select * from CUSTOMER where SMALL = '0.005'"},
        {"float", "RATE", "", "", false, false, "select * from CUSTOMER where RATE = '0.1'"},
        {"date", "SAL_DATE", "", "", false, false,
         "select * from CUSTOMER where SAL_DATE = '2007-08-11'"},
        {"time", "SAL_TIME", "", "", false, false,
         "select * from CUSTOMER where SAL_TIME = '09:05:07.0123'"},
        {"timestamp", "STAMP", "", "", false, false,
         "select * from CUSTOMER where STAMP = '0001-01-01 23:59:59.9999'"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Keys("CUSTOMER", c.k1, c.k2, c.k3, c.doubleKey, c.threeKey);
        EXPECT_EQ(dialog->BuildKeyQuery(imported), c.sql);
    }
}

// The table text is neither trimmed nor quoted: the three blanks after "from" are the statement's
// own one and the two that were typed.
TEST_F(BuildKeyQueryTest, TheTableTextIsWrittenUnchanged) {
    Keys("  my table ;", "CUST_NO");
    EXPECT_EQ(dialog->BuildKeyQuery(imported), "select * from   my table ; where CUST_NO = '1001'");
}

TEST_F(BuildKeyQueryTest, ProgressWordsFollowTheKeyCount) {
    Keys("T", "CUST_NO");
    dialog->BuildKeyQuery(imported);
    Keys("T", "CUST_NO", "QTY", "", true, false);
    dialog->BuildKeyQuery(imported);
    Keys("T", "CUST_NO", "QTY", "PAID", false, true);
    dialog->BuildKeyQuery(imported);
    // The memo's start text stays as the first line, and each of the three calls adds one word
    // below it.
    EXPECT_EQ(Log(), "Memo1\n" + kSingle + "\n" + kDouble + "\n" + kThree);
    // The log shows the words themselves, not their bytes.
    EXPECT_EQ(QString::fromUtf8("單一"), QString::fromLocal8Bit(kSingle.c_str()));
}

// Under a day-month locale with a decimal comma the SELECT is the same: the database reads
// its own literal forms, not the regional ones.
TEST_F(BuildKeyQueryTest, RegionalSettingsDoNotChangeTheLiterals) {
    // The settings are one global object that other tests read too, so a copy is kept and put back
    // after use.
    FormatSettings saved = GlobalFormatSettings();
    GlobalFormatSettings().decimalSeparator = ',';
    GlobalFormatSettings().shortDateFormat = "dd/mm/yyyy";
    GlobalFormatSettings().longTimeFormat = "h:nn AM/PM";
    // Each key depends on a changed setting: with the comma, for example, PRICE would end in
    // 1234,5678.
    Keys("T", "SAL_DATE", "PRICE", "STAMP", false, true);
    const std::string sql = dialog->BuildKeyQuery(imported);
    GlobalFormatSettings() = saved;
    EXPECT_EQ(sql,
              "select * from T where SAL_DATE = '2007-08-11' and PRICE = "
              "'-12345678901234.5678' and STAMP = '0001-01-01 23:59:59.9999'");
    // The CSV text of the same value does follow the settings.
    GlobalFormatSettings().shortDateFormat = "dd/mm/yyyy";
    EXPECT_EQ(imported.FieldByName("SAL_DATE").AsText(GlobalFormatSettings()), "11/08/2007");
    GlobalFormatSettings() = saved;
}

// The log count shows the order of work: the first key is looked up before the word is written,
// the later keys after it. A wrong first key therefore adds no line and a wrong second key adds
// one.
struct MissingCase {
    const char* what;
    const char *k1, *k2, *k3;
    bool doubleKey, threeKey;
    const char* message;
    int logLinesAdded;
};

TEST_F(BuildKeyQueryTest, AKeyThatIsNoFieldFails) {
    const MissingCase cases[] = {
        {"one wrong key, no word", "NOPE", "", "", false, false,
         "ClientDataSet2: Field 'NOPE' not found", 0},
        {"a trailing blank is part of the name", "CUST_NO ", "", "", false, false,
         "ClientDataSet2: Field 'CUST_NO ' not found", 0},
        {"an empty second key in use", "CUST_NO", "", "", true, false,
         "ClientDataSet2: Field '' not found", 1},
        {"the first wrong name in key order", "CUST_NO", "BAD2", "BAD3", false, true,
         "ClientDataSet2: Field 'BAD2' not found", 1},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The memo keeps growing from case to case, so only the difference in lines is compared.
        const int before = dialog->Memo1->blockCount();
        Keys("T", c.k1, c.k2, c.k3, c.doubleKey, c.threeKey);
        try {
            dialog->BuildKeyQuery(imported);
            // Without this a call that throws nothing would pass unnoticed, since the message is
            // checked only in the handler.
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(dialog->Memo1->blockCount() - before, c.logLinesAdded);
    }
}

TEST(KeyLiteral, Forms) {
    EXPECT_EQ(KeyValueText(Variant{}), "");
    EXPECT_EQ(KeyValueText(Variant{false}), "FALSE");
    EXPECT_EQ(KeyValueText(Variant{Decimal{-5, 2}}), "-0.05");
    // The smallest 64-bit integer has no positive counterpart in the same type, so the sign cannot
    // be split off by simply negating the value.
    EXPECT_EQ(KeyValueText(Variant{Decimal{INT64_MIN, 18}}), "-9.223372036854775808");
    // Trailing zeros stay, because the scale and not the value decides the number of decimals.
    EXPECT_EQ(KeyValueText(Variant{Decimal{1200, 2}}), "12.00");
    // Ten significant digits, where the usual default of six would give 1.23457e+06.
    EXPECT_EQ(KeyValueText(Variant{1234567.125}), "1234567.125");
    EXPECT_EQ(KeyValueText(Variant{1e20}), "1e+20");
    EXPECT_EQ(KeyValueText(Variant{Time{0}}), "00:00:00.0000");
    // Quotes that are already doubled are doubled again: the function takes its input as plain
    // text, so two become four.
    EXPECT_EQ(SqlStringLiteral("it''s"), "'it''''s'");
    // The lengths are given because a plain C string would end at the zero byte: three bytes go
    // in, and five come out with the quotes.
    EXPECT_EQ(SqlStringLiteral(std::string("a\0b", 3)), std::string("'a\0b'", 5));
}

}  // namespace
