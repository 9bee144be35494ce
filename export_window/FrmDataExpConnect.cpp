// "Connect", the after-connect work and picking the database file.
#include <QString>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/dbx/DatabasePassword.h"

namespace {

std::string Local8Bit(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

void TFormQuarnwell::SpeedButton5Click(QObject*) {
    SQLConnection1.Close();
    // The fixed driver parameters, the path and the password setting, in this order; an empty
    // value removes its line.
    TConnectionParams& params = SQLConnection1.Params();
    params.SetValue("DriverName", "Interbase");
    params.SetValue("Database", Local8Bit(Edit1->text()));
    params.SetValue("RoleName", "RoleName");
    params.SetValue("User_Name", "SYSDBA");
    params.SetValue("Password", DatabasePasswordSetting());
    params.SetValue("ServerCharSet", "");
    params.SetValue("SQLDialect", "3");
    params.SetValue("BlobSize", "-1");
    params.SetValue("CommitRetain", "False");
    params.SetValue("WaitOnLocks", "True");
    params.SetValue("ErrorResourceFile", "");
    params.SetValue("LocaleCode", "0000");
    params.SetValue("Interbase TransIsolation", "ReadCommited");
    params.SetValue("Trim Char", "False");
    SQLConnection1.Open();
}

void TFormQuarnwell::SQLConnection1AfterConnect(TComponent*) {
    // The path as typed, blanks and all.
    setWindowTitle(QString::fromLocal8Bit(SQLConnection1.Params().Value("DATABASE")));
    std::vector<std::string> names;
    if (!SQLConnection1.GetTableNames(names)) return;  // the list keeps its lines
    ListBox1->clear();
    for (const std::string& name : names) ListBox1->addItem(QString::fromLocal8Bit(name));
}

void TFormQuarnwell::Edit1DblClick(QObject*) {
    if (OpenDialog2.Execute()) Edit1->setText(QString::fromLocal8Bit(OpenDialog2.FileName));
}
