// The update-set dialog as it comes out of its form description.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "update_dialog/FrmUpdateSet.h"

namespace {

// Checks the dialog as it is built and how it answers to keys, focus, ticks and a new size. Each
// test makes a dialog of its own, so no state passes from one to the next. The start test walks a
// table that pairs a control with its parent, its place inside that parent and its text, which
// TextOf reads for the different kinds of widget. Tests that send keys first wait for the window
// to be active, since keyboard focus depends on it.
struct ControlCase {
    QWidget* widget;
    QWidget* parent;
    QRect geometry;
    QString text;
};

// Tries one widget class after another, as qobject_cast gives null for a wrong one.
// QAbstractButton covers the push button and the check boxes; a panel matches nothing and gives an
// empty text.
QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* box = qobject_cast<TComboBox*>(w)) return box->Text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->toPlainText();
    return {};
}

TEST(UpdateDialog, StartState) {
    auto d = std::make_unique<TFormUpdateSet>();
    d->show();
    // The window system shows the window in its own time, so position and size are read only after
    // it has appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));

    EXPECT_EQ(d->windowTitle(), "FormUpdateSet");
    // In Qt the position includes the window frame, while the size below is that of the area
    // inside it.
    EXPECT_EQ(d->pos(), QPoint(337, 313));
    EXPECT_EQ(d->size(), QSize(366, 240));
    EXPECT_TRUE(d->windowFlags() & Qt::WindowMinMaxButtonsHint);

    // Geometry is x, y, width, height within the parent. ComboBox2 at 8 in Panel2, which starts at
    // 41, is thus 49 down in the dialog. The heights join up: 41 and 104 make 145, where Memo1
    // begins.
    const ControlCase controls[] = {
        {d->Panel1, d.get(), {0, 0, 366, 41}, ""},
        {d->Label1, d->Panel1, {16, 12, 60, 13}, "Table Select"},
        {d->ComboBox1, d->Panel1, {96, 8, 145, 21}, ""},
        {d->Panel2, d.get(), {0, 41, 366, 104}, ""},
        {d->Label2, d->Panel2, {16, 12, 70, 13}, "Primkey Select"},
        {d->ComboBox2, d->Panel2, {96, 8, 145, 21}, ""},
        {d->CheckBox1, d->Panel2, {16, 37, 81, 17}, "Double Key"},
        {d->ComboBox3, d->Panel2, {96, 34, 145, 21}, ""},
        {d->CheckBox2, d->Panel2, {16, 61, 81, 17}, "Three Key"},
        {d->ComboBox4, d->Panel2, {96, 58, 145, 21}, ""},
        {d->Button1, d.get(), {272, 171, 75, 25}, "Begin"},
        {d->Memo1, d.get(), {0, 145, 205, 58}, "Memo1"},
    };
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        if (qobject_cast<QLabel*>(c.widget)) {
            // A label keeps its place and sizes itself to its text.
            EXPECT_EQ(c.widget->pos(), c.geometry.topLeft());
            EXPECT_GE(c.widget->width(), c.widget->sizeHint().width());
        } else {
            EXPECT_EQ(c.widget->geometry(), c.geometry);
        }
        EXPECT_EQ(TextOf(c.widget), c.text);
    }
    for (TComboBox* box : {d->ComboBox1, d->ComboBox2, d->ComboBox3, d->ComboBox4}) {
        EXPECT_EQ(box->count(), 0);
        EXPECT_TRUE(box->isEditable());
        // An editable QComboBox comes with a completer of its own, which would act beside the
        // completion that TComboBox does.
        EXPECT_EQ(box->completer(), nullptr);
    }
    EXPECT_FALSE(d->CheckBox1->isChecked());
    EXPECT_FALSE(d->CheckBox2->isChecked());
    EXPECT_EQ(d->Memo1->blockCount(), 1);
    EXPECT_FALSE(d->Memo1->isReadOnly());
    EXPECT_EQ(d->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(d->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(d->Button1->isDefault());
    // With either flag set, Enter on another control of a dialog could press the button and start
    // the run.
    EXPECT_FALSE(d->Button1->autoDefault());
    EXPECT_EQ(FormUpdateSet, nullptr);  // only "update" stores a dialog there
}

TEST(UpdateDialog, TabOrder) {
    auto d = std::make_unique<TFormUpdateSet>();
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    d->ComboBox1->setFocus();
    // The first box stands at the end again to show that Tab wraps round. Leaving Memo1 also shows
    // that Tab moves on there instead of writing a tab character.
    const QWidget* expected[] = {d->ComboBox1, d->ComboBox2, d->CheckBox1,
                                 d->ComboBox3, d->CheckBox2, d->ComboBox4,
                                 d->Button1,   d->Memo1,     d->ComboBox1};
    for (const QWidget* w : expected) {
        const QWidget* focus = QApplication::focusWidget();
        // The line edit inside a combo box holds the focus on the box's behalf.
        if (focus && qobject_cast<TComboBox*>(focus->parentWidget())) focus = focus->parentWidget();
        EXPECT_EQ(focus, w) << (focus ? focus->objectName().toStdString() : "none");
        // The key goes to the real focus widget, which for a combo box is the inner line edit and
        // not the box in the table.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST(UpdateDialog, BeginIsNeitherDefaultNorCancel) {
    auto d = std::make_unique<TFormUpdateSet>();
    QSignalSpy clicks(d->Button1, &QPushButton::clicked);
    d->show();
    QApplication::setActiveWindow(d.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    // From a check box, Return would reach a default button and Escape a cancel button; the spy
    // must count neither.
    d->CheckBox1->setFocus();
    QTest::keyClick(d->CheckBox1, Qt::Key_Return);
    QTest::keyClick(d->CheckBox1, Qt::Key_Escape);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(d->isVisible());  // Escape does not close the dialog either
    // With the focus on it, Enter presses it; the run then returns at once (empty texts).
    d->Button1->setFocus();
    QTest::keyClick(d->Button1, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClick(d->Button1, Qt::Key_Escape);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Memo1->toPlainText(), "Memo1");
}

TEST(UpdateDialog, PanelsStretchWithTheWidthAndTheRestStays) {
    auto d = std::make_unique<TFormUpdateSet>();
    d->show();
    d->resize(500, 300);
    // Lets pending resize and layout events run before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(d->Panel1->geometry(), QRect(0, 0, 500, 41));
    EXPECT_EQ(d->Panel2->geometry(), QRect(0, 41, 500, 104));
    EXPECT_EQ(d->Button1->geometry(), QRect(272, 171, 75, 25));
    EXPECT_EQ(d->Memo1->geometry(), QRect(0, 145, 205, 58));
}

TEST(UpdateDialog, TickingTheBoxesChangesNothingElse) {
    auto d = std::make_unique<TFormUpdateSet>();
    d->ComboBox2->SetText("A");
    // A click, unlike setChecked, also emits the clicked signal, so a handler on it would run
    // here. ComboBox3 must still have no entries afterwards.
    d->CheckBox1->click();
    d->CheckBox2->click();
    EXPECT_EQ(d->ComboBox2->Text(), "A");
    EXPECT_EQ(d->ComboBox3->count(), 0);
    EXPECT_EQ(d->Memo1->toPlainText(), "Memo1");
}

}  // namespace
