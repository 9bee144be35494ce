/*
 * Reads SQL text without a full grammar, in two separate ways. Parse copies a statement to the
 * server text in one pass, putting "?" for parameters and stepping by whole characters of the code
 * page through CharReader. The clause functions instead run Tokenizer and look for keywords
 * outside quotes and comments: AfterFirstFrom finds where the table name begins, NameAt cuts it
 * out, and SqlReadsOneTable judges the tokens behind it, while SqlOrderByColumns scans for its own
 * clause. No state is kept between calls.
 */
#include "platform/dataset/SqlParams.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// Operators are not in this set, so ":A+1" gives the single name "A+1"; a blank has to stand
// before the operator to end the name.
bool EndsParameterName(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == ')' || c == ',' || c == ';';
}

// Bytes in the character that starts at sql[i]: 1 for ASCII, more for a multi-byte character
// of the code page. A byte that does not start a valid character counts alone.
class CharReader {
  public:
    explicit CharReader(LeadByteTest isLeadByte) : isLeadByte_(isLeadByte) {}
    CharReader() : useLocale_(MB_CUR_MAX > 1) {}

    std::size_t Length(std::string_view sql, std::size_t i) const {
        const auto byte = static_cast<unsigned char>(sql[i]);
        // True only at the start of a character. A trail byte can be below 0x80 as well, so
        // callers must step by Length and not land inside a character.
        if (byte < 0x80) return 1;
        // A lead byte at the very end of the text counts as 1, so the caller's index cannot pass
        // the end.
        if (isLeadByte_) return isLeadByte_(byte) && i + 1 < sql.size() ? 2 : 1;
        if (!useLocale_) return 1;
        std::mbstate_t state{};
        const std::size_t n = std::mbrlen(sql.data() + i, sql.size() - i, &state);
        // mbrlen gives -1 for an invalid sequence, -2 for one cut off by the end of the text and 0
        // for a NUL character. Taking 1 for these keeps the caller's loop moving forward.
        return n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) ? 1
                                                                                                : n;
    }

  private:
    LeadByteTest isLeadByte_ = nullptr;
    bool useLocale_ = false;
};

// Each turn handles one quoted section, one colon or one plain character. "WHERE A=:ID AND
// B='x:y'" becomes "WHERE A=? AND B='x:y'" with the one name "ID", because the second colon is
// copied as part of the quoted section.
SqlStatement Parse(std::string_view sql, const CharReader& reader) {
    SqlStatement out;
    out.serverText.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (IsQuote(c)) {
            // A quoted section ends only at the character that opened it; a doubled one is
            // part of the text, so the section goes on after it.
            const std::size_t start = i++;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // The second byte of a Big5 character can be 0x60, the backquote. Stepping by
                // characters keeps it from closing the section.
                i += reader.Length(sql, i);
            }
            out.serverText.append(sql.substr(start, i - start));
            continue;
        }
        if (c == ':') {
            if (i + 1 < n && sql[i + 1] == ':') {
                out.serverText += ':';
                i += 2;
                continue;
            }
            // A colon at the end of the text or right before a delimiter gives an empty name. It
            // still gets an entry, so params and the inserted "?" markers match in number and
            // order.
            const std::size_t start = ++i;
            while (i < n && !EndsParameterName(sql[i])) i += reader.Length(sql, i);
            out.params.emplace_back(sql.substr(start, i - start));
            out.serverText += '?';
            continue;
        }
        const std::size_t len = reader.Length(sql, i);
        out.serverText.append(sql.substr(i, len));
        i += len;
    }
    return out;
}

// ---- the FROM and ORDER BY scans ----------------------------------------------------------

