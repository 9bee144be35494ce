// The grid's model and its link to the dataset: what the cells and titles show, the row
// indicator, following the dataset, switching data sources, and no work while the dataset's
// controls are disabled.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/forms/GridTestData.h"

using namespace gridtest;

// Checks each field kind through the model's roles. The expected values come from Rows(), which
// numbers its values from 1 while the model numbers rows from 0.
TEST(GridModel, CellsShowTheFieldsTextsAndLargeObjectsTheirKind) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Rows(3));
    DataSetModel model;
    model.SetDataSet(&ds);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 5);
    const char* titles[] = {"ID", "NAME", "PRICE", "NOTE", "SOLD"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
    const auto cell = [&](int r, int c, int role = Qt::DisplayRole) {
        return model.data(model.index(r, c), role).toString();
    };
    // Row 1 is the second row of Rows(): ID is 1 + 1 = 2, and PRICE is 1050 + 1 = 1051 with two
    // decimals, shown as 10.51.
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_EQ(cell(1, 1), "row2");
    EXPECT_EQ(cell(1, 2), "10.51");
    // Rows() fills the memo only where the index is even, so row 0 has text and row 1 is null. The
    // display role tells them apart by letter case alone; the edit role gives the text itself.
    EXPECT_EQ(cell(0, 3), "(MEMO)");  // holds text
    EXPECT_EQ(cell(1, 3), "(Memo)");  // null
    EXPECT_EQ(cell(0, 3, Qt::EditRole), "long text");
    // The expected text is asked of the dataset, so the check pins no date format, only that the
    // model shows the same text.
    const QString date = QString::fromStdString(ds.TextAt(0, 4));
    EXPECT_EQ(cell(0, 4), date);
    const auto align = [&](int c) {
        return model.data(model.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    // Testing a single bit leaves the model free to combine the horizontal flag with a vertical
    // one.
    EXPECT_TRUE(align(0) & Qt::AlignRight);
    EXPECT_TRUE(align(2) & Qt::AlignRight);
    EXPECT_TRUE(align(1) & Qt::AlignLeft);
    // Only plain fields can be typed into.
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);
}

// Two ways to have nothing to show: a dataset that was never opened, and no dataset at all. Both
// must give zero counts rather than fail.
TEST(GridModel, AClosedOrMissingDatasetShowsNothing) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    DataSetModel model;
    model.SetDataSet(&ds);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    model.SetDataSet(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    // There is no row 0 here, so data() is asked for a cell outside the model and must answer with
    // an invalid variant.
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
}

TEST(GridModel, ACellTheDatasetNoLongerHasIsDrawnEmpty) {
    // The view may paint while the dataset changed behind held-back events.
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Rows(3));
    DataSetModel model;
    model.SetDataSet(&ds);
    // This has to come before Close(): without it the model would hear of the close, drop its
    // rows, and the stale cell below could not be asked for.
    ds.DisableControls();
    ds.Close();
    EXPECT_EQ(model.rowCount(), 3);  // what the view was told
    EXPECT_FALSE(model.data(model.index(2, 1)).isValid());
    ds.EnableControls();
}

// Follows one row through browsing, editing, inserting, cancelling and deleting. The mark is read
// from the vertical header, and the grid's current index must move with the dataset's record.
TEST(GridLink, IndicatorMarksTheCurrentRowAndItsState) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Rows(5));
    TDataSource source(nullptr, "DataSource1");
    source.SetDataSet(&ds);
    TDBGrid grid;
    grid.SetDataSource(&source);
    const auto mark = [&](int r) { return grid.model()->headerData(r, Qt::Vertical).toString(); };
    EXPECT_EQ(mark(0), DataSetModel::kCurrentMark);
    EXPECT_EQ(mark(1), "");
    ds.MoveTo(3);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_EQ(mark(0), "");
    EXPECT_EQ(mark(3), DataSetModel::kCurrentMark);
    ds.Edit();
    EXPECT_EQ(mark(3), DataSetModel::kEditMark);
    ds.Cancel();
    // The new row takes the current position, so five rows become six and index 3 is now the
    // inserted row: the grid's index stays while its mark changes.
    ds.Insert();
    EXPECT_EQ(grid.model()->rowCount(), 6);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_EQ(mark(3), DataSetModel::kInsertMark);
    ds.Cancel();
    EXPECT_EQ(grid.model()->rowCount(), 5);
    EXPECT_EQ(mark(3), DataSetModel::kCurrentMark);
    // Deleting the last row (index 4 of 5) leaves nothing at that index, so the current row falls
    // back to 3, the new last one.
    ds.MoveTo(4);
    ds.Delete();
    EXPECT_EQ(grid.model()->rowCount(), 4);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    EXPECT_EQ(mark(3), DataSetModel::kCurrentMark);
}

