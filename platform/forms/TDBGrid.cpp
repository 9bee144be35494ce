/*
 * Shows a dataset in a table view and keeps the view's current cell and the dataset's current
 * record on the same row, in both directions. Dataset events arrive through DataSourceNotify,
 * which refreshes the model and moves the selection with following_ set, so that currentChanged
 * does not send the move back. Operator moves go the other way: the editor's text is committed,
 * the dataset moves, and the selection is then set from its RecNo. Cell text reaches a field only
 * through CommitEditor, and calls that change the dataset run inside Guarded, which shows the
 * error and reports failure.
 */
#include "platform/forms/TDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/forms/MessageBox.h"
#include "platform/forms/TApplication.h"

namespace {

// The indicator column: the bevel of a header section, with a triangle on the current row, or
// the edit or insert mark. Drawn here rather than as text so it needs no particular font.
class IndicatorHeader : public QHeaderView {
  public:
    explicit IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
        setSectionsClickable(false);
        setSectionResizeMode(QHeaderView::Fixed);
        setHighlightSections(false);
    }

    // updateSection is protected in QHeaderView; this opens it to the grid's MarkChanged
    // connection, which redraws one section.
    void DrawSection(int logicalIndex) { updateSection(logicalIndex); }

    // Fixed: a header of a million rows need not be measured.
    QSize sizeHint() const override {
        // The width follows the font, 11 pixels for a height of 13 and 22 for 26, and is never
        // below 11.
        return QSize(std::max(11, fontMetrics().height() * 11 / 13), 0);
    }

  protected:
    // The style draws an empty bevel first, then the mark the model returns for the row is painted
    // over it.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        const QString mark =
            model() ? model()->headerData(logicalIndex, Qt::Vertical).toString() : QString();
        if (mark.isEmpty()) return;
        painter->save();
        const QColor ink = palette().color(QPalette::WindowText);
        if (mark == DataSetModel::kCurrentMark) {
            // In a section 11 wide and 20 high half is 3, so the triangle is 3 wide and 6 high and
            // points right.
            const int half = std::max(2, std::min(rect.width(), rect.height()) / 3);
            const QPoint c = rect.center();
            const int left = c.x() - half / 2;
            const QPoint shape[3] = {
                {left, c.y() - half}, {left, c.y() + half}, {left + half, c.y()}};
            painter->setPen(ink);
            painter->setBrush(ink);
            painter->drawPolygon(shape, 3);
        } else {
            painter->setPen(ink);
            painter->drawText(rect, Qt::AlignCenter, mark);
        }
        painter->restore();
    }
};

// How many digits wide a column starts, by the kind of its field.
int DisplayChars(const TField& field) {
    switch (field.DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
            // A declared size of 0 still gives one character, and a size of 200 stops at 64.
            return std::clamp(field.Size(), 1, 64);
        case ftSmallint:
        case ftWord:
            return 6;
        case ftInteger:
        case ftAutoInc:
            return 11;
        case ftLargeint:
            return 15;
        case ftBoolean:
            return 5;
        case ftBCD:
        case ftFMTBcd:
            // Two more than the precision: 15 gives 17, while 4 is raised to 10 and 30 is cut to
            // 22.
            return std::clamp(field.Precision() + 2, 10, 22);
        case ftDate:
        case ftTime:
            return 10;
        case ftDateTime:
        case ftTimeStamp:
            return 18;
        case ftBytes:
        case ftVarBytes:
            // Two characters for each byte, so a size of 8 gives 16.
            return std::clamp(field.Size() * 2, 4, 64);
        default:
            return 10;
    }
}

}  // namespace

