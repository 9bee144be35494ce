#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/SqlParams.h"

namespace {

struct ParamCase {
    const char* sql;
    const char* serverText;
    std::vector<std::string> params;
};

class ParameterRule : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterRule, FindsNamesAndServerText) {
    const ParamCase& c = GetParam();
    const SqlStatement s = ParseSqlStatement(c.sql);
    EXPECT_EQ(s.serverText, c.serverText);
    EXPECT_EQ(s.params, c.params);
    EXPECT_EQ(FindSqlParameters(c.sql), c.params);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterRule,
    ::testing::Values(
        ParamCase{"select * from T", "select * from T", {}}, ParamCase{"", "", {}},
        // A time inside quotes is text; unquoted, the colon starts a parameter named 30.
        ParamCase{"select * from T where t = '10:30'", "select * from T where t = '10:30'", {}},
        ParamCase{"select * from T where t = 10:30", "select * from T where t = 10?", {"30"}},
        // A colon at the end or before a blank makes a parameter with an empty name.
        ParamCase{"select * from T where a = :", "select * from T where a = ?", {""}},
        ParamCase{"select : from T", "select ? from T", {""}},
        // "::" outside quotes is one colon; inside quotes it stays as written.
        ParamCase{"select a::b from T", "select a:b from T", {}},
        ParamCase{"select '::' from T", "select '::' from T", {}}, ParamCase{":::a", ":?", {"a"}},
        // The name's end characters.
        ParamCase{
            "f(:a,:b);:c\r\n:d\n:e :f)", "f(?,?);?\r\n?\n? ?)", {"a", "b", "c", "d", "e", "f"}},
        // A tab or an operator does not end a name.
        ParamCase{"x=:a\t+1", "x=?", {"a\t+1"}}, ParamCase{"x=:a=1", "x=?", {"a=1"}},
        // Duplicates are kept, in order.
        ParamCase{"a=:p or b=:p", "a=? or b=?", {"p", "p"}},
        // Double-quoted and backquoted sections hide colons as well.
        ParamCase{"select \"a:b\", `c:d` from T", "select \"a:b\", `c:d` from T", {}},
        // Mixed quotes: a double quote or backquote inside a single-quoted literal does not end
        // it, so the colon after the literal is still read correctly and the one inside stays.
        ParamCase{"select * from T where a = 'say \"hi' and b = '12:00'",
                  "select * from T where a = 'say \"hi' and b = '12:00'",
                  {}},
        ParamCase{"where a = 'it`s' and t = '10:30' and c = :k",
                  "where a = 'it`s' and t = '10:30' and c = ?",
                  {"k"}},
        ParamCase{"where a = \"O'Brien:x\" and b = :k", "where a = \"O'Brien:x\" and b = ?", {"k"}},
        // A doubled quote stays inside its section.
        ParamCase{"where a = 'it''s 10:30' and b = :k", "where a = 'it''s 10:30' and b = ?", {"k"}},
        // An unclosed quote runs to the end.
        ParamCase{"where a = 'open :x", "where a = 'open :x", {}},
        // Bytes of multi-byte characters belong to the name.
        ParamCase{"a = :\xE5\x90\x8D\xE5\xAD\x97 and b = 1",
                  "a = ? and b = 1",
                  {"\xE5\x90\x8D\xE5\xAD\x97"}}));

TEST(ParameterRuleBig5, TrailByteThatLooksLikeABackquoteIsPartOfItsCharacter) {
    // 0xA4 0x60 is one Big5 character whose second byte is the backquote's code. Read byte by
    // byte it would open a backquoted section and hide the parameter after it.
    const std::string sql = "select * from T where a = '\xA4\x60' and b = :k";
    const SqlStatement s = ParseSqlStatement(sql, IsBig5LeadByte);
    EXPECT_EQ(s.params, std::vector<std::string>{"k"});
    EXPECT_EQ(s.serverText, "select * from T where a = '\xA4\x60' and b = ?");

    const std::string name = "x = :\xA4\x60\xA4\x40 and";
    EXPECT_EQ(ParseSqlStatement(name, IsBig5LeadByte).params,
              std::vector<std::string>{"\xA4\x60\xA4\x40"});
}

TEST(TableName, FirstNameAfterFrom) {
    const std::pair<const char*, const char*> cases[] = {
        {"select * from CUSTOMER", "CUSTOMER"},
        {"SELECT * FROM CUSTOMER;", "CUSTOMER"},
        {"select * From\r\n  ZEL_MAIN where a = 1", "ZEL_MAIN"},
        {"select * from S.T;", "S.T"},
        {"select * from \"My Table\" where x = 1", "\"My Table\""},
        {"select * from T,U", "T"},
        {"select a from T t join U u on t.a = u.a", "T"},
        {"select 'from X' as a from T", "T"},
        {"select /* from X */ a from T", "T"},
        {"select a as fromage from T", "T"},
        {"select 1", ""},
    };
    for (const auto& [sql, table] : cases) EXPECT_EQ(SqlTableName(sql), table) << sql;
}

TEST(OneTable, JoinsAndListsAreNotOneTable) {
    const std::pair<const char*, bool> cases[] = {
        {"select * from T", true},
        {"select * from T;", true},
        {"select * from T where a = 1", true},
        {"select * from T x where x.a = 1", true},
        {"select * from T as x order by 1", true},
        {"select * from T where a in (select a from U)", true},
        {"select * from T, U", false},
        {"select * from T t join U u on t.a = u.a", false},
        {"select * from T left outer join U on 1 = 1", false},
        {"select * from T x, U y", false},
        {"select * from (select * from T)", false},
        {"select * from T union select * from U", false},
        {"select 1", false},
    };
    for (const auto& [sql, one] : cases) EXPECT_EQ(SqlReadsOneTable(sql), one) << sql;
}

TEST(OrderBy, PlainColumnsOfTheOuterStatement) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SqlOrderByColumns("select * from T"), V{});
    EXPECT_EQ(SqlOrderByColumns("select * from T order by A, b desc"), (V{"A", "b"}));
    EXPECT_EQ(SqlOrderByColumns("select * from T order by t.A nulls last, 2;"), (V{"A", "2"}));
    EXPECT_EQ(SqlOrderByColumns("select * from T order by upper(a), \"B\" rows 5"), V{"\"B\""});
    EXPECT_EQ(SqlOrderByColumns("select * from T where a in (select a from U order by a)"), V{});
    EXPECT_EQ(SqlOrderByColumns("select * from T order by a collate unicode, b"), (V{"a", "b"}));
}

TEST(SameName, AsciiLettersWithoutRegardToCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"CustNo", "CUSTNO", true},
        {"cust_no", "CUST_NO", true},
        {"", "", true},
        {"A1", "a1", true},
        {"AB", "ABC", false},
        {"A_B", "A-B", false},
        {"\xe9", "\xc9", false},
        {"[", "{", false},
        {"@", "`", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SqlSameName(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
