/*
 * Presents a client dataset to a Qt view as a table and turns its state into row marks. The counts
 * in rows_ and cols_ are what the view was last told; Reset and RowsChanged bring them in step
 * with the dataset inside Qt's begin and end calls. Reads check a cell against both these counts
 * and the dataset's present ones, since the two may differ in between. The marked row is kept
 * here, but its symbol is worked out from the dataset's state when asked for.
 */
#include "platform/forms/DataSetModel.h"

#include "platform/dataset/FormatSettings.h"

const QString DataSetModel::kCurrentMark = QStringLiteral("\u25B6");
const QString DataSetModel::kEditMark = QStringLiteral("I");
const QString DataSetModel::kInsertMark = QStringLiteral("*");

namespace {

const char* LargeObjectLabel(TFieldType type) {
    switch (type) {
        case ftMemo:
            return "Memo";
        case ftGraphic:
            return "Graphic";
        case ftFmtMemo:
            return "FmtMemo";
        default:
            return "Blob";
    }
}

}  // namespace

QString CellText(TClientDataSet& dataSet, int row, int field) {
    const TFieldType type = dataSet.Fields(field).DataType();
    if (IsBlobType(type)) {
        QString label = QString::fromLatin1(LargeObjectLabel(type));
        if (!dataSet.IsNullAt(row, field)) label = label.toUpper();
        return QLatin1Char('(') + label + QLatin1Char(')');
    }
    // The dataset's text is in the local 8-bit encoding and is converted on its way to Qt.
    return QString::fromLocal8Bit(dataSet.TextAt(row, field, GlobalFormatSettings()));
}

bool IsRightAligned(TFieldType type) noexcept {
    switch (type) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return true;
        default:
            return false;
    }
}

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DataSetModel::SetDataSet(TClientDataSet* dataSet) {
    dataSet_ = dataSet;
    Reset();
}

bool DataSetModel::Live() const noexcept { return dataSet_ && dataSet_->Active(); }

int DataSetModel::DataSetRows() const noexcept {
    if (!Live()) return 0;
    // RecordCount may throw, and this function is noexcept, so a failure counts as no rows instead
    // of ending the program.
    try {
        return dataSet_->RecordCount();
    } catch (...) {
        return 0;
    }
}

int DataSetModel::DataSetFields() const noexcept { return Live() ? dataSet_->FieldCount() : 0; }

void DataSetModel::Reset() {
    beginResetModel();
    // The counts change between the begin and end calls, as Qt requires, so the view drops its old
    // indexes before it asks again.
    rows_ = DataSetRows();
    cols_ = DataSetFields();
    marked_ = Live() ? dataSet_->RecNo() : -1;
    endResetModel();
}

void DataSetModel::RowsChanged() {
    const int rows = DataSetRows();
    // A different number of columns cannot be told as a change of rows, so everything starts
    // afresh.
    if (DataSetFields() != cols_) {
        Reset();
        return;
    }
    if (rows > rows_) {
        // Qt takes the first and last row, both included: going from 3 to 5 rows inserts 3 to 4,
        // and going back removes 3 to 4.
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    // A mark past the new end is dropped without a signal, as its row is gone from the view.
    if (marked_ >= rows_) marked_ = -1;
    // With no rows or no columns there is no valid corner index to report.
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
    if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

void DataSetModel::RowChanged(int row) {
    if (row < 0 || row >= rows_ || cols_ == 0) return;
    emit dataChanged(index(row, 0), index(row, cols_ - 1));
}

void DataSetModel::SetMarkedRow(int row) {
    if (row >= rows_) row = -1;
    const int old = marked_;
    // Set before the signals, so that a slot calling MarkOf already gets the new answer.
    marked_ = row;
    if (old >= 0 && old < rows_ && old != row) emit MarkChanged(old);
    // Sent even when the row is the same, because its symbol may have changed, for example from
    // current to edit.
    if (row >= 0) emit MarkChanged(row);
}

QString DataSetModel::MarkOf(int row) const {
    if (row < 0 || row != marked_ || !Live()) return {};
    switch (dataSet_->State()) {
        case TDataSetState::dsEdit:
            return kEditMark;
        case TDataSetState::dsInsert:
            return kInsertMark;
        default:
            return kCurrentMark;
    }
}

bool DataSetModel::CanEditField(int field) const {
    if (!Live() || field < 0 || field >= cols_ || field >= dataSet_->FieldCount()) return false;
    const TField& f = dataSet_->Fields(field);
    return !IsBlobType(f.DataType()) && !f.ReadOnly();
}

// A valid parent is a cell, and cells of a table have no children.
int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) return {};
    const int row = index.row(), col = index.column();
    // Checks against what the view was told; the test inside the try checks what the dataset holds
    // now.
    if (!index.isValid() || row >= rows_ || col >= cols_) return {};
    // The view may paint while the dataset has changed behind a disabled link; a cell the
    // dataset no longer has is drawn empty, and nothing it raises may reach Qt.
    try {
        if (!Live() || row >= dataSet_->RecordCount() || col >= dataSet_->FieldCount()) return {};
        if (role == Qt::TextAlignmentRole) {
            const bool right = IsRightAligned(dataSet_->Fields(col).DataType());
            return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
        }
        // A large object shows its bracketed label here, while the edit role below returns the
        // dataset's own text.
        if (role == Qt::DisplayRole) return CellText(*dataSet_, row, col);
        return QString::fromLocal8Bit(dataSet_->TextAt(row, col, GlobalFormatSettings()));
    } catch (...) {
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // The vertical header shows marks in place of row numbers.
    if (orientation == Qt::Vertical) return MarkOf(section);
    if (section < 0 || section >= cols_ || !Live() || section >= dataSet_->FieldCount()) return {};
    return QString::fromLocal8Bit(dataSet_->Fields(section).FieldName());
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag Qt opens no editor, so read-only fields and large objects can be selected
    // but not typed into.
    if (CanEditField(index.column())) f |= Qt::ItemIsEditable;
    return f;
}
