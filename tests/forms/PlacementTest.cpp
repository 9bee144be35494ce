// Centring on the desktop at the first show.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/forms/Placement.h"

namespace {

// Each coordinate is half the difference between desktop and window, truncated towards zero and
// never below 0. For the first case, (1024 - 696) / 2 = 164 and (768 - 480) / 2 = 144.
TEST(Placement, DesktopCenterRule) {
    struct Case {
        QSize desktop, window;
        QPoint expected;
    } cases[] = {
        {{1024, 768}, {696, 480}, {164, 144}},
        {{1025, 769}, {696, 480}, {164, 144}},  // halves are truncated
        {{1024, 768}, {697, 481}, {163, 143}},
        {{1024, 768}, {1024, 768}, {0, 0}},
        {{640, 480}, {696, 480}, {0, 0}},         // wider than the desktop: -28 becomes 0
        {{640, 400}, {696, 480}, {0, 0}},         // larger than the desktop
        {{641, 401}, {644, 404}, {0, 0}},         // -1.5 truncates to -1, then 0
        {{3840, 1080}, {696, 480}, {1572, 300}},  // two screens side by side
    };
    for (const Case& c : cases) {
        // Names the sizes in a failure message, as the cases run in one loop.
        SCOPED_TRACE(QString("%1x%2 in %3x%4")
                         .arg(c.window.width())
                         .arg(c.window.height())
                         .arg(c.desktop.width())
                         .arg(c.desktop.height())
                         .toStdString());
        EXPECT_EQ(DesktopCenter(c.desktop, c.window), c.expected);
    }
}

TEST(Placement, MovesTheWindow) {
    // The virtual geometry spans all the screens of the desktop, so with two side by side the
    // centre lies in their joined area.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    QWidget w;
    w.resize(300, 200);
    PlaceDesktopCenter(w);
    // The expected position is worked out from the size with the window frame, not from the 300 by
    // 200 client area.
    EXPECT_EQ(w.pos(), DesktopCenter(desktop, w.frameGeometry().size()));

    QWidget big;
    // 50 pixels too large each way would give -25 for both coordinates; the window must start at
    // the corner instead.
    big.resize(desktop.width() + 50, desktop.height() + 50);
    PlaceDesktopCenter(big);
    EXPECT_EQ(big.pos(), QPoint(0, 0));
}

}  // namespace
