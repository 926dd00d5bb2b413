// What a user gets from the plainest Qt Widgets program, for bench_open's start-up figure: a
// process linking Qt Widgets alone that shows one window and prints the time from its launch
// (the parent's steady-clock reading in ms, argv[2]) to the window's first paint, and the
// window's size. argv[1]: "empty" (640 x 480), "label" (one line of text, so the fonts load)
// or "WxH" (an empty window of that size).
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const double launched = std::atof(argv[2]);
    QApplication app(argc, argv);
    const QString kind = QString::fromLatin1(argv[1]);
    std::unique_ptr<QWidget> window;
    if (kind == QLatin1String("label")) {
        window = std::make_unique<QLabel>(QStringLiteral("A minimal window"));
    } else {
        window = std::make_unique<QWidget>();
        const QStringList size = kind.split(QLatin1Char('x'));
        window->resize(size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize(640, 480));
    }
    return firstpaint::showAndReport(app, *window, launched);
}
