// Benchmark support: a database in a temporary folder, filled by one isql-fb script.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/common/FirebirdTestDatabase.h"

namespace qwbench {

// Creates the database at path and runs statements on it with isql-fb (they may use SET
// TERM); prints why and returns false when either fails.
inline bool CreateFilledDatabase(const qwtest::TempFolder& folder, const std::string& path,
                                 const std::string& statements) {
    const std::string error = qwtest::CreateDatabase(path, "");
    if (!error.empty()) {
        std::fprintf(stderr, "cannot create the database: %s\n", error.c_str());
        return false;
    }
    const std::string script = folder.File("fill.sql");
    {
        std::ofstream out(script);
        out << "CONNECT '" << path << "' USER 'SYSDBA';\n" << statements;
    }
    std::string output;
    if (qwtest::RunCommand("isql-fb -q -b -i '" + script + "'", &output) != 0) {
        std::fprintf(stderr, "cannot fill the table: %s\n", output.c_str());
        return false;
    }
    return true;
}

}  // namespace qwbench
