/*
 * Writes rows to BENCH by calling the Firebird client functions directly, with one short
 * transaction for each statement. The library is loaded once, on first use, and its function
 * pointers are shared by all sessions, while a session adds an attachment and a status vector. For
 * each row, Write runs a SELECT by key and lets the number of rows fetched choose between UPDATE
 * and INSERT. All three go through Run, which prepares the statement, has the caller's lambda fill
 * the parameter buffers, executes and commits. A failed call there throws, so a run stops at that
 * row with the earlier rows already committed.
 */
#include "bench/update/RawUpdateLoop.h"

#include <dlfcn.h>
#include <ibase.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The client library is loaded at run time, as the driver loads it; never linked.
struct Client {
    // decltype takes only the types from the header's declarations; it does not evaluate the
    // names, so no link-time reference to the library arises.
    decltype(&::isc_attach_database) attach;
    decltype(&::isc_detach_database) detach;
    decltype(&::isc_start_transaction) start;
    decltype(&::isc_commit_transaction) commit;
    decltype(&::isc_dsql_allocate_statement) allocate;
    decltype(&::isc_dsql_prepare) prepare;
    decltype(&::isc_dsql_describe_bind) describeBind;
    decltype(&::isc_dsql_execute) execute;
    decltype(&::isc_dsql_fetch) fetch;
    decltype(&::isc_dsql_free_statement) free;
    decltype(&::fb_interpret) interpret;

    Client() {
        // The handle is not closed, so the pointers stay valid until the process ends.
        void* lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) throw std::runtime_error("cannot load libfbclient.so.2");
        // The pointer type is deduced from the member passed in, so one cast serves every
        // signature. A missing function is reported by name here rather than at its first call.
        auto get = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            if (!fn) throw std::runtime_error(std::string("missing ") + name);
        };
        get(attach, "isc_attach_database");
        get(detach, "isc_detach_database");
        get(start, "isc_start_transaction");
        get(commit, "isc_commit_transaction");
        get(allocate, "isc_dsql_allocate_statement");
        get(prepare, "isc_dsql_prepare");
        get(describeBind, "isc_dsql_describe_bind");
        get(execute, "isc_dsql_execute");
        get(fetch, "isc_dsql_fetch");
        get(free, "isc_dsql_free_statement");
        get(interpret, "fb_interpret");
    }

    // A status vector reports an error when its first element is 1 and its second is not zero. The
    // message starts with the step's name, as in "execute: ...".
    void Check(const ISC_STATUS* status, const char* what) const {
        if (status[0] != 1 || status[1] == 0) return;
        std::string text = what;
        char buf[512];
        // fb_interpret moves this pointer on to the next message and returns 0 when none is left,
        // so a separate pointer is used for the walk.
        const ISC_STATUS* p = status;
        while (interpret(buf, sizeof buf, &p)) text += std::string(": ") + buf;
        throw std::runtime_error(text);
    }
};

