// Draws the panel's logo, "zarn_logo.jpg", at build time: our own picture, made
// of shapes only so that no font is needed on the build machine.
//   make_logo OUTPUT.jpg
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <cstdio>

namespace {

constexpr int LOGO_WIDTH = 121; // the size of the label that shows it
constexpr int LOGO_HEIGHT = 71;

// The four letters Z, A, R, N as strokes in a 20 x 30 cell each.
void drawLetters(QPainter& painter)
{
    const QPolygon z({{0, 0}, {20, 0}, {0, 30}, {20, 30}});
    const QPolygon a({{0, 30}, {10, 0}, {20, 30}});
    const QPolygon aBar({{5, 18}, {15, 18}});
    const QPolygon r({{0, 30}, {0, 0}, {14, 0}, {20, 6}, {20, 10}, {14, 16}, {0, 16}, {8, 16}, {20, 30}});
    const QPolygon n({{0, 30}, {0, 0}, {20, 30}, {20, 0}});
    const int left = 10, top = 10, step = 27;
    const QPolygon* letters[] = {&z, &a, &r, &n};
    for (int i = 0; i < 4; ++i) {
        const QPoint at(left + i * step, top);
        painter.drawPolyline(letters[i]->translated(at));
        if (letters[i] == &a)
            painter.drawPolyline(aBar.translated(at));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // lets the image writer find its JPEG plug-in
    if (argc != 2) {
        std::fputs("usage: make_logo OUTPUT.jpg\n", stderr);
        return 2;
    }

    QImage image(LOGO_WIDTH, LOGO_HEIGHT, QImage::Format_RGB32);
    image.fill(QColor(0xE8, 0x60, 0x1C)); // orange
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(0, 52, LOGO_WIDTH, 19, QColor(0x1F, 0x2A, 0x44)); // dark blue band
        painter.fillRect(10, 58, 101, 6, QColor(0xF5, 0xF5, 0xF5));
        painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        drawLetters(painter);
    }

    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpeg");
    writer.setQuality(95);
    if (!writer.write(image)) {
        std::fprintf(stderr, "make_logo: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
