/*
 * Derives export file names and recognises the XML packet form by plain text tests, without
 * touching the file system.
 */
#include "export_window/FileNameRules.h"

#include <algorithm>

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string CdsFileName(const std::string& chosen) {
    return chosen.find(".cds") == std::string::npos ? chosen + ".cds" : chosen;
}

// Only the copy is upper-cased, so "a.csv" comes back unchanged, while "a.txt" becomes
// "a.txt.CSV".
std::string CsvFileName(const std::string& chosen) {
    std::string upper = chosen;
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper.find(".CSV") == std::string::npos ? chosen + ".CSV" : chosen;
}

std::string_view FileExtension(std::string_view name) {
    // The Windows separators count as well as "/", so "C:\old.cds\rows" has no extension.
    const std::size_t at = name.find_last_of(".\\:/");
    if (at == std::string_view::npos || name[at] != '.') return {};
    // The result includes the dot and is a view into name, so it must not outlive that text.
    return name.substr(at);
}

bool WantsXmlPacket(std::string_view name) {
    const std::string_view ext = FileExtension(name);
    // The size test comes first because std::equal would otherwise read past ".xml".
    return ext.size() == 4 && std::equal(ext.begin(), ext.end(), ".xml",
                                         [](char a, char b) { return AsciiLower(a) == b; });
}
