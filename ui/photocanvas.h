#pragma once

// The paint area of the main window: the photo fitted, zoomed or panned, the target's marks
// and every further item over it, and the magnifier while a point is dragged. It keeps what
// the view needs between paints (the scaled photo, the zoomed photo's levels) and the
// pointer's and keys' state (a pan, Space held, a nudge burst), and forwards the marks'
// changes to the document.

#include "ui/zoomedphoto.h"

#include <QFutureWatcher>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <QThreadPool>
#include <QWidget>

#include <optional>
#include <vector>

class ItemTools;
class MeasurementDocument;
class QTimer;
struct ViewFit;

class PhotoCanvas : public QWidget {
    Q_OBJECT

public:
    PhotoCanvas(MeasurementDocument& document, QWidget* parent = nullptr);
    ~PhotoCanvas() override;

    // The items' tools, once the window has made them: they take the presses on items and
    // draw the items over the photo. Without them the canvas shows and moves the marks alone.
    void setItemTools(ItemTools* tools) { tools_ = tools; }
    // Large photos are scaled on a worker only while the window opens in the background.
    void setOpensInBackground(bool on) { opensInBackground_ = on; }

    // Draws the whole area: background, photo, items, marks, the magnifier while dragging.
    void paint(QPainter& painter);
    void drawMagnifier(QPainter& painter);
    // The pointer and the keys; the key handlers return true for the keys they take.
    void mouseDown(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);
    void mouseWheel(QWheelEvent* event);
    bool keyDown(QKeyEvent* event);
    bool keyUp(QKeyEvent* event);
    // The keyboard went elsewhere: a held Space or arrow key ends with it.
    void focusLeft();

    void zoomIn();
    void zoomOut();
    void zoomFit();
    // Fits the view to the area and keeps a zoomed photo in it: after every change of the
    // area's size, the zoom or the photo, so that the paint only draws.
    void refreshView();
    // A new photo starts in the fitted view, with no pan or key burst under way.
    void resetView();
    // Makes the reduced copies zoomed views are drawn from, for the document's photo.
    void buildZoomLevels();

    // Shows the sides a fit found (photo pixels) for a moment.
    void showFittedLines(std::vector<QLineF> lines);
    const std::vector<QLineF>& fittedLines() const { return fittedLines_; }

    // Whether the fitted view shows the open photo's own pixels, not a picture standing in.
    bool showsFittedPhoto() const;
    const ZoomedPhotoCache& zoomedPhoto() const { return zoomedPhoto_; }

signals:
    // The zoom or the fit changed.
    void viewChanged();
    // A release over the area ended a press on the target's marks; stepsBefore is the
    // history's index before it.
    void markDragEnded(int stepsBefore);
    // A run of arrow keys moving the active mark ended.
    void nudgeEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshScaledPhoto(const QRect& deviceRect, qreal ratio);
    // Scales a large photo to the display rectangle on a worker; true while that is under
    // way, the last scaled picture standing in meanwhile.
    bool scalePhotoInBackground(const QRect& deviceRect, qreal ratio);
    void zoomLevelsNow();
    // Zooms by factor about an area point, then draws the next steps ahead.
    void zoomStep(QPointF at, double factor);
    void zoomAtCentre(double factor);
    // The zoom steps in and out from the view of the moment, drawn ahead on a worker.
    void drawZoomStepsAhead();
    void drawZoomStepsAheadNow();
    // Pans a zoomed view so that the mark the keys move is in view; true when it moved.
    bool revealActiveMark();
    void endNudgeBurst();
    // A press the items take: while one is placed, or on an item's point where no mark is.
    bool itemsMouseDown(QMouseEvent* event);
    void drawFittedLines(QPainter& painter, const ViewFit& fit) const;

    MeasurementDocument* document_;
    ItemTools* tools_ = nullptr;
    bool opensInBackground_ = false;

    // What the paint keeps between paints so that dragging stays quick.
    QImage scaledPhoto_;           // photo scaled to the display rectangle
    QRect scaledPhotoRect_;        // the display rectangle scaledPhoto_ was made for, in device pixels
    qint64 scaledPhotoKey_ = 0;    // photo.cacheKey() it was made from
    QImage magnifierWork_;         // the magnifier's 180 x 140 work image, refilled per paint
    ZoomedPhotoCache zoomedPhoto_;
    bool levelsWanted_ = false;  // the levels wait for the fitted picture's worker
    QFutureWatcher<QImage>* fitting_ = nullptr;
    // Fits are made outside the global pool: from there Qt's smooth scaling splits its rows
    // over the global pool's threads, which a fit inside it would not.
    QThreadPool fitPool_;
    QRect fittingRect_;       // what fitting_ makes: the rectangle, ratio and photo
    qreal fittingRatio_ = 0;
    qint64 fittingKey_ = 0;

    std::optional<QPointF> zoomAnchor_;  // where the last zoom step was centred, in area pixels
    bool zoomAheadQueued_ = false;
    int zoomAheadRun_ = 0;  // the last drawing ahead started; only its pictures are offered

    bool nudging_ = false;         // an arrow key is down: its release ends the burst
    bool nudgePanned_ = false;     // the burst panned the view to keep its mark in view
    bool spaceHeld_ = false;
    bool panning_ = false;
    QPointF panFrom_;              // area position of the pan's last step

    std::vector<QLineF> fittedLines_;
    QTimer* fittedLinesTimer_ = nullptr;
};
