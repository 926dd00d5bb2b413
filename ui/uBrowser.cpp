#include "ui/uBrowser.h"

#include "core/thumbgrid.h"
#include "files/paths.h"
#include "files/photofolder.h"
#include "files/recordstatus.h"
#include "image/thumbcache.h"
#include "image/thumbnail.h"
#include "image/thumbqueue.h"
#include "ui/layoutscale.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char TagProperty[] = "tag";
constexpr char RecordProperty[] = "record";  // the cell's RecordState, once known

const QColor PlaceholderColour(0xE4, 0xE4, 0xE4);
const QColor MeasuredColour(0x1E, 0x8C, 0x3A);
const QColor UnmeasuredColour(0xE0, 0x8A, 0x00);

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QRect thumbBadgeRect(int pictureWidth)
{
    const CellRect r = thumbBadgePlace(pictureWidth);
    return {r.left, r.top, r.width, r.height};
}

// A cell's picture: its reduced photo drawn stretched to the control's size, a placeholder
// until the photo arrives, and a badge telling whether the photo has been measured.
class ThumbPicture : public QWidget {
public:
    explicit ThumbPicture(QWidget* parent)
        : QWidget(parent)
    {
    }

    void setImage(QImage image)
    {
        image_ = std::move(image);
        update();
    }

    void setRecord(RecordState state)
    {
        record_ = state;
        update();
    }

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (image_.isNull()) {
            painter.fillRect(rect(), PlaceholderColour);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image_);
        drawBadge(painter);
    }

private:
    void drawBadge(QPainter& painter) const
    {
        if (record_ == RecordState::None)
            return;
        const QRect badge = thumbBadgeRect(width());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(record_ == RecordState::Measured ? MeasuredColour : UnmeasuredColour);
        painter.drawEllipse(QRectF(badge).adjusted(0.75, 0.75, -0.75, -0.75));
        const QPointF c = QRectF(badge).center();
        painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (record_ == RecordState::Measured) {
            const QPointF tick[] = {c + QPointF(-3.5, 0.0), c + QPointF(-1.0, 2.5), c + QPointF(3.5, -2.5)};
            painter.drawPolyline(tick, 3);
        } else {
            painter.drawLine(c + QPointF(-3.5, 0.0), c + QPointF(3.5, 0.0));
        }
    }

    QImage image_;
    RecordState record_ = RecordState::None;
};

// Everything the workers read; they never touch the dialog beyond posting to it.
struct ThumbWork {
    std::vector<std::string> paths;
    double devicePixelRatio = 1.0;
    ThumbnailCache cache;
};

QString sizeText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

}  // namespace

// What a worker hands to the dialog for one file.
struct BrowserThumbnail {
    bool ok = false;
    Thumbnail thumb;
    RecordStatus record;
};

TfrmBrowser::TfrmBrowser(QWidget* owner)
    : QDialog(owner)
{
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    layoutScale_ = layoutScaleFor(screen);

    setWindowTitle(QStringLiteral("Image Browser"));

    sbThumbs = named(new QScrollArea(this), "sbThumbs");
    // A 2-pixel sunken border, so the client width is the box's width less 4.
    sbThumbs->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbThumbs->setLineWidth(2);
    sbThumbs->setWidgetResizable(false);
    thumbGrid = named(new QWidget, "thumbGrid");
    sbThumbs->setWidget(thumbGrid);  // takes ownership

    pnlBottom = named(new QFrame(this), "pnlBottom");
    pnlBottom->setFrameStyle(QFrame::NoFrame);

    btnOpen = named(new QPushButton(QStringLiteral("&Open"), pnlBottom), "btnOpen");
    btnOpen->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), pnlBottom), "btnCancel");
    connect(btnOpen, &QPushButton::clicked, this, &TfrmBrowser::btnOpenClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmBrowser::btnCancelClick);
    // The thumbnails in view are decoded first, wherever the user scrolls.
    connect(sbThumbs->verticalScrollBar(), &QScrollBar::valueChanged, this, &TfrmBrowser::wantVisibleThumbnails);

    resize(scaled(1000), scaled(750));
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    placeControls();
}

