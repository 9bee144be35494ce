// The update-set dialog: the operator names a table and one, two or three key columns, and
// "Begin" writes the imported rows (ClientDataSet2 of the main window) into that table row by
// row, through the main window's query chain (ClientDataSet1). The dialog owns no data access;
// it reaches the main window's components through FormQuarnwell.
#pragma once

#include <QDialog>
#include <QStringList>
#include <string>
#include <vector>

#include "ui_FrmUpdateSet.h"

class TClientDataSet;

class TFormUpdateSet : public QDialog, public Ui_TFormUpdateSet {
    Q_OBJECT
  public:
    explicit TFormUpdateSet(QWidget* parent = nullptr);

    // The table box's OnChange: the column names of the table named by its text, unaltered,
    // become the list of all three key boxes; their texts stay.
    void ComboBox1Change(QObject* sender);
    // "Begin": the update run over the main window's imported rows.
    void Button1Click(QObject* sender);

    // The SELECT that finds the table row with the current imported row's key values, and
    // the row's progress word in the log. Fails with "ClientDataSet2: Field '%s' not found".
    std::string BuildKeyQuery();

    // The same over any dataset of imported rows; the dialog's own calls pass the main
    // window's.
    struct KeyTerm {
        std::string column;   // the key box's text
        std::string literal;  // the value as an SQL string literal
    };
    std::string BuildKeyQuery(TClientDataSet& imported, std::vector<KeyTerm>* terms = nullptr);
    // The run from its second step on: walks `imported`, writing each row through `target`.
    void RunUpdate(TClientDataSet& imported, TClientDataSet& target);

    // Appends one line, given in the locale's code page, to the log.
    void AddLogLine(const std::string& line);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // While a run goes on, the window is not repainted, so the lines it adds are gathered and
    // put into the log in one go when it ends, however it ends (laying out one appended line
    // at a time cost a tenth of the run).
    class LogBatch {
      public:
        explicit LogBatch(TFormUpdateSet& dialog);
        ~LogBatch();
        LogBatch(const LogBatch&) = delete;
        LogBatch& operator=(const LogBatch&) = delete;
        void Flush();

      private:
        TFormUpdateSet& dialog_;
        QStringList lines_;
    };

    QStringList* pendingLog_ = nullptr;
};

// The dialog that the last "update" press created; empty before the first.
extern TFormUpdateSet* FormUpdateSet;
