// The XML form of a data packet: layout, exact round trips under several code pages, and the
// refusal of damaged or hostile documents.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketXml.h"
#include "tests/common/FieldDefs.h"
#include "tests/common/PacketCompare.h"

namespace {

using qwtest::Def;
using qwtest::ExpectSamePacket;

// One field of every type, with the attributes the update run needs spread over them.
std::vector<FieldDef> EveryType() {
    std::vector<FieldDef> f = {
        Def("S", ftString, 40),
        Def("FC", ftFixedChar, 10),
        Def("W", ftWideString, 12),
        Def("G", ftGuid, 38),
        Def("I2", ftSmallint),
        Def("U2", ftWord),
        Def("I4", ftInteger),
        Def("AI", ftAutoInc),
        Def("I8", ftLargeint),
        Def("B", ftBoolean),
        Def("F", ftFloat),
        Def("C", ftCurrency),
        Def("BCD", ftBCD, 0, 18, 4),
        Def("FMT", ftFMTBcd, 0, 18, 18),
        Def("FMT0", ftFMTBcd, 0, 18, 0),
        Def("D", ftDate),
        Def("T", ftTime),
        Def("DT", ftDateTime),
        Def("TS", ftTimeStamp),
        Def("BY", ftBytes, 4),
        Def("VB", ftVarBytes, 8),
        Def("BL", ftBlob),
        Def("ME", ftMemo),
        Def("GR", ftGraphic),
        Def("FM", ftFmtMemo),
    };
    f[0].required = true;
    f[1].inKey = true;
    f[1].required = true;
    f[7].autoInc = true;
    f[7].readOnly = true;
    f[10].computed = true;
    f[21].size = 8;  // a blob with a segment size
    return f;
}

int Index(const DataPacket& p, const std::string& name) {
    for (std::size_t i = 0; i < p.Fields().size(); ++i)
        if (p.Fields()[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// The rows of the round-trip table. `twoByte` is text of two-byte characters in the code
// page under test; `foreign` holds bytes that are no text in it.
DataPacket EveryTypePacket(const std::string& twoByte, const std::string& foreign) {
    DataPacket p(EveryType());
    p.Params().lcid = 1028;
    p.Params().keyFields = {"FC", "S"};
    p.Params().defaultOrder = {"FC"};
    auto set = [&p](const char* name, const Variant& v) { p.SetValue(Index(p, name), v); };
    const std::string zeros("\0\x01\0\xff\0", 5);

    p.AppendRow();  // every cell null

    p.AppendRow();  // empty and zero values
    for (const char* n : {"S", "FC", "W", "G", "BY", "VB", "BL", "ME", "GR", "FM"})
        set(n, std::string());
    for (const char* n : {"I2", "U2", "I4", "AI", "I8"}) set(n, std::int64_t{0});
    set("B", false);
    set("F", 0.0);
    set("C", -0.0);
    set("BCD", Decimal{0, 4});
    set("FMT", Decimal{0, 18});
    set("FMT0", Decimal{0, 0});
    set("D", EncodeDate(1, 1, 1));
    set("T", Time{0});
    set("DT", DateTime{EncodeDate(1, 1, 1), Time{0}});
    set("TS", DateTime{EncodeDate(1970, 1, 1), Time{0}});

    p.AppendRow();  // smallest values
    set("I2", std::int64_t{INT16_MIN});
    set("U2", std::int64_t{0});
    set("I4", std::int64_t{INT32_MIN});
    set("AI", std::int64_t{INT32_MIN});
    set("I8", std::int64_t{INT64_MIN});
    set("F", -DBL_MAX);
    set("C", std::numeric_limits<double>::denorm_min());
    set("BCD", Decimal{INT64_MIN, 4});
    set("FMT", Decimal{INT64_MIN, 18});
    set("FMT0", Decimal{INT64_MIN, 0});
    set("D", EncodeDate(1, 1, 1));
    set("T", Time{0});
    set("DT", DateTime{EncodeDate(1, 1, 1), Time{0}});
    set("TS", DateTime{EncodeDate(1, 1, 1), Time{1}});
    set("BY", std::string(4, '\0'));

    p.AppendRow();  // largest values
    set("I2", std::int64_t{INT16_MAX});
    set("U2", std::int64_t{UINT16_MAX});
    set("I4", std::int64_t{INT32_MAX});
    set("AI", std::int64_t{INT32_MAX});
    set("I8", std::int64_t{INT64_MAX});
    set("B", true);
    set("F", DBL_MAX);
    set("C", std::numeric_limits<double>::infinity());
    set("BCD", Decimal{INT64_MAX, 4});
    set("FMT", Decimal{INT64_MAX, 18});
    set("FMT0", Decimal{INT64_MAX, 0});
    set("D", EncodeDate(9999, 12, 31));
    set("T", EncodeTime(23, 59, 59, 9999));
    set("DT", DateTime{EncodeDate(9999, 12, 31), EncodeTime(23, 59, 59, 9999)});
    set("TS", DateTime{EncodeDate(9999, 12, 31), EncodeTime(23, 59, 59, 9999)});
    set("BY", std::string(4, '\xff'));
    set("VB", std::string(8, '\xff'));

    p.AppendRow();  // text that needs care
    set("S", std::string("a&b<c>d\"e'f\tg\nh\ri  j&amp;"));
    set("FC", std::string("ab        "));  // CHAR padding
    set("W", twoByte);
    set("G", std::string("{0B5E7C3A-9C1D-4E2F-8A6B-1C2D3E4F5A6B}"));
    set("F", 0.1);
    set("C", 12.34);
    set("BCD", Decimal{-1, 4});
    set("FMT", Decimal{5, 18});
    set("FMT0", Decimal{-42, 0});
    set("D", EncodeDate(2024, 2, 29));
    set("T", EncodeTime(13, 45, 10, 1235));
    set("DT", DateTime{EncodeDate(1996, 8, 11), EncodeTime(9, 5, 0, 10)});
    set("TS", DateTime{EncodeDate(2000, 1, 1), EncodeTime(0, 0, 0, 1000)});
    set("BY", std::string("\0a\0b", 4));
    set("VB", zeros);
    set("BL", zeros);
    set("ME", std::string("line one\r\nline\0two", 18));
    set("GR", std::string("\x89PNG\r\n\x1a\n", 8));
    set("FM", std::string("{\\rtf1 " + twoByte + "}"));

    p.AppendRow();  // text that XML cannot carry as it is
    set("S", std::string("nul\0inside", 10));
    set("FC", std::string("\x01\x1f\x7f"));
    set("W", foreign);
    set("G", twoByte + foreign);
    return p;
}

struct CodePageCase {
    const char* codeset;
    std::string twoByte;  // "單一許" in that code page (許 ends in a "\" byte in Big5)
    std::string foreign;
    bool twoByteAsText;  // whether the two-byte text travels as XML text, not as hex
};

const std::string kUtf8Sample = "\xE5\x96\xAE\xE4\xB8\x80\xE8\xA8\xB1";

class XmlRoundTrip : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(XmlRoundTrip, EveryTypeComesBackUnchanged) {
    const CodePageCase& c = GetParam();
    const DataPacket original = EveryTypePacket(c.twoByte, c.foreign);
    const std::string xml = EncodeXmlPacket(original, c.codeset);
    const DataPacket back = DecodeXmlPacket(xml, c.codeset);
    ExpectSamePacket(original, back);
    // The text is UTF-8 in the document wherever the code page allows it.
    EXPECT_EQ(xml.find(kUtf8Sample) != std::string::npos, c.twoByteAsText) << xml;
    // Bytes no code page holds still go through, by the hexadecimal route.
    EXPECT_NE(xml.find(" W.hex=\""), std::string::npos);
    // And the engine's own entry tells the form apart by content.
    if (std::string(c.codeset) == "ANSI_X3.4-1968") ExpectSamePacket(original, DecodePacket(xml));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, XmlRoundTrip,
    ::testing::Values(CodePageCase{"UTF-8", kUtf8Sample, "\xff\xfe", true},
                      CodePageCase{"BIG5", "\xB3\xE6\xA4\x40\xB3\x5C", "\xff\x80", true},
                      CodePageCase{"CP1252", "\xe9\xe8", "\x81\x8d", false},
                      CodePageCase{"ANSI_X3.4-1968", kUtf8Sample, "\x80", false}),
    [](const auto& info) {
        std::string n = info.param.codeset;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(XmlPacket, StartsWithTheHeaderLines) {
    DataPacket p({Def("A", ftInteger)});
    const std::string xml = EncodeXmlPacket(p);
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    EXPECT_EQ(xml.substr(0, head.size()), head);
    EXPECT_EQ(xml.substr(xml.size() - 24), "</ROWDATA></DATAPACKET>\n");
}

// How each kind of field is described, and how a value of it is spelled.
TEST(XmlPacket, DescribesFieldsAndSpellsValuesInTheCommonLayout) {
    struct Case {
        FieldDef def;
        Variant value;
        std::string field;  // the FIELD element
        std::string cell;   // the ROW attribute
    };
    FieldDef req = Def("N", ftString, 9);
    req.required = true;
    req.readOnly = true;
    FieldDef key = Def("K", ftInteger);
    key.inKey = true;
    const std::vector<Case> cases = {
        {req, std::string("a b"),
         R"(<FIELD attrname="N" fieldtype="string" WIDTH="9" required="true" readonly="true"/>)",
         R"(N="a b")"},
        {Def("N", ftFixedChar, 3), std::string("x  "),
         R"(<FIELD attrname="N" fieldtype="string" SUBTYPE="FixedChar" WIDTH="3"/>)", R"(N="x  ")"},
        {Def("N", ftWideString, 5), std::string("w"),
         R"(<FIELD attrname="N" fieldtype="string.uni" WIDTH="5"/>)", R"(N="w")"},
        {Def("N", ftSmallint), std::int64_t{-7}, R"(<FIELD attrname="N" fieldtype="i2"/>)",
         R"(N="-7")"},
        {Def("N", ftWord), std::int64_t{7}, R"(<FIELD attrname="N" fieldtype="ui2"/>)", R"(N="7")"},
        {key, std::int64_t{12}, R"(<FIELD attrname="K" fieldtype="i4" inkey="true"/>)",
         R"(K="12")"},
        {Def("N", ftAutoInc), std::int64_t{3},
         R"(<FIELD attrname="N" fieldtype="i4" SUBTYPE="Autoinc"/>)", R"(N="3")"},
        {Def("N", ftLargeint), std::int64_t{INT64_MIN}, R"(<FIELD attrname="N" fieldtype="i8"/>)",
         R"(N="-9223372036854775808")"},
        {Def("N", ftBoolean), true, R"(<FIELD attrname="N" fieldtype="boolean"/>)", R"(N="TRUE")"},
        {Def("N", ftFloat), 0.1, R"(<FIELD attrname="N" fieldtype="r8"/>)", R"(N="0.1")"},
        {Def("N", ftFloat), 1e300, R"(<FIELD attrname="N" fieldtype="r8"/>)", R"(N="1e+300")"},
        {Def("N", ftCurrency), 1234.5, R"(<FIELD attrname="N" fieldtype="r8" SUBTYPE="Money"/>)",
         R"(N="1234.5")"},
        {Def("N", ftBCD, 0, 15, 2), Decimal{-5, 2},
         R"(<FIELD attrname="N" fieldtype="fixed" DECIMALS="2" WIDTH="15"/>)", R"(N="-0.05")"},
        {Def("N", ftFMTBcd, 0, 18, 4), Decimal{123456789012345678, 4},
         R"(<FIELD attrname="N" fieldtype="fixedFMT" DECIMALS="4" WIDTH="18"/>)",
         R"(N="12345678901234.5678")"},
        {Def("N", ftDate), EncodeDate(1996, 8, 11), R"(<FIELD attrname="N" fieldtype="date"/>)",
         R"(N="19960811")"},
        {Def("N", ftTime), EncodeTime(7, 8, 9, 120), R"(<FIELD attrname="N" fieldtype="time"/>)",
         R"(N="07:08:09012")"},
        {Def("N", ftTime), EncodeTime(7, 8, 9, 1235), R"(<FIELD attrname="N" fieldtype="time"/>)",
         R"(N="07:08:091235")"},
        {Def("N", ftDateTime), DateTime{EncodeDate(2001, 2, 3), EncodeTime(4, 5, 6)},
         R"(<FIELD attrname="N" fieldtype="dateTime"/>)", R"(N="20010203T04:05:06000")"},
        {Def("N", ftTimeStamp), DateTime{EncodeDate(2001, 2, 3), EncodeTime(23, 0, 0, 5)},
         R"(<FIELD attrname="N" fieldtype="SQLdateTime"/>)", R"(N="20010203T23:00:000005")"},
        {Def("N", ftBytes, 2), std::string("\x01\xAB", 2),
         R"(<FIELD attrname="N" fieldtype="bin.hex" WIDTH="2"/>)", R"(N="01AB")"},
        {Def("N", ftVarBytes, 4), std::string("\0", 1),
         R"(<FIELD attrname="N" fieldtype="bin.hex" SUBTYPE="VarBytes" WIDTH="4"/>)", R"(N="00")"},
        {Def("N", ftBlob), std::string("\xff"),
         R"(<FIELD attrname="N" fieldtype="bin.hex" SUBTYPE="Binary"/>)", R"(N="FF")"},
        {Def("N", ftMemo), std::string("Hi"),
         R"(<FIELD attrname="N" fieldtype="bin.hex" SUBTYPE="Text"/>)", R"(N="4869")"},
        {Def("N", ftGraphic), std::string("G"),
         R"(<FIELD attrname="N" fieldtype="bin.hex" SUBTYPE="Graphics"/>)", R"(N="47")"},
        {Def("N", ftFmtMemo), std::string("F"),
         R"(<FIELD attrname="N" fieldtype="bin.hex" SUBTYPE="Formatted"/>)", R"(N="46")"},
        {Def("a b$", ftInteger), std::int64_t{1},
         R"(<FIELD attrname="F1" fieldname="a b$" fieldtype="i4"/>)", R"(F1="1")"},
    };
    for (const Case& c : cases) {
        DataPacket p({c.def});
        p.AppendRow();
        p.SetValue(0, c.value);
        const std::string xml = EncodeXmlPacket(p, "UTF-8");
        EXPECT_NE(xml.find("<FIELDS>" + c.field + "</FIELDS>"), std::string::npos)
            << FieldTypeName(c.def.type) << ": " << xml;
        EXPECT_NE(xml.find("<ROWDATA><ROW " + c.cell + "/></ROWDATA>"), std::string::npos)
            << FieldTypeName(c.def.type) << ": " << xml;
        const DataPacket back = DecodeXmlPacket(xml, "UTF-8");
        EXPECT_EQ(back.Fields(), p.Fields());
        EXPECT_TRUE(back.Value(0, 0) == c.value) << FieldTypeName(c.def.type);
    }
}

TEST(XmlPacket, NamesThatAreNoXmlNamesKeepTheirFieldAndKeyLists) {
    const std::vector<std::string> names = {"RDB$NAME", "two words", "A",           "A", "RowState",
                                            "xmlish",   "F3",        "\xB3\x5C;\\", "",  "a.hex"};
    std::vector<FieldDef> defs;
    for (const auto& n : names) defs.push_back(Def(n, ftString, 5));
    DataPacket p(defs);
    p.Params().keyFields = {"\xB3\x5C;\\", "two words", ""};
    p.Params().defaultOrder = {"A", "RDB$NAME"};
    p.AppendRow();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) p.SetBytes(i, std::to_string(i));
    for (const char* codeset : {"BIG5", "ANSI_X3.4-1968"}) {
        const DataPacket back = DecodeXmlPacket(EncodeXmlPacket(p, codeset), codeset);
        ExpectSamePacket(p, back);
    }
}

TEST(XmlPacket, ReadsTheSpellingsOfOtherWriters) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"T\" fieldtype=\"time\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"boolean\"/>"
        "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"/>"
        "<FIELD attrname=\"D\" fieldtype=\"fixed\" DECIMALS=\"3\" WIDTH=\"10\"/>"
        "</FIELDS><PARAMS LCID=\"1033\" CHANGE_LOG=\"\"/></METADATA>\n<ROWDATA>\n"
        "  <ROW RowState=\"4\" T=\"12:00:00\" B=\"true\" M=\"41006C006C78\" D=\"+1.5\"/>\n"
        "  <ROW T=\"12:00:00.25\" B=\"false\" D=\"-2.500\"/>\n"
        "</ROWDATA></DATAPACKET>";
    const DataPacket p = DecodeXmlPacket(xml, "UTF-8");
    ASSERT_EQ(p.RowCount(), 2u);
    EXPECT_EQ(p.Fields()[2].type, ftMemo);
    EXPECT_EQ(p.Params().lcid, 1033);
    EXPECT_TRUE(p.Value(0, 0) == Variant(EncodeTime(12, 0, 0)));
    EXPECT_TRUE(p.Value(0, 1) == Variant(true));
    EXPECT_EQ(p.Bytes(0, 2), "Al\xE7\xA1\xAC");  // U+786C from UTF-16LE
    EXPECT_TRUE(p.Value(0, 3) == Variant(Decimal{1500, 3}));
    EXPECT_TRUE(p.Value(1, 0) == Variant(EncodeTime(12, 0, 0, 2500)));
    EXPECT_TRUE(p.Value(1, 3) == Variant(Decimal{-2500, 3}));
    EXPECT_TRUE(p.IsNull(1, 2));
}

TEST(XmlPacket, UsesTheLocaleCodePage) {
    DataPacket p({Def("S", ftString, 10)});
    p.AppendRow();
    p.SetBytes(0, kUtf8Sample);
    const std::string saved = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string utf8 = EncodeXmlPacket(p);
    setlocale(LC_CTYPE, "C");
    const std::string ascii = EncodeXmlPacket(p);
    // Read in a code page that has no such characters: refused, not mangled.
    std::string refusal;
    try {
        DecodeXmlPacket(utf8);
    } catch (const EDBClient& e) {
        refusal = e.what();
    }
    setlocale(LC_CTYPE, saved.c_str());
    EXPECT_NE(utf8.find("S=\"" + kUtf8Sample + "\""), std::string::npos);
    EXPECT_NE(ascii.find("S.hex=\"E596AEE4B880E8A8B1\""), std::string::npos);
    EXPECT_NE(refusal.find("cannot be represented in code page"), std::string::npos) << refusal;
}

const char* kMinimal =
    "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"A\" fieldtype=\"i2\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA>";

std::string WithRow(const std::string& row) {
    return std::string(kMinimal) + row + "</ROWDATA></DATAPACKET>";
}

std::string WithField(const std::string& field, const std::string& row = "") {
    return "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + field +
           "</FIELDS></METADATA><ROWDATA>" + row + "</ROWDATA></DATAPACKET>";
}

std::string Refusal(const std::string& xml) {
    try {
        DecodeXmlPacket(xml, "UTF-8");
    } catch (const EDBClient& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(XmlPacket, RefusesWhatIsNoPacketSayingWhy) {
    struct Case {
        std::string xml;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"", "malformed XML (no element found) at line 1"},
        {"PK\x03\x04 not xml",
         "malformed XML (not well-formed (invalid token)) at line 1, column 3"},
        {"<DATAPACKET Version=\"2.0\"><METADATA>", "malformed XML (no element found)"},
        {WithRow("<ROW A=\"1\">"), "malformed XML (mismatched tag)"},
        {WithRow("<ROW A=\"&bogus;\"/>"), "malformed XML (undefined entity)"},
        {"<ROOT/>", "the document is <ROOT>, not a DATAPACKET"},
        {"<DATAPACKET Version=\"3.0\"/>", "DATAPACKET version \"3.0\" is not supported"},
        {"<DATAPACKET/>", "DATAPACKET has no Version"},
        {"<DATAPACKET Version=\"2.0\"><METADATA><FIELDS/></METADATA></DATAPACKET>",
         "it has no ROWDATA"},
        {"<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>",
         "unexpected element <ROWDATA> in DATAPACKET"},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"i16\"/>"),
         "field 'A' has the unknown field type \"i16\""},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"string\" SUBTYPE=\"Weird\"/>"),
         "unknown field type \"string\" with SUBTYPE \"Weird\""},
        {WithField("<FIELD fieldtype=\"i4\"/>"), "a FIELD has no attrname"},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"i4\" colour=\"red\"/>"),
         "unknown attribute colour of FIELD"},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"string\" WIDTH=\"99999999999\"/>"),
         "attribute WIDTH is \"99999999999\", not a size"},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"i4\" required=\"yes\"/>"),
         "attribute required is \"yes\", not true or false"},
        {WithField(
             "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"A\" fieldtype=\"i4\"/>"),
         "two fields have the attrname \"A\""},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"i4\"><FIELDS/></FIELD>"),
         "unexpected element <FIELDS> in FIELD"},
        {WithField("<FIELD attrname=\"A\" fieldtype=\"fixed\" DECIMALS=\"19\" WIDTH=\"18\"/>"),
         "field 'A' has 19 decimals, more than 18"},
        {WithRow("<ROW A=\"40000\"/>"), "field 'A' has the value \"40000\", not an integer"},
        {WithRow("<ROW A=\"1.5\"/>"), "field 'A' has the value \"1.5\", not an integer"},
        {WithRow("<ROW B=\"1\"/>"), "ROW has the attribute B, which names no field"},
        {WithRow("<ROW A=\"1\"><X/></ROW>"), "unexpected element <X> in ROW"},
        {WithRow("junk"), "text outside any attribute"},
        {WithField("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"3\"/>",
                   "<ROW S=\"a\" S.hex=\"62\"/>"),
         "ROW gives field 'S' twice"},
        {WithField("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"3\"/>",
                   "<ROW S.hex=\"6\"/>"),
         "field 'S' has the value \"6\", not hexadecimal digits"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>",
                   "<ROW X=\"0G\"/>"),
         "not hexadecimal digits"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"boolean\"/>", "<ROW X=\"yes\"/>"),
         "not TRUE or FALSE"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"r8\"/>", "<ROW X=\"1,5\"/>"), "not a number"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"r8\"/>", "<ROW X=\"1e999\"/>"),
         "not a number"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"18\"/>",
                   "<ROW X=\"1.005\"/>"),
         "not a decimal number that fits the field"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"fixed\" DECIMALS=\"0\" WIDTH=\"18\"/>",
                   "<ROW X=\"9223372036854775808\"/>"),
         "not a decimal number that fits the field"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"date\"/>", "<ROW X=\"20230229\"/>"),
         "not a date (yyyymmdd)"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"date\"/>", "<ROW X=\"2023-01-01\"/>"),
         "not a date (yyyymmdd)"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"time\"/>", "<ROW X=\"24:00:00000\"/>"),
         "not a time"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"time\"/>", "<ROW X=\"12:00:0012345\"/>"),
         "not a time"},
        {WithField("<FIELD attrname=\"X\" fieldtype=\"dateTime\"/>",
                   "<ROW X=\"20230101 12:00:00000\"/>"),
         "not a date and time"},
    };
    for (const Case& c : cases) {
        const std::string said = Refusal(c.xml);
        EXPECT_EQ(said.rfind("Invalid XML data packet: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.xml << "\n  said: " << said;
    }
}

// Six bytes of "<ROW/>" stand for a whole record however wide; thousands of wide fields and
// thousands of empty rows must not turn a small document into gigabytes.
TEST(XmlPacket, RefusesRowsFarBeyondWhatTheDocumentHolds) {
    std::string xml = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (int i = 0; i < 4000; ++i)
        xml += "<FIELD attrname=\"F" + std::to_string(i) + "\" fieldtype=\"i8\"/>";
    xml += "</FIELDS></METADATA><ROWDATA>";
    for (int i = 0; i < 5000; ++i) xml += "<ROW/>";
    xml += "</ROWDATA></DATAPACKET>";
    EXPECT_NE(Refusal(xml).find("its rows would take more memory than a document of its size"),
              std::string::npos);
    // The same rows with a value each are what they say.
    std::string narrow = std::string(kMinimal);
    for (int i = 0; i < 100000; ++i) narrow += "<ROW A=\"1\"/>";
    EXPECT_EQ(DecodeXmlPacket(narrow + "</ROWDATA></DATAPACKET>", "UTF-8").RowCount(), 100000u);
}

TEST(XmlPacket, RefusesEveryCutOfAPacket) {
    const std::string xml = EncodeXmlPacket(EveryTypePacket(kUtf8Sample, "\xff"), "UTF-8");
    const std::size_t complete = xml.rfind('>');
    for (std::size_t n = 0; n < complete; ++n)
        EXPECT_THROW(DecodeXmlPacket(std::string_view(xml).substr(0, n), "UTF-8"), EDBClient) << n;
}

// The fuzzer's seeds and whatever it found that we kept: each is taken, and then produces a
// document that takes back to the same packet, or is refused; never more.
TEST(XmlPacket, FuzzCorpusIsTakenOrRefused) {
    const std::filesystem::path dir =
        std::filesystem::path(QUARNWELL_SOURCE_DIR) / "tests/fuzz/corpus/xml";
    int taken = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        try {
            const DataPacket p = DecodeXmlPacket(bytes, "UTF-8");
            ExpectSamePacket(p, DecodeXmlPacket(EncodeXmlPacket(p, "UTF-8"), "UTF-8"));
            ++taken;
        } catch (const EDBClient&) {
            ++refused;
        }
    }
    EXPECT_GE(taken, 4);
    EXPECT_GE(refused, 1);
}

