/*
 * Shows a list of photos as a scrolling grid of captioned thumbnails, with badges for the state of
 * their records. The model keeps one row per path and a cache of pictures bounded by size; sizes,
 * records and pictures are filled in later by row number, which holds until the next reset. The
 * view works in content coordinates through cellRect and takes off the scroll offsets to paint or
 * to answer Qt. A failed photo has an empty cellRect, which takes it out of painting, clicks and
 * key moves alike while its place in the grid stays open.
 */
#include "ui/thumbview.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

const QColor PlaceholderColour(0xE4, 0xE4, 0xE4);
const QColor MeasuredColour(0x1E, 0x8C, 0x3A);
const QColor UnmeasuredColour(0xE0, 0x8A, 0x00);
const QColor UnreadableColour(0xC6, 0x28, 0x28);
const QColor IncompleteColour(0xFB, 0xC0, 0x2D);

// The selected cell's frame, thick enough to see at a glance, and how strongly its
// background takes the highlight.
constexpr int SelectionFrame = 3;
constexpr int SelectionTint = 70;  // alpha of the highlight over the window colour

QRect toQRect(const CellRect& r)
{
    return {r.left, r.top, r.width, r.height};
}

// Two decimals in the default locale's style: 12.5 gives "12.50", or "12,50" where the comma is
// the decimal sign.
QString sizeText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

// The photo cut short or damaged: a warning triangle, yellow with a dark "!". It stands
// instead of the record's badge, so that a tick never vouches for half a photo.
void drawIncompleteBadge(QPainter& painter, const QRectF& badge)
{
    // Drawn in by half the 1.5 pen, so that the white outline stays inside the badge. The pen and
    // brush set below are left changed: drawBadge saves and restores the painter around this call.
    const QRectF r = badge.adjusted(0.75, 0.75, -0.75, -0.75);
    const QPointF triangle[] = {QPointF(r.center().x(), r.top()), QPointF(r.right(), r.bottom()),
                                QPointF(r.left(), r.bottom())};
    painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(IncompleteColour);
    painter.drawPolygon(triangle, 3);
    const double x = r.center().x();
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.0, Qt::SolidLine, Qt::RoundCap));
    // The "!" scales with the badge: one 16 high leaves r 14.5 high, so the stroke runs from 5.5
    // to 9.9 below its top and the dot sits at 12.2.
    painter.drawLine(QPointF(x, r.top() + r.height() * 0.38), QPointF(x, r.top() + r.height() * 0.68));
    painter.drawPoint(QPointF(x, r.top() + r.height() * 0.84));
}

void drawBadge(QPainter& painter, const QRect& picture, RecordState state, bool incomplete)
{
    // A photo without a record still gets a badge when it is incomplete, and below the triangle is
    // chosen before the state is looked at.
    if (state == RecordState::None && !incomplete)
        return;
    // The place is worked out from the picture's own corner, so it has to be moved to where the
    // picture lies in the viewport.
    const QRect badge = toQRect(thumbBadgePlace(picture.width())).translated(picture.topLeft());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (incomplete) {
        drawIncompleteBadge(painter, QRectF(badge));
        painter.restore();
        return;
    }
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(state == RecordState::Measured     ? MeasuredColour
                     : state == RecordState::Unreadable ? UnreadableColour
                                                        : UnmeasuredColour);
    painter.drawEllipse(QRectF(badge).adjusted(0.75, 0.75, -0.75, -0.75));
    const QPointF c = QRectF(badge).center();
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (state == RecordState::Measured) {
        const QPointF tick[] = {c + QPointF(-3.5, 0.0), c + QPointF(-1.0, 2.5), c + QPointF(3.5, -2.5)};
        painter.drawPolyline(tick, 3);
    } else if (state == RecordState::Unreadable) {
        // A cross: there is a record, but nothing in it can be told.
        painter.drawLine(c + QPointF(-3.0, -3.0), c + QPointF(3.0, 3.0));
        painter.drawLine(c + QPointF(-3.0, 3.0), c + QPointF(3.0, -3.0));
    } else {
        painter.drawLine(c + QPointF(-3.5, 0.0), c + QPointF(3.5, 0.0));
    }
    painter.restore();
}

}  // namespace

// --- ThumbModel

ThumbModel::ThumbModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // 32 MiB, which becomes a cost limit of 32768, as costs are counted in KiB.
    setPictureBudget(32ll << 20);
}

