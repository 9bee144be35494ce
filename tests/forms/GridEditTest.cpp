// The grid driven as the operator drives it: clicks and keys on a shown window. Every change
// ends up in the dataset's change log; errors come up in the error box, not through Qt.
#include <gtest/gtest.h>

#include "tests/forms/GridTestData.h"

using namespace gridtest;

namespace {

// Each test starts with five rows in browse state, where row index n holds the text "row" followed
// by n + 1. The dataset belongs to the fixture and the Host is a local of the test, so the grid is
// destroyed before the dataset it shows.
class GridEdit : public ::testing::Test {
  protected:
    void SetUp() override { ds.OpenPacket(Rows(5)); }
    TClientDataSet ds{nullptr, "ClientDataSet1"};
};

}  // namespace

TEST_F(GridEdit, AClickMovesTheDatasetAndTheDatasetMovesTheGrid) {
    Host host(ds);
    host.Click(3, 1);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(host.CurrentRow(), 3);
    EXPECT_EQ(host.Mark(3), DataSetModel::kCurrentMark);
    host.Key(Qt::Key_Up);
    EXPECT_EQ(ds.RecNo(), 2);
    // Now the other direction: the dataset moves on its own, and the grid has to follow and take
    // the mark off the row it left.
    ds.MoveTo(4);
    EXPECT_EQ(host.CurrentRow(), 4);
    EXPECT_EQ(host.Mark(2), "");
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, TypingEditsTheRowAndEnterPostsIt) {
    Host host(ds);
    host.Click(1, 1);
    host.Type("abc");
    ASSERT_NE(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(host.grid->CellEditor()->text(), "abc");  // the typed text replaced the cell's
    // The first key already puts the dataset into edit state, before any text has reached the
    // field.
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(host.Mark(1), DataSetModel::kEditMark);
    EXPECT_EQ(ds.Fields(1).AsText(), "row2");  // still only in the editor
    // Enter does two steps at once: the editor's text goes into the field, and the row is posted,
    // which adds the one entry to the change log.
    host.Key(Qt::Key_Return);
    EXPECT_EQ(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.Fields(1).AsText(), "abc");
    EXPECT_EQ(host.Cell(1, 1), "abc");
    EXPECT_EQ(host.Mark(1), DataSetModel::kCurrentMark);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(GridEdit, LeavingTheRowPostsTheEdit) {
    Host host(ds);
    host.Click(1, 1);
    host.Type("new");
    // The row is posted before the move, so the new text is found on row 1 while the dataset is on
    // row 2.
    host.Key(Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.TextAt(1, 1), "new");
    host.Click(3, 2);
    host.Type("7.25");
    // A click on another row takes the same path as the arrow key, which brings the log to two
    // entries.
    host.Click(0, 0);
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.TextAt(3, 2), "7.25");
    EXPECT_EQ(ds.ChangeCount(), 2);
}

TEST_F(GridEdit, TabTakesTheTextIntoTheFieldAndKeepsTheRowInEdit) {
    Host host(ds);
    host.Click(0, 1);
    host.Type("tab");
    host.Key(Qt::Key_Tab);
    EXPECT_EQ(host.grid->currentIndex().column(), 2);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.Fields(1).AsText(), "tab");
    // The field has the text but the row is not posted; the change log grows at the post.
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, EscapeCancelsTheEdit) {
    Host host(ds);
    host.Click(2, 1);
    host.Type("zz");
    host.Key(Qt::Key_Tab);  // into the field, row still in edit
    host.Type("9");
    // One Escape drops both levels: the "9" still in the editor and the "zz" that Tab had already
    // taken into the field.
    host.Key(Qt::Key_Escape);
    EXPECT_EQ(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.Fields(1).AsText(), "row3");
    EXPECT_EQ(host.Cell(2, 1), "row3");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, InsertKeyAddsARowAndEscapeTakesItAway) {
    Host host(ds);
    host.Click(2, 0);
    host.Key(Qt::Key_Insert);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(host.grid->model()->rowCount(), 6);
    // The new row takes index 2 and pushes "row3" down to index 3. Escape removes it, and "row3"
    // is back at index 2.
    EXPECT_EQ(host.CurrentRow(), 2);
    EXPECT_EQ(host.Mark(2), DataSetModel::kInsertMark);
    EXPECT_EQ(host.Cell(2, 1), "");
    host.Key(Qt::Key_Escape);
    EXPECT_EQ(host.grid->model()->rowCount(), 5);
    EXPECT_EQ(host.Cell(2, 1), "row3");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, DownOnTheLastRowAppendsOneRowThatCanBeFilledIn) {
    Host host(ds);
    host.Click(4, 0);
    host.Key(Qt::Key_Down);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(ds.RecordCount(), 6);
    EXPECT_EQ(host.CurrentRow(), 5);
    host.Key(Qt::Key_Down);  // an untouched new row is not followed by another
    EXPECT_EQ(ds.RecordCount(), 6);
    host.Type("42");
    host.Key(Qt::Key_Tab);
    host.Type("added");
    host.Key(Qt::Key_Return);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.TextAt(5, 0), "42");
    EXPECT_EQ(ds.TextAt(5, 1), "added");
    // Filling in two cells of a new row is logged as a single insert and not as an insert followed
    // by changes.
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.BuildDelta().records.at(0).kind, UpdateKind::Insert);
}

