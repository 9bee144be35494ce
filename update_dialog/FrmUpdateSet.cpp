#include "update_dialog/FrmUpdateSet.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QString>
#include <utility>

#include "export_window/FrmDataExp.h"
#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/Guard.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"
#include "update_dialog/KeyLiteral.h"

TFormUpdateSet* FormUpdateSet = nullptr;

namespace {

std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

// The progress words, in the locale's code page like every text of the log.
std::string ProgressWord(int keyCount) {
    const char* word = keyCount == 3 ? "三" : keyCount == 2 ? "二" : "單一";
    return ToLocal(QString::fromUtf8(word));
}

}  // namespace

TFormUpdateSet::TFormUpdateSet(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // Labels size themselves to their text, whatever font stands in for the stored one.
    Label1->adjustSize();
    Label2->adjustSize();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The stored position is where the dialog opens; a dialog would be centred otherwise.
    resize(366, 240);
    move(337, 313);

    // clang-format off
    connect(ComboBox1, &TComboBox::Change,     this, Guard([this] { ComboBox1Change(ComboBox1); }));
    connect(Button1,   &QPushButton::clicked,  this, Guard([this] { Button1Click(Button1); }));
    // clang-format on
}

// "Begin" is neither the default nor the cancel button: Enter presses it only while it has
// the focus (a Qt button that is not a default button ignores Enter), and Escape neither
// presses it nor closes the dialog.
void TFormUpdateSet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Escape) {
            event->accept();
            return;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && focusWidget() == Button1) {
            event->accept();
            Button1->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// The two panels are aligned to the top and stretch with the width.
void TFormUpdateSet::resizeEvent(QResizeEvent* event) {
    Panel1->setGeometry(0, 0, event->size().width(), Panel1->height());
    Panel2->setGeometry(0, Panel1->height(), event->size().width(), Panel2->height());
    QDialog::resizeEvent(event);
}

void TFormUpdateSet::AddLogLine(const std::string& line) {
    const QString text = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    if (pendingLog_)
        pendingLog_->push_back(text);
    else
        Memo1->appendPlainText(text);
}

TFormUpdateSet::LogBatch::LogBatch(TFormUpdateSet& dialog) : dialog_(dialog) {
    dialog_.pendingLog_ = &lines_;
}

TFormUpdateSet::LogBatch::~LogBatch() {
    Flush();
    dialog_.pendingLog_ = nullptr;
}

void TFormUpdateSet::LogBatch::Flush() {
    if (lines_.isEmpty()) return;
    dialog_.Memo1->appendPlainText(lines_.join(QLatin1Char('\n')));
    lines_.clear();
}

std::string TFormUpdateSet::BuildKeyQuery(TClientDataSet& imported, std::vector<KeyTerm>* terms) {
    // "Three Key" decides first; "Double Key" counts only without it.
    const int keyCount = CheckBox2->isChecked() ? 3 : CheckBox1->isChecked() ? 2 : 1;
    if (keyCount > 1) AddLogLine(ProgressWord(keyCount));

    TComboBox* const keyBoxes[] = {ComboBox2, ComboBox3, ComboBox4};
    std::string where;
    for (int k = 0; k < keyCount; ++k) {
        const std::string column = ToLocal(keyBoxes[k]->Text());
        const std::string literal = SqlStringLiteral(KeyValueText(imported.FieldByName(column)));
        if (k > 0) where += " and ";
        where += column + " = " + literal;
        if (terms) terms->push_back({column, literal});
    }
    std::string sql = "select * from " + ToLocal(ComboBox1->Text()) + " where " + where;

    if (keyCount == 1) AddLogLine(ProgressWord(1));
    return sql;
}

namespace {

// The closing message: the application's title as caption, one OK button; the warning icon
// when rows were refused, none otherwise.
void ShowRunMessage(const std::string& text, QMessageBox::Icon icon) {
    ShowMessageBox(Application ? Application->Title() : QString(),
                   QString::fromLocal8Bit(text.data(), qsizetype(text.size())), icon);
}

// "row 3 (CUST_NO = '1001') refused: Record not found or changed by another user"
std::string RefusalLine(int row, const std::vector<TFormUpdateSet::KeyTerm>& terms,
                        const std::string& reason) {
    std::string line = "row " + std::to_string(row) + " (";
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) line += ", ";
        line += terms[i].column + " = " + terms[i].literal;
    }
    line += ") refused: ";
    // A driver error has a line per layer; the log keeps one line per refusal.
    for (std::size_t i = 0; i < reason.size(); ++i) {
        if (reason[i] == '\r' && i + 1 < reason.size() && reason[i + 1] == '\n') continue;
        line += reason[i] == '\n' || reason[i] == '\r' ? ' ' : reason[i];
    }
    return line;
}

