/*
 * Builds small in-memory datasets, runs BuildCsvText over them and compares the returned text byte
 * for byte with literals. The usual path is a DataPacket filled row by row, handed to OpenPacket
 * of a client dataset, then walked by the writer, with Progress or Listener recording what the
 * walk reports. Format settings are passed in by Dot or Comma, so the expected numbers and dates
 * follow those settings. The later tests leave the dataset closed, in edit or insert state, or
 * make a callback throw, and then check row position, dataset state and whether the controls are
 * enabled again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/CsvWriter.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"

namespace {

// Leaves dateSeparator at its default, which the expected text 1996/08/11 needs to be a slash.
FormatSettings Dot() {
    FormatSettings fs;
    fs.decimalSeparator = '.';
    fs.shortDateFormat = "yyyy/mm/dd";
    fs.longTimeFormat = "hh:nn:ss";
    return fs;
}

FormatSettings Comma() {
    FormatSettings fs = Dot();
    fs.decimalSeparator = ',';
    // A slash in the date pattern stands for this separator, so dd/mm/yyyy gives 11.08.1996 here.
    fs.dateSeparator = '.';
    fs.shortDateFormat = "dd/mm/yyyy";
    return fs;
}

// Counts what the controls hear, to see that the walk is silent until the end.
struct Listener : DataSetObserver {
    // Kept in order of arrival; its size tells whether notifications were held back.
    std::vector<DataEvent> heard;
    void DataSetNotify(DataEvent e) override { heard.push_back(e); }
};

// Records the progress calls in the order they came.
struct Progress {
    // -1 means the maximum was never reported, which differs from the 0 reported for a dataset
    // without rows.
    int maximum = -1;
    int rows = 0;
    // Both callbacks hold this object's address, so it must outlive the BuildCsvText call that
    // uses them.
    CsvProgress Callbacks() {
        return {[this](int n) { maximum = n; }, [this] { ++rows; }};
    }
};

// Two rows over eight kinds of column. The second leaves NOTE, PIC and DAY unset, so nulls are
// covered along with negative values.
DataPacket Mixed() {
    DataPacket p({{"ID", ftInteger},
                  {"NAME", ftString, 20},
                  {"NOTE", ftMemo},
                  {"AMOUNT", ftFloat},
                  {"PRICE", ftBCD, 0, 18, 2},
                  {"PIC", ftBlob},
                  {"DAY", ftDate},
                  {"AT", ftDateTime}});
    p.AppendRow();
    p.SetInt(0, 1);
    p.SetBytes(1, "one");
    p.SetBytes(2, "a memo that is never written");
    p.SetFloat(3, 1.5);
    // An unscaled number and its count of decimals: 1250 with 2 is 12.50, written as 12.5.
    p.SetDecimal(4, {1250, 2});
    // The length is given because the zero byte in the middle would otherwise end the string after
    // one byte.
    p.SetBytes(5, std::string("\x01\x00\xFF", 3));
    p.SetDate(6, EncodeDate(1996, 8, 11));
    p.SetDateTime(7, {EncodeDate(2024, 2, 29), EncodeTime(13, 5, 9)});
    p.AppendRow();
    p.SetInt(0, -2);
    p.SetBytes(1, "");
    p.SetFloat(3, 1200);
    p.SetDecimal(4, {-5, 2});
    // A time of exactly midnight is left out of the text, so this value comes out as 2024/03/01
    // alone.
    p.SetDateTime(7, {EncodeDate(2024, 3, 1), EncodeTime(0, 0, 0)});
    return p;
}

TEST(CsvWriter, HeaderAndRowRules) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    Progress progress;
    const std::string text = BuildCsvText(ds, progress.Callbacks(), Dot());
    // NOTE is missing from the header and from both rows, because a plain memo is written only in
    // first place. The blob goes in as raw bytes, zero byte included.
    EXPECT_EQ(text,
              "ID,NAME,AMOUNT,PRICE,PIC,DAY,AT\r\n"
              "1,one,1.5,12.5," +
                  std::string("\x01\x00\xFF", 3) +
                  ",1996/08/11,2024/02/29 13:05:09\r\n"
                  "-2,,1200,-0.05,,,2024/03/01\r\n");
    EXPECT_EQ(progress.maximum, 2);
    EXPECT_EQ(progress.rows, 2);
    EXPECT_TRUE(ds.Eof());
    // RecNo counts from 0, so the walk ends on the second and last row with Eof set.
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST(CsvWriter, CommaDecimalSeparatorIsQuoted) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    const std::string text = BuildCsvText(ds, {}, Comma());
    // Cuts out the first four values of the first data row: it starts two characters past the
    // header's line end and stops at the comma before the blob's first byte, 0x01.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2, text.find(",\x01") - text.find("\r\n") - 2),
              "1,one,\"1,5\",\"12,5\"");
    EXPECT_NE(text.find(",11.08.1996,29.02.2024 13:05:09\r\n"), std::string::npos);
}

// The position decides: NOTE stands first and is written, MORE is the same type further on and is
// dropped, while the blob RAW is kept in third place.
TEST(CsvWriter, MemoInFirstPlaceIsWrittenWhole) {
    DataPacket p({{"NOTE", ftMemo}, {"ID", ftInteger}, {"MORE", ftMemo}, {"RAW", ftBlob}});
    const std::string memo(100000, 'm');
    p.AppendRow();
    p.SetBytes(0, memo);
    p.SetInt(1, 7);
    p.SetBytes(2, "left out");
    p.SetBytes(3, "bytes");
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(BuildCsvText(ds, {}, Dot()), "NOTE,ID,RAW\r\n" + memo + ",7,bytes\r\n");
}

TEST(CsvWriter, OneFieldHasNoSeparators) {
    DataPacket p({{"SAL_NO", ftFixedChar, 9}});
    p.AppendRow();
    p.SetBytes(0, "000200092");
    // This row has no value at all, yet it still gives a line of its own, seen as the second line
    // end in a row.
    p.AppendRow();
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(BuildCsvText(ds, {}, Dot()), "SAL_NO\r\n000200092\r\n\r\n");
}

TEST(CsvWriter, NullAndEmptyStringLookAlike) {
    // C is never set and stays null. Between a and c the empty B and the null C leave nothing but
    // three commas.
    DataPacket p({{"A", ftString, 5}, {"B", ftString, 5}, {"C", ftString, 5}, {"D", ftString, 5}});
    p.AppendRow();
    p.SetBytes(0, "a");
    p.SetBytes(1, "");  // empty, not null
    p.SetBytes(3, "c");
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(BuildCsvText(ds, {}, Dot()), "A,B,C,D\r\na,,,c\r\n");
}

TEST(CsvWriter, EmptyResultGivesTheHeaderAlone) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(DataPacket({{"ID", ftInteger}, {"NAME", ftString, 10}}));
    Progress progress;
    EXPECT_EQ(BuildCsvText(ds, progress.Callbacks(), Dot()), "ID,NAME\r\n");
    // The maximum is reported even when there is nothing to walk; without that call it would still
    // be -1.
    EXPECT_EQ(progress.maximum, 0);
    EXPECT_EQ(progress.rows, 0);
}

TEST(CsvWriter, QuotesExactlyTheFieldsThatNeedIt) {
    // Two of the names need quoting themselves, since the header follows the same rule as the
    // values. The third column is never set, so each data line ends in a comma.
    DataPacket p({{"PLAIN", ftString, 40}, {"A,B", ftString, 40}, {"SAY \"HI\"", ftString, 40}});
    // A comma, a quote, a line feed or a carriage return is each enough to force quoting.
    // Semicolons, single quotes, blanks and tabs are not.
    const char* values[] = {
        "x,y", "she said \"no\"",           "two\r\nlines", "lf\nonly", "cr\ronly", "\"",
        "",    "semi;colon 'single' \ttab",
    };
    for (const char* v : values) {
        p.AppendRow();
        p.SetBytes(0, v);
        p.SetBytes(1, "plain");
    }
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(p));
    // Quotes inside a value are doubled before the enclosing pair is added, so a value of one
    // quote becomes four.
    EXPECT_EQ(BuildCsvText(ds, {}, Dot()),
              "PLAIN,\"A,B\",\"SAY \"\"HI\"\"\"\r\n"
              "\"x,y\",plain,\r\n"
              "\"she said \"\"no\"\"\",plain,\r\n"
              "\"two\r\nlines\",plain,\r\n"
              "\"lf\nonly\",plain,\r\n"
              "\"cr\ronly\",plain,\r\n"
              "\"\"\"\",plain,\r\n"
              ",plain,\r\n"
              "semi;colon 'single' \ttab,plain,\r\n");
}

TEST(CsvWriter, ClosedDatasetFailsBeforeTouchingAnything) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    Listener listener;
    ds.AddObserver(&listener);
    Progress progress;
    try {
        BuildCsvText(ds, progress.Callbacks(), Dot());
        FAIL() << "no error";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
    // Still -1, so the error came before the first progress call. The listener stayed empty too,
    // without even the catch-up call that ends a normal walk.
    EXPECT_EQ(progress.maximum, -1);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_TRUE(listener.heard.empty());
}

TEST(CsvWriter, WalkIsSilentAndControlsCatchUpAtTheEnd) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    Listener listener;
    // Added after OpenPacket, so events from opening are not counted among those heard.
    ds.AddObserver(&listener);
    bool disabledDuringWalk = true;
    // The maximum callback may be null. The flag is combined with and, so a single row seen with
    // enabled controls turns it false for good.
    CsvProgress progress{nullptr, [&] { disabledDuringWalk &= ds.ControlsDisabled(); }};
    BuildCsvText(ds, progress, Dot());
    EXPECT_TRUE(disabledDuringWalk);
    EXPECT_FALSE(ds.ControlsDisabled());
    ASSERT_EQ(listener.heard.size(), 1u);  // the one catch-up call after the walk
}

TEST(CsvWriter, ChangedEditIsPostedFirst) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    // Moves to the second row and leaves an edit pending there; the writer's own move to the first
    // row has to post it, or the text would miss the new name.
    ds.Next();
    ds.Edit();
    ds.FieldByName("NAME").SetValue(Variant(std::string("edited")));
    const std::string text = BuildCsvText(ds, {}, Dot());
    EXPECT_NE(text.find("\r\n-2,edited,1200,"), std::string::npos);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST(CsvWriter, UnchangedInsertIsDropped) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    ds.Append();
    Progress progress;
    const std::string text = BuildCsvText(ds, progress.Callbacks(), Dot());
    // The row count is read before the move to the first row drops the empty new row.
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_EQ(progress.rows, 2);
    EXPECT_EQ(ds.RecordCount(), 2);
    // One line for the header and two for the rows; no value in Mixed holds a line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(CsvWriter, FailedPostEnablesTheControlsAgain) {
    // The last argument makes ID a required field, which is what the post later fails on.
    DataPacket p({{"ID", ftInteger, 0, 0, 0, true}, {"NAME", ftString, 10}});
    p.AppendRow();
    p.SetInt(0, 1);
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(std::move(p));
    ds.Append();
    // Setting one value makes the insert count as changed, so it is posted instead of dropped, and
    // the post fails because ID is null.
    ds.FieldByName("NAME").SetValue(Variant(std::string("no id")));
    Progress progress;
    try {
        BuildCsvText(ds, progress.Callbacks(), Dot());
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
    }
    EXPECT_FALSE(ds.ControlsDisabled());
    // The stored row and the pending insert make 2. The post fails before any row is written,
    // hence no row calls.
    EXPECT_EQ(progress.maximum, 2);
    EXPECT_EQ(progress.rows, 0);
}

TEST(CsvWriter, FailureDuringTheWalkEnablesTheControlsAgain) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Mixed());
    // The row callback runs before the move to the next row, so throwing on the first call leaves
    // RecNo at 0.
    CsvProgress progress{nullptr, [] { throw EDatabaseError("read failed"); }};
    EXPECT_THROW(BuildCsvText(ds, progress, Dot()), EDatabaseError);
    EXPECT_FALSE(ds.ControlsDisabled());
    EXPECT_EQ(ds.RecNo(), 0);  // stays where the walk stopped
}

TEST(CsvWriter, EveryKindWritesItsPlainText) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    DataPacket p({{"S", ftString, 10},
                  {"W", ftWideString, 10},
                  {"SI", ftSmallint},
                  {"LI", ftLargeint},
                  {"B", ftBoolean},
                  {"C", ftCurrency},
                  {"F", ftFMTBcd, 0, 18, 4},
                  {"T", ftTime},
                  {"TS", ftTimeStamp},
                  {"VB", ftVarBytes, 8},
                  {"FM", ftFmtMemo}});
    p.AppendRow();
    p.SetBytes(0, "abc");
    p.SetBytes(1, "wide");
    p.SetInt(2, -32768);
    // The largest 64-bit integer. Passing through a double would round it to a number ending in
    // 808.
    p.SetInt(3, 9223372036854775807LL);
    p.SetBool(4, true);
    // Large floats switch to an exponent without a plus sign: 1.5E20.
    p.SetFloat(5, 1.5e20);
    p.SetDecimal(6, {1230000, 4});
    p.SetTime(7, EncodeTime(7, 8, 9));
    // One second past midnight, so unlike a midnight value the time is written, and the year is
    // padded to 0001.
    p.SetDateTime(8, {EncodeDate(1, 1, 1), EncodeTime(0, 0, 1)});
    p.SetBytes(9, "ab");
    // Kinds close to the blob and the memo: both are written as they are, and ftFmtMemo is kept
    // even in last place, where ftMemo would be dropped.
    p.SetBytes(10, "rich");
    ds.OpenPacket(std::move(p));
    EXPECT_EQ(BuildCsvText(ds, {}, Dot()),
              "S,W,SI,LI,B,C,F,T,TS,VB,FM\r\n"
              "abc,wide,-32768,9223372036854775807,True,1.5E20,123,07:08:09,"
              "0001/01/01 00:00:01,ab,rich\r\n");
}

}  // namespace