TEST_F(GridEdit, AnUntouchedNewRowGoesWhenTheRowOrTheFocusIsLeft) {
    Host host(ds);
    host.Click(4, 0);
    host.Key(Qt::Key_Down);
    ASSERT_EQ(ds.RecordCount(), 6);
    host.Key(Qt::Key_Up);
    EXPECT_EQ(ds.RecordCount(), 5);
    // Going up from the new row at index 5 lands on index 4, the row the test started from, and
    // the untouched row disappears on the way.
    EXPECT_EQ(ds.RecNo(), 4);
    host.Key(Qt::Key_Insert);
    ASSERT_EQ(ds.RecordCount(), 6);
    host.other->setFocus();
    // The focus change is delivered through events, so they are run before the row count is read.
    QApplication::processEvents();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, CtrlDeleteAsksAndDeletesOnlyOnOk) {
    Host host(ds);
    host.Click(1, 1);
    {
        Boxes boxes(QMessageBox::Cancel);
        host.Key(Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0].toStdString(), "Delete record?");
        EXPECT_EQ(boxes.buttons[0], QMessageBox::Ok | QMessageBox::Cancel);
    }
    EXPECT_EQ(ds.RecordCount(), 5);
    {
        Boxes boxes(QMessageBox::Ok);
        host.Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_EQ(ds.RecordCount(), 4);
    // The rows below close up, so index 1 now shows what was at index 2, and the grid and the
    // dataset agree on the current row.
    EXPECT_EQ(host.Cell(1, 1), "row3");
    EXPECT_EQ(host.CurrentRow(), ds.RecNo());
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.BuildDelta().records.at(0).kind, UpdateKind::Delete);
    // A plain Delete types nothing and deletes nothing.
    Boxes none;
    host.Key(Qt::Key_Delete);
    EXPECT_TRUE(none.texts.empty());
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(GridEdit, ARefusedValueIsShownAndTheEditorStaysOpen) {
    Host host(ds);
    Boxes boxes;
    host.Click(0, 0);
    // The text is not an integer, so the field refuses it. Since the value was not taken, the
    // editor must keep it for the operator to correct, and the row cannot be left until the text
    // is accepted or Escape gives it up.
    host.Type("x1");
    host.Key(Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].toStdString(), "Invalid value for field 'ID'");
    ASSERT_NE(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(host.grid->CellEditor()->text(), "x1");
    EXPECT_EQ(ds.RecNo(), 0);
    host.Key(Qt::Key_Down);  // refused again: the row is not left
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(ds.RecNo(), 0);
    host.Key(Qt::Key_Escape);
    EXPECT_EQ(ds.TextAt(0, 0), "1");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, ARowThatCannotBePostedKeepsTheGridOnIt) {
    Host host(ds);
    Boxes boxes;
    host.Click(4, 1);
    host.Key(Qt::Key_Down);
    // The text goes into column 1, so the cell itself is accepted and ID stays without a value.
    // The refusal comes from posting the row.
    host.Type("no id");
    host.Key(Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].toStdString(), "Field 'ID' must have a value.");
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    // Clicking elsewhere tries to post again and fails again, hence the second box, and the grid
    // must stay on the unposted row with the dataset.
    host.Click(0, 1);
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_EQ(host.CurrentRow(), 5);
    EXPECT_EQ(ds.ChangeCount(), 0);
}