// The cell editor: a plain line edit that starts with the field's text. It hands the keys
// that end or move an edit to the grid, and reports the operator's typing; the grid writes
// the text into the field itself, so the model is never written through Qt.
class GridCellDelegate : public QStyledItemDelegate {
  public:
    explicit GridCellDelegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        TClientDataSet* ds = grid_.LiveDataSet();
        if (ds && index.column() < ds->FieldCount()) {
            const TField& field = ds->Fields(index.column());
            if (field.DataType() == ftString || field.DataType() == ftFixedChar)
                editor->setMaxLength(std::max(1, field.Size()));
        }
        TDBGrid* grid = &grid_;
        // textEdited fires for typing but not for setText, so loading the field's text in
        // setEditorData does not count as a change.
        QObject::connect(editor, &QLineEdit::textEdited, grid,
                         [grid] { grid->EditorTextEdited(); });
        // Runs before Qt fills the new editor, so editorModified_ is already false and
        // setEditorData loads the field's text.
        grid_.EditorOpened(editor, index);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Text the operator typed stays until it is taken or dropped.
        if (editor == grid_.editor_ && grid_.editorModified_) return;
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }

    // A key that EditorKey takes reaches neither the line edit nor the delegate's own commit and
    // close handling; a key it declines goes on to the base filter.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == grid_.editor_) {
            if (event->type() == QEvent::KeyPress &&
                grid_.EditorKey(static_cast<QKeyEvent*>(event)))
                return true;
            // Qt ends the edit when any other window takes the focus; a message box (the
            // grid's own error box among them) only interrupts it.
            if (event->type() == QEvent::FocusOut && !grid_.FocusStaysInWindow()) return false;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new DataSetModel(this)) {
    auto* indicator = new IndicatorHeader(this);
    setVerticalHeader(indicator);
    connect(model_, &DataSetModel::MarkChanged, indicator, &IndicatorHeader::DrawSection);
    setModel(model_);
    // setItemDelegate takes no ownership; the delegate is deleted as a child of the grid.
    setItemDelegate(new GridCellDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // No editing on a click of the selected cell: Qt delays that edit by a double-click time
    // and drops the keys typed meanwhile.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    ApplyFont();
    // LeftGrid runs only when the focus goes from the grid or a child, such as the cell editor, to
    // a widget outside it in the same window. Switching to another window or to a message box
    // leaves the row alone.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            const auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
            if (inside(old) && !inside(now) && FocusStaysInWindow()) LeftGrid();
        });
}

TDBGrid::~TDBGrid() {
    // Qt moves the focus while it takes the editor and the headers down.
    disconnect(focusWatch_);
    if (source_) source_->RemoveLink(this);
    source_ = nullptr;
}

// Unlinks from the old source before linking to the new one, then replays ActiveChanged so that
// model, columns and selection are set up at once. A null source leaves the model without a
// dataset.
void TDBGrid::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    if (source_) source_->RemoveLink(this);
    source_ = source;
    if (source_) source_->AddLink(this);
    DataSourceNotify(DataEvent::ActiveChanged);
}