// Puts a dataset's reconcile handler back when the run ends, however it ends.
class ReconcileHook {
  public:
    ReconcileHook(TClientDataSet& dataSet, std::string& reason)
        : dataSet_(dataSet),
          previous_(std::exchange(
              dataSet.OnReconcileError,
              [&reason](const std::string& message, const DeltaRecord&) { reason = message; })) {}
    ~ReconcileHook() { dataSet_.OnReconcileError = std::move(previous_); }
    ReconcileHook(const ReconcileHook&) = delete;
    ReconcileHook& operator=(const ReconcileHook&) = delete;

  private:
    TClientDataSet& dataSet_;
    decltype(TClientDataSet::OnReconcileError) previous_;
};

}  // namespace

void TFormUpdateSet::ComboBox1Change(QObject*) {
    std::vector<std::string> names;
    FormQuarnwell->SQLConnection1.GetFieldNames(ToLocal(ComboBox1->Text()), names);
    QStringList columns;
    columns.reserve(qsizetype(names.size()));
    for (const std::string& name : names)
        columns.push_back(QString::fromLocal8Bit(name.data(), qsizetype(name.size())));
    ComboBox2->SetItems(columns);
    ComboBox3->SetItems(columns);
    ComboBox4->SetItems(columns);
}

std::string TFormUpdateSet::BuildKeyQuery() { return BuildKeyQuery(FormQuarnwell->ClientDataSet2); }

void TFormUpdateSet::Button1Click(QObject*) {
    if (ComboBox1->Text().isEmpty()) return;
    if (ComboBox2->Text().isEmpty()) return;
    RunUpdate(FormQuarnwell->ClientDataSet2, FormQuarnwell->ClientDataSet1);
}

void TFormUpdateSet::RunUpdate(TClientDataSet& imported, TClientDataSet& target) {
    imported.First();
    // A refused row is no failure: the run goes on, but the refusal is named in the log and
    // counted, so that the closing message does not claim a success that did not happen.
    std::string reason;
    ReconcileHook hook(target, reason);
    LogBatch log(*this);
    int rows = 0;
    int refused = 0;
    while (!imported.Eof()) {
        ++rows;
        target.Close();
        std::vector<KeyTerm> terms;
        target.SetCommandText(BuildKeyQuery(imported, &terms));
        target.Open();
        if (target.RecordCount() > 0)
            target.Edit();
        else
            target.Insert();
        const int fieldCount = imported.FieldCount();
        for (int i = 0; i < fieldCount; ++i) {
            const TField& source = imported.Fields(i);
            target.FieldByName(source.FieldName()).SetValue(source.Value());
        }
        target.Post();
        reason.clear();
        if (target.ApplyUpdates(0) > 0) {
            ++refused;
            AddLogLine(RefusalLine(rows, terms, reason));
        }
        imported.Next();
    }
    log.Flush();
    if (refused == 0) {
        ShowRunMessage("update success..!", QMessageBox::NoIcon);
        close();
    } else {
        ShowRunMessage(std::to_string(refused) + " of " + std::to_string(rows) +
                           " rows were refused; see the log.",
                       QMessageBox::Warning);
    }
}
