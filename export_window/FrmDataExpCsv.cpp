// "ExportCSV": the rows of ClientDataSet1 as comma-separated text, with ProgressBar1 moving
// one step per row.
#include "export_window/FileNameRules.h"
#include "export_window/FrmDataExp.h"
#include "platform/dataset/CsvWriter.h"
#include "platform/dataset/FileStreams.h"
#include "platform/forms/LocaleSettings.h"

void TFormQuarnwell::SpeedButton6Click(QObject*) {
    if (!SaveDialog1.Execute()) return;
    const std::string name = CsvFileName(SaveDialog1.FileName);
    // The values are written under the regional settings in force now, not at start-up.
    LoadLocaleFormatSettings();
    const CsvProgress progress{[this](int rows) {
                                   // The position is never set back. Qt would reset a position
                                   // beyond the new maximum, so it is put at the end instead.
                                   const int position = ProgressBar1->value();
                                   ProgressBar1->setMaximum(rows);
                                   if (position > rows) ProgressBar1->setValue(rows);
                               },
                               [this] { ProgressBar1->setValue(ProgressBar1->value() + 1); }};
    const std::string text = BuildCsvText(ClientDataSet1, progress, GlobalFormatSettings());
    WriteFileAtomically(name, text);
}
