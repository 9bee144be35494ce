// Finding the parameters of an SQL statement, the text the server prepares for it, and the
// table a statement reads from.
//
// The parameter rule: the text is read left to right. A single quote, double quote or
// backquote opens a quoted section that only the same quote character closes (a doubled one
// stays inside). Outside quotes "::" stands for one colon, and a single colon starts a
// parameter whose name runs to the next blank, CR, LF, ")", "," or ";" or to the end of the
// text; the name may be empty. The server text has "?" in place of colon and name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parameter names of ParseSqlStatement(sql).
std::vector<std::string> FindSqlParameters(std::string_view sql);

struct SqlStatement {
    std::string serverText;           // what the server prepares: "?" markers, "::" as ":"
    std::vector<std::string> params;  // parameter names in order of appearance, duplicates kept
};

// Reads multi-byte characters by the current locale's code page.
SqlStatement ParseSqlStatement(std::string_view sql);

// The same with the code page given by its lead-byte test: a lead byte and the byte after it
// are one character, so a trail byte that looks like a quote or a delimiter is neither.
using LeadByteTest = bool (*)(unsigned char byte);
SqlStatement ParseSqlStatement(std::string_view sql, LeadByteTest isLeadByte);

bool IsBig5LeadByte(unsigned char byte) noexcept;

// The table that changes are written into: the first name after the keyword FROM (outside
// quoted sections), a dotted name taken whole, a semicolon directly behind it left off. Empty
// when the statement has no FROM.
std::string SqlTableName(std::string_view sql);

// True when the FROM clause names exactly one table: no second table after a comma and no
// JOIN. Used for the key-column rule, which holds only for a statement on one table.
bool SqlReadsOneTable(std::string_view sql);

// The column names of the ORDER BY clause as written (a number stays a number: "1"); empty
// without one.
std::vector<std::string> SqlOrderByColumns(std::string_view sql);

// The name as the database stores it: an identifier in double quotes loses its quotes (a
// doubled quote inside becomes one), an unquoted one is read in upper case as SQL reads it.
std::string SqlStoredName(std::string_view name);

// True when a and b are the same name to SQL's unquoted reading: ASCII letters compared
// without regard to case, every other byte as it is.
bool SqlSameName(std::string_view a, std::string_view b) noexcept;
