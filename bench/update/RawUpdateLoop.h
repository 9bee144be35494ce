// The baseline of the update benchmark: the statements of an update run issued straight
// through the Firebird client library. Per row: the key-matching SELECT with its fetch, then
// an UPDATE or an INSERT with bound values, then the commit; each statement in its own
// transaction, as the program's path runs them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One row of the benchmark table BENCH (ID INTEGER primary key, NAME VARCHAR(40),
// QTY INTEGER, PRICE NUMERIC(12,2), SOLD DATE).
struct BenchRow {
    std::int32_t id;
    std::string name;
    std::int32_t qty;
    std::int64_t priceCents;
    int year, month, day;
};

// An attachment to the database at `path` (embedded engine, SYSDBA) that writes rows into
// BENCH. Throws std::runtime_error on failure.
class RawUpdateLoop {
  public:
    explicit RawUpdateLoop(const std::string& path);
    ~RawUpdateLoop();
    RawUpdateLoop(const RawUpdateLoop&) = delete;
    RawUpdateLoop& operator=(const RawUpdateLoop&) = delete;

    // Writes the rows; returns how many were updated (the rest were inserted).
    int Write(const std::vector<BenchRow>& rows);

  private:
    struct Session;
    std::unique_ptr<Session> session_;
};
