// The XML form of a data packet: the widely used DATAPACKET layout, UTF-8 on the outside and
// the locale's code page inside. EncodePacket/DecodePacket choose this form; it is also
// callable directly.
#pragma once

#include <string>
#include <string_view>

#include "platform/dataset/DataPacket.h"

// Produce the whole packet as one XML document. Throws EDBClient.
std::string EncodeXmlPacket(const DataPacket& packet);
// Take an XML packet. Throws EDBClient saying what is wrong; hostile input (a DOCTYPE,
// entities, deep nesting) is refused.
DataPacket DecodeXmlPacket(std::string_view bytes);

// The same with the code page of the text values named explicitly (an iconv name such as
// "BIG5"); the calls above use the code page of the current locale (LC_CTYPE).
std::string EncodeXmlPacket(const DataPacket& packet, const std::string& codeset);
DataPacket DecodeXmlPacket(std::string_view bytes, const std::string& codeset);
