// What a user gets from the plainest Qt Widgets program, for bench_open's start-up figure: a
// process linking Qt Widgets alone that shows one window and prints the time from its launch
// (the parent's steady-clock reading in ms, argv[2]) to the window's first paint, and the
// window's size. argv[1]: "empty" (640 x 480), "label" (one line of text, so the fonts load)
// or "WxH" (an empty window of that size).
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

class FirstPaint : public QObject {
public:
    QWidget* window = nullptr;
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window)
            seen = true;
        return false;
    }
};

}  // namespace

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
    FirstPaint watch;
    watch.window = window.get();
    app.installEventFilter(&watch);
    window->show();
    while (!watch.seen && nowMs() - launched < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    std::printf("%.3f %dx%d\n", nowMs() - launched, window->width(), window->height());
    return 0;
}
