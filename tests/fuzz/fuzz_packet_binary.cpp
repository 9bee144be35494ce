// Fuzzing the taking of a binary packet. Each input is tried as it is and once more with a
// fitting CRC, so that mutations reach the structure behind the checksum. A packet that is
// taken must produce the same bytes again when produced and taken a second time.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dataset/DataPacket.h"
#include "platform/dataset/Exceptions.h"
#include "platform/dataset/PacketBinary.h"

namespace {

void Take(std::string_view bytes) {
    try {
        const DataPacket p = DecodeBinaryPacket(bytes);
        const std::string again = EncodeBinaryPacket(p);
        if (EncodeBinaryPacket(DecodeBinaryPacket(again)) != again) std::abort();
    } catch (const EDBClient&) {
        // A refusal is the expected answer to most inputs.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Take(input);
    if (size >= 4) {
        std::string forged(input);
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(forged.data()), forged.size() - 4));
        std::memcpy(forged.data() + forged.size() - 4, &crc, 4);
        Take(forged);
    }
    return 0;
}
