// XML packet speed on a table shaped like ZEL_MAIN, 1,000,000 rows.
//  - take: DecodeXmlPacket against an expat parse of the same bytes with empty handlers,
//    fed the same way (target: ratio <= 2);
//  - produce: EncodeXmlPacket, as a rate and against a memcpy of the same number of bytes.
// Each figure is the best of a few runs. Pass a row count to change the size.
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/BestSeconds.h"
#include "platform/dataset/DataPacket.h"
#include "platform/dataset/PacketXml.h"
#include "tests/common/FieldDefs.h"

namespace {

using qwbench::BestSeconds;
using qwtest::Def;

// The Set calls below address fields by their position in this list, so the two must stay in step.
DataPacket ZelMain(std::size_t rows) {
    std::vector<FieldDef> fields = {
        Def("SAL_DATE", ftFixedChar, 9),
        Def("SAL_NO", ftFixedChar, 9),
        Def("ITEM_QTY", ftInteger),
        Def("AMOUNT", ftBCD, 0, 15, 2),
        Def("RATE", ftFloat),
        Def("CUSTOMER", ftString, 40),
        Def("DUE_DATE", ftDate),
        Def("CREATED", ftTimeStamp),
        Def("REMARK", ftMemo),
    };
    fields[0].required = fields[1].required = true;
    fields[0].inKey = fields[1].inKey = true;
    DataPacket p(fields);
    // Names the same two fields that are flagged inKey above.
    p.Params().keyFields = {"SAL_DATE", "SAL_NO"};
    p.Reserve(rows);
    char buf[64];
    for (std::size_t r = 0; r < rows; ++r) {
        p.AppendRow();
        // Gives nine characters, the width of the field: row 10 becomes "090/11/11".
        std::snprintf(buf, sizeof buf, "0%02zu/%02zu/%02zu", 90 + r % 10, 1 + r % 12, 1 + r % 28);
        p.SetBytes(0, buf);
        std::snprintf(buf, sizeof buf, "%09zu", r);
        p.SetBytes(1, buf);
        p.SetInt(2, static_cast<std::int64_t>(r % 1000));
        // The integer is the amount with two decimals: row 1 stores 137, which is 1.37. The modulo
        // keeps it below 100,000.00.
        p.SetDecimal(3, Decimal{static_cast<std::int64_t>(r * 137 % 10000000), 2});
        // Unless r % 97 is a multiple of seven, the value has no finite decimal form, so its text
        // is long.
        p.SetFloat(4, 1.0 + static_cast<double>(r % 97) / 7.0);
        // The ampersand cannot stand bare in XML, so each row makes the encoder escape and the
        // decoder restore it.
        std::snprintf(buf, sizeof buf, "Customer %zu & Sons", r % 5000);
        p.SetBytes(5, buf);
        p.SetDate(6, Date{730000 + static_cast<std::int32_t>(r % 3000)});
        p.SetDateTime(7, DateTime{Date{730000 + static_cast<std::int32_t>(r % 3000)},
                                  Time{static_cast<std::uint32_t>(r * 7919 % 864000000)}});
        // The other three rows of four leave the memo unset.
        if (r % 4 == 0) p.SetBytes(8, "Delivered to the back door, signed by the manager.");
    }
    return p;
}

// Even with nothing to do here, expat still has to check the markup and gather the attributes
// before each call.
void XMLCALL EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL EmptyEnd(void*, const XML_Char*) {}

// The baseline: expat alone, fed in the same 1 MiB pieces as the packet reader.
bool ExpatOnly(const std::string& xml) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, EmptyStart, EmptyEnd);
    constexpr std::size_t kPiece = 1u << 20;
    bool ok = true;
    // 2.5 MiB goes in as 1, 1 and 0.5 MiB, and only the piece that reaches the end is marked
    // final. The loop stops at the first error.
    for (std::size_t at = 0; at < xml.size() && ok; at += kPiece) {
        const std::size_t n = std::min(kPiece, xml.size() - at);
        ok = XML_Parse(p, xml.data() + at, static_cast<int>(n), at + n == xml.size()) ==
             XML_STATUS_OK;
    }
    XML_ParserFree(p);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Programs start in the C locale; this switches to the one set in the environment, so the
    // decimal mark of the C library may differ.
    std::setlocale(LC_ALL, "");
    // An argument that does not begin with a number gives 0 rows.
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const DataPacket packet = ZelMain(rows);

    std::string xml;
    const double produce = BestSeconds(3, [&] { xml = EncodeXmlPacket(packet); });
    // Creating the vector already writes to all of its memory, so the timed copies do not pay for
    // first touching the pages.
    std::vector<char> copy(xml.size());
    const double memcpyTime = BestSeconds(3, [&] {
        std::memcpy(copy.data(), xml.data(), xml.size());
        // Tells the compiler that the copied bytes may be read, so it cannot drop the memcpy as
        // unused.
        asm volatile("" ::"r"(copy.data()) : "memory");
    });

    bool ok = true;
    // ExpatOnly stands first so that it runs every time; with ok first, a failure would skip the
    // later parses and make them look fast.
    const double expat = BestSeconds(3, [&] { ok = ExpatOnly(xml) && ok; });
    std::size_t taken = 0;
    // The decoded packet is a temporary, so freeing it is part of the measured time.
    const double take = BestSeconds(3, [&] { taken = DecodeXmlPacket(xml).RowCount(); });
    if (!ok || taken != rows) {
        std::fprintf(stderr, "the packet did not read back (%zu rows)\n", taken);
        return 1;
    }

    // Millions of bytes, not MiB, here and in the rates below.
    const double mb = static_cast<double>(xml.size()) / 1e6;
    std::printf("XML packet, ZEL_MAIN shape: %zu rows, %.1f MB of XML\n", rows, mb);
    std::printf(
        "produce: %.3f s, %.0f MB/s, %.2f M rows/s; memcpy of the same bytes %.3f s; "
        "ratio %.1f\n",
        produce, mb / produce, static_cast<double>(rows) / produce / 1e6, memcpyTime,
        produce / memcpyTime);
    std::printf(
        "take:    %.3f s, %.0f MB/s; expat with empty handlers %.3f s; ratio %.2f "
        "(target <= 2)\n",
        take, mb / take, expat, take / expat);
    return 0;
}
