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
    // Whether the levels of the photo whose cacheKey is photoKey are in.
    bool hasLevelsFor(qint64 photoKey) const { return levelsKey_ == photoKey; }
    // The levels worth making of photo, the first half its size (none for a small photo).
    static std::vector<QImage> makeLevels(const QImage& photo);

    struct Key {
        qint64 photo = 0;
        qint64 source = 0;
        double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
        QSize area;
        qreal ratio = 0;
        bool quick = false;
        bool operator==(const Key&) const = default;
    };
    // What drawing one view takes, copied so that a worker can draw it: the photo or level it
    // reads and the view in that picture's pixels.
    struct Job {
        QImage source;
        ViewFit view;
        QSize area;
        qreal ratio = 1;
        bool sampled = false;  // enlarged, or quick: each device pixel the pixel under it
        Key key;
        QImage canvas;  // pages to draw on when of the area's size, or null
    };
    // The job render() would do for these arguments.
    Job jobFor(const QImage& photo, QSize imageSize, const ViewFit& view, QSize deviceArea, qreal ratio,
               bool quick = false) const;
    // Draws job's picture, as render() would, on its canvas when it has one; on any thread.
    static QImage draw(Job job);
    // A picture drawn ahead (on a worker) for a view the user may go to next, the zoom steps
    // from the view of the moment: render() then shows it at once. The last two are kept.
    void offer(const Key& key, QImage picture);
    // A picture no longer shown, for a job's canvas: fresh pages cost more than drawing.
    QImage takeSpare();
    // The picture render() last gave, how many pictures drawn ahead are waiting, and how many
    // render() has shown (for tests).
    const QImage& picture() const { return picture_; }
    std::size_t preparedCount() const { return prepared_.size(); }
    int preparedShown() const { return preparedShown_; }

private:
    struct Prepared {
        Key key;
        QImage picture;
    };

    static void drawInto(QImage& picture, const Job& job, std::vector<int>& columns, std::vector<int>& rows);
    // Each device pixel shows the photo pixel under its centre.
    static void sample(QImage& picture, const QImage& photo, const ViewFit& view, qreal ratio,
                       std::vector<int>& columns, std::vector<int>& rows);
    static void reduce(QImage& picture, const QImage& photo, const ViewFit& view, qreal ratio);

    // The photo or the level a view is drawn from, and the view in that picture's pixels.
    const QImage& sourceFor(const QImage& photo, QSize imageSize, const ViewFit& view, qreal ratio,
                            bool enlarged) const;

    QImage picture_;            // reused while the area keeps its size
    qint64 levelsKey_ = 0;
    std::vector<QImage> levels_;
    Key key_;
    std::vector<Prepared> prepared_;
    std::vector<QImage> spares_;
    int preparedShown_ = 0;
    std::vector<int> columns_;  // photo column of each device column, -1 off the photo
    std::vector<int> rows_;
};
