/*
 * Connects the user's menus, buttons, mouse and keys to the document's list of measurements, and
 * draws that list over the photo. Input handlers return true when they have used the event;
 * placing a new item comes before dragging a point of an existing one. Changes in the document
 * come back through refresh, which rebuilds the value texts and drawings and raises a version
 * number that makes the cached layer stale. The constructor connects the signals before build has
 * made any actions or the table, so the code they reach has to cope with null pointers.
 */
#include "ui/itemtools.h"

#include "ui/edgefitwords.h"

#include "app/measurementdocument.h"
#include "app/measurementlist.h"
#include "files/settingsfile.h"
#include "image/markfit.h"
#include "ui/measurementtable.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The position in this array is shared with AddKeys, the object names, addActions and addButtons.
// A kind added or moved here must be added or moved in those as well.
constexpr std::array<ItemKind, 4> AddedKinds{ItemKind::Segment, ItemKind::Polyline, ItemKind::Polygon,
                                             ItemKind::Rectangle};
constexpr std::array<LengthUnit, 5> Units{LengthUnit::Millimetre, LengthUnit::Centimetre, LengthUnit::Metre,
                                          LengthUnit::Inch, LengthUnit::FootInch};

// Paint-area pixels between the presses of one double click.
constexpr double DoubleClickSlop = 4.0;

// Keys that start placing while the photo has the keyboard: S, L, P, R.
constexpr std::array<Qt::Key, 4> AddKeys{Qt::Key_S, Qt::Key_L, Qt::Key_P, Qt::Key_R};

QString addCaption(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Segment: return ItemTools::tr("Add &Segment");
    case ItemKind::Polyline: return ItemTools::tr("Add Po&lyline");
    case ItemKind::Polygon: return ItemTools::tr("Add &Polygon");
    case ItemKind::Rectangle: return ItemTools::tr("Add &Rectangle");
    case ItemKind::Target: break;
    }
    return {};
}

QString unitCaption(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return ItemTools::tr("&Millimetres (mm)");
    case LengthUnit::Centimetre: return ItemTools::tr("&Centimetres (cm)");
    case LengthUnit::Metre: return ItemTools::tr("M&etres (m)");
    case LengthUnit::Inch: return ItemTools::tr("&Inches (in)");
    case LengthUnit::FootInch: return ItemTools::tr("&Feet and Inches (ft-in)");
    }
    return {};
}

MarkPoint atPointer(const MeasurementState& state, QPointF at)
{
    return screenToImage(state, at.x(), at.y());
}

}  // namespace

ItemTools::ItemTools(MeasurementDocument& document, QWidget& paintBox, const std::string& settingsPath, QObject* parent)
    : QObject(parent)
    , document_(document)
    , paintBox_(paintBox)
    , settingsPath_(settingsPath)
{
    // The unit has to be known before build, which ticks the matching entry of the units menu.
    readUnit();
    MeasurementList& list = document_.measurementList();
    // Also after every change of the marks or the inputs, which may give or take the plane.
    connect(&document_, &MeasurementDocument::measurementResultsChanged, this, &ItemTools::refresh);
    connect(&list, &MeasurementList::activeChanged, this, &ItemTools::refreshActive);
    connect(&document_, &MeasurementDocument::photoChanged, this, [this] {
        // Points placed so far, a held point and the pointer position are pixels of the previous
        // photo and mean nothing on the new one. The cursor is reset only if placing had changed
        // it.
        if (placing_.placing())
            paintBox_.unsetCursor();
        placing_.cancel();
        drag_.reset();
        pointer_.reset();
    });
}

void ItemTools::readUnit()
{
    std::string key;
    try {
        key = readLengthUnitKey(settingsPath_);
    } catch (const std::exception&) {
        // The window tells of a settings file it cannot read when it starts.
    }
    const std::optional<LengthUnit> stored = lengthUnitFromKey(key);
    // Britain's imperial system is the road's; its trades measure in metric.
    unit_ = stored ? *stored : defaultLengthUnit(QLocale().measurementSystem() != QLocale::ImperialUSSystem);
}

