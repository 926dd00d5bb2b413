#pragma once

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// Window layouts are designed at 120 dpi and scaled by the screen's logical density when a
// window is created (0.8 at 96 dpi). The drawing constants of the canvas and the thumbnail
// grid are device pixels and never go through this.
inline double layoutScaleFor(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 120.0 : 1.0;
}

inline int scaledLayoutPixels(int designPixels, double scale)
{
    return static_cast<int>(std::lround(designPixels * scale));
}
