/*
 * Works straight on the stored lines: Value and SetValue both go through IndexOfName, which scans
 * from the top on each call, so no separate index has to be kept in step. Where a name occurs
 * twice, reads, writes and removals all act on the first of the two lines.
 */
#include "platform/dbx/TConnectionParams.h"

namespace {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

int TConnectionParams::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        const size_t eq = line.find('=');
        // A line without "=" can match no name; it keeps its place in the list and is skipped.
        if (eq != std::string_view::npos && SameText(line.substr(0, eq), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TConnectionParams::Value(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0) return {};
    const std::string& line = lines_[static_cast<size_t>(i)];
    // IndexOfName returns only lines that hold "=", so find cannot fail here; "A=b=c" gives "b=c".
    return line.substr(line.find('=') + 1);
}

void TConnectionParams::SetValue(std::string_view name, std::string_view value) {
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) lines_.erase(lines_.begin() + i);
        return;
    }
    if (i >= 0) {
        std::string& line = lines_[static_cast<size_t>(i)];
        line.replace(line.find('=') + 1, std::string::npos, value);
    } else {
        lines_.push_back(std::string(name) + "=" + std::string(value));
    }
}