void ThumbModel::reset(const QStringList& paths)
{
    // The pictures are keyed by row number, so they go together with the old rows; one left behind
    // would appear under whichever new photo got its number.
    beginResetModel();
    pictures_.clear();
    rows_.clear();
    rows_.resize(std::size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        rows_[std::size_t(i)].name = QFileInfo(paths[i]).fileName();
    endResetModel();
}

void ThumbModel::setPictureBudget(qint64 bytes)
{
    // A budget under 1 KiB, zero or negative still gives a limit of 1. Lowering the limit makes
    // the cache drop pictures at once, and no dataChanged is sent for them.
    pictures_.setMaxCost(qsizetype(std::max<qint64>(1, bytes / 1024)));
}

int ThumbModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ThumbModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::ToolTipRole: {
        QStringList lines;
        // The damage comes first and the record's state below it; a whole photo without a record
        // has no lines, and the empty QVariant then means no tooltip.
        if (row.incomplete)
            lines << tr("Photo incomplete or damaged: only part of it could be decoded");
        if (row.record.state == RecordState::Measured)
            lines << tr("Measured: %1 \u00D7 %2 cm").arg(sizeText(row.record.width), sizeText(row.record.height));
        else if (row.record.state == RecordState::Unmeasured)
            lines << tr("Record without a measurement");
        else if (row.record.state == RecordState::Unreadable)
            lines << tr("Record cannot be read");
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    case PictureRole:
        // Looking a picture up also makes it the most recently used, so painting a cell protects
        // its picture from being evicted soon.
        if (const QImage* picture = pictures_.object(index.row()))
            return *picture;
        return QImage();
    case FittedRole:
        // A negative width marks a size not yet known. It is handed out as an invalid QSize, which
        // the delegate and pictureRect test with isValid before they fall back to the full box.
        return row.fitted.width < 0 ? QSize() : QSize(row.fitted.width, row.fitted.height);
    case RecordRole:
        return int(row.record.state);
    case FailedRole:
        return row.failed;
    case IncompleteRole:
        return row.incomplete;
    default:
        return {};
    }
}

Qt::ItemFlags ThumbModel::flags(const QModelIndex& index) const
{
    // Without flags a failed row can be neither enabled nor selected, in step with its empty
    // cellRect in the view.
    if (!index.isValid() || failed(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ThumbModel::known(int row) const
{
    return row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)].fitted.width >= 0;
}

bool ThumbModel::failed(int row) const
{
    return row >= 0 && row < int(rows_.size()) && rows_[std::size_t(row)].failed;
}

// Gives the row its fitted size and record, after which known() is true for it unless the width is
// negative. The picture comes separately through setPicture, so a cell can have its final shape
// while it still shows the placeholder.
void ThumbModel::setFirst(int row, ThumbSize fitted, const RecordStatus& record)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[std::size_t(row)].fitted = fitted;
    rows_[std::size_t(row)].record = record;
    emit dataChanged(index(row), index(row));
}

void ThumbModel::setFailed(int row)
{
    if (row < 0 || row >= int(rows_.size()))
        return;
    rows_[std::size_t(row)].failed = true;
    // The picture would never be drawn again, since the cell is now empty, and would only take
    // room in the cache. The failed mark stays until reset.
    pictures_.remove(row);
    emit dataChanged(index(row), index(row));
}

void ThumbModel::setIncomplete(int row)
{
    // A second call for the same row changes nothing and causes no repaint.
    if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].incomplete)
        return;
    rows_[std::size_t(row)].incomplete = true;
    emit dataChanged(index(row), index(row));
}

