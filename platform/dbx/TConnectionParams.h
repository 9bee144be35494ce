// The connection's parameter list: ordered "name=value" lines. A name is found without regard
// to ASCII case at the first line whose part before the first "=" equals it; writing a value
// replaces that line in place or appends one; writing an empty value removes the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TConnectionParams {
  public:
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    int Count() const noexcept { return static_cast<int>(lines_.size()); }
    void Clear() noexcept { lines_.clear(); }
    void Add(std::string line) { lines_.push_back(std::move(line)); }

    // Index of the first line holding name, or -1.
    int IndexOfName(std::string_view name) const;
    bool Has(std::string_view name) const { return IndexOfName(name) >= 0; }
    // Everything after the first "=", blanks included; empty when there is no such line.
    std::string Value(std::string_view name) const;
    void SetValue(std::string_view name, std::string_view value);

  private:
    std::vector<std::string> lines_;
};
