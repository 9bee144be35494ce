// Benchmark support: the raw client-library select that the driver and query benchmarks
// measure against (every column bound to one plain buffer, fetched with isc_dsql_fetch).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "drivers/firebird/FbClient.h"

namespace qwbench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Attaches to the embedded database at path as SYSDBA.
inline isc_db_handle RawAttach(const fbdriver::FbClient& c, const std::string& path) {
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    c.attach_database(st, 0, path.c_str(), &db, sizeof dpb, dpb);
    c.Check(st, 0);
    return db;
}

inline void RawDetach(const fbdriver::FbClient& c, isc_db_handle& db) {
    ISC_STATUS_ARRAY st;
    c.detach_database(st, &db);
}

// A select of a fixed number of columns, prepared and executed in its own read-committed
// transaction; Fetch() moves to the next row, Finish() drops the statement and commits.
class RawSelect {
  public:
    RawSelect(const fbdriver::FbClient& c, isc_db_handle& db, const char* sql, int columns)
        : c_(c), db_(db), area_(XSQLDA_LENGTH(columns)), nulls_(columns) {
        const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_wait, isc_tpb_read_committed,
                            isc_tpb_rec_version};
        struct {
            isc_db_handle* db;
            int length;
            const char* tpb;
        } teb{&db_, sizeof tpb, tpb};
        c_.start_multiple(st, &tr, 1, &teb);
        c_.Check(st, 0);
        c_.dsql_allocate_statement(st, &db_, &stmt_);
        da_ = reinterpret_cast<XSQLDA*>(area_.data());
        da_->version = SQLDA_VERSION1;
        da_->sqln = static_cast<short>(columns);
        c_.dsql_prepare(st, &tr, &stmt_, 0, sql, 3, da_);
        c_.Check(st, 0);
        std::size_t offset = 0;
        for (int i = 0; i < columns; ++i) {
            da_->sqlvar[i].sqldata = buffer_.data() + offset;
            da_->sqlvar[i].sqlind = &nulls_[i];
            offset += (static_cast<std::size_t>(da_->sqlvar[i].sqllen) + 2 + 7) & ~std::size_t{7};
        }
        c_.dsql_execute(st, &tr, &stmt_, 3, nullptr);
        c_.Check(st, 0);
    }
    RawSelect(const RawSelect&) = delete;
    RawSelect& operator=(const RawSelect&) = delete;

    bool Fetch() { return c_.dsql_fetch(st, &stmt_, 3, da_) == 0; }
    const XSQLVAR* Columns() const { return da_->sqlvar; }
    const std::vector<short>& Nulls() const { return nulls_; }
    void Finish() {
        c_.dsql_free_statement(st, &stmt_, DSQL_drop);
        c_.commit_transaction(st, &tr);
    }

    ISC_STATUS_ARRAY st;   // the status of the last call, for the caller's own calls
    isc_tr_handle tr = 0;  // the select's transaction, e.g. for reading blobs

  private:
    const fbdriver::FbClient& c_;
    isc_db_handle& db_;
    std::vector<char> area_;
    isc_stmt_handle stmt_ = 0;
    XSQLDA* da_ = nullptr;
    std::vector<char> buffer_ = std::vector<char>(4096);
    std::vector<short> nulls_;
};

}  // namespace qwbench