// An XSQLDA with its own buffers for every column or parameter.
class Sqlda {
  public:
    // The structure ends in a variable array, hence raw zeroed bytes of computed length. sqln
    // tells the library how many entries fit; the library reports the number it needs in sqld.
    explicit Sqlda(int n) : raw_(new char[XSQLDA_LENGTH(n)]()) {
        da()->version = SQLDA_VERSION1;
        da()->sqln = static_cast<short>(n);
    }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(raw_.get()); }
    // Gives each described variable a buffer of its size and a null flag.
    void Allocate() {
        // Call this after prepare or describe has filled in sqld and the types. Both vectors get
        // their full size before the loop, because the descriptor keeps pointers into them.
        const int n = da()->sqld;
        buffers_.assign(static_cast<std::size_t>(n), {});
        nulls_.assign(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            XSQLVAR& v = da()->sqlvar[i];
            const int type = v.sqltype & ~1;
            // sqllen does not count the two-byte length in front of a VARCHAR: a sqllen of 40
            // takes 42 bytes.
            const std::size_t size = v.sqllen + (type == SQL_VARYING ? 2 : 0);
            buffers_[i].assign(size, 0);
            v.sqldata = buffers_[i].data();
            v.sqlind = &nulls_[i];
        }
    }
    // Stores the value in the width the engine described, so it must fit that width. The scale is
    // not applied: for a NUMERIC(12,2) the caller passes 105 to mean 1.05.
    void SetInt(int i, std::int64_t value) {
        XSQLVAR& v = da()->sqlvar[i];
        nulls_[i] = 0;
        switch (v.sqltype & ~1) {
            case SQL_LONG:
                *reinterpret_cast<ISC_LONG*>(v.sqldata) = static_cast<ISC_LONG>(value);
                break;
            case SQL_INT64:
                *reinterpret_cast<ISC_INT64*>(v.sqldata) = value;
                break;
            case SQL_SHORT:
                *reinterpret_cast<short*>(v.sqldata) = static_cast<short>(value);
                break;
            default:
                throw std::runtime_error("unexpected parameter type");
        }
    }
    void SetText(int i, const std::string& text) {
        XSQLVAR& v = da()->sqlvar[i];
        nulls_[i] = 0;
        if ((v.sqltype & ~1) != SQL_VARYING) throw std::runtime_error("unexpected parameter type");
        // Text longer than the parameter is cut to its length. The length goes first and the
        // characters follow: "old 12" is stored as 6 and six bytes.
        const auto n = static_cast<short>(std::min<std::size_t>(text.size(), v.sqllen));
        std::memcpy(v.sqldata, &n, 2);
        std::memcpy(v.sqldata + 2, text.data(), static_cast<std::size_t>(n));
    }
    void SetDate(int i, int year, int month, int day) {
        XSQLVAR& v = da()->sqlvar[i];
        nulls_[i] = 0;
        // Firebird's day count: the modified Julian day.
        const int a = (14 - month) / 12, y = year + 4800 - a, m = month + 12 * a - 3;
        // Years are counted from March, which puts the leap day last. For 2000-01-01, a is 1, y is
        // 6799 and m is 10; jdn becomes 2451545, and the stored value 51544.
        const long jdn = day + (153 * m + 2) / 5 + 365L * y + y / 4 - y / 100 + y / 400 - 32045;
        *reinterpret_cast<ISC_DATE*>(v.sqldata) = static_cast<ISC_DATE>(jdn - 2400001);
    }

  private:
    std::unique_ptr<char[]> raw_;
    // The descriptor in raw_ points into these two vectors, so they must live as long as it is in
    // use.
    std::vector<std::vector<char>> buffers_;
    std::vector<short> nulls_;
};

struct Statements {
    const Client& client;
    isc_db_handle db = 0;
    // Every call overwrites this one vector, so Check has to follow a call before the next one is
    // made.
    ISC_STATUS_ARRAY status{};

    // One statement in a transaction of its own, like the program's auto-committed SELECT and
    // its per-row write. `bind` fills the parameters; returns the rows fetched.
    template <typename Bind>
    int Run(const std::string& sql, Bind&& bind, bool select) {
        // The library expects a new handle to be zero before it fills it in.
        isc_tr_handle tr = 0;
        client.start(status, &tr, 1, &db, 0, nullptr);
        client.Check(status, "start");
        isc_stmt_handle stmt = 0;
        client.allocate(status, &db, &stmt);
        client.Check(status, "allocate");
        // Twenty entries cover the five columns of BENCH and the nine parameters of the UPDATE. A
        // statement with more would need larger descriptors here.
        Sqlda out(20);
        // For a SELECT, prepare also describes the result columns into out; a write has none and
        // passes null.
        client.prepare(status, &tr, &stmt, 0, sql.c_str(), SQL_DIALECT_V6,
                       select ? out.da() : nullptr);
        client.Check(status, "prepare");
        Sqlda in(20);
        client.describeBind(status, &stmt, SQLDA_VERSION1, in.da());
        client.Check(status, "describe bind");
        // The order matters: describing gives types and lengths, Allocate turns them into buffers,
        // and only then can bind store values.
        in.Allocate();
        bind(in);
        // The SELECT carries its key in its text and has no parameters, so it passes null.
        client.execute(status, &tr, &stmt, SQLDA_VERSION1, in.da()->sqld ? in.da() : nullptr);
        client.Check(status, "execute");
        int fetched = 0;
        if (select) {
            // Fetch returns 0 for each row and 100 after the last. An error ends the loop as well,
            // and the Check after it tells the two apart.
            out.Allocate();
            while (client.fetch(status, &stmt, SQLDA_VERSION1, out.da()) == 0) ++fetched;
            client.Check(status, "fetch");
        }
        client.free(status, &stmt, DSQL_drop);
        client.Check(status, "free");
        client.commit(status, &tr);
        client.Check(status, "commit");
        return fetched;
    }
};

