// A small client dataset for the grid tests, built from a packet, and a window holding a grid
// and a line edit to take the focus away from it.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/MessageBox.h"
#include "platform/forms/TDBGrid.h"
#include "platform/forms/TDataSource.h"

namespace gridtest {

// ID (required integer), NAME (string of 10), PRICE (NUMERIC(9,2)), NOTE (memo), SOLD (date).
inline std::vector<FieldDef> Fields() {
    FieldDef id{"ID", ftInteger};
    id.required = true;
    FieldDef name{"NAME", ftString, 10};
    FieldDef price{"PRICE", ftFMTBcd, 0, 9, 2};
    FieldDef note{"NOTE", ftMemo};
    FieldDef sold{"SOLD", ftDate};
    return {id, name, price, note, sold};
}

inline DataPacket Rows(int count) {
    DataPacket p(Fields());
    for (int i = 0; i < count; ++i) {
        p.AppendRow();
        p.SetInt(0, i + 1);
        p.SetBytes(1, "row" + std::to_string(i + 1));
        p.SetDecimal(2, Decimal{1050 + i, 2});
        if (i % 2 == 0) p.SetBytes(3, "long text");
        p.SetDate(4, EncodeDate(2007, 8, 11));
    }
    return p;
}

// What the message boxes asked while a test ran; each is answered with `answer`.
struct Boxes {
    explicit Boxes(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        previous = SetMessageBoxAnswer([this, answer](QMessageBox& box) {
            texts.push_back(box.text());
            buttons.push_back(box.standardButtons());
            return answer;
        });
    }
    ~Boxes() { SetMessageBoxAnswer(previous); }
    std::vector<QString> texts;
    std::vector<QMessageBox::StandardButtons> buttons;
    MessageBoxAnswer previous;
};

// A shown, active window with the grid over `ds` and a line edit below it.
struct Host {
    explicit Host(TClientDataSet& ds) : source(nullptr, "DataSource1") {
        source.SetDataSet(&ds);
        auto* layout = new QVBoxLayout(&window);
        grid = new TDBGrid(&window);
        other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->SetDataSource(&source);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
        grid->setFocus();
        QApplication::processEvents();
    }

    QPoint CellCentre(int row, int column) {
        grid->scrollTo(grid->model()->index(row, column));
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    void Click(int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CellCentre(row, column));
        QApplication::processEvents();
    }
    // Sends a key to whatever holds the focus in the grid (its editor while one is open).
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        QTest::keyClick(target, key, mods);
        QApplication::processEvents();
    }
    void Type(const char* text) {
        for (const char* p = text; *p; ++p) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
            QTest::keyClick(target, *p);
        }
        QApplication::processEvents();
    }
    int CurrentRow() const { return grid->currentIndex().row(); }
    QString Mark(int row) const { return grid->model()->headerData(row, Qt::Vertical).toString(); }
    QString Cell(int row, int column) const {
        return grid->model()->index(row, column).data().toString();
    }

    TDataSource source;
    QWidget window;
    TDBGrid* grid;
    QLineEdit* other;
};

}  // namespace gridtest