// Stores a row's picture and tells whether the cache kept it. A picture out of view is turned away
// when there is no room; one in view is offered regardless, and the cache evicts others for it.
// With shownLast below shownFirst every row counts as out of view.
bool ThumbModel::setPicture(int row, const QImage& picture, int shownFirst, int shownLast)
{
    if (row < 0 || row >= int(rows_.size()) || picture.isNull())
        return false;
    // At least 1, so that pictures under 1 KiB still count towards the limit.
    const qsizetype cost = std::max<qsizetype>(1, picture.sizeInBytes() / 1024);
    const bool shown = row >= shownFirst && row <= shownLast;
    // A picture of 160 by 120 at 4 bytes a pixel costs 75, so a limit of 32768 holds 436 of them
    // (32700); one more out of view would make 32775 and is refused. A row that already has a
    // picture passes, because the new one replaces it.
    if (!shown && !pictures_.contains(row) && pictures_.totalCost() + cost > pictures_.maxCost())
        return false;
    // The cache lets its least recently used pictures go first, and pictures arrive in no
    // fixed order: those in view are made the most recent, so that a full cache gives up the
    // ones out of view before any that is shown, which nothing would ask for again.
    for (int r = std::max(shownFirst, 0); r <= std::min(shownLast, int(rows_.size()) - 1); ++r)
        pictures_.object(r);
    // The cache owns the new QImage from here on; if its cost alone is above the whole limit, the
    // cache deletes it at once and returns false. Rows evicted to make room get no dataChanged of
    // their own.
    const bool in = pictures_.insert(row, new QImage(picture), cost);
    emit dataChanged(index(row), index(row));
    return in;
}

void ThumbModel::dropPicture(int row)
{
    // No dataChanged is sent: what is on the screen stays until the cell is next painted, then
    // with the placeholder.
    pictures_.remove(row);
}

// --- ThumbDelegate

QSize ThumbDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {ThumbCellWidth, ThumbCellHeight};
}

// Paints from the back to the front: selection tint, picture or placeholder, badge, caption,
// selection frame and focus dashes. The order matters, since each may overlap what was drawn
// before it.
void ThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect cell = option.rect;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The highlight of the active palette, so that the selection stays as plain when the
    // dialog loses the focus.
    const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QColor tint = highlight;
        tint.setAlpha(SelectionTint);
        painter->fillRect(cell, tint);
    }

    // Until the size is known the placeholder fills the whole thumbnail box, so the picture area
    // may shrink once setFirst has run.
    const QSize fitted = index.data(ThumbModel::FittedRole).toSize();
    const QRect picture = fitted.isValid()
        ? toQRect(thumbPictureRect({fitted.width(), fitted.height()})).translated(cell.topLeft())
        : toQRect(thumbPictureRect({ThumbBoxWidth, ThumbBoxHeight})).translated(cell.topLeft());
    const QImage image = index.data(ThumbModel::PictureRole).value<QImage>();
    // The badge is drawn with the picture only; a cell that still shows its placeholder has none,
    // even if its record is known.
    if (image.isNull()) {
        painter->fillRect(picture, PlaceholderColour);
    } else {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(picture, image);
        painter->restore();
        drawBadge(*painter, picture, RecordState(index.data(ThumbModel::RecordRole).toInt()),
                  index.data(ThumbModel::IncompleteRole).toBool());
    }

    // As a word-wrapping label centred both ways draws its plain text.
    const QRect caption(cell.left() + 2, cell.top() + 159, 156, 26);
    // The caption's rectangle is in fixed pixels from the cell's corner, so it does not follow a
    // change of the cell or box constants.
    style->drawItemText(painter, caption, Qt::AlignCenter | Qt::TextWordWrap, option.palette, true,
                        index.data(Qt::DisplayRole).toString(), QPalette::WindowText);

    if (selected) {
        // Drawn last, over a picture that fills the cell's width.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(highlight, SelectionFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        // A pen is centred on its line: 1.5 inside the cell's edge, a frame 3 wide covers 0 to 3
        // and does not spill into the gap between cells.
        const double inset = SelectionFrame / 2.0;
        painter->drawRect(QRectF(cell).adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }
    if (option.state & QStyle::State_HasFocus) {
        // Where the keys are, inside the frame: dashes in the text colour, seen on the tint
        // and on the window alike.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        QPen dashes(option.palette.color(QPalette::Active, QPalette::WindowText), 1, Qt::DashLine);
        painter->setPen(dashes);
        painter->setBrush(Qt::NoBrush);
        // The far sides move in one more than the near ones because drawRect with a 1 wide pen
        // reaches a pixel past the rectangle. In a cell 100 wide the dashes lie at 4 and 95, and
        // the frame covers 0 to 2 and 97 to 99, which leaves one pixel free on both sides.
        painter->drawRect(cell.adjusted(SelectionFrame + 1, SelectionFrame + 1, -SelectionFrame - 2, -SelectionFrame - 2));
        painter->restore();
    }
}

// --- ThumbView

