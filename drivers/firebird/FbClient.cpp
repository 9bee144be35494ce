/*
 * Loads the Firebird client library at run time and turns its error vectors into exceptions. Load
 * opens the library and fills a table of function pointers, and the caller gets either a complete
 * table or nothing. Interpret and Fail then work through that table, so they need an object that
 * came from Load.
 */
#include "drivers/firebird/FbClient.h"

#include <dlfcn.h>

namespace fbdriver {

namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F& target) {
    // The cast takes its type from the table's field, so dlsym's untyped address gets the
    // signature that ibase.h declares.
    target = reinterpret_cast<F>(dlsym(handle, name));
    return target != nullptr;
}

}  // namespace

std::unique_ptr<FbClient> FbClient::Load(const std::string& libraryName) {
    // RTLD_NOW binds the library's own undefined functions here, so a missing dependency also
    // shows up as a null handle.
    void* handle = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto c = std::make_unique<FbClient>();
    // The chain stops at the first name that is not found and leaves the later fields unset; such
    // a table must not leave this function.
    const bool all = Resolve(handle, "isc_attach_database", c->attach_database) &&
                     Resolve(handle, "isc_detach_database", c->detach_database) &&
                     Resolve(handle, "isc_start_multiple", c->start_multiple) &&
                     Resolve(handle, "isc_commit_transaction", c->commit_transaction) &&
                     Resolve(handle, "isc_commit_retaining", c->commit_retaining) &&
                     Resolve(handle, "isc_rollback_transaction", c->rollback_transaction) &&
                     Resolve(handle, "isc_dsql_allocate_statement", c->dsql_allocate_statement) &&
                     Resolve(handle, "isc_dsql_prepare", c->dsql_prepare) &&
                     Resolve(handle, "isc_dsql_describe", c->dsql_describe) &&
                     Resolve(handle, "isc_dsql_describe_bind", c->dsql_describe_bind) &&
                     Resolve(handle, "isc_dsql_execute", c->dsql_execute) &&
                     Resolve(handle, "isc_dsql_execute2", c->dsql_execute2) &&
                     Resolve(handle, "isc_dsql_fetch", c->dsql_fetch) &&
                     Resolve(handle, "isc_dsql_free_statement", c->dsql_free_statement) &&
                     Resolve(handle, "isc_dsql_sql_info", c->dsql_sql_info) &&
                     Resolve(handle, "isc_open_blob2", c->open_blob2) &&
                     Resolve(handle, "isc_create_blob2", c->create_blob2) &&
                     Resolve(handle, "isc_get_segment", c->get_segment) &&
                     Resolve(handle, "isc_put_segment", c->put_segment) &&
                     Resolve(handle, "isc_close_blob", c->close_blob) &&
                     Resolve(handle, "isc_cancel_blob", c->cancel_blob) &&
                     Resolve(handle, "fb_interpret", c->interpret);
    if (!all) {
        dlclose(handle);
        return nullptr;
    }
    return c;
}

std::string FbClient::Interpret(const ISC_STATUS* status) const {
    std::string text;
    char line[1024];
    const ISC_STATUS* cursor = status;
    // fb_interpret moves the cursor past the part it has put into words and returns 0 when nothing
    // is left, which ends the loop.
    while (interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

// The text is built before the throw, so the exception doesn't depend on the caller's status
// array.
void FbClient::Fail(const ISC_STATUS* status, int code) const {
    throw dbx::DriverError(code, Interpret(status));
}

}  // namespace fbdriver
