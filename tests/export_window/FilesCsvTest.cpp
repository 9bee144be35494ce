// "ExportCSV" through the real window: the name rule, the bar, the regional settings, the
// failures, and the file on disk.
#include <sys/mount.h>

#include <QLocale>
#include <cerrno>

#include "platform/dataset/FileStreams.h"
#include "tests/export_window/FilesWindowFixture.h"

namespace files_test {
namespace {

using FilesCsv = FilesWindowTest;

// The NOTE memo is filled in each row so that its absence from the file shows that the export
// leaves memo fields out. RATE is i + 0.5, which binary floating point holds exactly, so row 2
// must come out as 2.5 with no rounding digits.
DataPacket Numbered(int rows) {
    DataPacket p({{"N", ftInteger}, {"NAME", ftString, 20}, {"NOTE", ftMemo}, {"RATE", ftFloat}});
    for (int i = 1; i <= rows; ++i) {
        p.AppendRow();
        p.SetInt(0, i);
        p.SetBytes(1, "row " + std::to_string(i));
        p.SetBytes(2, "memo");
        p.SetFloat(3, i + 0.5);
    }
    return p;
}

// The file expected for Numbered(rows): a header without NOTE, which is there even for 0 rows, and
// CR LF after each line. With sep ',' the decimal comma would read as a field separator, so the
// rate is put in quotes: row 1 becomes 1,row 1,"1,5" instead of 1,row 1,1.5.
std::string NumberedText(int rows, char sep = '.') {
    std::string text = "N,NAME,RATE\r\n";
    for (int i = 1; i <= rows; ++i) {
        std::string rate = std::to_string(i) + sep + "5";
        if (sep == ',') rate = "\"" + rate + "\"";
        text += std::to_string(i) + ",row " + std::to_string(i) + "," + rate + "\r\n";
    }
    return text;
}

TEST_F(FilesCsv, NamesAndTheDialogMemory) {
    Rows().OpenPacket(Numbered(2));
    struct Case {
        const char* chosen;
        const char* written;
        int filter;
    } cases[] = {
        {"rows", "rows.CSV", 0},
        {"rows.csv", "rows.csv", 0},
        {"ROWS.Csv", "ROWS.Csv", 0},
        {"rows.csv.bak", "rows.csv.bak", 0},
        {"rows.cds", "rows.cds.CSV", 0},
        {"rows.txt", "rows.txt.CSV", 0},
        {"cds-filter", "cds-filter.CSV", 1},
    };
    // TakeBox empties the list of boxes, so each case is judged on its own. The dialog must keep
    // the chosen name while the file gets the finished one: "rows.cds" stays in SaveDialog1 and
    // "rows.cds.CSV" is on disk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        ExportCsv(Path(c.chosen), c.filter);
        EXPECT_EQ(TakeBox(), "");
        EXPECT_EQ(Slurp(Path(c.written)), NumberedText(2));
        EXPECT_EQ(window->SaveDialog1.FileName, Path(c.chosen));
    }
    // The ".csv" in the folder name is enough to keep ".CSV" from being added, so the file is
    // plain "rows" inside that folder.
    ASSERT_EQ(::mkdir(Path("old.csv").c_str(), 0755), 0);
    ExportCsv(Path("old.csv/rows"));
    EXPECT_EQ(Slurp(Path("old.csv/rows")), NumberedText(2));
    // "Export" offers the name "ExportCSV" chose, without the ".CSV".
    ExportCsv(Path("x"));
    Export(Path("y"));
    ASSERT_GE(shown.size(), 2u);
    // The dialog hook records what is offered before it types the answer, so the last entry holds
    // the "x" of the export before and not the "y" just given.
    EXPECT_EQ(shown.back().offered.value(0).toStdString(), Path("x"));
}

TEST_F(FilesCsv, BeforeAnyOpen) {
    Spit(Path("rows.CSV"), "the old file");
    // The bar is noted first, because an export with no open rows has to fail before it touches
    // the maximum or the value.
    const int max = window->ProgressBar1->maximum(), pos = window->ProgressBar1->value();
    ExportCsv(Path("rows"));
    ExportCsv(Path("fresh"));
    EXPECT_EQ(shown.size(), 2u);  // the dialog comes first
    // Two exports give two boxes, and TakeBox fails on more than one, so the list is read and
    // emptied by hand here.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Shown("List index out of bounds (0)"));
    boxes.clear();
    EXPECT_EQ(Slurp(Path("rows.CSV")), "the old file");
    // The failed export to "fresh" leaves nothing behind, neither the file nor a temporary one.
    EXPECT_EQ(Entries(folder), std::set<std::string>{"rows.CSV"});
    EXPECT_EQ(window->ProgressBar1->maximum(), max);
    EXPECT_EQ(window->ProgressBar1->value(), pos);
}

TEST_F(FilesCsv, TheBarCountsRowsAndIsNeverSetBack) {
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    Rows().OpenPacket(Numbered(7));
    ExportCsv(Path("rows"));
    EXPECT_EQ(window->ProgressBar1->maximum(), 7);
    EXPECT_EQ(window->ProgressBar1->value(), 7);
    // A second export starts where the first left the bar.
    std::vector<int> seen;
    // The connection lasts for the rest of the test, so seen has to be cleared before an export
    // whose changes are to be looked at alone.
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { seen.push_back(v); });
    ExportCsv(Path("rows"));
    EXPECT_EQ(window->ProgressBar1->maximum(), 7);
    EXPECT_EQ(window->ProgressBar1->value(), 7);
    // The loop also passes when the bar sent no change at all, which is why the value is checked
    // separately above.
    for (int v : seen) EXPECT_GE(v, 7);
    // More rows: the bar goes on from where it stands.
    Rows().OpenPacket(Numbered(12));
    seen.clear();
    ExportCsv(Path("rows"));
    EXPECT_EQ(window->ProgressBar1->maximum(), 12);
    EXPECT_EQ(window->ProgressBar1->value(), 12);
    // From 7 the changes must be exactly 8 to 12. A bar set back first would put smaller values in
    // the list.
    EXPECT_EQ(seen, (std::vector<int>{8, 9, 10, 11, 12}));
    // Fewer rows: the bar stays at its end.
    Rows().OpenPacket(Numbered(3));
    seen.clear();
    ExportCsv(Path("rows"));
    EXPECT_EQ(window->ProgressBar1->maximum(), 3);
    EXPECT_EQ(window->ProgressBar1->value(), 3);
    for (int v : seen) EXPECT_GE(v, 3);
    EXPECT_EQ(window->ProgressBar1->minimum(), 0);
    EXPECT_EQ(TakeBox(), "");
}

