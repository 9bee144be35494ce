// The Firebird client library, loaded at run time by the name the connection hands the driver
// (VendorLib). Every ISC entry point the driver uses is resolved when the library loads, so a
// client library that lacks one fails at once rather than in the middle of a statement.
#pragma once

#include <ibase.h>

#include <memory>
#include <string>

#include "platform/dbx/DriverInterface.h"

namespace fbdriver {

struct FbClient {
    decltype(&::isc_attach_database) attach_database;
    decltype(&::isc_detach_database) detach_database;
    decltype(&::isc_start_multiple) start_multiple;
    decltype(&::isc_commit_transaction) commit_transaction;
    decltype(&::isc_commit_retaining) commit_retaining;
    decltype(&::isc_rollback_transaction) rollback_transaction;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
    decltype(&::isc_dsql_prepare) dsql_prepare;
    decltype(&::isc_dsql_describe) dsql_describe;
    decltype(&::isc_dsql_describe_bind) dsql_describe_bind;
    decltype(&::isc_dsql_execute) dsql_execute;
    decltype(&::isc_dsql_execute2) dsql_execute2;
    decltype(&::isc_dsql_fetch) dsql_fetch;
    decltype(&::isc_dsql_free_statement) dsql_free_statement;
    decltype(&::isc_dsql_sql_info) dsql_sql_info;
    decltype(&::isc_open_blob2) open_blob2;
    decltype(&::isc_create_blob2) create_blob2;
    decltype(&::isc_get_segment) get_segment;
    decltype(&::isc_put_segment) put_segment;
    decltype(&::isc_close_blob) close_blob;
    decltype(&::isc_cancel_blob) cancel_blob;
    decltype(&::fb_interpret) interpret;

    // Loads the library and resolves every entry; nullptr when either fails. The library stays
    // loaded for the life of the process: the embedded engine runs threads from it.
    static std::unique_ptr<FbClient> Load(const std::string& libraryName);

    // The server's text for a status vector: each fb_interpret line, joined by CR LF.
    std::string Interpret(const ISC_STATUS* status) const;
    // Throws DriverError(code, server text) when the status vector holds an error.
    void Check(const ISC_STATUS* status, int code) const {
        if (status[0] == 1 && status[1] != 0) Fail(status, code);
    }
    [[noreturn]] void Fail(const ISC_STATUS* status, int code) const;
};

// Integers in info buffers are little-endian whatever the machine.
inline long ReadInfoInt(const char* p, int length) {
    unsigned long value = 0;
    for (int i = length - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    if (length == 4) return static_cast<int32_t>(value);
    if (length == 2) return static_cast<int16_t>(value);
    return static_cast<long>(value);
}

}  // namespace fbdriver
