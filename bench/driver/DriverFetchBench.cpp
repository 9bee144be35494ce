// Reads every cell of a 1,000,000-row table twice in one process: once through the driver
// library's cursor (as the SQL dataset does), once with a raw isc_dsql_fetch loop over the
// client library, and prints both times and their ratio.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/FilledDatabase.h"
#include "bench/common/RawSelect.h"
#include "drivers/firebird/FbClient.h"
#include "platform/dbx/DriverInterface.h"

namespace {

constexpr int kRows = 1000000;
// Both loops read the columns by position and RawRun casts each one to its stored type, so the
// order here, the getters, the casts and the column count of 6 must change together.
const char* const kSelect = "SELECT ID, NAME, AMOUNT, CODE, DT, STAMP FROM BENCH_ROWS";

using qwbench::Seconds;

// Through the driver: every getter the dataset would call, per cell.
double DriverRun(dbx::Driver& driver, const std::string& path, long long& checksum) {
    auto connection = driver.CreateConnection();
    connection->Connect(path, "SYSDBA", "");
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block destroys the cursor and the command before the clock is read, so their
        // cleanup is timed, while connecting and closing are not.
        auto command = connection->CreateCommand();
        command->Prepare(kSelect);
        auto cursor = command->Execute();
        while (cursor->Next()) {
            checksum += cursor->GetInt64(0);
            checksum += static_cast<long long>(cursor->GetBytes(1).size());
            checksum += cursor->GetDecimal(2).unscaled;
            checksum += static_cast<long long>(cursor->GetBytes(3).size());
            checksum += cursor->GetDate(4).days;
            checksum += cursor->GetTimestamp(5).time.fractions;
        }
    }
    const double seconds = Seconds(start);
    connection->Close();
    return seconds;
}

// The baseline: prepare, execute and fetch into one plain buffer, reading the same cells.
double RawRun(const fbdriver::FbClient& c, const std::string& path, long long& checksum) {
    isc_db_handle db = qwbench::RawAttach(c, path);
    const auto start = std::chrono::steady_clock::now();
    {
        qwbench::RawSelect select(c, db, kSelect, 6);
        while (select.Fetch()) {
            const XSQLVAR* v = select.Columns();
            checksum += *reinterpret_cast<const int32_t*>(v[0].sqldata);
            // A VARCHAR buffer starts with its 16-bit length, the number the driver loop gets from
            // size(): 13 for "name number 7".
            checksum += *reinterpret_cast<const uint16_t*>(v[1].sqldata);
            // NUMERIC(15,2) arrives as a scaled integer, so 1.25 is read as 125, like the driver's
            // unscaled value.
            checksum += *reinterpret_cast<const int64_t*>(v[2].sqldata);
            // CHAR has no length prefix and is padded, so the declared length is what counts, even
            // for a short code such as 'C7'.
            checksum += v[3].sqllen;
            // ISC_DATE counts days from 17 November 1858. Adding that date's own day number moves
            // it to the base of the driver's dates; otherwise the checksums would differ.
            checksum +=
                *reinterpret_cast<const ISC_DATE*>(v[4].sqldata) + dbx::DaysFromCivil(1858, 11, 17);
            checksum += reinterpret_cast<const ISC_TIMESTAMP*>(v[5].sqldata)->timestamp_time;
        }
        // RawSelect has no destructor that does this, so without the call the statement and
        // transaction would still be open at the detach.
        select.Finish();
    }
    const double seconds = Seconds(start);
    qwbench::RawDetach(c, db);
    return seconds;
}

}  // namespace

int main() {
    qwtest::TempFolder folder;
    const std::string path = folder.File("bench.fdb");
    // SET TERM lets the block contain semicolons. Row 3001, for example, gets AMOUNT 3751.25, CODE
    // 'C1', DT 2000-01-02 and a STAMP of 00:50:01 on the first day. No value is null, so neither
    // loop looks at null flags.
    const std::string fill =
        "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(15,2),"
        " CODE CHAR(10), DT DATE, STAMP TIMESTAMP);\nCOMMIT;\n"
        "SET TERM ^;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " +
        std::to_string(kRows) +
        ") DO BEGIN INSERT INTO BENCH_ROWS VALUES (:i, 'name number ' || :i, :i * 1.25,"
        " 'C' || MOD(:i, 1000), DATEADD(MOD(:i, 3000) DAY TO DATE '2000-01-01'),"
        " DATEADD(:i SECOND TO TIMESTAMP '2000-01-01 00:00:00')); i = i + 1; END END^\n"
        "SET TERM ;^\nCOMMIT;\n";
    if (!qwbench::CreateFilledDatabase(folder, path, fill)) return 1;

    void* library = dlopen((std::string(QUARNWELL_BIN_DIR) + "/libdbxfb.so").c_str(), RTLD_NOW);
    auto entry = library
                     ? reinterpret_cast<dbx::GetDriverFunc>(dlsym(library, "getSQLDriverINTERBASE"))
                     : nullptr;
    dbx::Driver* driver = nullptr;
    auto client = fbdriver::FbClient::Load("libfbclient.so.2");
    // The order matters: entry is tested before it is called, and the call is what fills in
    // driver, with 0 meaning success.
    if (!entry || entry("libfbclient.so.2", "", &driver) != 0 || !client) {
        std::fprintf(stderr, "cannot load the driver or the client library\n");
        return 1;
    }

    long long driverSum = 0, rawSum = 0;
    // One warm-up pass each, so both runs meet the same page cache.
    RawRun(*client, path, rawSum);
    DriverRun(*driver, path, driverSum);
    // Clears what the warm-up passes added, so the sums compared below come from the timed passes
    // alone.
    rawSum = driverSum = 0;
    const double raw = RawRun(*client, path, rawSum);
    const double viaDriver = DriverRun(*driver, path, driverSum);
    std::printf("rows: %d\nraw isc_dsql_fetch loop: %.3f s\ndriver cursor: %.3f s\nratio: %.2f\n",
                kRows, raw, viaDriver, viaDriver / raw);
    if (rawSum != driverSum) std::printf("checksums differ: %lld vs %lld\n", rawSum, driverSum);
    return 0;
}
