// The main window's desktop habits: photos that come from outside its menus (the command line,
// drops), the photo before and after in its folder, recent photos, a window that keeps its
// place and size and fits small screens, Ctrl+Q and the About box.
#include "ui/uMain.h"

#include "files/photofolder.h"
#include "files/settingsfile.h"
#include "ui/messagebox.h"
#include "ui/uBrowser.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// How long a status-bar note stays.
constexpr int NoteMilliseconds = 8000;
// The paint area keeps at least this width (design pixels) before the column gives way.
constexpr int PaintAreaMinimumWidth = 240;

// The one local file or folder a drag carries; "" for anything else (text, several files, URLs
// of other machines).
QString droppedPath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    // A folder, or a file named as one of the photos the program knows: another file is not
    // offered to open, which the pointer shows before the drop.
    const QString path = urls.front().toLocalFile();
    const QFileInfo info(path);
    return info.isDir() || hasPhotoSuffix(info.fileName()) ? path : QString();
}

// Paints a plain-text label's text cut with "..." where it does not fit, so that a long notice
// never widens the window; the label's tooltip holds the whole text.
class ElidingPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = qobject_cast<QLabel*>(watched);
        if (!label || event->type() != QEvent::Paint)
            return false;
        QPainter painter(label);
        const QRect area = label->contentsRect();
        const QString shown = label->fontMetrics().elidedText(label->text(), Qt::ElideRight, area.width());
        label->style()->drawItemText(&painter, area, int(label->alignment()), label->palette(), label->isEnabled(),
                                     shown, label->foregroundRole());
        return true;
    }
};

// Takes a file dropped on a text box for the window, which opens it: the box would insert its
// name as text.
class FileDropTaker : public QObject {
public:
    explicit FileDropTaker(TfrmMain* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (droppedPath(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = droppedPath(drop->mimeData());
            if (path.isEmpty())
                return false;
            drop->acceptProposedAction();
            window_->openPath(path);
            return true;
        }
        default:
            return false;
        }
    }

private:
    TfrmMain* window_;
};

void elideLongText(QLabel* label, QObject* painter)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    label->setMinimumWidth(0);
    label->installEventFilter(painter);
}

std::string absolutePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath().toStdString();
}

}  // namespace