bool IsWordByte(char c) {
    // Bytes from 0x80 up count as word bytes, which keeps a UTF-8 name in one token. Digits count
    // too, so the 1 of "ORDER BY 1" is a word.
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '$' || b >= 0x80;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
// blanks.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A token of the statement, for finding clauses: a word, a quoted section, a number or one
// punctuation character. Comments and blanks are skipped between tokens.
struct Token {
    enum Kind { End, Word, Quoted, Punct } kind = End;
    std::string_view text;
    int depth = 0;  // parenthesis depth at which the token stands
};

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view sql) : sql_(sql) {}

    Token Next() {
        SkipBlanksAndComments();
        Token t;
        // Taken before the token is read, so "(" carries the outer depth and ")" the inner one: in
        // "(A)" the depths are 0, 1 and 1.
        t.depth = depth_;
        if (pos_ >= sql_.size()) return t;
        const std::size_t start = pos_;
        const char c = sql_[pos_];
        if (IsQuote(c)) {
            ++pos_;
            while (pos_ < sql_.size()) {
                if (sql_[pos_++] != c) continue;
                if (pos_ < sql_.size() && sql_[pos_] == c) {
                    ++pos_;
                    continue;
                }
                break;
            }
            t.kind = Token::Quoted;
        } else if (IsWordByte(c)) {
            while (pos_ < sql_.size() && IsWordByte(sql_[pos_])) ++pos_;
            t.kind = Token::Word;
        } else {
            ++pos_;
            if (c == '(') ++depth_;
            if (c == ')' && depth_ > 0) --depth_;
            t.kind = Token::Punct;
        }
        t.text = sql_.substr(start, pos_ - start);
        return t;
    }

    std::size_t Position() const { return pos_; }
    // Moves the position only; depth_ stays as it is. SqlOrderByColumns seeks to a place at depth
    // 0 after a full scan, which fits when the parentheses are balanced.
    void Seek(std::size_t pos) { pos_ = pos; }

  private:
    void SkipBlanksAndComments() {
        while (pos_ < sql_.size()) {
            if (IsSpace(sql_[pos_])) {
                ++pos_;
            } else if (sql_.substr(pos_, 2) == "--") {
                while (pos_ < sql_.size() && sql_[pos_] != '\n') ++pos_;
            } else if (sql_.substr(pos_, 2) == "/*") {
                const std::size_t end = sql_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? sql_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    std::string_view sql_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

bool IsWord(const Token& t, std::string_view word) {
    return t.kind == Token::Word && SqlSameName(t.text, word);
}

// Position just behind the first FROM keyword, or npos.
std::size_t AfterFirstFrom(std::string_view sql) {
    Tokenizer tok(sql);
    for (Token t = tok.Next(); t.kind != Token::End; t = tok.Next())
        if (IsWord(t, "FROM")) return tok.Position();
    return std::string_view::npos;
}

// The name that starts at `pos` (blanks skipped): up to a blank, a control character, ",",
// ";", "(" or ")", with quoted parts taken whole. `end` receives the position behind it.
std::string_view NameAt(std::string_view sql, std::size_t pos, std::size_t& end) {
    while (pos < sql.size() && IsSpace(sql[pos])) ++pos;
    // An empty result means a delimiter or the end of the text came first, as in "FROM (SELECT";
    // SqlReadsOneTable turns down a subquery by this.
    std::size_t i = pos;
    while (i < sql.size()) {
        const char c = sql[i];
        if (IsSpace(c) || c == ',' || c == ';' || c == '(' || c == ')') break;
        if (IsQuote(c)) {
            ++i;
            while (i < sql.size()) {
                if (sql[i++] != c) continue;
                if (i < sql.size() && sql[i] == c) {
                    ++i;
                    continue;
                }
                break;
            }
            continue;
        }
        ++i;
    }
    end = i;
    return sql.substr(pos, i - pos);
}

// Must be asked before a token is accepted as an alias: in "FROM A WHERE" the word WHERE would
// otherwise pass for one.
bool EndsFromClause(const Token& t) {
    static constexpr std::string_view kClauses[] = {"WHERE",  "GROUP", "HAVING", "ORDER",
                                                    "PLAN",   "ROWS",  "FOR",    "WINDOW",
                                                    "OFFSET", "FETCH", "WITH"};
    if (t.kind == Token::End || (t.kind == Token::Punct && t.text == ";")) return true;
    if (t.kind != Token::Word) return false;
    for (std::string_view k : kClauses)
        if (SqlSameName(t.text, k)) return true;
    return false;
}

bool StartsAnotherSource(const Token& t) {
    static constexpr std::string_view kJoins[] = {"JOIN", "INNER", "LEFT",    "RIGHT",
                                                  "FULL", "CROSS", "NATURAL", "UNION"};
    if (t.kind == Token::Punct) return t.text == "," || t.text == "(";
    if (t.kind != Token::Word) return false;
    for (std::string_view k : kJoins)
        if (SqlSameName(t.text, k)) return true;
    return false;
}

// The depth test keeps the FOR inside SUBSTRING(A FROM 1 FOR 3), which stands at depth 1, from
// ending the clause.
bool EndsOrderBy(const Token& t) {
    if (t.depth != 0) return false;
    if (t.kind == Token::Punct) return t.text == ";";
    return IsWord(t, "ROWS") || IsWord(t, "FOR") || IsWord(t, "OFFSET") || IsWord(t, "FETCH");
}

}  // namespace

SqlStatement ParseSqlStatement(std::string_view sql) { return Parse(sql, CharReader()); }

SqlStatement ParseSqlStatement(std::string_view sql, LeadByteTest isLeadByte) {
    return Parse(sql, CharReader(isLeadByte));
}

std::vector<std::string> FindSqlParameters(std::string_view sql) {
    return ParseSqlStatement(sql).params;
}

bool IsBig5LeadByte(unsigned char byte) noexcept { return byte >= 0x81 && byte <= 0xFE; }

// The name comes back as written, quotes included; SqlStoredName turns it into the stored form.
std::string SqlTableName(std::string_view sql) {
    const std::size_t from = AfterFirstFrom(sql);
    if (from == std::string_view::npos) return {};
    std::size_t end = 0;
    return std::string(NameAt(sql, from, end));
}

bool SqlReadsOneTable(std::string_view sql) {
    const std::size_t from = AfterFirstFrom(sql);
    if (from == std::string_view::npos) return false;
    std::size_t end = 0;
    if (NameAt(sql, from, end).empty()) return false;
    // "FROM A X WHERE" passes, with X as the alias and WHERE ending the clause. "FROM A X, B"
    // fails at the comma and "FROM A JOIN B" already at JOIN.
    Tokenizer tok(sql.substr(end));
    Token t = tok.Next();
    if (EndsFromClause(t)) return true;
    if (StartsAnotherSource(t)) return false;
    // An alias, with or without AS.
    if (IsWord(t, "AS")) t = tok.Next();
    if (t.kind != Token::Word && t.kind != Token::Quoted) return false;
    t = tok.Next();
    return EndsFromClause(t) && !StartsAnotherSource(t);
}

std::vector<std::string> SqlOrderByColumns(std::string_view sql) {
    // The ORDER BY of the outer statement: the last one at parenthesis depth 0.
    Tokenizer tok(sql);
    // Overwritten at each match, so the last one remains after the scan. An ORDER BY inside OVER
    // (...) stands at depth 1 and is passed over.
    std::size_t clause = std::string_view::npos;
    Token prev;
    for (Token t = tok.Next(); t.kind != Token::End; t = tok.Next()) {
        if (t.depth == 0 && IsWord(prev, "ORDER") && IsWord(t, "BY")) clause = tok.Position();
        prev = t;
    }
    std::vector<std::string> columns;
    if (clause == std::string_view::npos) return columns;
    tok.Seek(clause);
    Token t = tok.Next();
    while (t.kind != Token::End) {
        // One item: a plain name (its last dotted part) or a position, then ASC/DESC/NULLS.
        std::string_view name;
        // Take "T.A DESC, UPPER(B), 2". T and then A are read, and A is kept once DESC is passed.
        // UPPER is followed by "(", so its item does not end there and is skipped up to the comma.
        // The word 2 is kept, giving A and 2.
        bool plain = t.kind == Token::Word || t.kind == Token::Quoted;
        while (plain) {
            name = t.text;
            t = tok.Next();
            if (!(t.kind == Token::Punct && t.text == ".")) break;
            t = tok.Next();
            plain = t.kind == Token::Word || t.kind == Token::Quoted;
        }
        while (IsWord(t, "ASC") || IsWord(t, "ASCENDING") || IsWord(t, "DESC") ||
               IsWord(t, "DESCENDING") || IsWord(t, "NULLS") || IsWord(t, "FIRST") ||
               IsWord(t, "LAST") || IsWord(t, "COLLATE")) {
            // The collation name behind COLLATE has to be passed too, or the item would not seem
            // to end.
            const bool collate = IsWord(t, "COLLATE");
            t = tok.Next();
            if (collate) t = tok.Next();
        }
        const bool itemEnds =
            t.kind == Token::End || EndsOrderBy(t) || (t.kind == Token::Punct && t.text == ",");
        if (plain && itemEnds && !name.empty()) columns.emplace_back(name);
        // Skip what is left of an expression item, then the comma.
        while (t.kind != Token::End && !EndsOrderBy(t) &&
               !(t.depth == 0 && t.kind == Token::Punct && t.text == ","))
            t = tok.Next();
        if (t.kind == Token::End || EndsOrderBy(t)) break;
        t = tok.Next();
    }
    return columns;
}

std::string SqlStoredName(std::string_view name) {
    std::string out;
    // For "a""b" with its outer quotes the result is a"b: the first inner quote is copied and the
    // second stepped over. A lone quote character is too short to count as a quoted name.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            out += name[i];
            if (name[i] == '"' && name[i + 1] == '"') ++i;
        }
        return out;
    }
    out.reserve(name.size());
    // Only a to z change, by the fixed ASCII distance of 32, so the result does not depend on the
    // locale.
    for (char c : name) out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return out;
}

bool SqlSameName(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}