// The workers stop before anything they post to goes; the cells, their pictures and the
// list go with the dialog's children and members.
TfrmBrowser::~TfrmBrowser()
{
    stopThumbnails();
    queue_.reset();
}

int TfrmBrowser::scaled(int designPixels) const
{
    return scaledLayoutPixels(designPixels, layoutScale_);
}

void TfrmBrowser::placeControls()
{
    // The grid fills the client area above the bottom panel; the buttons keep their distance
    // from the right edge, which at the design size puts them at 738 and 868.
    const int bottomHeight = scaled(62);
    sbThumbs->setGeometry(0, 0, width(), height() - bottomHeight);
    pnlBottom->setGeometry(0, height() - bottomHeight, width(), bottomHeight);
    const int designWidth = scaled(1000);
    btnOpen->setGeometry(width() - (designWidth - scaled(738)), scaled(10), scaled(112), scaled(42));
    btnCancel->setGeometry(width() - (designWidth - scaled(868)), scaled(10), scaled(112), scaled(42));
}

void TfrmBrowser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeControls();
    wantVisibleThumbnails();
}

int TfrmBrowser::thumbsClientWidth() const
{
    // Taken from the frame rather than the viewport: a hidden scroll area lays out its
    // viewport only when it is shown.
    return sbThumbs->contentsRect().width();
}

bool TfrmBrowser::browseFolder(const QString& folder)
{
    selectedPath.clear();
    selectedCell_ = nullptr;
    scanFolder(folder);
    buildThumbnails();
    return exec() == QDialog::Accepted;
}

void TfrmBrowser::scanFolder(const QString& folder)
{
    imageFiles_.clear();
    setWindowTitle(exactWindowTitle(QStringLiteral("Image Browser - ") + folder));

    imageFiles_ = listPhotoFiles(folder);
}