// Null without a source, without a dataset or while the dataset is closed, so one test covers all
// three for the callers.
TClientDataSet* TDBGrid::LiveDataSet() const noexcept {
    TClientDataSet* ds = source_ ? source_->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

// Runs an action at the boundary to Qt: a throw is shown by HandleCurrentException and turned into
// false, so that callers can keep the editor or the old row.
template <typename F>
bool TDBGrid::Guarded(F&& action) {
    try {
        action();
        return true;
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

// ---- what the dataset reports -----------------------------------------------------------

void TDBGrid::DataSourceNotify(DataEvent event) noexcept {
    // Whatever the model and the selection do now follows the dataset; none of it may move
    // the dataset back.
    const bool wasFollowing = following_;
    following_ = true;
    try {
        TClientDataSet* ds = LiveDataSet();
        switch (event) {
            case DataEvent::ActiveChanged:
                // The editor goes before the model changes, because it belongs to a cell of the
                // rows being replaced.
                DropEditor();
                model_->SetDataSet(source_ ? source_->DataSet() : nullptr);
                FitColumns();
                FollowDataSet();
                break;
            case DataEvent::DataSetChanged:
                DropEditor();
                model_->RowsChanged();
                FollowDataSet();
                break;
            case DataEvent::RecordChanged:
                model_->RowChanged(ds ? ds->RecNo() : -1);
                break;
            case DataEvent::Scrolled:
                // A scroll that ends on the same record keeps the editor; only a move off the row
                // it was opened on drops it.
                if (editor_ && (!ds || ds->RecNo() != editorRow_)) DropEditor();
                FollowDataSet();
                break;
            case DataEvent::StateChanged:
                // Back in browse state the record's edit is over, so text left in an editor no
                // longer belongs to one.
                if (!ds || ds->State() == TDataSetState::dsBrowse) DropEditor();
                FollowDataSet();  // also draws the row's new mark
                break;
        }
    } catch (...) {
        // Drawing falls back to what the model can read; nothing reaches the dataset's caller.
    }
    // Restored rather than cleared, so that a notification nested in another does not end the
    // outer one's protection early.
    following_ = wasFollowing;
}

// The source is going away by itself, so it is forgotten without RemoveLink. That happens first,
// so LiveDataSet returns null for everything run below.
void TDBGrid::DataSourceDestroyed() noexcept {
    source_ = nullptr;
    following_ = true;
    try {
        DropEditor();
        model_->SetDataSet(nullptr);
    } catch (...) {
    }
    following_ = false;
}

// Moves the mark and the current cell to the dataset's record and keeps the column, falling back
// to column 0 when there was no current cell or its column no longer exists. When the row already
// matches, the selection is not touched.
void TDBGrid::FollowDataSet() {
    TClientDataSet* ds = LiveDataSet();
    const int row = ds && model_->rowCount() > 0 ? ds->RecNo() : -1;
    model_->SetMarkedRow(row);
    if (row < 0 || row >= model_->rowCount()) return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row) return;
    int column = current.isValid() ? current.column() : 0;
    if (column >= model_->columnCount()) column = 0;
    const bool wasFollowing = following_;
    following_ = true;
    selectionModel()->setCurrentIndex(model_->index(row, column),
                                      QItemSelectionModel::ClearAndSelect);
    following_ = wasFollowing;
}

void TDBGrid::FitColumns() {
    TClientDataSet* ds = LiveDataSet();
    if (!ds) return;
    const QFontMetrics fm(font());
    const int digit = fm.horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < model_->columnCount() && i < ds->FieldCount(); ++i) {
        const TField& field = ds->Fields(i);
        const int title = fm.horizontalAdvance(QString::fromLocal8Bit(field.FieldName()));
        // With digits 7 pixels wide, a title of 60 and an ftInteger field, max(60, 77) + 7 gives
        // 84. The extra digit leaves room beside the text.
        horizontalHeader()->resizeSection(i, std::max(title, digit * DisplayChars(field)) + digit);
    }
}

void TDBGrid::ApplyFont() {
    // The titles use the grid's own font (the window's), whatever the style prefers for
    // headers.
    horizontalHeader()->setFont(font());
    verticalHeader()->setFont(font());
    const int line = fontMetrics().height();
    verticalHeader()->setMinimumSectionSize(line);
    verticalHeader()->setDefaultSectionSize(line + 4);
    // The widths are measured in this font and so are computed again, which also replaces widths
    // the operator has dragged.
    FitColumns();
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) ApplyFont();
}

// ---- the operator's moves ----------------------------------------------------------------

bool TDBGrid::LeaveRowTo(int row) {
    TClientDataSet* ds = LiveDataSet();
    if (!ds || row == ds->RecNo()) return true;
    // Text the field refuses keeps the operator on the row, with the editor still open.
    if (!CommitEditor()) return false;
    DropEditor();
    return Guarded([&] { ds->MoveTo(row); });
}

// Qt works out the target cell, then the dataset moves before the view does. A refused move
// returns the old cell, so Qt stays where it was; moves within a row pass straight through.
QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex from = currentIndex();
    const QModelIndex to = QTableView::moveCursor(action, modifiers);
    TClientDataSet* ds = LiveDataSet();
    if (!ds || !to.isValid() || !from.isValid() || to.row() == from.row()) return to;
    if (!LeaveRowTo(to.row())) return from;
    // RecNo rather than to.row(), because rows may be renumbered while the old one is being left.
    return model_->index(ds->RecNo(), to.column());
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    TClientDataSet* ds = LiveDataSet();
    // Only a press on another row is handled here; a press on the current row or outside the cells
    // takes Qt's normal path.
    if (ds && at.isValid() && at.row() != ds->RecNo()) {
        // The dataset moves first; the rows may shift when an untouched new row goes.
        if (LeaveRowTo(at.row())) {
            const bool wasFollowing = following_;
            following_ = true;
            selectionModel()->setCurrentIndex(model_->index(ds->RecNo(), at.column()),
                                              QItemSelectionModel::ClearAndSelect);
            following_ = wasFollowing;
        }
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

// Catches row changes that came by neither moveCursor nor mousePressEvent. Those two move the
// dataset first, so after them the row already equals RecNo and nothing is left to do here.
void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (following_ || !current.isValid()) return;
    TClientDataSet* ds = LiveDataSet();
    if (!ds || current.row() == ds->RecNo()) return;
    // Qt moved by a way of its own; the editor's text was offered to the field above.
    if ((editor_ && editorModified_) || !LeaveRowTo(current.row()))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so the current cell is put back after Qt has finished the change it is
                // reporting, not in the middle of it.
                try {
                    FollowDataSet();
                } catch (...) {
                }
            },
            Qt::QueuedConnection);
}

