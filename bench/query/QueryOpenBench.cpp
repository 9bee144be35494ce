// "open" on 1,000,000 rows shaped like ZEL_MAIN: from the SQL text to an open client dataset
// through TSQLConnection, TSQLDataSet, TDataSetProvider and TClientDataSet, against a raw loop
// in the same process that uses the client library directly (prepare, execute, fetch every
// row into a plain buffer). Prints the times, the peak memory each adds, and both ratios.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/FilledDatabase.h"
#include "bench/common/RawSelect.h"
#include "drivers/firebird/FbClient.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dbx/TDataSetProvider.h"
#include "platform/dbx/TSQLConnection.h"
#include "platform/dbx/TSQLDataSet.h"
#include "tests/common/FirebirdTestDatabase.h"

namespace {

// Fill inserts this many rows, and the row counts of both runs are compared at the end.
constexpr int kRows = 1000000;
const char* const kSelect = "SELECT * FROM ZEL_MAIN";
// The raw loop indexes columns and null flags up to this count, so it must equal the number of
// columns Fill gives ZEL_MAIN, which SELECT * returns.
constexpr int kColumns = 9;

using qwbench::Seconds;

// Resident set now and its peak since the last reset, in kB.
long StatusKb(const char* key) {
    // The key includes its colon. For a line of "VmRSS:", a tab and "1234 kB", the key and one
    // more character are dropped, and stol skips blanks and stops at the unit, giving 1234. A key
    // that is not found gives -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}
// Writing 5 here makes the kernel lower VmHWM to the current resident size. Without it a run would
// report the highest peak of the whole process so far.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Plain storage for the raw loop: fixed 4 MB chunks, so that growing it never copies.
class ChunkBuffer {
  public:
    void Append(const void* data, std::size_t n) {
        // A piece is never split: with 4,194,300 bytes used, 9 more do not fit in 4,194,304, so a
        // new chunk starts and the last 4 bytes stay unused. A piece larger than a chunk gets one
        // of its own size.
        if (chunks_.empty() || used_ + n > kChunk) {
            // make_unique zeroes the chunk, so its pages count as resident before any value is
            // copied in.
            chunks_.push_back(std::make_unique<char[]>(std::max(kChunk, n)));
            used_ = 0;
        }
        std::memcpy(chunks_.back().get() + used_, data, n);
        used_ += n;
        total_ += n;
    }
    std::size_t Size() const { return total_; }

  private:
    static constexpr std::size_t kChunk = 4u << 20;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t used_ = 0;
    std::size_t total_ = 0;
};

struct Figures {
    double seconds = 0;
    // Growth over the resident size at the start of the run, not the peak of the process.
    long peakKb = 0;
    long long rows = 0;
};

// The baseline: every value of every row copied into the buffer, memo contents included.
Figures RawRun(const fbdriver::FbClient& c, const std::string& path, ChunkBuffer& out) {
    // The peak is reset before the starting size is read, so that both figures describe this run.
    // Attaching and detaching are inside the timed part, as opening and closing the connection are
    // in ChainRun.
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    isc_db_handle db = qwbench::RawAttach(c, path);
    Figures f;
    {
        // The inner scope ends the select before the attachment it works on is detached.
        qwbench::RawSelect select(c, db, kSelect, kColumns);
        // Both are taken once and read again after every Fetch, so Fetch has to refill the same
        // storage for each row.
        const XSQLVAR* columns = select.Columns();
        const std::vector<short>& nulls = select.Nulls();
        char segment[8192];
        while (select.Fetch()) {
            ++f.rows;
            out.Append(nulls.data(), nulls.size() * sizeof(short));
            for (int i = 0; i < kColumns; ++i) {
                const XSQLVAR& v = columns[i];
                // A negative flag marks a null; such a value adds only its flag to the buffer.
                if (nulls[i] < 0) continue;
                // The lowest bit of sqltype says only that the column may be null, so it is masked
                // off before the types are compared.
                switch (v.sqltype & ~1) {
                    case SQL_VARYING: {
                        unsigned short len;
                        // A VARCHAR starts with its two-byte length. "customer number 7" has 17
                        // characters, so 19 bytes are kept and the unused rest of the column
                        // buffer is left out.
                        std::memcpy(&len, v.sqldata, 2);
                        out.Append(v.sqldata, 2u + len);
                        break;
                    }
                    case SQL_BLOB: {
                        isc_blob_handle blob = 0;
                        // The row itself holds only the blob's identifier; the memo text takes
                        // separate calls to open, read and close it.
                        c.open_blob2(select.st, &db, &select.tr, &blob,
                                     reinterpret_cast<ISC_QUAD*>(v.sqldata), 0, nullptr);
                        c.Check(select.st, 0);
                        unsigned short got = 0;
                        for (;;) {
                            const ISC_STATUS r =
                                c.get_segment(select.st, &blob, &got, sizeof segment, segment);
                            // isc_segment means that the segment was longer than the buffer and
                            // more of it follows, so those bytes are kept too. Other nonzero
                            // codes, end of blob among them, leave the loop before anything is
                            // copied.
                            if (r != 0 && r != isc_segment) break;
                            out.Append(segment, got);
                        }
                        c.close_blob(select.st, &blob);
                        break;
                    }
                    default:
                        out.Append(v.sqldata, static_cast<std::size_t>(v.sqllen));
                }
            }
        }
        select.Finish();
    }
    qwbench::RawDetach(c, db);
    f.seconds = Seconds(start);
    // The caller still owns the filled buffer here, and VmHWM keeps the highest point reached in
    // any case.
    f.peakKb = StatusKb("VmHWM:") - before;
    return f;
}

// The chain, as "open" runs it: close, set the command text, open.
Figures ChainRun(const std::string& path, std::unique_ptr<TClientDataSet>& keep) {
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    // These four are static, so the warm-up call builds them and the measured call only sets them
    // up again and reopens the connection.
    static TComponent form(nullptr, "FormQuarnwell");
    static TSQLConnection connection(&form, "SQLConnection1");
    static TSQLDataSet dataSet(&form, "SQLDataSet1");
    static TDataSetProvider provider(&form, "DataSetProvider1");
    connection.LoginPrompt = false;
    connection.Params().SetValue("Database", path);
    connection.Params().SetValue("User_Name", "SYSDBA");
    connection.Params().SetValue("SQLDialect", "3");
    dataSet.SetSQLConnection(&connection);
    provider.DataSet = &dataSet;
    provider.Options = poAllowCommandText;
    // The caller receives the dataset, so releasing its rows is not part of the timed run. Each
    // call in main passes an empty pointer.
    keep = std::make_unique<TClientDataSet>(&form, "ClientDataSet1");
    keep->SetProviderName("DataSetProvider1");
    keep->Close();
    keep->SetCommandText(kSelect);
    keep->Open();
    // The connection closes inside the timed part, while the client dataset stays open with its
    // rows; they are counted from it below.
    connection.Close();
    Figures f;
    f.seconds = Seconds(start);
    f.peakKb = StatusKb("VmHWM:") - before;
    f.rows = keep->RecordCount();
    return f;
}

// Builds the table from a script. Row 31 gets '096/08/01', because MOD(31, 31) + 1 is 1, and each
// tenth row has a memo, 100,000 in all. SET TERM is needed because the block contains semicolons
// of its own.
bool Fill(const qwtest::TempFolder& folder, const std::string& path) {
    const std::string fill =
        "CREATE TABLE ZEL_MAIN (SAL_DATE CHAR(9) NOT NULL, SAL_NO CHAR(9) NOT NULL,"
        " QTY INTEGER, AMOUNT NUMERIC(15,2), RATE DOUBLE PRECISION, CUSTOMER VARCHAR(40),"
        " DUE DATE, STAMP TIMESTAMP, NOTE BLOB SUB_TYPE TEXT);\nCOMMIT;\n"
        "SET TERM ^;\nEXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " +
        std::to_string(kRows) +
        ") DO BEGIN INSERT INTO ZEL_MAIN VALUES ('096/08/' || LPAD(MOD(:i, 31) + 1, 2, '0'),"
        " LPAD(:i, 9, '0'), MOD(:i, 50), :i * 1.25, :i / 7.0, 'customer number ' || :i,"
        " DATEADD(MOD(:i, 3000) DAY TO DATE '2000-01-01'),"
        " DATEADD(:i SECOND TO TIMESTAMP '2007-08-11 00:00:00'),"
        " IIF(MOD(:i, 10) = 0, 'a note on sale ' || :i, NULL)); i = i + 1; END END^\n"
        "SET TERM ;^\nCOMMIT;\n";
    return qwbench::CreateFilledDatabase(folder, path, fill);
}

}  // namespace

int main() {
    qwtest::TempFolder folder;
    const std::string path = folder.File("zel.fdb");
    if (!Fill(folder, path)) return 1;
    auto client = fbdriver::FbClient::Load("libfbclient.so.2");
    if (!client) {
        std::fprintf(stderr, "cannot load the client library\n");
        return 1;
    }

    // One warm-up pass each, so both runs meet the same page cache.
    {
        ChunkBuffer warm;
        RawRun(*client, path, warm);
        std::unique_ptr<TClientDataSet> cds;
        ChainRun(path, cds);
    }
    Figures raw, chain;
    std::size_t rawBytes = 0;
    {
        // Each measured run has its own scope, so the raw values are released before the chain
        // reads its starting size.
        ChunkBuffer buffer;
        raw = RawRun(*client, path, buffer);
        rawBytes = buffer.Size();
    }
    {
        std::unique_ptr<TClientDataSet> cds;
        chain = ChainRun(path, cds);
    }
    std::printf("rows: raw %lld, chain %lld\n", raw.rows, chain.rows);
    std::printf("raw fetch loop:   %.3f s, peak +%ld MB (%zu MB of values)\n", raw.seconds,
                raw.peakKb / 1024, rawBytes >> 20);
    std::printf("open (the chain): %.3f s, peak +%ld MB\n", chain.seconds, chain.peakKb / 1024);
    std::printf("time ratio:   %.2f (target <= 1.5)\n", chain.seconds / raw.seconds);
    std::printf("memory ratio: %.2f (target <= 2.0)\n",
                static_cast<double>(chain.peakKb) / static_cast<double>(raw.peakKb));
    // Only differing row counts fail the benchmark; a missed target is just printed.
    return raw.rows == chain.rows ? 0 : 1;
}