void TfrmMain::buildDesktop()
{
    // File: Open Recent after Open Data Folder; Ctrl+Q on Exit, whose Alt+F, X stays.
    miRecent = new QMenu(QStringLiteral("Open &Recent"), miFile);
    miRecent->setObjectName(QStringLiteral("miRecent"));
    miFile->insertMenu(miSep, miRecent);
    connect(miRecent, &QMenu::aboutToShow, this, &TfrmMain::refreshRecentMenu);
    miExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // View: the photos of the open photo's folder, one by one. Window-wide shortcuts: the paint
    // area's key handler leaves these keys alone.
    miView->addSeparator();
    miPreviousPhoto = miView->addAction(QStringLiteral("&Previous Photo"));
    miPreviousPhoto->setObjectName(QStringLiteral("miPreviousPhoto"));
    miPreviousPhoto->setShortcut(QKeySequence(Qt::Key_PageUp));
    miNextPhoto = miView->addAction(QStringLiteral("&Next Photo"));
    miNextPhoto->setObjectName(QStringLiteral("miNextPhoto"));
    miNextPhoto->setShortcut(QKeySequence(Qt::Key_PageDown));
    connect(miPreviousPhoto, &QAction::triggered, this, &TfrmMain::miPreviousPhotoClick);
    connect(miNextPhoto, &QAction::triggered, this, &TfrmMain::miNextPhotoClick);

    miHelp = MainMenu1->addMenu(QStringLiteral("&Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miAbout = miHelp->addAction(QStringLiteral("&About Mirelta"));
    miAbout->setObjectName(QStringLiteral("miAbout"));
    connect(miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);

    // The right-hand column scrolls when the window is lower or narrower than the column. Its
    // controls keep their places, now inside the scroll area's widget, which sits at the
    // panel's top-left with no frame: at the design size nothing moves and no bar shows.
    pnlRightColumn = new QWidget;
    pnlRightColumn->setObjectName(QStringLiteral("pnlRightColumn"));
    const QList<QWidget*> controls = PanelRight->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Moving a widget puts it at the end of the tab order: the column's own order is put back.
    QList<QWidget*> tabOrder;
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && PanelRight->isAncestorOf(w))
            tabOrder << w;
    QRect used;
    for (QWidget* control : controls) {
        const bool hidden = control->isHidden();
        control->setParent(pnlRightColumn);
        if (!hidden)
            control->show();
        used |= control->geometry();
    }
    pnlRightColumn->setMinimumSize(used.right() + 1, used.bottom() + 1);
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    sbRight = new QScrollArea(PanelRight);
    sbRight->setObjectName(QStringLiteral("sbRight"));
    sbRight->setFrameShape(QFrame::NoFrame);
    sbRight->setWidgetResizable(true);
    sbRight->setWidget(pnlRightColumn);
    auto* rightLayout = new QVBoxLayout(PanelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(sbRight);
    // The photo takes the keyboard last, after every control the window had before it; the
    // column, moved into the scroll area just now, went to the chain's end. Qt leaves a widget
    // in place when the stop before it, going round, is already the one named, as it is for
    // the photo at the chain's start: it goes past the last stop once put before it.
    QList<QWidget*> stops;
    for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w != paintBox && w->focusPolicy() & Qt::TabFocus)
            stops << w;
    if (stops.size() >= 2)
        setTabOrder(stops[stops.size() - 2], paintBox);
    if (!stops.isEmpty())
        setTabOrder(stops.back(), paintBox);
    // The results are the last of the column to scroll away: whenever the column's room
    // changes, and when a calculation writes them, it scrolls by the least that shows them
    // from Width: to the height's value, or puts Width: at the top when they do not fit; the
    // controls above go first. With room for all, nothing moves. The least, not just enough:
    // the room may have been smaller a moment ago, as while the window is fitted to its screen.
    const auto keepResultsInView = [this] {
        const int room = sbRight->viewport()->height();
        const int top = lblWidth->mapTo(pnlRightColumn, QPoint()).y();
        const int bottom = lblHeightVal->mapTo(pnlRightColumn, QPoint(0, lblHeightVal->height())).y();
        int value = std::min(std::max(bottom - room, 0), top);
        // The control being typed into stays in view before them.
        if (QWidget* focus = QApplication::focusWidget(); focus && pnlRightColumn->isAncestorOf(focus)) {
            const int focusTop = focus->mapTo(pnlRightColumn, QPoint()).y();
            value = std::min(std::max(value, focusTop + focus->height() - room), focusTop);
        }
        sbRight->verticalScrollBar()->setValue(value);
    };
    connect(document_, &MeasurementDocument::resultsChanged, this, keepResultsInView);
    connect(sbRight->verticalScrollBar(), &QScrollBar::rangeChanged, this, keepResultsInView);
    // The paint area gives way first; the splitter's stretch leaves the column its width until
    // then. The column is never narrower than its controls, and widens by the scroll bar when
    // it needs one, so that the bar covers none of them.
    PanelLeft->setMinimumWidth(scaled(PaintAreaMinimumWidth));
    const int columnWidth = pnlRightColumn->minimumWidth();
    PanelRight->setMinimumWidth(columnWidth);
    connect(sbRight->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, columnWidth](int, int maximum) {
        PanelRight->setMinimumWidth(columnWidth + (maximum > 0 ? sbRight->verticalScrollBar()->sizeHint().width() : 0));
    });

    auto* painter = new ElidingPainter(this);
    elideLongText(lblNotice, painter);
    elideLongText(lblPerspStatus, painter);
    // The lens's line and the ±'s parts hold their whole text in their tooltips.
    elideLongText(lblPerspLens, painter);
    elideLongText(lblPerspParts, painter);

    setAcceptDrops(true);
    // The description box would take a dropped file's name as text: the window takes the file.
    edtDesc->installEventFilter(new FileDropTaker(this));

    // The photo just opened leads the recent photos, and Open Image starts in its folder.
    connect(document_, &MeasurementDocument::photoChanged, this, [this] {
        if (!document_->hasPhoto())
            return;
        const QString path = document_->imagePath();
        const std::string absolute = absolutePath(path);
        if (recentPhotos_.empty() || recentPhotos_.front() != absolute) {
            recentPhotos_ = withRecentPhoto(std::move(recentPhotos_), absolute);
            recentChanged_ = true;
        }
        setOpenDirectory(QFileInfo(path).absolutePath());
    });

    readDesktopSettings();
}

