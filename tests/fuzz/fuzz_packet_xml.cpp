// Taking an XML packet from arbitrary bytes: it is refused with EDBClient or taken, never a
// crash or a hang; and what is taken produces a document that takes back to the same packet.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketXml.h"

namespace {

bool SameCell(const Variant& a, const Variant& b) {
    const auto* da = std::get_if<double>(&a);
    const auto* db = std::get_if<double>(&b);
    if (da && db)
        return (std::isnan(*da) && std::isnan(*db)) || std::memcmp(da, db, sizeof(double)) == 0;
    return a == b;
}

void ExpectSame(const DataPacket& a, const DataPacket& b) {
    if (!(a.Fields() == b.Fields()) || !(a.Params() == b.Params()) || a.RowCount() != b.RowCount())
        __builtin_trap();
    for (std::size_t r = 0; r < a.RowCount(); ++r)
        for (int f = 0; f < static_cast<int>(a.Fields().size()); ++f)
            if (!SameCell(a.Value(r, f), b.Value(r, f))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<DataPacket> packet;
    try {
        packet.emplace(DecodeXmlPacket(bytes, "UTF-8"));
    } catch (const EDBClient&) {
    }
    // Outside the catch: a packet that was taken must produce and take again without fault.
    if (packet) ExpectSame(*packet, DecodeXmlPacket(EncodeXmlPacket(*packet, "UTF-8"), "UTF-8"));
    // The converting path of a two-byte code page.
    try {
        DecodeXmlPacket(bytes, "BIG5");
    } catch (const EDBClient&) {
    }
    return 0;
}