void ItemTools::build(QMenu& edit, QMenu& view, QWidget& column, int left, int top, int width, int bottom)
{
    edit.addSeparator();
    for (std::size_t i = 0; i < AddedKinds.size(); ++i) {
        const ItemKind kind = AddedKinds[i];
        QAction* action = edit.addAction(addCaption(kind));
        static const char* const names[] = {"miAddSegment", "miAddPolyline", "miAddPolygon", "miAddRectangle"};
        action->setObjectName(QLatin1String(names[i]));
        // Plain letters only while the photo has the keyboard: typing elsewhere keeps them.
        action->setShortcut(QKeySequence(AddKeys[i]));
        action->setShortcutContext(Qt::WidgetShortcut);
        // A widget shortcut works only through a widget that has the action and the focus, so the
        // photo needs the action as well as the menu.
        paintBox_.addAction(action);
        connect(action, &QAction::triggered, this, [this, kind] { startPlacing(kind); });
        addActions[i] = action;
    }
    deleteAction = edit.addAction(tr("&Delete Measurement"));
    deleteAction->setObjectName(QStringLiteral("miDeleteMeasurement"));
    deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(deleteAction, &QAction::triggered, this, [this] {
        MeasurementList& list = document_.measurementList();
        // showFitEnabled keeps this action disabled while the list has no valid active item.
        list.remove(list.active());
    });
    fitAction = edit.addAction(tr("Fit &Measurement to Edges"));
    fitAction->setObjectName(QStringLiteral("miFitMeasurement"));
    fitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // fitActiveToEdges returns words for success and failure alike, so the result is always passed
    // on as a message.
    connect(fitAction, &QAction::triggered, this, [this] { emit message(fitActiveToEdges()); });

    view.addSeparator();
    unitsMenu = view.addMenu(tr("&Units"));
    unitsMenu->setObjectName(QStringLiteral("miUnits"));
    unitGroup_ = new QActionGroup(unitsMenu);
    for (const LengthUnit unit : Units) {
        QAction* action = unitsMenu->addAction(unitCaption(unit));
        // setUnit finds the entry to tick by the end of this name, so the underscore and the
        // unit's key must stay last.
        action->setObjectName(QStringLiteral("miUnit_") + QString::fromLatin1(lengthUnitKey(unit)));
        action->setCheckable(true);
        action->setChecked(unit == unit_);
        unitGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, unit] { setUnit(unit); });
    }

    // A row of buttons for the kinds, then the table, to the column's foot.
    const int buttonHeight = 26;
    const int gap = 4;
    // Four buttons share the width with three gaps: a width of 300 gives (300 - 12) / 4 = 72 each.
    // The division drops a remainder, which stays free at the right.
    const int buttonWidth = (width - 3 * gap) / 4;
    for (std::size_t i = 0; i < AddedKinds.size(); ++i) {
        auto* button = new QToolButton(&column);
        // As a toolbar's: a click leaves the keyboard with the photo, where the points go.
        button->setFocusPolicy(Qt::NoFocus);
        static const char* const names[] = {"btnAddSegment", "btnAddPolyline", "btnAddPolygon", "btnAddRectangle"};
        button->setObjectName(QLatin1String(names[i]));
        button->setText(ItemOverlay::kindName(AddedKinds[i]));
        // The tooltip reuses the menu caption without its mnemonic marks, for example "Add Segment
        // (S)". The actions must therefore exist before the buttons.
        button->setToolTip(addActions[i]->text().remove(QLatin1Char('&')) + QStringLiteral(" (")
                           + addActions[i]->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
        button->setGeometry(left + int(i) * (buttonWidth + gap), top, buttonWidth, buttonHeight);
        connect(button, &QToolButton::clicked, this, [this, i] { startPlacing(AddedKinds[i]); });
        addButtons[i] = button;
    }
    table = new MeasurementTable(document_.measurementList(), &column);
    table->setObjectName(QStringLiteral("tblMeasurements"));
    // Tab keeps its round of the column's controls ending at the photo; a click takes it in.
    table->setFocusPolicy(Qt::ClickFocus);
    const int tableTop = top + buttonHeight + gap;
    // The table keeps at least three button heights, 78 pixels, even when that takes it past
    // bottom.
    table->setGeometry(left, tableTop, width, std::max(buttonHeight * 3, bottom - tableTop));
    // Fills the new table and sets which actions are enabled; until now there was nothing to
    // receive either.
    refresh();
}

void ItemTools::setUnit(LengthUnit unit)
{
    // The ticks are set before the early return, so the menu is right even when the unit stays the
    // same. setChecked does not emit triggered, so this does not call setUnit again. The
    // underscore in the comparison makes the whole key match, not just its last letters.
    if (unitGroup_)
        for (QAction* action : unitGroup_->actions())
            action->setChecked(action->objectName().endsWith(QLatin1Char('_') + QString::fromLatin1(lengthUnitKey(unit))));
    if (unit == unit_)
        return;
    // The unit changes before it is stored. If writing fails, the user gets a message and the new
    // unit still holds for this session.
    unit_ = unit;
    try {
        writeLengthUnitKey(settingsPath_, std::string(lengthUnitKey(unit)));
    } catch (const std::exception& e) {
        emit message(QString::fromStdString(e.what()));
    }
    refresh();
}