void TfrmMain::readDesktopSettings()
{
    std::optional<WindowGeometry> geometry;
    try {
        const RecentPhotos recent = readRecentPhotos(settingsPath_);
        recentPhotos_ = recent.photos;
        recentChanged_ = !recent.dropped.empty();
        dropRecentPhotos(recent.dropped);
        geometry = readWindowGeometry(settingsPath_);
        geometryStored_ = geometry.has_value();
    } catch (const std::exception&) {
        // FormCreate has shown why the settings file cannot be read.
    }
    // Open Image starts where the last photo was opened.
    if (!recentPhotos_.empty())
        setOpenDirectory(QFileInfo(QString::fromStdString(recentPhotos_.front())).absolutePath());
    if (geometry) {
        setGeometry(geometry->x, geometry->y, geometry->width, geometry->height);
        if (geometry->splitterSizes.size() == 2)
            Splitter1->setSizes({geometry->splitterSizes[0], geometry->splitterSizes[1]});
        if (geometry->maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    fitOnScreen();
}

void TfrmMain::writeDesktopSettings()
{
    if (recentChanged_)
        writeRecentPhotos(settingsPath_, recentPhotos_);
    if (!shown_)
        return;  // never on screen: nothing to remember
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    if (!geometryStored_ && normal == shownGeometry_ && Splitter1->sizes() == shownSplitter_
        && isMaximized() == shownMaximized_)
        return;
    WindowGeometry geometry;
    geometry.x = normal.x();
    geometry.y = normal.y();
    geometry.width = normal.width();
    geometry.height = normal.height();
    geometry.maximized = isMaximized();
    for (const int size : Splitter1->sizes())
        geometry.splitterSizes.push_back(size);
    writeWindowGeometry(settingsPath_, geometry);
}

void TfrmMain::fitOnScreen()
{
    // The screen the window is on; a window left where a screen has gone goes to its own.
    const QScreen* shown = QGuiApplication::screenAt(frameGeometry().center());
    if (!shown)
        shown = screen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    // The frame is known only once the window is on screen; before that it counts as none.
    const QRect frame = frameGeometry();
    const QSize border = frame.size() - size();
    const QSize room = available.size() - border;
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize());
    QRect placed(frame.topLeft(), fitted + border);
    if (fitted != size()) {
        resize(fitted);
        placed.moveCenter(available.center());
    }
    // A window left on a screen that is gone, or running off this one, comes back into view.
    if (!available.contains(placed) || placed.topLeft() != frame.topLeft()) {
        const QPoint last(std::max(available.left(), available.right() - placed.width() + 1),
                          std::max(available.top(), available.bottom() - placed.height() + 1));
        placed.moveTopLeft({std::clamp(placed.left(), available.left(), last.x()),
                            std::clamp(placed.top(), available.top(), last.y())});
        move(placed.topLeft());
    }
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (!isMaximized())
        fitOnScreen();
    shownGeometry_ = normalGeometry().isValid() ? normalGeometry() : geometry();
    shownSplitter_ = Splitter1->sizes();
    shownMaximized_ = isMaximized();
}

void TfrmMain::openPhoto(const QString& path)
{
    if (maySwitchPhoto())
        loadPhoto(path);
}

void TfrmMain::openFolderInBrowser(const QString& folder)
{
    try {
        TfrmBrowser browser(this);
        if (runBrowser(browser, folder))
            openPhoto(browser.selectedPath);
    } catch (const std::exception& e) {
        showMessage(this, QString::fromUtf8(e.what()));
    }
}

void TfrmMain::openPath(const QString& path)
{
    // Anything but a folder, a missing path included, goes to the photo loader, which reports
    // a failure as any open does.
    if (QFileInfo(path).isDir())
        openFolderInBrowser(path);
    else
        openPhoto(path);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const QString path = droppedPath(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    openPath(path);
}

void TfrmMain::openNeighbourPhoto(int step)
{
    if (!document_->hasPhoto()) {
        StatusBar1->showMessage(QStringLiteral("No photo is open."), NoteMilliseconds);
        return;
    }
    const QString photo = QFileInfo(document_->imagePath()).absoluteFilePath();
    const QString next = neighbourPhoto(photo, step);
    if (!next.isEmpty()) {
        StatusBar1->clearMessage();
        openPhoto(next);
    } else if (!QFileInfo::exists(photo)) {
        StatusBar1->showMessage(QStringLiteral("The open photo is no longer in its folder."), NoteMilliseconds);
    } else {
        StatusBar1->showMessage(step > 0 ? QStringLiteral("This is the folder's last photo.")
                                         : QStringLiteral("This is the folder's first photo."),
                                NoteMilliseconds);
    }
}

void TfrmMain::miNextPhotoClick()
{
    openNeighbourPhoto(1);
}

void TfrmMain::miPreviousPhotoClick()
{
    openNeighbourPhoto(-1);
}

void TfrmMain::dropRecentPhotos(const std::vector<std::string>& gone)
{
    if (gone.empty())
        return;
    QStringList names;
    for (const std::string& path : gone)
        names << QString::fromStdString(path);
    const QString note = (gone.size() == 1 ? QStringLiteral("A recent photo has gone and is off the list: ")
                                           : QStringLiteral("Recent photos have gone and are off the list: "))
        + names.join(QStringLiteral(", "));
    StatusBar1->showMessage(note, NoteMilliseconds);
}

void TfrmMain::refreshRecentMenu()
{
    std::vector<std::string> kept, gone;
    for (const std::string& path : recentPhotos_)
        (regularFileExists(path) ? kept : gone).push_back(path);
    recentPhotos_ = kept;
    recentChanged_ = recentChanged_ || !gone.empty();
    dropRecentPhotos(gone);

    miRecent->clear();
    for (std::size_t i = 0; i < recentPhotos_.size(); ++i) {
        const QString path = QString::fromStdString(recentPhotos_[i]);
        // Numbered access keys 1 to 9, then 0; a name's own "&" is doubled to show as written.
        const QString key = i < 9 ? QString::number(i + 1) : QStringLiteral("0");
        QString caption = QFileInfo(path).fileName();
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = miRecent->addAction(QLatin1Char('&') + key + QLatin1Char(' ') + caption);
        action->setToolTip(path);
        action->setStatusTip(path);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] {
            if (!regularFileExists(path.toStdString())) {
                std::erase(recentPhotos_, path.toStdString());
                recentChanged_ = true;
                dropRecentPhotos({path.toStdString()});
                return;
            }
            openPhoto(path);
        });
    }
    if (recentPhotos_.empty())
        miRecent->addAction(QStringLiteral("(none)"))->setEnabled(false);
    miRecent->setToolTipsVisible(true);
}

void TfrmMain::miAboutClick()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Mirelta"));
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setText(QStringLiteral("Mirelta %1").arg(QStringLiteral(MIRELTA_VERSION)));
    box.setInformativeText(
        QStringLiteral("Measures the real size of flat targets in photos.\n\n"
                       "Built with Qt %1, running on Qt %2.\n\n"
                       "Copyright (c) 2026 Mirelta developers.\n"
                       "Released under the MIT licence.")
            .arg(QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion())));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
