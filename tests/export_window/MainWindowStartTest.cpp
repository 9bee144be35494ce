// The main window as it comes up: caption, layout, default texts, controls, dialogs, focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "export_window/FrmDataExp.h"
#include "platform/forms/MemoText.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/Placement.h"

namespace {

// Hands the caller a window of its own, destroyed when the returned pointer goes out of scope, so
// the tests share no window state. It waits until the window is exposed because positions, sizes
// and focus are read straight afterwards. The check is an EXPECT because a fatal gtest assertion
// cannot be used in a function that returns a value; a window that fails to appear is reported and
// still returned.
std::unique_ptr<TFormQuarnwell> ShownWindow() {
    auto w = std::make_unique<TFormQuarnwell>();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

TEST(MainWindow, CaptionSizeAndPlace) {
    auto w = ShownWindow();
    EXPECT_EQ(w->windowTitle(), "FormQuarnwell");
    EXPECT_EQ(w->size(), QSize(688, 446));
    EXPECT_EQ(w->font().pointSize(), 8);
    // The virtual geometry spans the screens of the whole virtual desktop, so with two monitors
    // side by side the centre lies in their union. The frame size goes into the calculation
    // because pos() is the corner of the frame too, while size() above leaves the title bar and
    // borders out.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    EXPECT_EQ(w->pos(), DesktopCenter(desktop, w->frameGeometry().size()));
    EXPECT_FALSE(w->isMaximized());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinMaxButtonsHint);

    // Centred once only: afterwards the window stays where it is put.
    w->move(10, 20);
    // The second show is what proves the rule: centring on each show would undo the move to (10,
    // 20).
    w->hide();
    w->show();
    EXPECT_EQ(w->pos(), QPoint(10, 20));
}

TEST(MainWindow, Layout) {
    auto w = ShownWindow();
    // Geometry is relative to the parent, so the numbers add up level by level. Down the window,
    // 25 + 380 + 41 gives 446. Across Panel6, the bevel 1, then 216, 32 and 436, end at 685 and
    // leave the last pixel for the right bevel. Label1 supplies its own width and height, so just
    // its position is tested.
    struct Case {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    } cases[] = {
        // The aligned controls sit inside their panel's one-pixel bevel.
        {w->Panel1, w.get(), {0, 0, 688, 25}},
        {w->Label1, w->Panel1, {8, 8, w->Label1->width(), w->Label1->height()}},
        {w->Edit1, w->Panel1, {32, 2, 252, 21}},
        {w->SpeedButton5, w->Panel1, {285, 2, 57, 22}},
        {w->Panel3, w.get(), {0, 25, 688, 380}},
        {w->Panel2, w.get(), {0, 405, 688, 41}},
        {w->ProgressBar1, w->Panel2, {1, 23, 686, 17}},
        {w->Panel6, w->Panel3, {1, 1, 686, 120}},
        {w->ListBox1, w->Panel6, {1, 1, 216, 118}},
        {w->Panel7, w->Panel6, {217, 1, 32, 118}},
        {w->SpeedButton7, w->Panel7, {5, 8, 23, 22}},
        {w->Memo1, w->Panel6, {249, 1, 436, 118}},
        {w->Panel4, w->Panel3, {1, 121, 686, 258}},
        {w->Panel5, w->Panel4, {1, 1, 684, 41}},
        {w->SpeedButton1, w->Panel5, {3, 5, 55, 31}},
        {w->SpeedButton2, w->Panel5, {57, 5, 55, 31}},
        {w->SpeedButton6, w->Panel5, {112, 5, 57, 31}},
        {w->SpeedButton3, w->Panel5, {503, 5, 57, 31}},
        {w->SpeedButton4, w->Panel5, {559, 5, 58, 31}},
        {w->DBGrid1, w->Panel4, {1, 42, 684, 215}},
    };
    for (const Case& c : cases) {
        // A failure inside the loop reports the same source line for each control, so the trace
        // adds the object name.
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    for (QFrame* panel :
         {w->Panel1, w->Panel2, w->Panel3, w->Panel4, w->Panel5, w->Panel6, w->Panel7}) {
        EXPECT_EQ(panel->frameShape(), QFrame::Panel);
        EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
        EXPECT_EQ(panel->lineWidth(), 1);
    }

    // Resized: the bars and the strip keep their heights, the grid takes the rest, and the
    // unaligned controls keep their places.
    w->resize(900, 600);
    // Running the event loop once lets layout work that was posted by the resize finish before the
    // geometries are read.
    QTest::qWait(0);
    EXPECT_EQ(w->Panel1->geometry(), QRect(0, 0, 900, 25));
    EXPECT_EQ(w->Panel2->geometry(), QRect(0, 559, 900, 41));
    EXPECT_EQ(w->Panel6->geometry(), QRect(1, 1, 898, 120));
    EXPECT_EQ(w->Memo1->geometry(), QRect(249, 1, 648, 118));
    // Traced from the top: Panel3 gets 600 - 25 - 41 = 534 pixels, Panel4 gets 534 - 2 - 120 =
    // 412, and the grid gets 412 - 2 - 41 = 369. The width loses two bevels at each of two levels,
    // 900 - 4 = 896.
    EXPECT_EQ(w->DBGrid1->geometry(), QRect(1, 42, 896, 369));
    EXPECT_EQ(w->SpeedButton4->geometry(), QRect(559, 5, 58, 31));
    EXPECT_EQ(w->ProgressBar1->geometry(), QRect(1, 23, 898, 17));
}

TEST(MainWindow, DefaultTextsAndControls) {
    auto w = ShownWindow();
    EXPECT_EQ(w->Label1->text(), "File");
    EXPECT_EQ(w->Edit1->text(), "d:\\Prog\\Data\\POS_ZEL.GDB");
    // The comparison includes the line breaks, so the empty line after the WHERE clause is part of
    // the default text.
    EXPECT_EQ(MemoText(*w->Memo1),
              "SELECT * FROM ZEL_MAIN\r\nWHERE SAL_DATE = '096/08/11' AND "
              "SAL_NO='000200092'\r\n\r\n");
    EXPECT_EQ(w->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(w->Memo1->isReadOnly());

    EXPECT_EQ(w->ListBox1->count(), 0);
    EXPECT_FALSE(w->ListBox1->isSortingEnabled());
    // The grid on DataSource1, over a closed ClientDataSet1: empty. Nothing is connected.
    EXPECT_EQ(w->DBGrid1->DataSource(), &w->DataSource1);
    EXPECT_EQ(w->DataSource1.DataSet(), &w->ClientDataSet1);
    EXPECT_EQ(w->DataSource2.DataSet(), &w->ClientDataSet2);
    EXPECT_FALSE(w->ClientDataSet1.Active());
    EXPECT_FALSE(w->ClientDataSet2.Active());
    EXPECT_FALSE(w->SQLConnection1.Connected());
    EXPECT_EQ(w->ClientDataSet1.ProviderName(), "DataSetProvider1");
    EXPECT_EQ(w->ClientDataSet2.ProviderName(), "");
    const QAbstractItemModel* grid = w->DBGrid1->model();
    // A grid without a model passes as well as one with no rows; the null test has to come first
    // because the model is dereferenced after it.
    EXPECT_TRUE(grid == nullptr || grid->rowCount() == 0);
    EXPECT_EQ(w->ProgressBar1->minimum(), 0);
    EXPECT_EQ(w->ProgressBar1->maximum(), 100);
    EXPECT_EQ(w->ProgressBar1->value(), 0);

    const std::pair<QToolButton*, QString> buttons[] = {
        {w->SpeedButton1, "open"},   {w->SpeedButton2, "Export"},  {w->SpeedButton3, "Import"},
        {w->SpeedButton4, "update"}, {w->SpeedButton5, "Connect"}, {w->SpeedButton6, "ExportCSV"},
        {w->SpeedButton7, ">>"},
    };
    for (const auto& [button, text] : buttons) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(button->text(), text);  // no "&": no access key
        // This policy is what lets a press on ">>" leave the focus in the memo, which
        // FocusAndTabOrder relies on.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        EXPECT_FALSE(button->autoRaise());
        EXPECT_TRUE(button->icon().isNull());
    }
}

TEST(MainWindow, ListRowsAreThirteenPixels) {
    auto w = ShownWindow();
    // The names are out of alphabetical order on purpose of the last check: a sorting list would
    // move A_TABLE from index 1 to index 0.
    w->ListBox1->addItems({"ZEL_MAIN", "A_TABLE", "ZEL_DAILY"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->ListBox1->visualItemRect(w->ListBox1->item(i)).height(), 13);
    EXPECT_EQ(w->ListBox1->item(1)->text(), "A_TABLE");  // in the order added
}

TEST(MainWindow, FileDialogs) {
    TFormQuarnwell w;
    EXPECT_EQ(w.SaveDialog1.Filter, "*.cds|*.cds|*.CSV|*.CSV|*.*|*.*");
    EXPECT_EQ(w.OpenDialog1.Filter, "*.cds|*.cds");
    EXPECT_EQ(w.OpenDialog2.Filter, "*.gdb|*.gdb|*.*|*.*");
    // The save dialog converts to a TOpenDialog pointer, so one loop can check the defaults of all
    // three.
    const TOpenDialog* dialogs[] = {&w.SaveDialog1, &w.OpenDialog1, &w.OpenDialog2};
    for (const TOpenDialog* d : dialogs) {
        EXPECT_EQ(d->FileName, "");
        EXPECT_EQ(d->FilterIndex, 1);
    }
}

TEST(MainWindow, FocusAndTabOrder) {
    auto w = ShownWindow();
    // Qt reports a focus widget just for an active window. The assertion below stops the test if
    // activation fails, since the key clicks further down are sent to whatever focusWidget()
    // returns.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), w->Edit1);

    // Starting from Edit1, four Tabs go round the ring and come back to it; the fifth repeats the
    // first step to show that the order wraps. Each key goes to the control that has the focus at
    // that moment, so the memo has to pass its own Tab on.
    const QWidget* expected[] = {w->DBGrid1, w->Memo1, w->ListBox1, w->Edit1, w->DBGrid1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // A Tab in the memo moves on instead of typing a tab.
    EXPECT_EQ(MemoText(*w->Memo1).find('\t'), std::string::npos);

    // Pressing a speed button leaves the focus where it was. With no table picked, ">>"
    // fails; the guard hands the failure to the error box and the window goes on.
    QStringList shown;
    // Without an answer function the modal box would wait for an operator. The lambda refers to
    // the local list, so the previous function must be put back before this test returns.
    auto previous = SetMessageBoxAnswer([&shown](QMessageBox& box) {
        shown << box.text();
        return QMessageBox::Ok;
    });
    // The loop above ended on the grid, so the focus is moved to a control that the press could
    // visibly take it from.
    w->Memo1->setFocus();
    QTest::mouseClick(w->SpeedButton7, Qt::LeftButton);
    SetMessageBoxAnswer(previous);
    EXPECT_EQ(QApplication::focusWidget(), w->Memo1);
    EXPECT_EQ(shown, QStringList{"List index out of bounds (-1)"});
}

TEST(MainWindow, ADoubleClickOnThePathBoxOpensTheDatabaseDialog) {
    auto w = ShownWindow();
    QStringList filters;
    // The hook runs in place of the dialog and reports a cancel. The filters are copied out here
    // because the dialog is just a reference passed to this call.
    auto previous = TOpenDialog::SetExecuteHook([&filters](QFileDialog& d) {
        filters = d.nameFilters();
        return int(QDialog::Rejected);
    });
    QTest::mouseDClick(w->Edit1, Qt::LeftButton);
    TOpenDialog::SetExecuteHook(previous);
    // Both sides go through the same conversion, so this checks which filter string reached the
    // dialog and not how such a string is split.
    EXPECT_EQ(filters, TOpenDialog::NameFilters("*.gdb|*.gdb|*.*|*.*"));
    EXPECT_EQ(w->Edit1->text(), "d:\\Prog\\Data\\POS_ZEL.GDB");  // cancelled: unchanged
}

TEST(MainWindow, IsAComponentNamedFormQuarnwell) {
    TFormQuarnwell w;
    EXPECT_EQ(w.Name(), "FormQuarnwell");
    EXPECT_EQ(w.Owner(), nullptr);
    // The data-access components are found by name among the window's components, the way
    // ClientDataSet1 finds its provider.
    const std::pair<const char*, const TComponent*> components[] = {
        {"SQLConnection1", &w.SQLConnection1},     {"SQLDataSet1", &w.SQLDataSet1},
        {"DataSetProvider1", &w.DataSetProvider1}, {"ClientDataSet1", &w.ClientDataSet1},
        {"ClientDataSet2", &w.ClientDataSet2},
    };
    for (const auto& [name, component] : components) {
        // The link is checked in both directions: the name leads from the window to the component,
        // and Owner() leads back to the window.
        EXPECT_EQ(w.FindComponent(name), component) << name;
        EXPECT_EQ(component->Owner(), &w) << name;
    }
}

}  // namespace