ItemOverlay::PlaneState ItemTools::planeState() const
{
    // The checks run from the most basic need upwards, so the user is told the first thing that is
    // missing: the photo, then the marks, then the plane.
    if (!document_.hasPhoto())
        return ItemOverlay::PlaneState::NoPhoto;
    if (!document_.marksPlaced())
        return ItemOverlay::PlaneState::MarksNotPlaced;
    if (!document_.perspective().ok())
        return ItemOverlay::PlaneState::NoCamera;
    return ItemOverlay::PlaneState::Solved;
}

void ItemTools::refresh()
{
    const std::vector<MeasurementItem>& items = document_.measurements();
    const ItemOverlay::PlaneState plane = planeState();
    // values_ runs parallel to the items by index, and both the drawings and the table read it
    // that way.
    values_.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        values_[i] = ItemOverlay::valueText(items[i], document_.measurementResult(i), plane, unit_,
                                            document_.numberFormat());
    std::vector<ItemDrawing> drawings = ItemOverlay::drawings(items, values_, document_.measurementList().active());
    // A label whose text stayed keeps its layout.
    for (std::size_t i = 0; i < drawings.size() && i < drawings_.size(); ++i)
        if (drawings[i].text == drawings_[i].text) {
            drawings[i].laidOut = drawings_[i].laidOut;
            drawings[i].laidOutPixels = drawings_[i].laidOutPixels;
        }
    drawings_ = std::move(drawings);
    // The version is part of the layer's key; without this step layerToDraw would go on offering
    // the old picture.
    ++drawingsVersion_;
    if (drawings_.empty())
        layer_ = QImage();  // nothing to keep it for
    if (table)
        table->setValues(values_);
    showFitEnabled();
    paintBox_.update();
}

void ItemTools::refreshActive(int index)
{
    // Only the highlight changes with the active item, so texts and layouts are left as they are.
    for (std::size_t i = 0; i < drawings_.size(); ++i)
        drawings_[i].active = int(i) == index;
    ++drawingsVersion_;
    showFitEnabled();
    paintBox_.update();
}

void ItemTools::showFitEnabled()
{
    // Signals can arrive before build. build makes deleteAction before fitAction, so this one test
    // covers both.
    if (!fitAction)
        return;
    const MeasurementList& list = document_.measurementList();
    // The validity test must come first, because at is called with the active index.
    fitAction->setEnabled(list.isValid(list.active()) && list.at(list.active()).kind == ItemKind::Rectangle);
    deleteAction->setEnabled(list.isValid(list.active()));
}

void ItemTools::startPlacing(ItemKind kind)
{
    if (!document_.hasPhoto())
        return;
    drag_.reset();
    placing_.start(kind);
    pointer_.reset();
    paintBox_.setCursor(Qt::CrossCursor);
    // Placing may be started from a menu or a button while the keyboard is elsewhere. The photo
    // takes the focus so that Enter and Esc can reach the placing.
    paintBox_.setFocus(Qt::ShortcutFocusReason);
    if (hasFixedPointCount(kind))
        emit message(tr("Click the %n points of the new %1 on the photo; Esc cancels.", nullptr,
                        int(minimumPoints(kind)))
                         .arg(ItemOverlay::kindName(kind).toLower()));
    else
        emit message(tr("Click the points of the new %1 on the photo; double-click or Enter ends it, Esc cancels.")
                         .arg(ItemOverlay::kindName(kind).toLower()));
    paintBox_.update();
}

void ItemTools::addPlaced(ItemKind kind, const std::vector<MarkPoint>& points)
{
    paintBox_.unsetCursor();
    pointer_.reset();
    MeasurementItem item;
    item.kind = kind;
    MeasurementList& list = document_.measurementList();
    // The label is chosen before the item is added, from the labels already in the list. The empty
    // message further down clears the placing prompt.
    item.label = ItemOverlay::defaultLabel(item.kind, list.items()).toStdString();
    item.points = points;
    list.add(std::move(item));
    emit message(QString());
    paintBox_.update();
}