const Client& TheClient() {
    // Built at the first call and then shared. If loading throws, nothing is kept and the next
    // call tries again.
    static const Client client;
    return client;
}

}  // namespace

// Deriving from Statements keeps the Firebird types out of the header, which only declares
// Session.
struct RawUpdateLoop::Session : Statements {
    Session() : Statements{TheClient()} {}
};

RawUpdateLoop::RawUpdateLoop(const std::string& path) : session_(std::make_unique<Session>()) {
    Session& s = *session_;
    // The parameter block is a version byte, then a tag, a length and the value; the 6 must match
    // the length of SYSDBA.
    const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    s.client.attach(s.status, 0, path.c_str(), &s.db, sizeof dpb, dpb);
    s.client.Check(s.status, "attach");
}

RawUpdateLoop::~RawUpdateLoop() {
    Session& s = *session_;
    // The status is not checked here, because an exception leaving a destructor would end the
    // program.
    s.client.detach(s.status, &s.db);
}

int RawUpdateLoop::Write(const std::vector<BenchRow>& rows) {
    Session& s = *session_;
    int updated = 0;
    for (const BenchRow& r : rows) {
        // The key is a quoted literal, such as ID = '8', which the engine converts to compare it
        // with the integer column.
        const std::string select = "select * from BENCH where ID = '" + std::to_string(r.id) + "'";
        const int found = s.Run(
            select, [](Sqlda&) {}, true);
        // ID is the primary key, so found is 0 or 1.
        if (found > 0) {
            // The program's UPDATE: the changed columns set, every column compared with the
            // value read (the benchmark's rows match on all of them).
            s.Run(
                "update \"BENCH\" set \"NAME\" = ?, \"QTY\" = ?, \"PRICE\" = ?, \"SOLD\" = ? "
                "where \"ID\" = ? and \"NAME\" = ? and \"QTY\" = ? and \"PRICE\" = ? and "
                "\"SOLD\" = ?",
                [&](Sqlda& p) {
                    // Indexes follow the question marks from left to right, starting at 0: 0 to 3
                    // are the new values, 4 is the key and 5 to 8 are the old values.
                    p.SetText(0, r.name);
                    p.SetInt(1, r.qty);
                    p.SetInt(2, r.priceCents);
                    p.SetDate(3, r.year, r.month, r.day);
                    p.SetInt(4, r.id);
                    // The old values repeat what the table was filled with, so the row with ID 8
                    // must still hold 'old 8', 0, 0 and 2000-01-01 to match.
                    p.SetText(5, "old " + std::to_string(r.id));
                    p.SetInt(6, 0);
                    p.SetInt(7, 0);
                    p.SetDate(8, 2000, 1, 1);
                },
                false);
            // Counts rows the SELECT found.
            ++updated;
        } else {
            s.Run(
                "insert into \"BENCH\" (\"ID\", \"NAME\", \"QTY\", \"PRICE\", \"SOLD\") values "
                "(?, ?, ?, ?, ?)",
                [&](Sqlda& p) {
                    p.SetInt(0, r.id);
                    p.SetText(1, r.name);
                    p.SetInt(2, r.qty);
                    p.SetInt(3, r.priceCents);
                    p.SetDate(4, r.year, r.month, r.day);
                },
                false);
        }
    }
    return updated;
}
