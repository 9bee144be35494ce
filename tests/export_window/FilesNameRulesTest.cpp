// The names "Export" and "ExportCSV" make from the name chosen in the save dialog, and the
// packet form "Export" picks from it.
#include <gtest/gtest.h>

#include "export_window/FileNameRules.h"

namespace {

// A lower-case ".cds" anywhere in the path, folders included, keeps the name; otherwise ".cds" is
// added. The form is then taken from the finished name: "rows.CDS.xml" has no lower-case ".cds",
// becomes "rows.CDS.xml.cds" and so is no longer XML.
TEST(FilesNameRules, ClientDatasetNames) {
    struct Case {
        const char* chosen;
        const char* written;
        bool xml;
    } cases[] = {
        {"rows", "rows.cds", false},
        {"rows.cds", "rows.cds", false},
        {"ROWS.CDS", "ROWS.CDS.cds", false},
        {"rows.cds.bak", "rows.cds.bak", false},
        {"C:\\old.cds\\rows", "C:\\old.cds\\rows", false},
        {"rows.cdsx", "rows.cdsx", false},
        {"rows.xml", "rows.xml.cds", false},
        {"rows.cds.xml", "rows.cds.xml", true},
        {"rows.cds.XML", "rows.cds.XML", true},
        {"rows.CDS.xml", "rows.CDS.xml.cds", false},
        {"C:\\data.cds\\rows.Xml", "C:\\data.cds\\rows.Xml", true},
        {"C:rows.cds", "C:rows.cds", false},
        // Linux folders.
        {"/home/op/rows", "/home/op/rows.cds", false},
        {"/home/op/old.cds/rows", "/home/op/old.cds/rows", false},
        {"/home/op/old.xml/rows", "/home/op/old.xml/rows.cds", false},
        {"/home/op/old.cds/rows.xml", "/home/op/old.cds/rows.xml", true},
        {"/home/op/a.cds/b.xml/rows", "/home/op/a.cds/b.xml/rows", false},
        {"/home/op/.cds", "/home/op/.cds", false},
        {"/home/op/rows.cds.xml/", "/home/op/rows.cds.xml/", false},
    };
    for (const Case& c : cases) {
        // The finished name goes into the second check, in the order an export needs: with the
        // chosen name, "rows.xml" would wrongly count as XML.
        const std::string written = CdsFileName(c.chosen);
        EXPECT_EQ(written, c.written) << c.chosen;
        EXPECT_EQ(WantsXmlPacket(written), c.xml) << c.chosen;
    }
}

// The extension runs from the last dot to the end, dot included, but not across a slash, backslash
// or colon. "rows." therefore gives "." and "old.cds:rows" gives nothing.
TEST(FilesNameRules, Extensions) {
    EXPECT_EQ(FileExtension("rows.cds.xml"), ".xml");
    EXPECT_EQ(FileExtension("rows"), "");
    EXPECT_EQ(FileExtension("C:\\old.cds\\rows"), "");
    EXPECT_EQ(FileExtension("old.cds:rows"), "");
    EXPECT_EQ(FileExtension("/home/old.cds/rows"), "");
    EXPECT_EQ(FileExtension("/home/rows."), ".");
    EXPECT_FALSE(WantsXmlPacket("rows.xmll"));
    EXPECT_FALSE(WantsXmlPacket("rowsxml"));
    // A name that is nothing but an extension still counts, in any mix of case.
    EXPECT_TRUE(WantsXmlPacket(".XmL"));
}

// Unlike ".cds", ".csv" is found in any case, so "ROWS.Csv" is kept. It too may stand anywhere, as
// in "rows.csv.bak" or a folder name, and other extensions get ".CSV" after them.
TEST(FilesNameRules, CsvNames) {
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"rows", "rows.CSV"},
        {"rows.csv", "rows.csv"},
        {"ROWS.Csv", "ROWS.Csv"},
        {"rows.csv.bak", "rows.csv.bak"},
        {"C:\\old.csv\\rows", "C:\\old.csv\\rows"},
        {"rows.cds", "rows.cds.CSV"},
        {"rows.txt", "rows.txt.CSV"},
        {"rows.cs v", "rows.cs v.CSV"},
        // Only a to z change case: a byte above 127 is no letter of the test.
        {"rows.\xE7sv", "rows.\xE7sv.CSV"},
        // Linux folders.
        {"/home/op/rows", "/home/op/rows.CSV"},
        {"/home/op/old.csv/rows", "/home/op/old.csv/rows"},
        {"/home/op/Rows.cSv", "/home/op/Rows.cSv"},
        {"/home/op/rows.cds", "/home/op/rows.cds.CSV"},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvFileName(c.chosen), c.written) << c.chosen;
}

}  // namespace