std::optional<std::pair<int, int>> ItemTools::hitPoint(QPointF at) const
{
    const MeasurementState& state = document_.state();
    const MeasurementList& list = document_.measurementList();
    // Gives the first point of the item within reach, not the nearest, or -1. Distances are
    // measured on the screen, so the reach stays the same at every zoom.
    const auto hitIn = [&](int index) -> int {
        const std::vector<MarkPoint>& points = list.at(index).points;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const ScreenPoint p = imageToScreen(state, points[k].x, points[k].y);
            if (std::hypot(at.x() - p.x, at.y() - p.y) < HitRadius)
                return int(k);
        }
        return -1;
    };
    // The active item is tried first, so its points can be grabbed even where another item's point
    // is drawn over them.
    if (list.isValid(list.active()))
        if (const int k = hitIn(list.active()); k >= 0)
            return std::pair{list.active(), k};
    // The last drawn lies on top.
    for (int i = list.count() - 1; i >= 0; --i)
        if (i != list.active())
            if (const int k = hitIn(i); k >= 0)
                return std::pair{i, k};
    return std::nullopt;
}

void ItemTools::notePointer(QPointF at)
{
    MeasurementState& state = document_.state();
    state.lastPointerX = int(std::lround(at.x()));
    state.lastPointerY = int(std::lround(at.y()));
}

bool ItemTools::mouseDown(QMouseEvent* event)
{
    if (!document_.hasPhoto())
        return false;
    const MeasurementState& state = document_.state();
    if (placing_.placing()) {
        const ItemKind kind = placing_.kind();  // the placing ends with the item's last point
        std::optional<std::vector<MarkPoint>> done;
        // The slop is in paint-area pixels, but doubleClick compares image pixels, so it is
        // multiplied by the larger view scale: at a scale of 3 the tolerance is 12.
        if (event->type() == QEvent::MouseButtonDblClick)
            done = placing_.doubleClick(DoubleClickSlop * std::max(currentView(state).scaleX, currentView(state).scaleY));
        else if (event->button() == Qt::LeftButton)
            done = placing_.click(atPointer(state, event->position()));
        if (done)
            addPlaced(kind, *done);
        paintBox_.update();
        // Presses of other buttons are used up too while placing, although they add no point.
        return true;
    }
    const std::optional<std::pair<int, int>> hit = hitPoint(event->position());
    if (!hit)
        return false;
    MeasurementList& list = document_.measurementList();
    const MarkPoint point = list.at(hit->first).points[std::size_t(hit->second)];
    const MarkPoint pointer = atPointer(state, event->position());
    // Keeps where the point started, for mouseUp, and how far it lies from the pointer. A point at
    // (100, 50) grabbed at (103, 52) has the offset (-3, -2); mouseMove adds it, so the point does
    // not jump to the pointer.
    drag_ = Drag{hit->first, hit->second, point, {point.x - pointer.x, point.y - pointer.y}};
    notePointer(event->position());  // the magnifier follows it, as for a mark
    list.setActive(hit->first);
    return true;
}

bool ItemTools::mouseMove(QMouseEvent* event)
{
    const MeasurementState& state = document_.state();
    if (placing_.placing()) {
        // The pointer is kept in image pixels for paintPlacing, which draws the unfinished item
        // with it.
        pointer_ = atPointer(state, event->position());
        paintBox_.update();
        return true;
    }
    if (!drag_)
        return false;
    const MarkPoint pointer = atPointer(state, event->position());
    notePointer(event->position());
    document_.measurementList().dragPoint(drag_->item, drag_->point,
                                          {pointer.x + drag_->grabOffset.x, pointer.y + drag_->grabOffset.y});
    return true;
}

bool ItemTools::mouseUp(QMouseEvent* /*event*/)
{
    // Points are placed on the press, so the release has nothing to do but is still used up.
    if (placing_.placing())
        return true;
    if (!drag_)
        return false;
    // The drag is copied and ended before the list is changed, so code that the change calls finds
    // no drag in progress.
    const Drag drag = *drag_;
    drag_.reset();
    paintBox_.update();  // the magnifier goes
    MeasurementList& list = document_.measurementList();
    // The item may have been removed or have lost points while the button was down, so both
    // indices are checked again. The list gets the starting and final positions in one call.
    if (list.isValid(drag.item) && drag.point < int(list.at(drag.item).points.size()))
        list.movePoint(drag.item, drag.point, drag.from, list.at(drag.item).points[std::size_t(drag.point)]);
    return true;
}

