// The table model behind TDBGrid: one column per field, one row per record of a client
// dataset, read through ValueAt/TextAt only when the view asks for a visible cell, so a million
// rows cost nothing to show. The model is passive: the grid tells it what its dataset reported.
// It keeps the counts it last told the view and changes them only then, so a view never reads
// past what it was told, also while the dataset changes with its controls disabled.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "platform/dataset/TClientDataSet.h"

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The row indicator's marks: the current row, a row being edited, a row being inserted.
    static const QString kCurrentMark;
    static const QString kEditMark;
    static const QString kInsertMark;

    explicit DataSetModel(QObject* parent = nullptr);

    TClientDataSet* DataSet() const noexcept { return dataSet_; }
    // Shows another dataset (or none); columns and rows afresh.
    void SetDataSet(TClientDataSet* dataSet);

    // The dataset was opened, closed or given new fields: columns and rows afresh.
    void Reset();
    // Rows were added, removed or replaced: the row count is brought in step at the end and
    // every cell is drawn again (the view draws only what it shows).
    void RowsChanged();
    // Values of one row changed.
    void RowChanged(int row);
    // The row that carries the indicator (the dataset's current row) and its mark. Reported
    // through MarkChanged rather than headerDataChanged, on which Qt redraws the whole view.
    void SetMarkedRow(int row);
    int MarkedRow() const noexcept { return marked_; }
    // The mark of the marked row for the dataset's state; empty for every other row.
    QString MarkOf(int row) const;

    // Whether a cell can be typed into: an open dataset, a field that is no large object and
    // not read-only.
    bool CanEditField(int field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the text the cell shows; EditRole: the text an editor starts with.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // The indicator of this row must be drawn again.
    void MarkChanged(int row);

  private:
    bool Live() const noexcept;
    int DataSetRows() const noexcept;
    int DataSetFields() const noexcept;

    TClientDataSet* dataSet_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
    int marked_ = -1;
};

// What a cell shows for a field's value: the plain text, but a large object shows its kind in
// brackets, capitals when it holds something ("(MEMO)", "(Blob)").
QString CellText(TClientDataSet& dataSet, int row, int field);
// Numbers stand at the right of their cells.
bool IsRightAligned(TFieldType type) noexcept;
