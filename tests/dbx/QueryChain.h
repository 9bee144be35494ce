// Test support: the query chain of the main window (connection, SQL dataset, provider and
// client dataset, owned by one component as on the window) on a fixture database in a
// temporary folder, with a scripted login.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dataset/Exceptions.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dbx/TDataSetProvider.h"
#include "platform/dbx/TSQLConnection.h"
#include "platform/dbx/TSQLDataSet.h"
#include "tests/common/FirebirdTestDatabase.h"
#include "tests/common/QueryPacket.h"

namespace qwtest {

class QueryChainTest : public ::testing::Test {
  protected:
    // The fixture script the database is made from.
    virtual const char* Fixture() const = 0;

    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        path_ = folder_.File("query.fdb");
        ASSERT_EQ(CreateDatabase(path_, Fixture()), "");
        TSQLConnection::SetLoginFunction(
            [this](const std::string&, std::string& user, std::string&) {
                ++logins_;
                user = "SYSDBA";
                return true;
            });
        TConnectionParams& p = SQLConnection1.Params();
        p.SetValue("Database", path_);
        p.SetValue("User_Name", "SYSDBA");
        p.SetValue("SQLDialect", "3");
        p.SetValue("LocaleCode", "0404");
        SQLDataSet1.SetSQLConnection(&SQLConnection1);
        DataSetProvider1.DataSet = &SQLDataSet1;
        DataSetProvider1.Options = poAllowCommandText;
        ClientDataSet1.SetProviderName("DataSetProvider1");
    }
    void TearDown() override {
        ClientDataSet1.Close();
        SQLConnection1.Close();
        TSQLConnection::SetLoginFunction(nullptr);
    }

    // "open": close, set the command text, open.
    void Run(const std::string& sql) {
        ClientDataSet1.Close();
        ClientDataSet1.SetCommandText(sql);
        ClientDataSet1.Open();
    }
    // The message that running sql raises, "" when it runs.
    std::string RunError(const std::string& sql) {
        try {
            Run(sql);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }
    // The first value of a one-row query, read through a dataset and provider of its own.
    Variant Scalar(const std::string& sql) {
        const DataPacket packet = QueryPacket(SQLConnection1, sql);
        EXPECT_EQ(packet.RowCount(), 1u) << sql;
        return packet.RowCount() ? packet.Value(0, 0) : Variant{};
    }

    TempFolder folder_;
    std::string path_;
    int logins_ = 0;

    TComponent form{nullptr, "FormQuarnwell"};
    TSQLConnection SQLConnection1{&form, "SQLConnection1"};
    TSQLDataSet SQLDataSet1{&form, "SQLDataSet1"};
    TDataSetProvider DataSetProvider1{&form, "DataSetProvider1"};
    TClientDataSet ClientDataSet1{&form, "ClientDataSet1"};
};

}  // namespace qwtest
