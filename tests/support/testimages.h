#pragma once

// Simple pictures whose colours survive JPEG compression well enough to tell which way up
// a decoded photo came out.

#include <QImage>
#include <QRgb>
#include <QtGlobal>

namespace testsupport {

inline const QRgb Red = qRgb(255, 0, 0);
inline const QRgb Green = qRgb(0, 255, 0);
inline const QRgb Blue = qRgb(0, 0, 255);
inline const QRgb White = qRgb(255, 255, 255);

// Solid quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
// Corners survive JPEG compression close enough to tell them apart.
inline QImage quadrants(int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y < height / 2 ? (x < width / 2 ? Red : Green) : (x < width / 2 ? Blue : White));
    return image;
}

// Whether two colours are the same up to what JPEG compression changes.
inline bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 48 && qAbs(qGreen(a) - qGreen(b)) < 48 && qAbs(qBlue(a) - qBlue(b)) < 48;
}

}  // namespace testsupport
