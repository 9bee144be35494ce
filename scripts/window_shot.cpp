// Saves a PNG of the one window on an otherwise black X screen (Xvfb started with -br), cut
// to the window's rectangle, and prints where the window is. Used by screenshot.sh.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

// The rectangle of the pixels that are not black: the window, on a black root.
QRect Painted(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) != 0) box |= QRect(x, y, 1, 1);
    }
    return box;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_shot <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    // Wait until the window has been drawn and stays the same for a moment.
    QImage last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QThread::msleep(200);
        const QImage now = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (!Painted(now).isEmpty() && now == last) {
            const QRect box = Painted(now);
            std::printf("screen %dx%d, window at %d,%d size %dx%d\n", now.width(), now.height(),
                        box.x(), box.y(), box.width(), box.height());
            return now.copy(box).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        }
        last = now;
    }
    std::fprintf(stderr, "no window appeared\n");
    return 1;
}
