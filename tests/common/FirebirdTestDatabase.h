// Test support: a small embedded database built from a fixture script with isql-fb, and the
// shell commands that do it. Shared by the database tests and benchmarks.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/FileHelpers.h"

namespace qwtest {

// Runs a shell command; returns its exit status and puts stdout and stderr into output.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Creates the database file at path in the embedded engine and runs the fixture script
// (a file name in tests/fixtures, or empty for an empty database) on it. Returns isql's
// output when that fails, an empty string on success.
inline std::string CreateDatabase(const std::string& path, const std::string& fixture) {
    const std::string script = path + ".sql";
    {
        std::ofstream out(script, std::ios::binary);
        out << "SET SQL DIALECT 3;\nCREATE DATABASE '" << path
            << "' USER 'SYSDBA' DEFAULT CHARACTER SET NONE;\n";
        if (!fixture.empty()) out << Slurp(std::string(QUARNWELL_FIXTURES) + "/" + fixture);
        out << "\nCOMMIT;\n";
    }
    std::string output;
    const int rc = RunCommand("isql-fb -q -b -i '" + script + "'", &output);
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    if (rc != 0 || !std::filesystem::exists(path))
        return output.empty() ? "isql-fb failed" : output;
    return {};
}

}  // namespace qwtest
