// TDBGrid over 1,000,000 rows of a ZEL_MAIN-shaped client dataset (built straight from a data
// packet, no database), shown and drawn offscreen. Prints:
//   linking the grid to the open dataset
//   Ctrl+End to the last row and Ctrl+Home back, each with its drawing
//   the scroll bar to the bottom and back to the top, drawn
//   the whole view drawn again, for scale
//   one step (Down or Up, then drawing) at row 10 and at row 999,990, and their ratio
// The step at row 10 is the baseline: a grid that reads only the visible rows costs the same
// at both places (ratio about 1). A step redraws only the two rows it touches, so it costs
// less than drawing the whole view.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/dataset/TClientDataSet.h"
#include "platform/forms/TDBGrid.h"
#include "platform/forms/TDataSource.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kSteps = 500;

double Seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of five runs, so that a busy machine does not decide the ratio.
double BestOf(const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < 5; ++i) best = std::min(best, Seconds(f));
    return best;
}

DataPacket ZelMainRows() {
    FieldDef salDate{"SAL_DATE", ftFixedChar, 9};
    FieldDef salNo{"SAL_NO", ftFixedChar, 9};
    FieldDef qty{"QTY", ftInteger};
    FieldDef amount{"AMOUNT", ftFMTBcd, 0, 18, 4};
    FieldDef rate{"RATE", ftFloat};
    FieldDef note{"NOTE", ftString, 20};
    FieldDef sold{"SOLD", ftDate};
    FieldDef stamp{"STAMP", ftTimeStamp};
    DataPacket p({salDate, salNo, qty, amount, rate, note, sold, stamp});
    p.Reserve(kRows);
    char buf[32];
    for (int i = 0; i < kRows; ++i) {
        p.AppendRow();
        std::snprintf(buf, sizeof buf, "%03d/%02d/%02d", 96, i % 12 + 1, i % 28 + 1);
        p.SetBytes(0, std::string_view(buf, 9));
        std::snprintf(buf, sizeof buf, "%09d", i);
        p.SetBytes(1, buf);
        p.SetInt(2, i % 1000);
        p.SetDecimal(3, Decimal{static_cast<std::int64_t>(i) * 12345, 4});
        p.SetFloat(4, i * 0.25);
        std::snprintf(buf, sizeof buf, "note %d", i);
        p.SetBytes(5, buf);
        p.SetDate(6, EncodeDate(2007, i % 12 + 1, i % 28 + 1));
        p.SetDateTime(7, DateTime{EncodeDate(2007, 8, 11), EncodeTime(13, 14, 15)});
    }
    return p;
}

// Average seconds of one step around `row`: Down and Up in turn, each drawn at once.
double StepAt(QWidget& window, TDBGrid& grid, TClientDataSet& ds, int row) {
    ds.MoveTo(row);
    window.repaint();
    const double total = BestOf([&] {
        for (int i = 0; i < kSteps; ++i) {
            QTest::keyClick(&grid, i % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
            window.repaint();
        }
    });
    if (ds.RecNo() != row) std::fprintf(stderr, "the steps did not come back to row %d\n", row);
    return total / kSteps;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    TClientDataSet ds(nullptr, "ClientDataSet1");
    const double build = Seconds([&] { ds.OpenPacket(ZelMainRows()); });
    TDataSource source(nullptr, "DataSource1");
    source.SetDataSet(&ds);

    QWidget window;
    window.resize(688, 446);
    auto* grid = new TDBGrid(&window);
    grid->setGeometry(0, 0, 688, 446);
    window.show();
    grid->setFocus();
    QApplication::processEvents();

    const double link = Seconds([&] {
        grid->SetDataSource(&source);
        window.repaint();
    });
    const double toEnd = Seconds([&] {
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        window.repaint();
    });
    const int last = ds.RecNo();
    const double toTop = Seconds([&] {
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        window.repaint();
    });
    const int first = ds.RecNo();
    QScrollBar& bar = *grid->verticalScrollBar();
    const double barDown = Seconds([&] {
        bar.setValue(bar.maximum());
        window.repaint();
    });
    const double barUp = Seconds([&] {
        bar.setValue(0);
        window.repaint();
    });
    const double fullDraw = BestOf([&] {
                                for (int i = 0; i < kSteps; ++i) {
                                    grid->viewport()->update();
                                    window.repaint();
                                }
                            }) /
                            kSteps;

    const double top = StepAt(window, *grid, ds, 10);
    const double bottom = StepAt(window, *grid, ds, kRows - 10);

    std::printf("grid over %d rows, window 688 x 446, offscreen\n", kRows);
    std::printf("  building the rows (not the grid)  %8.3f s\n", build);
    std::printf("  linking the grid and drawing      %8.3f ms\n", link * 1e3);
    std::printf("  Ctrl+End to row %d        %8.3f ms\n", last, toEnd * 1e3);
    std::printf("  Ctrl+Home back to row %d          %8.3f ms\n", first, toTop * 1e3);
    std::printf("  scroll bar to the bottom, drawn   %8.3f ms\n", barDown * 1e3);
    std::printf("  scroll bar to the top, drawn      %8.3f ms\n", barUp * 1e3);
    std::printf("  the whole view drawn again        %8.3f us\n", fullDraw * 1e6);
    std::printf("  one step at row 10                %8.3f us\n", top * 1e6);
    std::printf("  one step at row %d            %8.3f us\n", kRows - 10, bottom * 1e6);
    std::printf("  ratio (row %d / row 10)       %8.2f  (target: about 1)\n", kRows - 10,
                bottom / top);
    return 0;
}
