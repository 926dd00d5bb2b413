#pragma once

#include "core/measurement.h"

#include <QImage>
#include <QSize>

#include <vector>

// Composites a photo pixel (not premultiplied) over the paint area's silver, as every view
// of the photo draws it.
QRgb overSilver(QRgb c);

// The paint area's picture of the photo while zoomed: only the part in view, sampled from the
// full-resolution photo at the device's resolution, on silver. Enlarged beyond one paint-area
// pixel per image pixel it is not smoothed, so each image pixel shows as a square; reduced it
// is averaged. The picture is kept until the photo, the view or the area changes, so dragging
// or nudging a mark while zoomed repaints as quickly as in the fitted view.
class ZoomedPhotoCache {
public:
    // The picture for view (paint-area pixels) over an area of deviceArea device pixels; its
    // device pixel ratio is ratio, so it is drawn at the area's origin. quick skips the
    // averaging of a reduced view, which costs a pass over all the photo pixels in view: for
    // the steps of a pan, which the pan's end then paints averaged.
    // imageSize is the photo's own size, in which view places it; photo may be a reduced
    // stand-in of all of it.
    const QImage& render(const QImage& photo, QSize imageSize, const ViewFit& view, QSize deviceArea, qreal ratio,
                         bool quick = false);

    // Reduced copies of the photo whose cacheKey is photoKey, each half the size of the one
    // before: a reduced view is averaged from the smallest that still has a pixel for every
    // device pixel, so that a zoom step costs about the same at any zoom.
    // canvas, when not null, is a picture of the area's size already in memory: the first
    // zoom step then does not wait for fresh pages.
    void setLevels(qint64 photoKey, std::vector<QImage> levels, QImage canvas = {});
    // The levels worth making of photo, the first half its size (none for a small photo).
    static std::vector<QImage> makeLevels(const QImage& photo);

private:
    struct Key {
        qint64 photo = 0;
        qint64 source = 0;
        double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
        QSize area;
        qreal ratio = 0;
        bool quick = false;
        bool operator==(const Key&) const = default;
    };

    // Each device pixel shows the photo pixel under its centre.
    void sample(const QImage& photo, const ViewFit& view, qreal ratio);
    void reduce(const QImage& photo, const ViewFit& view, qreal ratio);

    // The photo or the level a view is drawn from, and the view in that picture's pixels.
    const QImage& sourceFor(const QImage& photo, QSize imageSize, const ViewFit& view, qreal ratio,
                            bool enlarged) const;

    QImage picture_;            // reused while the area keeps its size
    qint64 levelsKey_ = 0;
    std::vector<QImage> levels_;
    Key key_;
    std::vector<int> columns_;  // photo column of each device column, -1 off the photo
    std::vector<int> rows_;
};
