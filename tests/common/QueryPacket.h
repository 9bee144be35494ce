// Test support: what a query returns, read on a connection through a dataset and provider of
// its own, so that the datasets under test are left as they are.
#pragma once

#include <string>

#include "platform/dataset/DataPacket.h"
#include "platform/dbx/TDataSetProvider.h"
#include "platform/dbx/TSQLConnection.h"
#include "platform/dbx/TSQLDataSet.h"

namespace qwtest {

inline DataPacket QueryPacket(TSQLConnection& connection, const std::string& sql) {
    TSQLDataSet probe(nullptr, "Probe");
    probe.SetSQLConnection(&connection);
    TDataSetProvider reader(nullptr, "Reader");
    reader.DataSet = &probe;
    reader.Options = poAllowCommandText;
    return reader.GetRecords(sql, {});
}

}  // namespace qwtest
