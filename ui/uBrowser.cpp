#include "ui/uBrowser.h"

#include "core/thumbgrid.h"
#include "files/photofolder.h"
#include "image/thumbnail.h"
#include "ui/layoutscale.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr char TagProperty[] = "tag";

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A cell's picture: its reduced photo drawn stretched to the control's size.
class ThumbPicture : public QWidget {
public:
    ThumbPicture(QImage image, QWidget* parent)
        : QWidget(parent)
        , image_(std::move(image))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
};

// The thumbnails of one build, decoded by the calling thread and helper threads together.
// Every index is taken by exactly one thread and written only by it; the caller reads the
// results after all have finished.
class DecodeJob {
public:
    DecodeJob(std::vector<std::string> paths, double devicePixelRatio)
        : paths_(std::move(paths))
        , devicePixelRatio_(devicePixelRatio)
        , results_(paths_.size())
    {
    }

    std::size_t count() const { return paths_.size(); }
    std::size_t finished() const { return finished_.load(); }

    // Decodes the next file nobody has taken yet; false when none is left.
    bool decodeNext()
    {
        const std::size_t i = next_.fetch_add(1);
        if (i >= paths_.size())
            return false;
        try {
            results_[i] = decodeThumbnail(paths_[i], devicePixelRatio_);
            if (results_[i]->image.isNull())
                results_[i].reset();
        } catch (...) {
            // Any failure, whatever it says, only leaves this file's position empty.
            results_[i].reset();
        }
        if (finished_.fetch_add(1) + 1 == paths_.size()) {
            const std::lock_guard lock(mutex_);
            allDone_.notify_all();
        }
        return true;
    }

    // Waits at most timeout for the last file; true when all are done.
    bool waitAll(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return allDone_.wait_for(lock, timeout, [this] { return finished_.load() == paths_.size(); });
    }

    std::optional<Thumbnail>& result(std::size_t i) { return results_[i]; }

private:
    const std::vector<std::string> paths_;
    const double devicePixelRatio_;
    std::vector<std::optional<Thumbnail>> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::mutex mutex_;
    std::condition_variable allDone_;
};

}  // namespace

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

    resize(scaled(1000), scaled(750));
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    placeControls();
}

// The cells, their pictures and the list go with the dialog's children and members.
TfrmBrowser::~TfrmBrowser() = default;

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
    selectedCell_ = nullptr;
    pressedElement_ = nullptr;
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
    const int cols = thumbColumns(thumbsClientWidth());
    const int count = static_cast<int>(imageFiles_.size());

    std::vector<std::string> paths;
    paths.reserve(imageFiles_.size());
    for (const QString& path : imageFiles_)
        paths.push_back(path.toStdString());
    DecodeJob job(std::move(paths), devicePixelRatio());

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    // Progress appears only for a slow folder. Input is held back meanwhile, so nothing can
    // act on the half-built dialog or on its owner.
    auto reportProgress = [&] {
        if (!progress && clock.elapsed() >= progressDelayMs) {
            progress = std::make_unique<QProgressDialog>(parentWidget());
            progress->setWindowTitle(QStringLiteral("Image Browser"));
            progress->setLabelText(QStringLiteral("Reading images..."));
            progress->setCancelButton(nullptr);
            progress->setRange(0, count);
            progress->setMinimumDuration(0);
            progress->show();
        }
        if (progress) {
            progress->setValue(static_cast<int>(job.finished()));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };

    {
        // This thread decodes too, between progress updates; helpers take the other cores.
        // Declared after job, so they are joined before it goes.
        std::vector<std::jthread> helpers;
        const int wanted = static_cast<int>(std::min(std::max(std::thread::hardware_concurrency(), 1u) - 1,
                                                     static_cast<unsigned>(count - 1)));
        for (int t = 0; t < wanted; ++t) {
            try {
                helpers.emplace_back([&job] {
                    while (job.decodeNext()) {
                    }
                });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the others manage
            }
        }
        reportProgress();
        while (job.decodeNext())
            reportProgress();
        while (!job.waitAll(std::chrono::milliseconds(50)))
            reportProgress();
    }
    progress.reset();

    for (int i = 0; i < count; ++i) {
        std::optional<Thumbnail>& thumb = job.result(static_cast<std::size_t>(i));
        if (!thumb)
            continue;  // the position stays empty; later cells keep theirs

        const CellRect c = thumbCellRect(i, cols);
        auto* cell = new QFrame(thumbGrid);
        cell->setProperty(TagProperty, i);
        cell->setFrameStyle(QFrame::NoFrame);
        cell->setGeometry(c.left, c.top, c.width, c.height);
        cell->setCursor(Qt::PointingHandCursor);
        cell->installEventFilter(this);

        const CellRect p = thumbPictureRect(thumb->fitted);
        auto* picture = new ThumbPicture(std::move(thumb->image), cell);
        picture->setObjectName(QStringLiteral("picture"));
        picture->setGeometry(p.left, p.top, p.width, p.height);
        picture->setCursor(Qt::PointingHandCursor);
        picture->installEventFilter(this);
        thumb.reset();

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
    }

    // Files that failed count too, so the extent covers the last position whatever it holds.
    thumbGrid->resize(cols * ThumbPitchX, thumbScrollExtent(count, cols));
}

QFrame* TfrmBrowser::cellAt(int index) const
{
    const auto cells = thumbGrid->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    for (QFrame* cell : cells) {
        const QVariant tag = cell->property(TagProperty);
        if (tag.isValid() && tag.toInt() == index)
            return cell;
    }
    return nullptr;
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
    FormClose();
    QDialog::done(result);
}

// Every way of closing ends here (Open, Cancel, Escape, the close button). Closing only
// hides the dialog: its caller reads selectedPath and then destroys it, exactly once.
void TfrmBrowser::FormClose()
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}
