#pragma once

// A photo of a wall with an A4 sheet taped to it, as a camera takes it: the wall 120 × 80 cm
// at 2.5 m, tilted and turned, a door's width across it and a tile on it. Drawn by coverage
// (4 × 4 samples per pixel), blurred in linear light, with noise, then JPEG. The truth is
// where each corner projects, written independently of the solve.

#include "calibrationscene.h"
#include "perspectivescene.h"

#include <QImage>
#include <QString>

#include <array>
#include <vector>

namespace testsupport {

inline PerspectiveScene referenceWallScene()
{
    PerspectiveScene s;
    s.widthCm = 120;
    s.heightCm = 80;
    s.distance = 2.5;
    s.vAngleDeg = 10;
    s.hAngleDeg = -18;
    s.rollDeg = 1.5;
    s.imageWidth = 1200;
    s.imageHeight = 900;
    s.kValue = 0.0002 * 6000 / 1200;
    return s;
}

// A point of the wall, cm right of and below its top-left corner, in the photo.
inline MarkPoint wallPixel(const PerspectiveScene& s, double rightCm, double downCm)
{
    using namespace scenemath;
    const auto c = sceneCorners(s);
    const V3 p = c[0] + (rightCm / 100) * unit(c[1] - c[0]) + (downCm / 100) * unit(c[3] - c[0]);
    return {s.imageWidth / 2.0 + p.x / (p.z * s.kValue), s.imageHeight / 2.0 + p.y / (p.z * s.kValue)};
}

// A rectangle of the wall, its corners clockwise from the top-left.
inline std::array<MarkPoint, 4> wallRectangle(const PerspectiveScene& s, double x, double y, double w, double h)
{
    return {wallPixel(s, x, y), wallPixel(s, x + w, y), wallPixel(s, x + w, y + h), wallPixel(s, x, y + h)};
}

struct ReferenceWall {
    PerspectiveScene scene = referenceWallScene();
    std::array<MarkPoint, 4> wall{};   // the target, 120 × 80 cm
    std::array<MarkPoint, 4> sheet{};  // A4 landscape, 29.7 × 21 cm, at (8, 10) cm
    std::array<MarkPoint, 4> tile{};   // 30 × 20 cm, at (80, 8) cm
    std::array<MarkPoint, 2> door{};   // 70 cm along the wall at 60 cm down, from 40 cm
};

inline ReferenceWall referenceWall()
{
    ReferenceWall w;
    w.wall = wallRectangle(w.scene, 0, 0, 120, 80);
    w.sheet = wallRectangle(w.scene, 8, 10, 29.7, 21);
    w.tile = wallRectangle(w.scene, 80, 8, 30, 20);
    w.door = {wallPixel(w.scene, 40, 60), wallPixel(w.scene, 110, 60)};
    return w;
}

namespace wallmath {

inline bool inside(const std::array<MarkPoint, 4>& q, double x, double y)
{
    for (std::size_t k = 0; k < 4; ++k) {
        const MarkPoint a = q[k], b = q[(k + 1) % 4];
        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0)
            return false;
    }
    return true;
}

}  // namespace wallmath

// The photo as the camera's sensor gives it, before its JPEG.
inline QImage referenceWallImage(const ReferenceWall& w)
{
    const int width = w.scene.imageWidth, height = w.scene.imageHeight;
    // A band 1.2 cm wide along the door's line, drawn as a quad on the wall.
    const MarkPoint d0 = wallPixel(w.scene, 40, 59.4), d1 = wallPixel(w.scene, 110, 59.4);
    const MarkPoint d2 = wallPixel(w.scene, 110, 60.6), d3 = wallPixel(w.scene, 40, 60.6);
    const std::array<MarkPoint, 4> band{d0, d1, d2, d3};
    QImage rendered(width, height, QImage::Format_Grayscale8);
    for (int j = 0; j < height; ++j) {
        uchar* row = rendered.scanLine(j);
        for (int i = 0; i < width; ++i) {
            double light = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double x = i - 0.375 + 0.25 * sx, y = j - 0.375 + 0.25 * sy;
                    // The room a little darker on the left, as window light falls.
                    double level = 50 + 20.0 * x / width;
                    if (wallmath::inside(w.wall, x, y))
                        level = 150 + 25.0 * x / width;
                    if (wallmath::inside(w.tile, x, y))
                        level = 95;
                    if (wallmath::inside(band, x, y))
                        level = 60;
                    if (wallmath::inside(w.sheet, x, y))
                        level = 240;
                    light += toLinear(level);
                }
            row[i] = uchar(std::clamp(std::lround(fromLinear(light / 16)), 0L, 255L));
        }
    }
    return photographed(rendered, 1.1, 2.0, 23).convertToFormat(QImage::Format_RGB32);
}

// Writes the photo as a JPEG; false when it cannot be written.
inline bool writeReferenceWallPhoto(const ReferenceWall& w, const QString& path)
{
    return referenceWallImage(w).save(path, "JPEG", 88);
}

}  // namespace testsupport
