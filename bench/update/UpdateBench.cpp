// The update run of 10,000 imported rows, half matching rows of the table and half new, on the
// embedded engine with the database's forced writes, against the same statements issued
// straight through the client library (per row: the SELECT with its fetch in a transaction,
// then the UPDATE or INSERT and its commit). The two take turns over slices of the file, each
// on its own copy of the database. Prints rows per second for both and the ratio.
#include <stdlib.h>

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/FilledDatabase.h"
#include "bench/update/RawUpdateLoop.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/dbx/TDataSetProvider.h"
#include "platform/dbx/TSQLConnection.h"
#include "platform/dbx/TSQLDataSet.h"
#include "platform/forms/MessageBox.h"
#include "update_dialog/FrmUpdateSet.h"

namespace {

constexpr int kRows = 10000;
constexpr int kSlice = 500;

// Rows with an even ID; the table already holds every fourth ID, so half of them match.
std::vector<BenchRow> ImportedRows() {
    std::vector<BenchRow> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back({i * 2, "name " + std::to_string(i), i + 1, i * 100LL + 5, 2007, 8, 11});
    return rows;
}

bool CreateDatabase(const qwtest::TempFolder& folder, const std::string& path) {
    return qwbench::CreateFilledDatabase(
        folder, path,
        "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), QTY INTEGER,"
        " PRICE NUMERIC(12,2), SOLD DATE);\n"
        "SET TERM ^;\n"
        "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " +
            std::to_string(kRows * 2) +
            ") DO BEGIN INSERT INTO BENCH VALUES (:i, 'old ' || :i, 0, 0, '2000-01-01');"
            " i = i + 4; END END^\n"
            "SET TERM ;^\nCOMMIT;\n");
}

DataPacket ImportedPacket(const std::vector<BenchRow>& rows) {
    DataPacket p({{"ID", ftInteger},
                  {"NAME", ftString, 40},
                  {"QTY", ftInteger},
                  {"PRICE", ftFMTBcd, 12, 12, 2},
                  {"SOLD", ftDate}});
    p.Reserve(rows.size());
    for (const BenchRow& r : rows) {
        p.AppendRow();
        p.SetInt(0, r.id);
        p.SetBytes(1, r.name);
        p.SetInt(2, r.qty);
        p.SetDecimal(3, Decimal{r.priceCents, 2});
        p.SetDate(4, EncodeDate(r.year, r.month, r.day));
    }
    return p;
}

// The program's path: the dialog's run over the main window's chain, kept open between the
// slices of the imported file.
class ProgramPath {
  public:
    explicit ProgramPath(const std::string& path) {
        TSQLConnection::SetLoginFunction([](const std::string&, std::string& user, std::string&) {
            user = "SYSDBA";
            return true;
        });
        connection_.Params().SetValue("Database", path);
        connection_.Params().SetValue("User_Name", "SYSDBA");
        connection_.Params().SetValue("SQLDialect", "3");
        query_.SetSQLConnection(&connection_);
        provider_.DataSet = &query_;
        provider_.Options = poAllowCommandText;
        target_.SetProviderName("DataSetProvider1");
        dialog_.ComboBox1->SetText("BENCH");
        dialog_.ComboBox2->SetText("ID");
        // The closing message box is answered at once.
        SetMessageBoxAnswer([](QMessageBox&) { return QMessageBox::Ok; });
        connection_.Open();
    }
    ~ProgramPath() {
        target_.Close();
        connection_.Close();
    }

    void Write(const std::vector<BenchRow>& rows) {
        imported_.Close();
        imported_.OpenPacket(ImportedPacket(rows));
        dialog_.RunUpdate(imported_, target_);
    }

  private:
    TComponent form_{nullptr, "FormQuarnwell"};
    TSQLConnection connection_{&form_, "SQLConnection1"};
    TSQLDataSet query_{&form_, "SQLDataSet1"};
    TDataSetProvider provider_{&form_, "DataSetProvider1"};
    TClientDataSet target_{&form_, "ClientDataSet1"};
    TClientDataSet imported_{&form_, "ClientDataSet2"};
    TFormUpdateSet dialog_;
};

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const qwtest::TempFolder folder;
    if (folder.Path().empty()) return 1;
    const std::string programDb = folder.File("program.fdb");
    const std::string rawDb = folder.File("raw.fdb");
    if (!CreateDatabase(folder, programDb) || !CreateDatabase(folder, rawDb)) {
        std::fprintf(stderr, "isql-fb could not create the benchmark databases\n");
        return 1;
    }
    const std::vector<BenchRow> rows = ImportedRows();
    int status = 0;
    try {
        // The two paths take turns over slices of the file, so that a change in the disk's
        // speed during the run weighs on both alike.
        RawUpdateLoop raw(rawDb);
        ProgramPath program(programDb);
        double rawSeconds = 0, programSeconds = 0;
        int updated = 0;
        for (int from = 0; from < kRows; from += kSlice) {
            const std::vector<BenchRow> slice(rows.begin() + from,
                                              rows.begin() + std::min(from + kSlice, kRows));
            rawSeconds += Seconds([&] { updated += raw.Write(slice); });
            programSeconds += Seconds([&] { program.Write(slice); });
        }
        if (updated != kRows / 2) throw std::runtime_error("the raw loop updated the wrong rows");
        std::printf("update run, %d rows (half updated, half inserted), forced writes\n", kRows);
        std::printf("  raw client-library loop: %8.0f rows/s (%.2f s)\n", kRows / rawSeconds,
                    rawSeconds);
        std::printf("  update run             : %8.0f rows/s (%.2f s)\n", kRows / programSeconds,
                    programSeconds);
        std::printf("  ratio                  : %8.2f (target <= 1.30)\n",
                    programSeconds / rawSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        status = 1;
    }
    return status;
}