// With no rows the header is still written and the export is no error. The maximum becomes 0, the
// row count.
TEST_F(FilesCsv, EmptyResult) {
    Rows().OpenPacket(Numbered(0));
    ExportCsv(Path("rows"));
    EXPECT_EQ(TakeBox(), "");
    EXPECT_EQ(Slurp(Path("rows.CSV")), "N,NAME,RATE\r\n");
    EXPECT_EQ(window->ProgressBar1->maximum(), 0);
}

// The user's regional settings are fixed when the program starts, so the test runs itself
// again under a German locale, with the engine's settings left at "." as if they had been
// taken before: the export must take the settings in force.
TEST_F(FilesCsv, RegionalSettingsInForce) {
    // The variable marks the child run and also carries the file name to write, which lies in the
    // parent's folder, so the parent can read the result after the child has ended.
    if (const char* target = std::getenv("QW_FILES_LOCALE_TARGET")) {
        // With "." planted here, a decimal comma can reach the file only if the export itself
        // takes up the German settings.
        GlobalFormatSettings().decimalSeparator = '.';
        Rows().OpenPacket(Numbered(2));
        ExportCsv(target);
        EXPECT_EQ(TakeBox(), "");
        return;
    }
    char self[4096];
    // readlink does not end the text with a zero byte, so one byte of the buffer is kept back for
    // it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string target = Path("comma");
    const std::string command = "QW_FILES_LOCALE_TARGET='" + target +
                                "' LC_ALL=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen '" + self +
                                "' --gtest_filter=FilesCsv.RegionalSettingsInForce >/dev/null 2>&1";
    // The child's output is thrown away, so a check that fails in the child shows up here as an
    // exit status other than 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(target + ".CSV"), NumberedText(2, ','));
}

TEST_F(FilesCsv, LastRowIsCurrentAndControlsAreOn) {
    Rows().OpenPacket(Numbered(5));
    ExportCsv(Path("rows"));
    EXPECT_TRUE(Rows().Eof());
    // RecNo counts from 0, so the last of 5 rows is 4. The grid's current row must agree, which
    // shows that it follows the dataset again after the walk.
    EXPECT_EQ(Rows().RecNo(), 4);
    EXPECT_FALSE(Rows().ControlsDisabled());
    EXPECT_EQ(window->DBGrid1->currentIndex().row(), 4);
}

TEST_F(FilesCsv, WritesClientDataSet1WhileTheGridShowsImportedRows) {
    // A fatal failure inside the helper ends just the helper. The wrapper ends this test too, so
    // the export never runs with the grid on the wrong source.
    ASSERT_NO_FATAL_FAILURE(ShowOtherImportedRows());
    Rows().OpenPacket(Numbered(3));
    ExportCsv(Path("rows"));
    EXPECT_EQ(Slurp(Path("rows.CSV")), NumberedText(3));
}

