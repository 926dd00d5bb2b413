#pragma once

// Tells when the window's paint area has painted: the area paints as it always does, and
// then the benchmark hears of it, so a timing ends with the pixels on screen.

#include "ui/photocanvas.h"
#include "ui/uMain.h"

#include <QEvent>
#include <QObject>

#include <functional>

class PaintWatch : public QObject {
public:
    explicit PaintWatch(TfrmMain& window)
        : canvas_(window.paintBox)
    {
        canvas_->installEventFilter(this);
    }
    std::function<void()> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || watched != canvas_)
            return false;
        // The canvas's own paint, inside the paint event Qt is delivering.
        static_cast<QObject*>(canvas_)->event(event);
        if (painted)
            painted();
        return true;
    }

private:
    PhotoCanvas* canvas_;
};