// Walks and edits 50 rows with the controls disabled. The four spies must stay at zero until
// EnableControls(), which then brings the grid up to date in one go.
TEST(GridLink, NothingHappensPerRowWhileControlsAreDisabled) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Rows(50));
    TDataSource source(nullptr, "DataSource1");
    source.SetDataSet(&ds);
    TDBGrid grid;
    grid.SetDataSource(&source);
    // The spies are attached after the grid is linked, so the signals of the linking itself are
    // not counted.
    QSignalSpy cells(grid.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy marks(grid.model(), &QAbstractItemModel::headerDataChanged);
    QSignalSpy resets(grid.model(), &QAbstractItemModel::modelReset);
    QSignalSpy indicator(&grid.Model(), &DataSetModel::MarkChanged);
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.Fields(1).SetAsText("x");
        ds.Post();
    }
    EXPECT_EQ(cells.count() + marks.count() + resets.count() + indicator.count(), 0);
    // The dataset has already run to its end, but the grid still stands where it was before the
    // walk.
    EXPECT_EQ(grid.currentIndex().row(), 0);
    ds.EnableControls();
    // One catch-up for the whole walk: the grid now stands on the last row.
    EXPECT_EQ(grid.currentIndex().row(), 49);
    EXPECT_EQ(grid.model()->index(10, 1).data().toString(), "x");
    // One dataChanged may cover all the rows, and none is fine too if the model catches up in
    // another way. What is ruled out is one signal for each of the 50 edits.
    EXPECT_LE(cells.count(), 1);
}

// Covers both ways to change what the grid shows: giving the grid another source, and giving its
// present source another dataset.
TEST(GridLink, SwitchingSourcesOrDatasetsShowsTheOtherRowsAtOnce) {
    TClientDataSet first(nullptr, "ClientDataSet1");
    TClientDataSet second(nullptr, "ClientDataSet2");
    first.OpenPacket(Rows(3));
    second.OpenPacket(Rows(7));
    TDataSource one(nullptr, "DataSource1");
    TDataSource two(nullptr, "DataSource2");
    one.SetDataSet(&first);
    two.SetDataSet(&second);
    TDBGrid grid;
    grid.SetDataSource(&one);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    grid.SetDataSource(&two);
    EXPECT_EQ(grid.DataSource(), &two);
    EXPECT_EQ(grid.model()->rowCount(), 7);
    // Events of the dataset left behind no longer reach the grid.
    first.Close();
    EXPECT_EQ(grid.model()->rowCount(), 7);
    second.Close();
    EXPECT_EQ(grid.model()->rowCount(), 0);
    second.Open();  // no provider: it opens on the rows it kept
    EXPECT_EQ(grid.model()->rowCount(), 7);
    // The grid itself is not called here; it must learn of the new dataset through the source it
    // is linked to.
    two.SetDataSet(&first);
    EXPECT_EQ(grid.model()->rowCount(), 0);  // first is closed
    first.OpenPacket(Rows(2));
    EXPECT_EQ(grid.model()->rowCount(), 2);
}

TEST(GridLink, ADataSourceThatGoesFirstLeavesAnEmptyGrid) {
    TClientDataSet ds(nullptr, "ClientDataSet1");
    ds.OpenPacket(Rows(3));
    // Declared outside the block so that the grid and the dataset both outlive the source, whose
    // end must unlink the grid.
    TDBGrid grid;
    {
        TDataSource source(nullptr, "DataSource1");
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
        EXPECT_EQ(grid.model()->rowCount(), 3);
    }
    EXPECT_EQ(grid.DataSource(), nullptr);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    ds.MoveTo(2);  // nothing is linked any more
}

TEST(GridLink, TitlesUseTheWindowsFont) {
    QWidget window;
    QFont font("Sans Serif");
    font.setPixelSize(17);
    window.setFont(font);
    // The window is the parent and deletes the grid, so the test does not.
    auto* grid = new TDBGrid(&window);
    EXPECT_EQ(grid->horizontalHeader()->font().pixelSize(), 17);
    // The first size was set before the grid existed; this second change must reach a grid and
    // header that are already there.
    font.setPixelSize(11);
    window.setFont(font);
    EXPECT_EQ(grid->font().pixelSize(), 11);
    EXPECT_EQ(grid->horizontalHeader()->font().pixelSize(), 11);
}
