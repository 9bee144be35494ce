// The data-aware grid: a QTableView over a DataSetModel, linked to a TDataSource. It marks
// the dataset's current row in its indicator column (with the edit and insert marks), follows
// the dataset when it moves, and moves the dataset when the operator moves in the grid. Cells
// are edited in place: typing puts the row into edit state, the text goes into the field when
// the cell is left, and leaving the row or Enter posts it; Esc cancels; Insert inserts a row,
// Down on the last row appends one, Ctrl+Delete deletes the row after a confirmation. All of
// it reaches only the dataset (its change log), never a database.
//
// The dataset's errors raised by the operator's actions here are caught in the grid and handed
// to the application's error display; they never unwind through Qt.
#pragma once

#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include "platform/forms/DataSetModel.h"
#include "platform/forms/TDataSource.h"

class TDBGrid : public QTableView, private DataLink {
    Q_OBJECT
  public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const noexcept { return source_; }
    // Shows the dataset of another data source at once; nullptr shows nothing.
    void SetDataSource(TDataSource* source);

    DataSetModel& Model() noexcept { return *model_; }
    // The editor of the cell being typed into, or nullptr.
    QLineEdit* CellEditor() const noexcept { return editor_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void changeEvent(QEvent* event) override;
    void keyboardSearch(const QString& search) override;

  private:
    friend class GridCellDelegate;

    void DataSourceNotify(DataEvent event) noexcept override;
    void DataSourceDestroyed() noexcept override;

    // The dataset behind the data source when it is open, else nullptr.
    TClientDataSet* LiveDataSet() const noexcept;
    // Runs an action of the operator on the dataset; an error goes to the error display.
    template <typename F>
    bool Guarded(F&& action);

    // Editor bookkeeping, called by the delegate.
    void EditorOpened(QLineEdit* editor, const QModelIndex& index);
    void EditorTextEdited();
    // Keys the editor passes on: true when handled here.
    bool EditorKey(QKeyEvent* event);

    // Writes the editor's text into its field when it was changed; false when the field
    // refused it (the editor then stays open).
    bool CommitEditor();
    // Closes the editor without taking its text.
    void DropEditor();
    // Commits the editor and moves the dataset to the row; false when either was refused.
    bool LeaveRowTo(int row);
    // Puts the grid's current cell on the dataset's current row.
    void FollowDataSet();
    void FitColumns();
    void ApplyFont();

    void PostRow();
    void CancelRow();
    void InsertRow();
    void AppendRow();
    void DeleteRow();
    // The focus went to a control of the grid's own window, not to another window such as
    // a message box.
    bool FocusStaysInWindow() const;
    // The focus went to another control of the window.
    void LeftGrid();

    DataSetModel* model_;
    TDataSource* source_ = nullptr;
    QPointer<QLineEdit> editor_;
    int editorRow_ = -1;
    int editorField_ = -1;
    bool editorModified_ = false;
    bool refuseClose_ = false;  // the last commit failed: Qt's close of the editor is refused
    bool following_ = false;    // the current cell is being set from the dataset
    QMetaObject::Connection focusWatch_;
};
