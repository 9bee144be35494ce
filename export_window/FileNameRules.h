// How "Export" and "ExportCSV" turn the name chosen in the save dialog into the file they
// write, and how "Export" picks the packet form from that name. Byte rules on 8-bit names.
#pragma once

#include <string>
#include <string_view>

// ".cds" is appended unless the whole path already holds it in lower case.
std::string CdsFileName(const std::string& chosen);
// ".CSV" is appended unless an ASCII upper-cased copy of the whole path holds ".CSV".
std::string CsvFileName(const std::string& chosen);
// The part from the last dot on, when no folder separator ("\", ":" or "/") follows it;
// otherwise empty.
std::string_view FileExtension(std::string_view name);
// True when the extension, its ASCII letters lower-cased, is ".xml".
bool WantsXmlPacket(std::string_view name);
