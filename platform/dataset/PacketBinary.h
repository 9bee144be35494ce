// The engine's own binary form of a data packet (the layout is described in PacketBinary.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/DataPacket.h"

std::string EncodeBinaryPacket(const DataPacket& packet);
DataPacket DecodeBinaryPacket(std::string_view bytes);

// zlib's CRC-32 of a block, by carry-less multiplication where the processor has it: the
// packet's checksum is its one pass over every byte. As crc32_z(crc, ...): `crc` is the
// value of the bytes before, so a block may be taken in pieces.
std::uint32_t PacketCrc(const char* data, std::size_t size, std::uint32_t crc = 0) noexcept;
