// The open and save dialogs: a filter in the "description|pattern|..." form, and a memory of
// the file name and filter entry of the last showing that ended with OK. The save dialog asks
// nothing before an existing file is replaced, a typed name need not exist, and no extension
// is added. Names are 8-bit strings in the locale's code page.
#pragma once

#include <QFileDialog>
#include <QStringList>
#include <functional>
#include <string>

class TOpenDialog {
  public:
    explicit TOpenDialog(QWidget* owner = nullptr) : owner_(owner) {}
    virtual ~TOpenDialog() = default;

    std::string Filter;
    // The chosen file, and the proposal for the next showing.
    std::string FileName;
    // 1-based entry of Filter; the first entry until a showing ends with OK.
    int FilterIndex = 1;

    // Shows the dialog modally; true when it ended with OK.
    bool Execute();

    // Proposes a file in the dialog. QFileDialog::selectFile alone loses the leading "/" of a
    // path whose folder does not exist (the name would then land in the current folder), so
    // such a path goes into the name box as it is. Hooks use it as well.
    static void SelectFile(QFileDialog& dialog, const QString& path);

    // The Qt name filters for a filter in the "description|pattern" form.
    static QStringList NameFilters(const std::string& filter);

    // Called with the prepared dialog in place of exec(); returns the dialog's result. Tests
    // answer the dialog through it. Returns the previous hook.
    using ExecuteHook = std::function<int(QFileDialog& dialog)>;
    static ExecuteHook SetExecuteHook(ExecuteHook hook);

  protected:
    virtual QFileDialog::AcceptMode Mode() const { return QFileDialog::AcceptOpen; }

  private:
    QWidget* owner_;
};

class TSaveDialog : public TOpenDialog {
  public:
    using TOpenDialog::TOpenDialog;

  protected:
    QFileDialog::AcceptMode Mode() const override { return QFileDialog::AcceptSave; }
};
