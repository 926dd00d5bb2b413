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
#include "ui/thumbview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Everything the workers read; they never touch the dialog beyond posting to it.
struct ThumbWork {
    std::vector<std::string> paths;
    double devicePixelRatio = 1.0;
    ThumbnailCache cache;
};

}  // namespace

// What a worker hands to the dialog for one file.
struct BrowserThumbnail {
    bool ok = false;
    Thumbnail thumb;
    RecordStatus record;
};

// Where the workers post their results. A worker may outlive the dialog (stuck in a read of a
// file that does not answer); the dialog closes the mailbox as it goes, so such a worker posts
// nothing once the dialog is gone.
struct BrowserMailbox {
    std::mutex mutex;
    TfrmBrowser* browser = nullptr;
    std::atomic<int> inFlight{0};  // posted, not yet applied
};

TfrmBrowser::TfrmBrowser(QWidget* owner)
    : QDialog(owner)
    , mailbox_(std::make_shared<BrowserMailbox>())
{
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    layoutScale_ = layoutScaleFor(screen);

    setWindowTitle(QStringLiteral("Image Browser"));

    sbThumbs = named(new ThumbView(this), "sbThumbs");
    // A 2-pixel sunken border, so the client width is the box's width less 4.
    sbThumbs->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbThumbs->setLineWidth(2);
    model_ = new ThumbModel(this);
    sbThumbs->setModel(model_);
    lblEmpty = named(new QLabel(QStringLiteral("No images found in this folder."), sbThumbs->viewport()), "lblEmpty");
    QFont bold = lblEmpty->font();
    bold.setBold(true);
    lblEmpty->setFont(bold);
    lblEmpty->move(ThumbMargin, ThumbMargin);
    lblEmpty->adjustSize();
    lblEmpty->hide();

    pnlBottom = named(new QFrame(this), "pnlBottom");
    pnlBottom->setFrameStyle(QFrame::NoFrame);

    btnOpen = named(new QPushButton(QStringLiteral("&Open"), pnlBottom), "btnOpen");
    btnOpen->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), pnlBottom), "btnCancel");
    // Photos that no QString can name are left out of the grid, but not without a word.
    lblUnnamed = named(new QLabel(pnlBottom), "lblUnnamed");
    lblUnnamed->setTextFormat(Qt::PlainText);
    lblUnnamed->hide();
    connect(btnOpen, &QPushButton::clicked, this, &TfrmBrowser::btnOpenClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmBrowser::btnCancelClick);
    connect(sbThumbs, &ThumbView::cellDoubleClicked, this, [this](int) { btnOpenClick(); });
    // The thumbnails in view are decoded first, wherever the user scrolls.
    connect(sbThumbs, &ThumbView::viewMoved, this, &TfrmBrowser::viewMoved);

    resize(scaled(1000), scaled(750));
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
    placeControls();
}

// Closing never waits for a worker: the mailbox closes, so nothing reaches this dialog any
// more, and the queue lets its workers end on their own.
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
    lblUnnamed->setGeometry(scaled(10), scaled(10), std::max(0, btnOpen->x() - scaled(20)), scaled(42));
}

void TfrmBrowser::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeControls();
}

int TfrmBrowser::thumbsClientWidth() const
{
    // Taken from the frame rather than the viewport: a hidden view lays out its viewport
    // only when it is shown.
    return sbThumbs->contentsRect().width();
}

bool TfrmBrowser::browseFolder(const QString& folder)
{
    selectedPath.clear();
    scanFolder(folder);
    buildThumbnails();
    return exec() == QDialog::Accepted;
}

void TfrmBrowser::scanFolder(const QString& folder)
{
    imageFiles_.clear();
    setWindowTitle(exactWindowTitle(QStringLiteral("Image Browser - ") + folder));

    imageFiles_ = listPhotoFiles(folder);

    const QList<UnnamedPhoto> unnamed = unnamedPhotos(folder);
    QStringList names;
    for (const UnnamedPhoto& photo : unnamed)
        names << photo.printableName + QStringLiteral(": ") + photo.reason;
    lblUnnamed->setText(unnamed.size() == 1
                            ? QStringLiteral("1 photo is not shown: its name cannot be read.")
                            : QStringLiteral("%1 photos are not shown: their names cannot be read.").arg(unnamed.size()));
    lblUnnamed->setToolTip(names.join(QLatin1Char('\n')));
    lblUnnamed->setVisible(!unnamed.isEmpty());
}

void TfrmBrowser::setPictureBudget(qint64 bytes)
{
    model_->setPictureBudget(bytes);
}

void TfrmBrowser::buildThumbnails()
{
    stopThumbnails();
    queue_.reset();
    thumbnailsPending_ = 0;
    ++generation_;
    model_->reset(imageFiles_);
    asked_.assign(std::size_t(imageFiles_.size()), false);

    lblEmpty->setVisible(imageFiles_.isEmpty());
    if (imageFiles_.isEmpty())
        return;

    // Columns from the client width now; the grid re-flows when the dialog is resized.
    placeControls();
    sbThumbs->setColumns(thumbColumns(thumbsClientWidth()));
    sbThumbs->verticalScrollBar()->setValue(0);
    const int count = static_cast<int>(imageFiles_.size());
    thumbnailsPending_ = count;

    auto work = std::make_shared<ThumbWork>();
    work->paths.reserve(std::size_t(count));
    for (const QString& path : imageFiles_)
        work->paths.push_back(path.toStdString());
    work->devicePixelRatio = devicePixelRatio();
    work->cache = ThumbnailCache::standard(work->devicePixelRatio);

    // A fresh mailbox for this build; the last one's workers find theirs closed.
    mailbox_ = std::make_shared<BrowserMailbox>();
    mailbox_->browser = this;
    const int generation = generation_;
    auto job = [mailbox = mailbox_, work, generation](int index, int pass) {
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
        const std::lock_guard lock(mailbox->mutex);
        if (mailbox->browser) {
            ++mailbox->inFlight;
            TfrmBrowser* browser = mailbox->browser;
            QMetaObject::invokeMethod(
                browser, [browser, mailbox, generation, index, pass, result = std::move(result)] {
                    --mailbox->inFlight;
                    browser->thumbnailArrived(generation, index, pass, result);
                },
                Qt::QueuedConnection);
        }
        return again;
    };
    queue_ = std::make_unique<ThumbnailQueue>(count, std::move(job), 0);
    viewMoved();
    queue_->start(thumbnailThreads);
}

