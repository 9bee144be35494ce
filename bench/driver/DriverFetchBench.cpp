// Reads every cell of a 1,000,000-row table twice in one process: once through the driver
// library's cursor (as the SQL dataset does), once with a raw isc_dsql_fetch loop over the
// client library, and prints both times and their ratio.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/firebird/FbClient.h"
#include "platform/dbx/DriverInterface.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

constexpr int kRows = 1000000;
const char* const kSelect = "SELECT ID, NAME, AMOUNT, CODE, DT, STAMP FROM BENCH_ROWS";

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Through the driver: every getter the dataset would call, per cell.
double DriverRun(dbx::Driver& driver, const std::string& path, long long& checksum) {
    auto connection = driver.CreateConnection();
    connection->Connect(path, "SYSDBA", "");
    const auto start = std::chrono::steady_clock::now();
    {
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
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    c.attach_database(st, 0, path.c_str(), &db, sizeof dpb, dpb);
    c.Check(st, 0);
    const auto start = std::chrono::steady_clock::now();
    isc_tr_handle tr = 0;
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_wait, isc_tpb_read_committed,
                        isc_tpb_rec_version};
    struct {
        isc_db_handle* db;
        int length;
        const char* tpb;
    } teb{&db, sizeof tpb, tpb};
    c.start_multiple(st, &tr, 1, &teb);
    c.Check(st, 0);
    isc_stmt_handle stmt = 0;
    c.dsql_allocate_statement(st, &db, &stmt);
    std::vector<char> area(XSQLDA_LENGTH(6));
    auto* da = reinterpret_cast<XSQLDA*>(area.data());
    da->version = SQLDA_VERSION1;
    da->sqln = 6;
    c.dsql_prepare(st, &tr, &stmt, 0, kSelect, 3, da);
    c.Check(st, 0);
    std::vector<char> buffer(4096);
    std::vector<short> nulls(6);
    size_t offset = 0;
    for (int i = 0; i < 6; ++i) {
        da->sqlvar[i].sqldata = buffer.data() + offset;
        da->sqlvar[i].sqlind = &nulls[i];
        offset += (static_cast<size_t>(da->sqlvar[i].sqllen) + 2 + 7) & ~size_t{7};
    }
    c.dsql_execute(st, &tr, &stmt, 3, nullptr);
    c.Check(st, 0);
    while (c.dsql_fetch(st, &stmt, 3, da) == 0) {
        const XSQLVAR* v = da->sqlvar;
        checksum += *reinterpret_cast<const int32_t*>(v[0].sqldata);
        checksum += *reinterpret_cast<const uint16_t*>(v[1].sqldata);
        checksum += *reinterpret_cast<const int64_t*>(v[2].sqldata);
        checksum += v[3].sqllen;
        checksum +=
            *reinterpret_cast<const ISC_DATE*>(v[4].sqldata) + dbx::DaysFromCivil(1858, 11, 17);
        checksum += reinterpret_cast<const ISC_TIMESTAMP*>(v[5].sqldata)->timestamp_time;
    }
    c.dsql_free_statement(st, &stmt, DSQL_drop);
    c.commit_transaction(st, &tr);
    const double seconds = Seconds(start);
    c.detach_database(st, &db);
    return seconds;
}

}  // namespace

int main() {
    qwtest::TempFolder folder;
    const std::string path = folder.File("bench.fdb");
    const std::string error = qwtest::CreateDatabase(path, "");
    if (!error.empty()) {
        std::fprintf(stderr, "cannot create the database: %s\n", error.c_str());
        return 1;
    }
    std::string output;
    const std::string fill =
        "CONNECT '" + path +
        "' USER 'SYSDBA';\n"
        "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(15,2),"
        " CODE CHAR(10), DT DATE, STAMP TIMESTAMP);\nCOMMIT;\n"
        "SET TERM ^;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " +
        std::to_string(kRows) +
        ") DO BEGIN INSERT INTO BENCH_ROWS VALUES (:i, 'name number ' || :i, :i * 1.25,"
        " 'C' || MOD(:i, 1000), DATEADD(MOD(:i, 3000) DAY TO DATE '2000-01-01'),"
        " DATEADD(:i SECOND TO TIMESTAMP '2000-01-01 00:00:00')); i = i + 1; END END^\n"
        "SET TERM ;^\nCOMMIT;\n";
    {
        std::ofstream script(folder.File("fill.sql"));
        script << fill;
    }
    if (qwtest::RunCommand("isql-fb -q -b -i '" + folder.File("fill.sql") + "'", &output) != 0) {
        std::fprintf(stderr, "cannot fill the table: %s\n", output.c_str());
        return 1;
    }

    void* library = dlopen((std::string(QUARNWELL_BIN_DIR) + "/libdbxfb.so").c_str(), RTLD_NOW);
    auto entry = library
                     ? reinterpret_cast<dbx::GetDriverFunc>(dlsym(library, "getSQLDriverINTERBASE"))
                     : nullptr;
    dbx::Driver* driver = nullptr;
    auto client = fbdriver::FbClient::Load("libfbclient.so.2");
    if (!entry || entry("libfbclient.so.2", "", &driver) != 0 || !client) {
        std::fprintf(stderr, "cannot load the driver or the client library\n");
        return 1;
    }

    long long driverSum = 0, rawSum = 0;
    // One warm-up pass each, so both runs meet the same page cache.
    RawRun(*client, path, rawSum);
    DriverRun(*driver, path, driverSum);
    rawSum = driverSum = 0;
    const double raw = RawRun(*client, path, rawSum);
    const double viaDriver = DriverRun(*driver, path, driverSum);
    std::printf("rows: %d\nraw isc_dsql_fetch loop: %.3f s\ndriver cursor: %.3f s\nratio: %.2f\n",
                kRows, raw, viaDriver, viaDriver / raw);
    if (rawSum != driverSum) std::printf("checksums differ: %lld vs %lld\n", rawSum, driverSum);
    return 0;
}
