/*
 * Checks a list of "Name=Value" lines: how a value is found by name, and how SetValue replaces,
 * appends or removes a line. Each test fills a list of its own.
 */
#include <gtest/gtest.h>

#include "platform/dbx/TConnectionParams.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TConnectionParams, ReadsTheFirstMatchingLineWithoutRegardToCase) {
    TConnectionParams p;
    p.Add("SqlDialect= 3 ");
    p.Add("SQLDIALECT=1");
    p.Add("Trim Char=a=b");
    // The first equals sign divides name from value, so "a=b" comes back whole, and blanks around
    // the value are kept.
    EXPECT_EQ(p.Value("SQLDialect"), " 3 ");
    EXPECT_EQ(p.Value("trim char"), "a=b");
    EXPECT_EQ(p.Value("Missing"), "");
    EXPECT_FALSE(p.Has("Sql"));
}

TEST(TConnectionParams, WritesInPlaceAppendsAndRemoves) {
    TConnectionParams p;
    p.SetValue("DriverName", "Interbase");
    p.SetValue("Database", "a.fdb");
    p.SetValue("User_Name", "SYSDBA");
    p.SetValue("DATABASE", "b.fdb");
    EXPECT_EQ(p.Lines(), (Lines{"DriverName=Interbase", "Database=b.fdb", "User_Name=SYSDBA"}));
    p.SetValue("database", "");
    EXPECT_EQ(p.Lines(), (Lines{"DriverName=Interbase", "User_Name=SYSDBA"}));
    p.SetValue("Database", "c.fdb");  // comes back at the end
    EXPECT_EQ(p.Lines(), (Lines{"DriverName=Interbase", "User_Name=SYSDBA", "Database=c.fdb"}));
    p.SetValue("NotThere", "");
    EXPECT_EQ(p.Count(), 3);
}

}  // namespace
