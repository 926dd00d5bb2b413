#pragma once

// A photo of a rendered panel (edgescene.h) in perspective with a record beside it whose
// marks are a few pixels off the true corners, as a hand would leave them: what the edge
// fitting commands are tried on from the document, the window and the command line.

#include "edgescene.h"
#include "perspectivescene.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <array>
#include <cmath>

namespace testsupport {

// A 100 x 70 cm panel at 1.6 m, tilted and turned, about 450 px across in a 900 x 700 photo.
inline PerspectiveScene edgePanelScene()
{
    PerspectiveScene s;
    s.imageWidth = 900;
    s.imageHeight = 700;
    s.kValue = 0.0002 * 6000 / 900;
    s.distance = 1.6;
    s.vAngleDeg = 20;
    s.hAngleDeg = -25;
    s.rollDeg = 4;
    return s;
}

// Marks off the true corners by off px, each in another direction.
inline std::array<MarkPoint, 4> marksOff(const std::array<MarkPoint, 4>& corners, double off)
{
    std::array<MarkPoint, 4> marks;
    for (std::size_t k = 0; k < 4; ++k) {
        const double angle = 0.7 + 1.7 * double(k);
        marks[k] = {corners[k].x + off * std::cos(angle), corners[k].y + off * std::sin(angle)};
    }
    return marks;
}

// The record's JSON for marks and the scene's K and distance.
inline QByteArray edgePanelRecord(const std::array<MarkPoint, 4>& marks)
{
    const PerspectiveScene s = edgePanelScene();
    QByteArray json = "{\"kValue\": " + QByteArray::number(s.kValue, 'g', 17) + ", \"distance\": "
        + QByteArray::number(s.distance, 'g', 17) + ", \"vAngle\": 20, \"markPoints\": [";
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17)
            + ", \"y\": " + QByteArray::number(marks[i].y, 'g', 17) + "}";
    return json + "]}";
}

struct PanelPhoto {
    QString photoPath;
    std::array<MarkPoint, 4> truth{};  // the panel's true corners, photo pixels
    std::array<MarkPoint, 4> marks{};  // the record's marks
};

// Writes <name>.png and <name>.json into folder: the panel (lowSide: a side whose background
// is nearly the panel's, -1 none) and marks off px off its corners. An empty photoPath when
// a file could not be written.
inline PanelPhoto writePanelPhoto(const QString& folder, const QString& name, double off = 6, int lowSide = -1)
{
    PanelPhoto result;
    PanelPicture p;
    p.corners = sceneMarks(edgePanelScene());
    if (lowSide >= 0) {
        p.lowSide = lowSide;
        p.lowContrast = 2;
    }
    result.truth = p.corners;
    result.marks = marksOff(p.corners, off);
    const QImage image = noisyPicture(renderPanel(p), p.width, p.height, 2.0, 7);
    const QString photo = QDir(folder).filePath(name + ".png");
    QFile record(QDir(folder).filePath(name + ".json"));
    if (!image.save(photo) || !record.open(QIODevice::WriteOnly)
        || record.write(edgePanelRecord(result.marks)) < 0)
        return result;
    result.photoPath = photo;
    return result;
}

}  // namespace testsupport