bool TfrmBrowser::nearView(int index) const
{
    // Two screens above and below what is shown: pictures for cells a short scroll away are
    // kept, the rest come back from the thumbnail cache when wanted.
    int first = 0;
    int last = -1;
    sbThumbs->rowsInView(2 * std::max(sbThumbs->height(), ThumbPitchY), first, last);
    return index >= first && index <= last;
}

void TfrmBrowser::thumbnailArrived(int generation, int index, int pass, const BrowserThumbnail& result)
{
    if (generation != generation_ || index < 0 || index >= int(imageFiles_.size()) || model_->failed(index))
        return;
    const bool first = pass == 1 && !model_->known(index);
    asked_[std::size_t(index)] = false;
    if (first)
        --thumbnailsPending_;
    if (!result.ok) {
        // The position stays empty; later cells keep theirs.
        if (selectedCell() == index)
            sbThumbs->selectionModel()->clear();
        model_->setFailed(index);
        if (first)
            emit thumbnailReady(index);
        return;
    }
    if (first)
        model_->setFirst(index, result.thumb.fitted, result.record);
    // Told by any pass that decodes: a camera's preview hides a photo cut short, its decode
    // in the background does not.
    if (result.thumb.incomplete)
        model_->setIncomplete(index);
    int shownFirst = 0;
    int shownLast = -1;
    sbThumbs->rowsInView(0, shownFirst, shownLast);
    const bool held = nearView(index) &&
                      model_->setPicture(index, result.thumb.image, shownFirst, shownLast);
    if (!held && pass == 2)
        model_->dropPicture(index);  // the preview it replaces is not to come back
    if (first)
        emit thumbnailReady(index);
}

void TfrmBrowser::viewMoved()
{
    if (!queue_)
        return;
    int first = 0;
    int last = -1;
    sbThumbs->rowsInView(0, first, last);
    queue_->setWanted(first, last);
    // Cells in view whose pictures were let go ask for them again: from the shared cache,
    // where the first visit put them, this takes a moment.
    last = std::min(last, int(imageFiles_.size()) - 1);
    for (int i = first; i <= last; ++i) {
        if (model_->known(i) && !model_->failed(i) && !model_->hasPicture(i) && !asked_[std::size_t(i)]) {
            asked_[std::size_t(i)] = true;
            queue_->again(i);
        }
    }
}

void TfrmBrowser::resumeThumbnails(int threads)
{
    if (queue_)
        queue_->start(threads);
}

bool TfrmBrowser::thumbnailsIdle() const
{
    return (!queue_ || queue_->idle()) && mailbox_->inFlight.load() == 0;
}

void TfrmBrowser::stopThumbnails()
{
    if (queue_)
        queue_->cancel();
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->browser = nullptr;
}

int TfrmBrowser::selectedCell() const
{
    const QModelIndexList selected = sbThumbs->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

QRect TfrmBrowser::cellRect(int index) const
{
    return sbThumbs->cellRect(index);
}

QRect TfrmBrowser::pictureRect(int index) const
{
    return sbThumbs->pictureRect(index);
}

int TfrmBrowser::heldPictures() const
{
    return model_->heldPictures();
}

QImage TfrmBrowser::cellImage(int index) const
{
    const QRect cell = cellRect(index);
    if (cell.isNull())
        return {};
    QImage image(cell.size(), QImage::Format_RGB32);
    image.fill(sbThumbs->viewport()->palette().color(QPalette::Window));
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.initFrom(sbThumbs);
    // The widget's focus is not the cell's: as the grid paints it, only its current cell has it.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    option.widget = sbThumbs;
    option.rect = QRect(QPoint(0, 0), cell.size());
    const QModelIndex modelIndex = model_->index(index, 0);
    if (sbThumbs->selectionModel()->isSelected(modelIndex))
        option.state |= QStyle::State_Selected;
    if (sbThumbs->hasFocus() && sbThumbs->currentIndex() == modelIndex)
        option.state |= QStyle::State_HasFocus;
    sbThumbs->itemDelegate()->paint(&painter, option, modelIndex);
    return image;
}

void TfrmBrowser::selectCell(int index)
{
    if (cellRect(index).isNull() || index == selectedCell())
        return;
    sbThumbs->selectionModel()->setCurrentIndex(model_->index(index, 0), QItemSelectionModel::ClearAndSelect);
}

void TfrmBrowser::btnOpenClick()
{
    const int selected = selectedCell();
    if (selected < 0) {
        showMessage(this, QStringLiteral("Select an image first."), MessageKind::Information);
        return;
    }
    selectedPath = imageFiles_.value(selected);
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