bool ItemTools::keyDown(QKeyEvent* event)
{
    if (!placing_.placing())
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        placing_.cancel();
        pointer_.reset();
        paintBox_.unsetCursor();
        emit message(QString());
        paintBox_.update();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // finish clears the kind when it succeeds, and kind() would then answer Segment, so it is
        // read beforehand. With too few points the placing goes on and the key is still used up.
        const ItemKind kind = placing_.kind();
        if (const std::optional<std::vector<MarkPoint>> done = placing_.finish())
            addPlaced(kind, *done);
        return true;
    }
    default:
        return false;
    }
}

QImage* ItemTools::layerToDraw(const ViewFit& view, QSize area, qreal ratio, const PhotoKey& photo)
{
    // Null means the kept layer still matches the photo, view, size, ratio and drawings. Otherwise
    // the caller gets the image to paint.
    const LayerKey key{photo, view, area, ratio, drawingsVersion_};
    // Rounding up covers a partial last pixel: 333 units at a ratio of 1.5 are 499.5 pixels, so
    // the image is 500 wide.
    const QSize device(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio)));
    if (!layer_.isNull() && layerKey_ == key && layer_.size() == device)
        return nullptr;
    // An image of the right size is reused with its old content, and a new one starts
    // uninitialised, so the caller has to paint the whole area.
    if (layer_.size() != device)
        layer_ = QImage(device, QImage::Format_RGB32);
    layer_.setDevicePixelRatio(ratio);
    // From here the layer counts as current, so a caller that receives it must finish the
    // painting.
    layerKey_ = key;
    return &layer_;
}

void ItemTools::beginLayer(QPainter& on, const QFont& font)
{
    on.setRenderHint(QPainter::Antialiasing, false);
    on.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A painter on an image does not take over the widget's font, so the caller passes it in.
    on.setFont(font);
}

void ItemTools::drawLayerItems(QPainter& on, const ViewFit& view, QSize area)
{
    ItemOverlay::draw(on, drawings_, view, ItemOverlay::canvasStyle(), QRectF(QPointF(0, 0), QSizeF(area)));
}

void ItemTools::paintPlacing(QPainter& painter, const ViewFit& view) const
{
    // The unfinished item is painted apart from the layer, so moving the pointer does not make the
    // layer stale.
    if (placing_.placing())
        ItemOverlay::drawPlacing(painter, placing_.kind(), placing_.points(), pointer_, view, ItemOverlay::canvasStyle());
}

QString ItemTools::fitActiveToEdges()
{
    MeasurementList& list = document_.measurementList();
    const int index = list.active();
    // The size is checked too, because the points are copied into an array of exactly four.
    if (!list.isValid(index) || list.at(index).kind != ItemKind::Rectangle || list.at(index).points.size() != 4)
        return tr("Select a rectangle to fit to the edges.");
    if (!document_.hasPhoto() || document_.showsStandIn() || document_.photo().isNull())
        return tr("The photo is not open yet.");
    const MeasurementItem& item = list.at(index);
    std::array<MarkPoint, 4> corners{};
    std::copy(item.points.begin(), item.points.end(), corners.begin());
    const PhotoLens& lens = document_.lens();
    EdgeFitResult fit;
    try {
        // An uncorrected lens is passed as null. If the fit throws, its message is returned and
        // the item stays unchanged.
        fit = fitMarksToEdges(document_.photo(), corners,
                              markFitOptions(std::nullopt, lens.source == LensCorrectionSource::None ? nullptr : &lens.correction));
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    std::vector<MarkPoint> points = item.points;
    std::vector<PointCovariance> errors(4);
    bool moved = false;
    for (std::size_t k = 0; k < 4; ++k) {
        // Each corner is decided on its own. One that was not fitted keeps its place and its
        // present error; a fitted one takes both from the fit, so position and error stay a pair.
        errors[k] = item.pointError(k);
        if (!fit.cornerFitted[k])
            continue;
        points[k] = fit.marks[k];
        errors[k] = fit.cornerCovariance[k];
        moved = true;
    }
    // Positions and errors go to the list together in one call, and only if at least one corner
    // was fitted.
    if (moved)
        list.fitPoints(index, std::move(points), std::move(errors));
    if (fit.ok())
        return tr("%1 fitted to the edges; worst side %2 px from its line")
            .arg(QString::fromStdString(item.label))
            .arg(fit.worstResidualPx(), 0, 'f', 2);
    return tr("Not fitted: %1").arg(edgeFitFailureWords(fit));
}
