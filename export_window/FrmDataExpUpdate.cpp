// "update": the table list first (connecting when needed), then a new update-set dialog,
// owned by the application object and shown modally until it closes.
#include <QStringList>
#include <string>
#include <vector>

#include "export_window/FrmDataExp.h"
#include "platform/forms/TApplication.h"
#include "update_dialog/FrmUpdateSet.h"

void TFormQuarnwell::SpeedButton4Click(QObject*) {
    TFormUpdateSet* dialog = nullptr;
    {
        // A failed or cancelled connect ends the press here: no dialog is created.
        std::vector<std::string> names;
        SQLConnection1.GetTableNames(names);
        dialog = Application->CreateForm(FormUpdateSet);
        QStringList tables;
        tables.reserve(qsizetype(names.size()));
        for (const std::string& name : names)
            tables.push_back(QString::fromLocal8Bit(name.data(), qsizetype(name.size())));
        dialog->ComboBox1->SetItems(tables);
    }
    // Closing hides the dialog; the application object destroys it at exit.
    dialog->exec();
}