TEST_F(GridEdit, LargeObjectsAreNotTypedInto) {
    Host host(ds);
    host.Click(0, 3);
    host.Type("abc");
    EXPECT_EQ(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.TextAt(0, 3), "long text");
}

TEST_F(GridEdit, AMoveOfTheDatasetDropsTextNotYetTaken) {
    Host host(ds);
    host.Click(0, 1);
    host.Type("lost");
    ds.DisableControls();
    // The dataset is already on row 0, so even a move that ends on the same row throws the
    // editor's text away. The grid hears of it when the controls are enabled again.
    ds.First();
    ds.EnableControls();
    EXPECT_EQ(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(ds.TextAt(0, 1), "row1");
    EXPECT_EQ(ds.ChangeCount(), 0);
}

namespace {

// Answers each message box with `answer` while another window holds the focus, as a real
// box does.
struct FocusTakingBoxes {
    // An answer given directly by the hook would leave the focus in the grid. Showing a second
    // window and focusing its field makes the grid lose the focus for the length of the box, and
    // the host gets it back before the answer is returned. The lambda keeps pointers to this
    // object and the host, so both must outlive it; the destructor restores the previous hook.
    FocusTakingBoxes(Host& host, QMessageBox::StandardButton answer) {
        // The field is a child of thief and is deleted with it.
        auto* field = new QLineEdit(&thief);
        previous = SetMessageBoxAnswer([this, &host, field, answer](QMessageBox&) {
            ++shown;
            thief.show();
            thief.activateWindow();
            (void)QTest::qWaitForWindowActive(&thief);
            field->setFocus();
            QApplication::processEvents();
            thief.hide();
            host.window.activateWindow();
            (void)QTest::qWaitForWindowActive(&host.window);
            QApplication::processEvents();
            return answer;
        });
    }
    ~FocusTakingBoxes() { SetMessageBoxAnswer(previous); }
    QWidget thief;
    int shown = 0;
    MessageBoxAnswer previous;
};

}  // namespace

TEST_F(GridEdit, AnErrorBoxInterruptsTheEditWithoutEndingIt) {
    Host host(ds);
    FocusTakingBoxes boxes(host, QMessageBox::Ok);
    host.Click(0, 0);
    host.Type("x1");
    host.Key(Qt::Key_Return);
    // Losing the focus to the box must not start another post of the refused text, which would
    // bring up a second box.
    EXPECT_EQ(boxes.shown, 1);
    ASSERT_NE(host.grid->CellEditor(), nullptr);
    EXPECT_EQ(host.grid->CellEditor()->text(), "x1");
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

TEST_F(GridEdit, DeletingAnUntouchedNewRowOnlyTakesItAway) {
    Host host(ds);
    host.Click(2, 1);
    host.Key(Qt::Key_Insert);
    ASSERT_EQ(ds.RecordCount(), 6);
    FocusTakingBoxes boxes(host, QMessageBox::Ok);
    // Losing the focus normally removes an untouched new row. If that happened while the box was
    // up, the OK would fall on the next row, so the test checks that one row went and that "row3"
    // is still there at index 2.
    host.Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(boxes.shown, 1);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(host.Cell(2, 1), "row3");
    EXPECT_EQ(ds.ChangeCount(), 0);
}