// The hostile documents run in a child process that the system holds to one second of CPU
// and (without a sanitizer's shadow memory in the way) 64 MiB more address space: blowing
// either limit kills the child and fails the test, so reaching the refusal proves both.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanLimitMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif
#else
constexpr bool kCanLimitMemory = true;
#endif

void RefuseWithinLimits(const std::string& xml, const std::string& says) {
    rlimit cpu{1, 2};
    setrlimit(RLIMIT_CPU, &cpu);
    if (kCanLimitMemory) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
        rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
    }
    try {
        DecodeXmlPacket(xml, "UTF-8");
    } catch (const EDBClient& e) {
        if (std::string(e.what()).find(says) != std::string::npos) _exit(0);
        std::fprintf(stderr, "refused with: %s\n", e.what());
        _exit(2);
    } catch (...) {
        _exit(3);
    }
    _exit(4);
}

TEST(XmlPacketDeathTest, RefusesBillionLaughs) {
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) xml += "&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";";
        xml += "\">\n";
    }
    xml += "]>\n<DATAPACKET Version=\"2.0\" a=\"&lol9;\"/>";
    EXPECT_EXIT(RefuseWithinLimits(xml, "a DOCTYPE declaration is not accepted"),
                ::testing::ExitedWithCode(0), "");
}

TEST(XmlPacketDeathTest, RefusesAnExternalEntity) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>&x;</FIELDS></METADATA></DATAPACKET>";
    EXPECT_EXIT(RefuseWithinLimits(xml, "a DOCTYPE declaration is not accepted"),
                ::testing::ExitedWithCode(0), "");
    // Without a declaration the reference names nothing at all.
    EXPECT_NE(Refusal("<DATAPACKET Version=\"2.0\">&x;</DATAPACKET>").find("undefined entity"),
              std::string::npos);
}

TEST(XmlPacketDeathTest, RefusesDeepNesting) {
    std::string xml = "<DATAPACKET Version=\"2.0\">";
    for (int i = 0; i < 100000; ++i) xml += "<METADATA>";
    EXPECT_EXIT(RefuseWithinLimits(xml, "unexpected element <METADATA> in METADATA"),
                ::testing::ExitedWithCode(0), "");
    std::string plain;
    for (int i = 0; i < 100000; ++i) plain += "<a>";
    EXPECT_EXIT(RefuseWithinLimits(plain, "the document is <a>"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
