#pragma once

// The window's side of measuring more than the target: placing new items by clicks, dragging
// their points, the table of items, the unit they are shown in, and fitting a rectangle to
// the photo's edges. The window forwards its paint area's events here.

#include "core/units.h"
#include "ui/itemoverlay.h"
#include "ui/itemplacing.h"

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QRectF>

#include <array>
#include <optional>
#include <string>
#include <vector>

class MeasurementDocument;
class MeasurementTable;
class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QToolButton;
class QWidget;

class ItemTools : public QObject {
    Q_OBJECT

public:
    // paintBox: where the photo is shown; settingsPath: where the unit is remembered.
    ItemTools(MeasurementDocument& document, QWidget& paintBox, const std::string& settingsPath,
              QObject* parent = nullptr);

    // Adds the commands to Edit and View, and the buttons and the table to column, from top
    // (the column's pixels) down, width wide.
    void build(QMenu& edit, QMenu& view, QWidget& column, int left, int top, int width, int bottom);

    // The commands: the kinds to add, in the order Segment, Polyline, Polygon, Rectangle.
    std::array<QAction*, 4> addActions{};
    std::array<QToolButton*, 4> addButtons{};
    QAction* deleteAction = nullptr;
    QAction* fitAction = nullptr;
    QMenu* unitsMenu = nullptr;
    MeasurementTable* table = nullptr;

    LengthUnit unit() const { return unit_; }
    // Shows every value in unit and remembers it in the settings file.
    void setUnit(LengthUnit unit);

    void startPlacing(ItemKind kind);
    const ItemPlacing& placing() const { return placing_; }
    bool dragging() const { return drag_.has_value(); }

    // What the items look like now: their drawings and their values, one per item.
    const std::vector<ItemDrawing>& drawings() const { return drawings_; }
    const std::vector<QString>& values() const { return values_; }

    // The paint area's events; true when taken, and the window does nothing more with them.
    // mouseDown runs after the target's marks were tried: their grab comes first.
    bool mouseDown(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseUp(QMouseEvent* event);
    bool keyDown(QKeyEvent* event);
    bool hasItems() const { return !drawings_.empty(); }
    // What the canvas's photo drawing shows: its picture's cacheKey and where it goes.
    struct PhotoKey {
        qint64 picture = 0;
        QRectF rect;
        bool stretched = false;
        bool operator==(const PhotoKey&) const = default;
    };
    // Paints the area's silver and photo (drawPhoto, named by photo) with the items over it,
    // shown through view. The picture of both is kept while neither changes, so that a drag
    // of the target's marks costs one image draw however many items there are.
    // A template, so that a frame makes no std::function of its caller's drawing.
    template <class DrawPhoto>
    void paintOverPhoto(QPainter& painter, const ViewFit& view, QSize area, qreal ratio, const PhotoKey& photo,
                        DrawPhoto&& drawPhoto)
    {
        if (QImage* layer = layerToDraw(view, area, ratio, photo)) {
            QPainter on(layer);
            beginLayer(on, painter.font());
            drawPhoto(on);
            drawLayerItems(on, view, area);
        }
        painter.drawImage(QPointF(0, 0), layer_);
    }
    // The item being placed, its points so far and a line on to the pointer.
    void paintPlacing(QPainter& painter, const ViewFit& view) const;

    // Fits the active rectangle's corners to the photo's edges: one step. A message for the
    // status bar says how it went.
    QString fitActiveToEdges();

signals:
    void message(const QString& text);

private:
    // The layer when it must be drawn again for these, its key then taken; null while it stands.
    QImage* layerToDraw(const ViewFit& view, QSize area, qreal ratio, const PhotoKey& photo);
    static void beginLayer(QPainter& on, const QFont& font);
    void drawLayerItems(QPainter& on, const ViewFit& view, QSize area);

    void refresh();
    void refreshActive(int index);
    ItemOverlay::PlaneState planeState() const;
    void addPlaced(ItemKind kind, const std::vector<MarkPoint>& points);
    void readUnit();
    void notePointer(QPointF at);
    void showFitEnabled();
    std::optional<std::pair<int, int>> hitPoint(QPointF at) const;

    MeasurementDocument& document_;
    QWidget& paintBox_;
    std::string settingsPath_;
    LengthUnit unit_ = LengthUnit::Centimetre;
    QActionGroup* unitGroup_ = nullptr;
    ItemPlacing placing_;
    std::optional<MarkPoint> pointer_;  // where the pointer is while placing, image pixels
    struct Drag {
        int item = -1;
        int point = -1;
        MarkPoint from;
        MarkPoint grabOffset;  // image pixels from the pointer to the point
    };
    std::optional<Drag> drag_;
    std::vector<ItemDrawing> drawings_;
    std::vector<QString> values_;
    // The photo with the items over it, as last painted, and what it was made from.
    struct LayerKey {
        PhotoKey photo;
        ViewFit view;
        QSize area;
        qreal ratio = 0;
        quint64 drawings = 0;
        bool operator==(const LayerKey& o) const
        {
            return photo == o.photo && view.scaleX == o.view.scaleX && view.scaleY == o.view.scaleY
                && view.offsetX == o.view.offsetX && view.offsetY == o.view.offsetY && area == o.area
                && ratio == o.ratio && drawings == o.drawings;
        }
    };
    QImage layer_;
    LayerKey layerKey_;
    quint64 drawingsVersion_ = 1;  // counts every change of drawings_
};