ThumbView::ThumbView(QWidget* parent)
    : QAbstractItemView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new ThumbDelegate(this));
    // Moves must arrive with no button held, or mouseMoveEvent could not change the cursor over
    // the cells.
    setMouseTracking(true);
    // The grid's background, as a scroll box shows it, rather than an item view's base.
    viewport()->setBackgroundRole(QPalette::Window);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void ThumbView::setColumns(int columns)
{
    // At least one column, since the layout divides by this number.
    columns_ = std::max(1, columns);
    updateGeometries();
    viewport()->update();
}

QSize ThumbView::contentSize() const
{
    const int count = model() ? model()->rowCount() : 0;
    return {columns_ * ThumbPitchX, thumbScrollExtent(count, columns_)};
}

// The cell in content coordinates, before scrolling; empty for a row out of range or a failed
// photo. Painting, hit tests and key moves all rely on that empty answer to skip a row.
QRect ThumbView::cellRect(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount() || model()->index(row, 0).data(ThumbModel::FailedRole).toBool())
        return {};
    return toQRect(thumbCellRect(row, columns_));
}

// In content coordinates like cellRect, and worked out as the delegate does it, so the two must
// change together.
QRect ThumbView::pictureRect(int row) const
{
    const QRect cell = cellRect(row);
    if (cell.isNull())
        return {};
    const QSize fitted = model()->index(row, 0).data(ThumbModel::FittedRole).toSize();
    const ThumbSize size = fitted.isValid() ? ThumbSize{fitted.width(), fitted.height()} : ThumbSize{ThumbBoxWidth, ThumbBoxHeight};
    return toQRect(thumbPictureRect(size)).translated(cell.topLeft());
}

// Gives the range of rows whose grid lines touch the view, widened by margin pixels above and
// below. The range covers whole lines and is not cut to the model's count, so last can lie beyond
// the final photo and callers have to allow for that.
void ThumbView::rowsInView(int margin, int& first, int& last) const
{
    // A hidden view has not laid out its viewport yet; its own height stands in.
    const int height = viewport()->isVisible() ? viewport()->height() : this->height();
    const int top = std::max(0, verticalOffset() - margin);
    const int bottom = verticalOffset() + height + margin;
    // Row r covers [r * pitch + margin, r * pitch + margin + cell height).
    const int firstRow = std::max(0, top / ThumbPitchY);
    const int lastRow = std::max(firstRow, (bottom - ThumbMargin - 1) / ThumbPitchY);
    first = firstRow * columns_;
    last = (lastRow + 1) * columns_ - 1;
}

QRect ThumbView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    const QRect cell = cellRect(index.row());
    return cell.isNull() ? QRect() : cell.translated(-horizontalOffset(), -verticalOffset());
}

// Scrolls as little as brings the cell and its margin into view, and not at all if they are there
// already. The hint is ignored, and a failed row moves nothing.
void ThumbView::scrollTo(const QModelIndex& index, ScrollHint)
{
    const QRect r = visualRect(index);
    if (r.isNull())
        return;
    const QRect area = viewport()->rect();
    // The smaller of the two distances below keeps the top of the cell in view when the viewport
    // is too low for the whole cell.
    if (r.top() < ThumbMargin)
        verticalScrollBar()->setValue(verticalOffset() + r.top() - ThumbMargin);
    else if (r.bottom() + ThumbMargin > area.bottom())
        verticalScrollBar()->setValue(verticalOffset() + std::min(r.top() - ThumbMargin, r.bottom() + ThumbMargin - area.bottom()));
    if (r.left() < 0)
        horizontalScrollBar()->setValue(horizontalOffset() + r.left() - ThumbMargin);
    else if (r.right() > area.right())
        horizontalScrollBar()->setValue(horizontalOffset() + r.right() - area.right());
}

int ThumbView::rowAtContent(QPoint p) const
{
    if (!model() || p.x() < ThumbMargin || p.y() < ThumbMargin)
        return -1;
    const int col = (p.x() - ThumbMargin) / ThumbPitchX;
    const int r = (p.y() - ThumbMargin) / ThumbPitchY;
    // The remainder tells a cell from the gap after it: with a pitch of 170 and a cell 160 wide,
    // 165 from the margin is still column 0 but lies in the gap, and gives -1.
    if (col >= columns_ || (p.x() - ThumbMargin) % ThumbPitchX >= ThumbCellWidth ||
        (p.y() - ThumbMargin) % ThumbPitchY >= ThumbCellHeight)
        return -1;
    const int row = r * columns_ + col;
    return cellRect(row).isNull() ? -1 : row;
}