void TDBGrid::keyboardSearch(const QString&) {
    // Typing edits the cell; it never jumps to a row.
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    TClientDataSet* ds = LiveDataSet();
    // Keys of the numeric pad carry KeypadModifier; without it they can match NoModifier below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool editing =
        ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return and Escape are taken only to end a record's edit; while browsing they go to
            // QTableView.
            if (editing) {
                PostRow();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            if (editing) {
                CancelRow();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Insert:
            if (ds && mods == Qt::NoModifier) {
                InsertRow();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            if (ds && mods == Qt::ControlModifier) {
                DeleteRow();
                event->accept();
                return;
            }
            break;
        case Qt::Key_Down:
            // RecNo counts from 0: with 3 records the last is 2, and Down there appends a row
            // instead of moving. An empty dataset appends too.
            if (ds && mods == Qt::NoModifier &&
                (ds->RecordCount() == 0 || ds->RecNo() == ds->RecordCount() - 1)) {
                AppendRow();
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

// ---- the cell editor ---------------------------------------------------------------------

bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    TClientDataSet* ds = LiveDataSet();
    // An editor opens only on the dataset's current record, and only in a field the model lets be
    // edited.
    if (!ds || !index.isValid() || index.row() != ds->RecNo() ||
        !model_->CanEditField(index.column()))
        return false;
    return QTableView::edit(index, trigger, event);
}

// Called from the delegate's createEditor. Row and field are remembered so that CommitEditor can
// tell whether the dataset is still on the record the text was typed for.
void TDBGrid::EditorOpened(QLineEdit* editor, const QModelIndex& index) {
    editor_ = editor;
    editorRow_ = index.row();
    editorField_ = index.column();
    editorModified_ = false;
    refuseClose_ = false;
}

void TDBGrid::EditorTextEdited() {
    // Set before Edit, because a notification from Edit may refresh the cell, and setEditorData
    // would then replace the typed text.
    editorModified_ = true;
    TClientDataSet* ds = LiveDataSet();
    if (!ds || ds->State() != TDataSetState::dsBrowse) return;
    // The first typed character puts a browsing dataset into edit state; if that fails, the error
    // is shown and the editor goes with its text.
    if (!Guarded([&] { ds->Edit(); })) DropEditor();
}

// Returns true when the grid has dealt with the key and false to let the line edit have it. Keys
// that move on or post commit the text first; if the field refuses it, the editor stays open and
// the key does nothing more.
bool TDBGrid::EditorKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (CommitEditor()) {
                DropEditor();
                PostRow();
            }
            return true;
        case Qt::Key_Escape:
            // Drops the cell's text first, then cancels the whole record's edit, not only this
            // cell's.
            DropEditor();
            CancelRow();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (CommitEditor()) {
                DropEditor();
                // With the editor closed, the grid handles the key as if pressed on the cell
                // itself, so Down on the last record still appends.
                keyPressEvent(event);
            }
            event->accept();
            return true;
        case Qt::Key_Insert:
            // Combinations such as Ctrl+Insert stay with the line edit.
            if (mods != Qt::NoModifier) return false;
            if (CommitEditor()) {
                DropEditor();
                InsertRow();
            }
            return true;
        case Qt::Key_Delete:
            if (mods != Qt::ControlModifier) return false;
            DropEditor();
            DeleteRow();
            return true;
        default:
            return false;
    }
}

// Writes the typed text into the field and tells whether the cell may be left: true also without
// an editor or with untouched text, false when the field or the switch to edit state failed. The
// editor stays open; callers close it with DropEditor.
bool TDBGrid::CommitEditor() {
    if (!editor_ || !editorModified_) return true;
    TClientDataSet* ds = LiveDataSet();
    if (!ds || ds->RecNo() != editorRow_ || editorField_ >= ds->FieldCount()) {
        editorModified_ = false;  // the row is gone: its text with it
        return true;
    }
    const std::string text = editor_->text().toLocal8Bit().toStdString();
    // Text and field number are copied first, because a notification during the action may drop
    // the editor and reset editorField_ to -1.
    const int field = editorField_;
    const bool ok = Guarded([&] {
        if (ds->State() == TDataSetState::dsBrowse) ds->Edit();
        ds->Fields(field).SetAsText(text);
    });
    // On failure editor_ is tested again, since the action itself may have led to DropEditor.
    if (ok)
        editorModified_ = false;
    else if (editor_)
        editor_->setFocus();
    return ok;
}

// Qt commits and then closes when an edit ends. A failed commit is remembered for closeEditor, and
// the base class is not called because it would write through the model.
void TDBGrid::commitData(QWidget* editor) {
    if (editor == editor_) refuseClose_ = !CommitEditor();
}

// Refuses once after a failed commit and gives the focus back, so the text can be corrected.
// Otherwise the members are cleared before the base class closes the widget, since the focus
// change this causes can call back into the grid.
void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (editor == editor_ && refuseClose_) {
        refuseClose_ = false;
        editor->setFocus();
        return;
    }
    if (editor == editor_) {
        editor_ = nullptr;
        editorRow_ = editorField_ = -1;
        editorModified_ = false;
    }
    QTableView::closeEditor(editor, hint);
}

// Closes the editor without a commit. The members are cleared first, so calls set off by the
// closing find no editor, and the base closeEditor is called directly to bypass the refusal check.
void TDBGrid::DropEditor() {
    if (!editor_) return;
    QWidget* editor = editor_;
    editor_ = nullptr;
    editorRow_ = editorField_ = -1;
    editorModified_ = false;
    refuseClose_ = false;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// ---- row actions -------------------------------------------------------------------------

void TDBGrid::PostRow() {
    TClientDataSet* ds = LiveDataSet();
    // Browse state has no pending change to post. EditorKey commits the cell's text before it
    // comes here.
    if (ds && ds->State() != TDataSetState::dsBrowse) Guarded([&] { ds->Post(); });
}

void TDBGrid::CancelRow() {
    TClientDataSet* ds = LiveDataSet();
    if (ds && ds->State() != TDataSetState::dsBrowse) Guarded([&] { ds->Cancel(); });
}

void TDBGrid::InsertRow() {
    if (TClientDataSet* ds = LiveDataSet()) Guarded([&] { ds->Insert(); });
}

void TDBGrid::AppendRow() {
    TClientDataSet* ds = LiveDataSet();
    if (!ds) return;
    // A new row nobody has typed into yet is not followed by another.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !editorModified_) return;
    if (!CommitEditor()) return;
    DropEditor();
    Guarded([&] { ds->Append(); });
}

void TDBGrid::DeleteRow() {
    TClientDataSet* ds = LiveDataSet();
    if (!ds || ds->RecordCount() == 0) return;
    if (ShowMessageBox(QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                       QMessageBox::Question,
                       QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    DropEditor();
    // Looked up again, because events run while the box is open and the dataset may have been
    // closed meanwhile.
    if (TClientDataSet* still = LiveDataSet()) Guarded([&] { still->Delete(); });
}

// False when no widget of the program has the focus, or when one in another window such as a
// message box has it; neither counts as leaving the grid.
bool TDBGrid::FocusStaysInWindow() const {
    const QWidget* now = QApplication::focusWidget();
    return now && now->window() == window();
}

void TDBGrid::LeftGrid() {
    // An untouched new row does not outlive the grid's focus.
    TClientDataSet* ds = LiveDataSet();
    // Typed text still in the editor counts as a change even while Modified() is false.
    if (ds && ds->State() == TDataSetState::dsInsert && !ds->Modified() && !editorModified_)
        Guarded([&] { ds->Cancel(); });
}
