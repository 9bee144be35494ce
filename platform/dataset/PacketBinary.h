// The engine's own binary form of a data packet (the layout is described in PacketBinary.cpp).
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/DataPacket.h"

std::string EncodeBinaryPacket(const DataPacket& packet);
DataPacket DecodeBinaryPacket(std::string_view bytes);
