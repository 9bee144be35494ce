// Where a window set to be centred on the desktop goes at its first show.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

// left = (W - w) / 2, top = (H - h) / 2, each half truncated toward zero and a negative result
// made 0, for a desktop of W x H and a window whose outer size is w x h.
QPoint DesktopCenter(QSize desktop, QSize window);

// Moves the window there, measuring the desktop across all screens and the window with its
// frame when a window manager has drawn one.
void PlaceDesktopCenter(QWidget& window);
