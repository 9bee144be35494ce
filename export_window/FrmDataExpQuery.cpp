// "open" runs the query text through the query chain into the grid; ">>" turns the table
// picked in the list into a SELECT of all its columns.
#include <QListWidget>
#include <QPlainTextEdit>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/Exceptions.h"
#include "platform/forms/MemoText.h"

namespace {

// The index of the selected line, -1 when none is. Qt gives a list a current row when it
// merely takes the focus; only a selected one counts.
int SelectedIndex(const QListWidget& list) {
    const QListWidgetItem* item = list.currentItem();
    return item && item->isSelected() ? list.currentRow() : -1;
}

}  // namespace

void TFormQuarnwell::SpeedButton1Click(QObject*) {
    ClientDataSet1.Close();
    ClientDataSet1.SetCommandText(MemoText(*Memo1));
    ClientDataSet1.Open();
    // Reached only when the rows came: after a failure the grid keeps its source.
    DBGrid1->SetDataSource(&DataSource1);
}

void TFormQuarnwell::SpeedButton7Click(QObject*) {
    Memo1->clear();
    const int index = SelectedIndex(*ListBox1);
    if (index < 0 || index >= ListBox1->count()) ThrowListIndexError(index);
    const std::string name = ListBox1->item(index)->text().toLocal8Bit().toStdString();
    // One line added to the empty memo: the line and its CR LF, the caret on the empty line
    // below.
    SetMemoText(*Memo1, "SELECT * FROM " + name + "\r\n");
}
