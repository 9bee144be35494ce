// Test support for the update run: the main window's query chain on a fixture database, the
// imported rows as a second client dataset, an update-set dialog, and a watcher that answers
// the run's closing message box and remembers what it said.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/MessageBox.h"
#include "tests/common/QueryPacket.h"
#include "tests/dbx/QueryChain.h"
#include "update_dialog/FrmUpdateSet.h"
#include "update_dialog/KeyLiteral.h"

namespace qwtest {

// Answers every message box with OK while it lives, and remembers what each one said.
class MessageBoxWatcher {
  public:
    struct Shown {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
        int buttons;
    };

    MessageBoxWatcher()
        : previous_(SetMessageBoxAnswer([this](QMessageBox& box) {
              shown.push_back(
                  {box.text(), box.windowTitle(), box.icon(), int(box.buttons().size())});
              return QMessageBox::Ok;
          })) {}
    ~MessageBoxWatcher() { SetMessageBoxAnswer(std::move(previous_)); }
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    std::vector<Shown> shown;

  private:
    MessageBoxAnswer previous_;
};

// Every row of a query on the connection, each as its values' key texts joined by "|", null
// as "<null>"; read through a dataset and provider of its own.
inline std::vector<std::string> QueryRows(TSQLConnection& connection, const std::string& sql) {
    const DataPacket packet = QueryPacket(connection, sql);
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < packet.RowCount(); ++r) {
        std::string line;
        for (int c = 0; c < int(packet.Fields().size()); ++c) {
            if (c) line += "|";
            line += packet.IsNull(r, c) ? "<null>" : KeyValueText(packet.Value(r, c));
        }
        rows.push_back(line);
    }
    return rows;
}

// Runs a statement that returns no rows on the connection, in a transaction of its own.
inline void Execute(TSQLConnection& connection, const std::string& sql) {
    connection.EnsureConnected();
    std::unique_ptr<dbx::Command> command = connection.DriverConnection().CreateCommand();
    command->Prepare(sql);
    command->Execute();
}

// A row of imported values, one per field.
using ImportRow = std::vector<Variant>;

// Loads the imported rows into the dataset, as "Import" would.
inline void OpenImported(TClientDataSet& imported, const std::vector<FieldDef>& fields,
                         const std::vector<ImportRow>& rows) {
    DataPacket packet(fields);
    for (const ImportRow& row : rows) {
        packet.AppendRow();
        for (int i = 0; i < int(row.size()); ++i) packet.SetValue(i, row[i]);
    }
    imported.Close();
    imported.OpenPacket(std::move(packet));
}

// Runs the dialog's update over imported into target; the failure's message, "" for none.
// The message boxes shown meanwhile are answered OK and put into boxes.
inline std::string RunUpdateCatching(TFormUpdateSet& dialog, TClientDataSet& imported,
                                     TClientDataSet& target,
                                     std::vector<MessageBoxWatcher::Shown>& boxes) {
    MessageBoxWatcher watcher;
    std::string error;
    try {
        dialog.RunUpdate(imported, target);
    } catch (const Exception& e) {
        error = e.Message();
    }
    boxes = watcher.shown;
    return error;
}

class UpdateRunTest : public QueryChainTest {
  protected:
    const char* Fixture() const override { return "update_run.sql"; }

    void SetUp() override {
        QueryChainTest::SetUp();
        dialog = std::make_unique<TFormUpdateSet>();
        dialog->show();
    }
    void TearDown() override {
        ClientDataSet2.Close();
        QueryChainTest::TearDown();
    }

    // Loads the imported rows, as "Import" would.
    void Import(const std::vector<FieldDef>& fields, const std::vector<ImportRow>& rows) {
        OpenImported(ClientDataSet2, fields, rows);
    }

    void Keys(const char* table, const char* k1, const char* k2 = "", const char* k3 = "") {
        dialog->ComboBox1->SetText(table);
        dialog->ComboBox2->SetText(k1);
        dialog->ComboBox3->SetText(k2);
        dialog->ComboBox4->SetText(k3);
        dialog->CheckBox1->setChecked(*k2 != 0);
        dialog->CheckBox2->setChecked(*k3 != 0);
    }

    // Runs over ClientDataSet2 into ClientDataSet1; the failure's message, "" for none.
    std::string Begin() {
        return RunUpdateCatching(*dialog, ClientDataSet2, ClientDataSet1, boxes);
    }

    std::vector<std::string> Rows(const std::string& sql) { return QueryRows(SQLConnection1, sql); }

    std::string Log() const { return dialog->Memo1->toPlainText().toLocal8Bit().toStdString(); }
    static std::string Word(const char* utf8) {
        return QString::fromUtf8(utf8).toLocal8Bit().toStdString();
    }

    TClientDataSet ClientDataSet2{&form, "ClientDataSet2"};
    std::unique_ptr<TFormUpdateSet> dialog;
    std::vector<MessageBoxWatcher::Shown> boxes;
};

// The imported columns of CUSTOMER, all of them.
inline std::vector<FieldDef> CustomerFields() {
    return {{"CUST_NO", ftString, 10},       {"NAME", ftString, 20}, {"CITY", ftString, 20},
            {"CREDIT", ftFMTBcd, 12, 12, 2}, {"SINCE", ftDate},      {"NOTE", ftMemo}};
}

inline ImportRow Customer(const char* no, const char* name, const char* city, Decimal credit,
                          Variant since = {}, Variant note = {}) {
    return {std::string(no), std::string(name), std::string(city), credit, since, note};
}

}  // namespace qwtest