QModelIndex ThumbView::indexAt(const QPoint& point) const
{
    const int row = rowAtContent(point + QPoint(horizontalOffset(), verticalOffset()));
    return row < 0 ? QModelIndex() : model()->index(row, 0);
}

// The first row from row on, in strides of step, that has a cell; -1 once it runs off either end.
// A stride of a whole line keeps the search in the same column. step must not be 0, or a failed
// row would hold the loop for ever.
int ThumbView::usableRow(int row, int step) const
{
    const int count = model() ? model()->rowCount() : 0;
    for (; row >= 0 && row < count; row += step) {
        if (!cellRect(row).isNull())
            return row;
    }
    return -1;
}

// Each action sets a target and the stride for passing over failed photos from there; usableRow
// then finds the landing place, and if there is none the cursor stays where it is.
QModelIndex ThumbView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = model() ? model()->rowCount() : 0;
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current cell, or one whose photo has failed since, any key goes to the first usable
    // cell.
    if (!current.isValid() || cellRect(current.row()).isNull()) {
        const int first = usableRow(0, 1);
        return first < 0 ? QModelIndex() : model()->index(first, 0);
    }
    const int at = current.row();
    // A page is the whole lines that fit the viewport, at least one, times the columns; being a
    // multiple of the columns, it keeps the cursor in its column.
    const int page = std::max(1, viewport()->height() / ThumbPitchY) * columns_;
    int target = at;
    int step = 1;
    switch (action) {
    case MoveLeft:
    case MovePrevious: target = at - 1; step = -1; break;
    case MoveRight:
    case MoveNext: target = at + 1; break;
    case MoveUp: target = at - columns_; step = -columns_; break;
    case MoveDown:
        // With 4 columns and 9 photos, down from row 5 aims at 9, which does not exist; row 8 lies
        // in a lower line, so the cursor goes there. From row 8 itself it stays.
        target = at + columns_;
        step = columns_;
        // Below the last full row: the last cell, when it lies in a lower row.
        if (target >= count && (count - 1) / columns_ > at / columns_)
            target = count - 1, step = -1;
        break;
    // Stops at the top line in the same column: from row 6 of 4 columns, a page of 8 goes to row
    // 2.
    case MovePageUp: target = std::max(at % columns_, at - page); step = -columns_; break;
    case MovePageDown:
        target = at + page;
        step = columns_;
        // Goes back a line at a time to the last one that has this column: with 4 columns and 10
        // photos, a page of 8 from row 5 aims at 13 and ends at 9.
        while (target >= count)
            target -= columns_;
        if (target < at)
            target = at;
        break;
    case MoveHome: target = 0; step = 1; break;
    case MoveEnd: target = count - 1; step = -1; break;
    }
    const int row = usableRow(target, step);
    return model()->index(row < 0 ? at : row, 0);
}

int ThumbView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int ThumbView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool ThumbView::isIndexHidden(const QModelIndex&) const
{
    // Failed rows are not reported as hidden either; their empty visualRect is what keeps them
    // out.
    return false;
}

// Selects the first cell the rectangle touches and stops, as the view holds a single selection.
// Failed cells are empty and intersect nothing. The rectangle comes in viewport coordinates.
void ThumbView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect content = rect.normalized().translated(horizontalOffset(), verticalOffset());
    const int count = model() ? model()->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (cellRect(row).intersects(content)) {
            selectionModel()->select(model()->index(row, 0), command);
            return;
        }
    }
}

QRegion ThumbView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QModelIndex& index : selection.indexes())
        region += visualRect(index);
    return region;
}

// Has to run after any change of the columns or the viewport's size, since the offsets used
// everywhere are the scroll bars' values and these ranges limit them. Content that fits gives a
// range of 0.
void ThumbView::updateGeometries()
{
    const QSize content = contentSize();
    const QSize area = viewport()->size();
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - area.width()));
    QAbstractItemView::updateGeometries();
}

