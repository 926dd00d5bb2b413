#pragma once

// The launch-to-first-paint measure shared by bench_open's child and minimal-window: Qt
// Widgets alone, so that the minimal program links nothing of ours.
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <functional>

namespace firstpaint {

// The steady clock in ms, as the parent reads it before the launch.
inline double steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Sees the first paint of any widget of one window.
class Watch : public QObject {
public:
    QWidget* window = nullptr;
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && window && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window)
            seen = true;
        return false;
    }
};

// Shows window (by show, where the program shows it its own way) and prints the time from
// launched (a steadyMs reading) to its first paint, and the window's size as "WxH".
inline int showAndReport(QApplication& app, QWidget& window, double launched,
                         const std::function<void()>& show = {})
{
    Watch watch;
    watch.window = &window;
    app.installEventFilter(&watch);
    if (show)
        show();
    else
        window.show();
    while (!watch.seen && steadyMs() - launched < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    std::printf("%.3f %dx%d\n", steadyMs() - launched, window.width(), window.height());
    return 0;
}

}  // namespace firstpaint
