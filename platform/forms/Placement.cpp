/*
 * Computes the centred position for a window and moves the window there.
 */
#include "platform/forms/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QPoint DesktopCenter(QSize desktop, QSize window) {
    // A 1000-wide window on an 800-wide desktop gives -100, which the clamp below turns into 0.
    const int left = (desktop.width() - window.width()) / 2;
    const int top = (desktop.height() - window.height()) / 2;
    return {std::max(left, 0), std::max(top, 0)};
}

void PlaceDesktopCenter(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize outer = window.frameGeometry().size();
    window.move(DesktopCenter(screen->virtualGeometry().size(), outer));
}