void TfrmBrowser::buildThumbnails()
{
    stopThumbnails();
    selectedCell_ = nullptr;
    pressedElement_ = nullptr;
    cells_.clear();
    thumbnailsPending_ = 0;
    ++generation_;
    qDeleteAll(thumbGrid->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));

    if (imageFiles_.isEmpty()) {
        auto* label = named(new QLabel(QStringLiteral("No images found in this folder."), thumbGrid), "lblEmpty");
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->move(ThumbMargin, ThumbMargin);
        label->adjustSize();
        label->show();
        thumbGrid->resize(label->geometry().right() + 1, label->geometry().bottom() + 1);
        return;
    }

    // The client width is taken once, now: resizing the dialog later does not re-flow the grid.
    placeControls();
    columns_ = thumbColumns(thumbsClientWidth());
    const int count = static_cast<int>(imageFiles_.size());

    // Every cell is there at once with a placeholder where its picture will be; the pictures
    // follow from the workers.
    cells_.reserve(std::size_t(count));
    const CellRect box = thumbPictureRect({ThumbBoxWidth, ThumbBoxHeight});
    for (int i = 0; i < count; ++i) {
        const CellRect c = thumbCellRect(i, columns_);
        auto* cell = new QFrame(thumbGrid);
        cell->setProperty(TagProperty, i);
        cell->setFrameStyle(QFrame::NoFrame);
        cell->setGeometry(c.left, c.top, c.width, c.height);
        cell->setCursor(Qt::PointingHandCursor);
        cell->installEventFilter(this);

        auto* picture = new ThumbPicture(cell);
        picture->setObjectName(QStringLiteral("picture"));
        picture->setGeometry(box.left, box.top, box.width, box.height);
        picture->setCursor(Qt::PointingHandCursor);
        picture->installEventFilter(this);

        auto* caption = new QLabel(cell);
        caption->setObjectName(QStringLiteral("caption"));
        caption->setTextFormat(Qt::PlainText);  // a file name is never markup
        caption->setText(QFileInfo(imageFiles_[i]).fileName());
        caption->setGeometry(2, 159, 156, 26);
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignCenter);
        caption->setCursor(Qt::PointingHandCursor);
        caption->installEventFilter(this);

        cell->show();
        cells_.emplace_back(cell);
    }
    thumbnailsPending_ = count;

    // Files that fail count too, so the extent covers the last position whatever it holds.
    thumbGrid->resize(columns_ * ThumbPitchX, thumbScrollExtent(count, columns_));

    auto work = std::make_shared<ThumbWork>();
    work->paths.reserve(std::size_t(count));
    for (const QString& path : imageFiles_)
        work->paths.push_back(path.toStdString());
    work->devicePixelRatio = devicePixelRatio();
    work->cache = ThumbnailCache::standard(work->devicePixelRatio);

    // The job runs on a worker: it reads the file and its record and posts the result to
    // this dialog, which outlives the queue (the queue is joined before the dialog goes).
    const int generation = generation_;
    auto job = [this, work, generation](int index, int pass) {
        const std::string& path = work->paths[std::size_t(index)];
        BrowserThumbnail result;
        try {
            result.thumb = pass == 1 ? quickThumbnail(path, work->devicePixelRatio, work->cache)
                                     : decodeAndCacheThumbnail(path, work->devicePixelRatio, work->cache);
            result.ok = !result.thumb.image.isNull();
        } catch (...) {
            // Any failure, whatever it says, only leaves this file's position empty.
            result.ok = false;
        }
        if (pass == 1)
            result.record = readRecordStatus(changeExtension(path, ".json"));
        const bool again = pass == 1 && result.ok && result.thumb.source == ThumbSource::ExifPreview &&
                           work->cache.enabled();
        ++resultsInFlight_;
        QMetaObject::invokeMethod(
            this, [this, generation, index, pass, result = std::move(result)] {
                --resultsInFlight_;
                thumbnailArrived(generation, index, pass, result);
            },
            Qt::QueuedConnection);
        return again;
    };
    queue_ = std::make_unique<ThumbnailQueue>(count, std::move(job), 0);
    wantVisibleThumbnails();
    queue_->start(thumbnailThreads);
}

void TfrmBrowser::thumbnailArrived(int generation, int index, int pass, const BrowserThumbnail& result)
{
    if (generation != generation_ || index < 0 || std::size_t(index) >= cells_.size())
        return;
    QFrame* cell = cells_[std::size_t(index)];
    if (!cell)
        return;
    if (pass == 1)
        --thumbnailsPending_;
    if (!result.ok) {
        // The position stays empty; later cells keep theirs.
        cells_[std::size_t(index)] = nullptr;
        if (selectedCell_ == cell)
            selectedCell_ = nullptr;
        delete cell;
        if (pass == 1)
            emit thumbnailReady(index);
        return;
    }
    auto* picture = static_cast<ThumbPicture*>(cell->findChild<QWidget*>(QStringLiteral("picture")));
    const CellRect p = thumbPictureRect(result.thumb.fitted);
    picture->setGeometry(p.left, p.top, p.width, p.height);
    picture->setImage(result.thumb.image);
    if (pass != 1)
        return;
    picture->setRecord(result.record.state);
    cell->setProperty(RecordProperty, int(result.record.state));
    QString tip;
    if (result.record.state == RecordState::Measured)
        tip = QStringLiteral("Measured: %1 \u00D7 %2 cm").arg(sizeText(result.record.width), sizeText(result.record.height));
    else if (result.record.state == RecordState::Unmeasured)
        tip = QStringLiteral("Record without a measurement");
    for (QWidget* w : {static_cast<QWidget*>(cell), static_cast<QWidget*>(picture),
                       cell->findChild<QWidget*>(QStringLiteral("caption"))})
        w->setToolTip(tip);
    emit thumbnailReady(index);
}