// A comma, a quote or a line break in a value calls for quotes, and an inner quote is doubled. The
// header follows the same rule, as "A,B" shows. The blob BL is written while the memo MEMO is
// dropped from header and rows alike.
TEST_F(FilesCsv, QuotesOnlyWhatNeedsIt) {
    DataPacket p(
        {{"A,B", ftString, 30}, {"PLAIN", ftString, 30}, {"MEMO", ftMemo}, {"BL", ftBlob}});
    p.AppendRow();
    p.SetBytes(0, "say \"hi\", twice");
    p.SetBytes(1, "plain");
    p.SetBytes(2, "left out");
    p.SetBytes(3, "two\r\nlines");
    // Fields 0 and 3 stay null and PLAIN is an empty string. Both come out as nothing, so the
    // whole row is ",,".
    p.AppendRow();
    p.SetBytes(1, "");
    Rows().OpenPacket(std::move(p));
    ExportCsv(Path("rows"));
    EXPECT_EQ(Slurp(Path("rows.CSV")),
              "\"A,B\",PLAIN,BL\r\n"
              "\"say \"\"hi\"\", twice\",plain,\"two\r\nlines\"\r\n"
              ",,\r\n");
}

TEST_F(FilesCsv, FailedPostWritesNothing) {
    DataPacket p({{"ID", ftInteger, 0, 0, 0, true}, {"NAME", ftString, 10}});
    p.AppendRow();
    p.SetInt(0, 1);
    Rows().OpenPacket(std::move(p));
    // The appended row stays pending without its required ID. The export has to post it first, and
    // that post is what fails.
    Rows().Append();
    Rows().FieldByName("NAME").SetValue(Variant(std::string("no id")));
    Spit(Path("rows.CSV"), "the old file");
    ExportCsv(Path("rows"));
    EXPECT_EQ(TakeBox(), Shown("Field 'ID' must have a value"));
    EXPECT_EQ(Slurp(Path("rows.CSV")), "the old file");
    EXPECT_FALSE(Rows().ControlsDisabled());
    // One stored row and the pending one make 2: the maximum is already set when the post fails.
    EXPECT_EQ(window->ProgressBar1->maximum(), 2);
}

TEST_F(FilesCsv, CreateFailuresAfterTheWalk) {
    Rows().OpenPacket(Numbered(4));
    ASSERT_EQ(::mkdir(Path("taken.CSV").c_str(), 0755), 0);
    ExportCsv(Path("missing/rows"));
    EXPECT_EQ(TakeBox(), Shown("Cannot create file \"" + Path("missing/rows.CSV") +
                               "\". No such file or directory"));
    // A full bar and Eof after the error show that the rows are walked before the file is created,
    // so a bad path is reported only at the end.
    EXPECT_EQ(window->ProgressBar1->value(), 4);
    EXPECT_TRUE(Rows().Eof());
    ExportCsv(Path("taken"));
    EXPECT_EQ(TakeBox(), Shown("Cannot create file \"" + Path("taken.CSV") + "\". Is a directory"));
    EXPECT_EQ(Entries(folder), std::set<std::string>{"taken.CSV"});
}

TEST_F(FilesCsv, FullDiskKeepsTheOldFile) {
    const std::string disk = Path("disk");
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (const std::string why = qwtest::MountSmallTmpfs(disk); !why.empty()) GTEST_SKIP() << why;
    qwtest::Unmount unmount{disk};
    Rows().OpenPacket(Numbered(5000));  // about 100 KiB of text
    const std::string old(20000, 'o');
    Spit(disk + "/rows.CSV", old);
    ExportCsv(disk + "/rows");
    const std::string box = TakeBox();
    // Space may run out while the text is written or already when the file is created, so either
    // message is accepted. In both cases the old 20000 bytes must survive.
    EXPECT_TRUE(box == Shown("Stream write error") ||
                box ==
                    Shown("Cannot create file \"" + disk + "/rows.CSV\". No space left on device"))
        << box;
    EXPECT_EQ(Slurp(disk + "/rows.CSV"), old);
    EXPECT_EQ(Entries(disk), std::set<std::string>{"rows.CSV"});
}

TEST_F(FilesCsv, FailedWriteKeepsTheOldFile) {
    Rows().OpenPacket(Numbered(50));
    Spit(Path("rows.CSV"), "the old file");
    // A call for more than 100 bytes really writes 100, and a shorter one fails. The writer must
    // carry on after a short write, and the error comes late: the 786 bytes of this text, handed
    // over at once, fail after seven writes with 86 left.
    ReplaceFileWriteFunction([](int fd, const void* p, std::size_t n) -> ssize_t {
        return n > 100 ? ::write(fd, p, 100) : (errno = EIO, -1);
    });
    ExportCsv(Path("rows"));
    // The replacement is not tied to the window, so it is taken out before the checks and does not
    // reach later writes.
    ReplaceFileWriteFunction({});
    EXPECT_EQ(TakeBox(), Shown("Stream write error"));
    EXPECT_EQ(Slurp(Path("rows.CSV")), "the old file");
    EXPECT_EQ(Entries(folder), std::set<std::string>{"rows.CSV"});
}

}  // namespace
}  // namespace files_test