void ThumbView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The area to repaint in content coordinates, so that it can be compared with cellRect; only
    // the lines it touches are walked.
    const QRect dirty = event->rect().translated(horizontalOffset(), verticalOffset());
    const int count = model()->rowCount();
    const int firstRow = std::max(0, (dirty.top() - ThumbMargin) / ThumbPitchY);
    const int lastRow = std::max(0, (dirty.bottom() - ThumbMargin) / ThumbPitchY);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < columns_; ++c) {
            const int row = r * columns_ + c;
            // Rows rise along the walk, so the first one past the end finishes the painting.
            if (row >= count)
                return;
            const QRect cell = cellRect(row);
            if (cell.isNull() || !cell.intersects(dirty))
                continue;
            const QModelIndex index = model()->index(row, 0);
            QStyleOptionViewItem cellOption = option;
            cellOption.rect = cell.translated(-horizontalOffset(), -verticalOffset());
            // The view's own state can carry the focus flag; it is cleared so that only the
            // current cell gets the dashes.
            cellOption.state = option.state & ~(QStyle::State_Selected | QStyle::State_HasFocus);
            if (selectionModel() && selectionModel()->isSelected(index))
                cellOption.state |= QStyle::State_Selected;
            if (hasFocus() && index == currentIndex())
                cellOption.state |= QStyle::State_HasFocus;
            itemDelegate()->paint(&painter, cellOption, index);
        }
    }
}

void ThumbView::keyPressEvent(QKeyEvent* event)
{
    // With nothing selected the first move selects the cell the keys are at (the first one
    // when the view takes the focus) rather than moving on from it unseen.
    static const int moves[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                                Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
    const QModelIndex current = currentIndex();
    if (selectionModel() && !selectionModel()->hasSelection() && current.isValid() &&
        !cellRect(current.row()).isNull() && std::find(std::begin(moves), std::end(moves), event->key()) != std::end(moves)) {
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        scrollTo(current);
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void ThumbView::mousePressEvent(QMouseEvent* event)
{
    // A click is a press and a release on the same cell; the release decides, as with a
    // button, so a press dragged off the cell selects nothing.
    pressedRow_ = -1;
    // The base class is not called, so it begins no selection or drag of its own. Any other button
    // also forgets an earlier press.
    if (event->button() != Qt::LeftButton)
        return;
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    pressedRow_ = index.isValid() ? index.row() : -1;
}

void ThumbView::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = pressedRow_;
    // Cleared before the tests, so that a press counts for one release at most, whatever button it
    // was.
    pressedRow_ = -1;
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() == pressed)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void ThumbView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The release that ends a double click must not count as another click. The cell is selected
    // before the signal goes out, so receivers find it current.
    pressedRow_ = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    emit cellDoubleClicked(index.row());
}

void ThumbView::mouseMoveEvent(QMouseEvent* event)
{
    // The hand over the cells only, as over the pictures and captions they once were.
    if (indexAt(event->position().toPoint()).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void ThumbView::resizeEvent(QResizeEvent* event)
{
    // The base class settles its own layout first. The columns are then counted from the width
    // inside the frame, which includes the scroll bar's strip, so a bar that comes or goes does
    // not change them.
    QAbstractItemView::resizeEvent(event);
    // The columns follow the width, counted as the grid is first built; the cell the user is
    // at, or else the first one in view, stays in view.
    const int columns = thumbColumns(contentsRect().width());
    if (model() && model()->rowCount() > 0 && columns != columns_) {
        int first = 0;
        int last = -1;
        // Must be asked before columns_ changes: the offset still belongs to the old layout, and
        // the same offset under the new count would name another photo.
        rowsInView(0, first, last);
        const int anchor = currentIndex().isValid() ? currentIndex().row() : first;
        columns_ = columns;
        // The scroll bars need their new ranges before the lines below set a value, which the old
        // range could cut short.
        updateGeometries();
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        else
            verticalScrollBar()->setValue(toQRect(thumbCellRect(anchor, columns_)).top() - ThumbMargin);
        viewport()->update();
    } else {
        updateGeometries();
    }
    // Sent on every resize, even with the columns unchanged, since a higher view shows more rows.
    emit viewMoved();
}

void ThumbView::scrollContentsBy(int dx, int dy)
{
    // Moves the pixels already painted, so that only the strip uncovered needs painting; viewMoved
    // then tells listeners that other rows may be in view.
    viewport()->scroll(dx, dy);
    emit viewMoved();
}