void TfrmBrowser::resumeThumbnails(int threads)
{
    if (queue_)
        queue_->start(threads);
}

bool TfrmBrowser::thumbnailsIdle() const
{
    return (!queue_ || queue_->idle()) && resultsInFlight_.load() == 0;
}

void TfrmBrowser::wantVisibleThumbnails()
{
    if (!queue_)
        return;
    const int top = sbThumbs->verticalScrollBar()->value();
    const int height = sbThumbs->viewport()->isVisible() ? sbThumbs->viewport()->height() : sbThumbs->height();
    // Row r covers [r * pitch + margin, r * pitch + margin + cell height).
    const int firstRow = std::max(0, top / ThumbPitchY);
    const int lastRow = std::max(firstRow, (top + height - ThumbMargin - 1) / ThumbPitchY);
    queue_->setWanted(firstRow * columns_, (lastRow + 1) * columns_ - 1);
}

void TfrmBrowser::stopThumbnails()
{
    if (queue_) {
        queue_->cancel();
        queue_->join();
    }
}

QFrame* TfrmBrowser::cellAt(int index) const
{
    if (index < 0 || std::size_t(index) >= cells_.size())
        return nullptr;
    return cells_[std::size_t(index)];
}

QFrame* TfrmBrowser::cellOf(QObject* element) const
{
    for (QObject* o = element; o; o = o->parent()) {
        if (o->parent() == thumbGrid && o->property(TagProperty).isValid())
            return qobject_cast<QFrame*>(o);
    }
    return nullptr;
}

void TfrmBrowser::selectCell(QFrame* cell)
{
    if (!cell || cell == selectedCell_)
        return;
    if (selectedCell_)
        selectedCell_->setFrameStyle(QFrame::NoFrame);
    selectedCell_ = cell;
    cell->setFrameStyle(QFrame::Panel | QFrame::Raised);
    cell->setLineWidth(1);
}

bool TfrmBrowser::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    QFrame* cell = cellOf(watched);
    if (!cell || mouse->button() != Qt::LeftButton)
        return QDialog::eventFilter(watched, event);

    // A click is a press and a release on the same element; the release decides, as with a
    // button, so a press dragged off the element selects nothing.
    switch (type) {
    case QEvent::MouseButtonPress:
        pressedElement_ = watched;
        break;
    case QEvent::MouseButtonRelease: {
        const bool click = pressedElement_ == watched &&
                           static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
        pressedElement_ = nullptr;
        if (click)
            selectCell(cell);
        break;
    }
    default:  // double click: the click before it has selected the cell already
        pressedElement_ = nullptr;
        selectCell(cell);
        btnOpenClick();
        break;
    }
    return true;  // handled here, so the cell does not see its children's clicks again
}

void TfrmBrowser::btnOpenClick()
{
    if (!selectedCell_) {
        showMessage(this, QStringLiteral("Select an image first."), MessageKind::Information);
        return;
    }
    selectedPath = imageFiles_.value(selectedCell_->property(TagProperty).toInt());
    done(QDialog::Accepted);
}

void TfrmBrowser::btnCancelClick()
{
    done(QDialog::Rejected);
}

void TfrmBrowser::keyPressEvent(QKeyEvent* event)
{
    // Escape is Cancel's key; Enter reaches the default button through QDialog.
    if (event->matches(QKeySequence::Cancel)) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmBrowser::done(int result)
{
    // Closing stops the thumbnail work: the running jobs finish, no new one starts.
    if (queue_)
        queue_->cancel();
    FormClose();
    QDialog::done(result);
}

// Every way of closing ends here (Open, Cancel, Escape, the close button). Closing only
// hides the dialog: its caller reads selectedPath and then destroys it, exactly once.
void TfrmBrowser::FormClose()
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}
