/*
 * Drives a real main window over small generated photos in a temporary folder and checks what a
 * user would see: the photo that opens, the status bar, the recent list, the layout and the About
 * box. init() gives each test row an empty folder and routes messages into a list. The row then
 * writes its files, gets a window from makeWindow(), sends it keys, clicks, drops or triggered
 * actions, and reads the widgets and the document back. Windows made in one row share one ini
 * file, which is how settings pass from a closed window to the next, so tests of saved settings
 * first let the window go out of scope.
 */
#include "photoencode.h"
#include "testfiles.h"
#include "ui/messagebox.h"
#include "ui/uBrowser.h"
#include "ui/uMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The format is given explicitly, so the encoder does not depend on the extension's spelling.
// QVERIFY returns from this helper only: a failed save marks the test as failed, but the calling
// test runs on.
void makePhoto(const QString& path, const char* format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QVERIFY(image.save(path, format));
}

// A window whose image browser answers at once with a chosen photo.
class BrowsingWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Stays empty until the browser is run, so a test can also tell that it was not.
    QString browsedFolder;
    QString browserAnswer;  // "" cancels

protected:
    bool runBrowser(TfrmBrowser& browser, const QString& folder) override;
};

// Stands in for the modal browser, so no test waits for a user. The answer goes into selectedPath
// even when empty; the return value alone says whether a photo was chosen.
bool BrowsingWindow::runBrowser(TfrmBrowser& browser, const QString& folder)
{
    browsedFolder = folder;
    browser.selectedPath = browserAnswer;
    return !browserAnswer.isEmpty();
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageKeysFollowTheBrowsersOrder_data();
    void pageKeysFollowTheBrowsersOrder();
    void droppedPathOpens_data();
    void droppedPathOpens();
    void recentPhotosDropThoseThatHaveGone();
    void openedPhotoLeadsRecentPhotos();
    void geometryIsKeptAndRestored_data();
    void geometryIsKeptAndRestored();
    void windowFitsItsScreen();
    void resultsScrollAwayLast_data();
    void resultsScrollAwayLast();
    void longNoticeDoesNotWidenTheWindow();
    void exitHasCtrlQ();
    void aboutNamesVersionsAndLicence();

private:
    std::unique_ptr<BrowsingWindow> makeWindow();
    // Built from dir_, so it is valid only between init() and cleanup(). The cfg folder has to
    // exist before a test writes the file itself.
    QString ini() const { return dir_->filePath(QStringLiteral("cfg/mirelta.ini")); }

    std::unique_ptr<QTemporaryDir> dir_;
    // Texts that reached the message sink since init(), oldest first. Most tests require it to be
    // empty at the end.
    QStringList messages_;
};

// Qt Test runs this before each data row, not just once per test function, so no row sees the
// photos or settings of another.
void TestDesktop::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QDir(dir_->path()).mkpath(QStringLiteral("cfg"));
    messages_.clear();
    // The sink captures this and stays installed until cleanup() replaces it. The kind of message
    // is dropped; tests compare texts only.
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

// Runs after the test function has returned, when its local windows are already destroyed, so
// whatever they save on the way out still finds the folder.
void TestDesktop::cleanup()
{
    setMessageSink({});
    dir_.reset();
}

// Calls within one test use the same ini path, so a second window starts from what the first one
// saved.
std::unique_ptr<BrowsingWindow> TestDesktop::makeWindow()
{
    auto w = std::make_unique<BrowsingWindow>(ini());
    w->show();
    // Shortcuts reach only the active window.
    w->activateWindow();
    // A window that fails to become active gives a warning only; the caller still gets it, and
    // tests that rely on shortcuts or focus may then fail further on.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window did not become active");
    return w;
}

void TestDesktop::pageKeysFollowTheBrowsersOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");  // the control that has the keyboard
    QTest::addColumn<QString>("expected");  // "" : nothing opens
    QTest::addColumn<QString>("note");      // the status bar's message

    // The folder lists IMG_2.jpg, img_10.JPG, a.jpeg, B.png, c.PNG; notes.txt is no photo.
    QTest::newRow("digits by value") << "IMG_2.jpg" << int(Qt::Key_PageDown) << "paintBox" << "img_10.JPG" << "";
    // The extension weighs more than the name: a.jpeg follows img_10.JPG although "a" sorts before
    // "i", and .JPG counts as .jpg.
    QTest::newRow(".jpg before .jpeg") << "img_10.JPG" << int(Qt::Key_PageDown) << "paintBox" << "a.jpeg" << "";
    // Focus is in the description box here, so the page keys have to work while the user is typing
    // as well.
    QTest::newRow(".jpeg before .png") << "a.jpeg" << int(Qt::Key_PageDown) << "edtDesc" << "B.png" << "";
    // Compared by character code, ".PNG" would come before ".png" and put c.PNG ahead of B.png;
    // this row fails if case matters.
    QTest::newRow("case ignored") << "B.png" << int(Qt::Key_PageDown) << "paintBox" << "c.PNG" << "";
    QTest::newRow("back across extensions") << "B.png" << int(Qt::Key_PageUp) << "paintBox" << "a.jpeg" << "";
    QTest::newRow("back by value") << "img_10.JPG" << int(Qt::Key_PageUp) << "edtDesc" << "IMG_2.jpg" << "";
    // At either end the photo stays open and the status bar says why nothing happened.
    QTest::newRow("after the last") << "c.PNG" << int(Qt::Key_PageDown) << "paintBox" << ""
                                    << "This is the folder's last photo.";
    QTest::newRow("before the first") << "IMG_2.jpg" << int(Qt::Key_PageUp) << "paintBox" << ""
                                      << "This is the folder's first photo.";
}

void TestDesktop::pageKeysFollowTheBrowsersOrder()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, expected);
    QFETCH(QString, note);

    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    const QString site = dir_->filePath(QStringLiteral("site/"));
    for (const char* name : {"IMG_2.jpg", "img_10.JPG", "a.jpeg"})
        makePhoto(site + QLatin1String(name), "JPEG");
    for (const char* name : {"B.png", "c.PNG"})
        makePhoto(site + QLatin1String(name), "PNG");
    QVERIFY(writeFile(site + QStringLiteral("notes.txt"), "not a photo"));

    auto w = makeWindow();
    w->openPhoto(site + from);
    // Confirms the starting photo before the key is pressed; otherwise the rows that expect no
    // change could not tell a refused step from a failed open.
    QCOMPARE(w->document().imagePath(), site + from);
    // Found by object name, since the data rows can carry only the name of the control.
    QWidget* target = w->findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    // An empty expectation means the starting photo is still the open one.
    QCOMPARE(w->document().imagePath(), site + (expected.isEmpty() ? from : expected));
    QVERIFY(w->document().hasPhoto());
    // An empty note is checked too: a successful step must leave no message in the status bar.
    QCOMPARE(w->StatusBar1->currentMessage(), note);
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
}

void TestDesktop::droppedPathOpens_data()
{
    QTest::addColumn<QString>("dropped");   // relative to the temporary folder
    QTest::addColumn<QString>("opened");    // the photo open afterwards, "" for none
    QTest::addColumn<QString>("browsed");   // the folder the browser was run on, "" for none
    QTest::newRow("photo") << "site/p1.jpg" << "site/p1.jpg" << "";
    QTest::newRow("folder, photo chosen in the browser") << "site" << "site/p2.png" << "site";
    QTest::newRow("HEIC photo") << "site/p3.HEIC" << "site/p3.HEIC" << "";
}

void TestDesktop::droppedPathOpens()
{
    QFETCH(QString, dropped);
    QFETCH(QString, opened);
    QFETCH(QString, browsed);
    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    makePhoto(dir_->filePath(QStringLiteral("site/p1.jpg")), "JPEG");
    makePhoto(dir_->filePath(QStringLiteral("site/p2.png")), "PNG");
    QImage heic(64, 48, QImage::Format_RGB32);
    heic.fill(Qt::darkCyan);
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("site/p3.HEIC")), photoencode::heifOf(heic, {})));

    auto w = makeWindow();
    // Set for every row, including those that drop a photo directly, so a browser run by mistake
    // would show up in browsedFolder and in the opened path.
    w->browserAnswer = dir_->filePath(QStringLiteral("site/p2.png"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir_->filePath(dropped))});
    // Onto the description box, which would otherwise take the file's name as text.
    const QPoint at = w->edtDesc->mapTo(w.get(), w->edtDesc->rect().center());
    QWidget* under = w->childAt(at);
    // Makes sure the box really is the topmost widget at that point, so the events below go where
    // a real drop would land.
    QCOMPARE(under, static_cast<QWidget*>(w->edtDesc));
    QDragEnterEvent enter(w->edtDesc->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->edtDesc, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(w->edtDesc->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->edtDesc, &drop);
    QVERIFY(drop.isAccepted());
    // The box must stay empty: the drop opens the photo and leaves no path behind as text.
    QCOMPARE(w->edtDesc->text(), QString());
    QCOMPARE(w->document().imagePath(), dir_->filePath(opened));
    QCOMPARE(w->browsedFolder, browsed.isEmpty() ? QString() : dir_->filePath(browsed));
    QVERIFY(messages_.isEmpty());

    // Text and several files are no photo to open.
    QMimeData several;
    several.setUrls({QUrl::fromLocalFile(dir_->filePath(QStringLiteral("site/p1.jpg"))),
                     QUrl::fromLocalFile(dir_->filePath(QStringLiteral("site/p2.png")))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &several, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &refused);
    QVERIFY(!refused.isAccepted());
    // Nor is a file not named as a photo.
    QMimeData notes;
    // The file really exists, so the refusal comes from its name and not from a missing file.
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("site/notes.txt")), "site notes\n"));
    notes.setUrls({QUrl::fromLocalFile(dir_->filePath(QStringLiteral("site/notes.txt")))});
    QDragEnterEvent text(QPoint(5, 5), Qt::CopyAction, &notes, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &text);
    QVERIFY(!text.isAccepted());
}

void TestDesktop::recentPhotosDropThoseThatHaveGone()
{
    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    const QString a = dir_->filePath(QStringLiteral("site/a.jpg"));
    // The ampersand in the name checks the menu's escaping, since a single & in a menu text marks
    // a mnemonic.
    const QString b = dir_->filePath(QStringLiteral("site/b&c.jpg"));
    const QString gone = dir_->filePath(QStringLiteral("site/gone.jpg"));
    makePhoto(a, "JPEG");
    makePhoto(b, "JPEG");
    // A comment and a section that do not belong to the recent list; they must come through the
    // rewrite byte for byte, at the start of the file.
    const QByteArray foreign = "; mine\r\n[Other]\r\nkey=1\r\n";
    QVERIFY(writeFile(ini(), foreign + "[RecentPhotos]\r\nPhoto1=" + a.toUtf8() + "\r\nPhoto2=" + gone.toUtf8()
                                 + "\r\nPhoto3=" + b.toUtf8() + "\r\n"));
    {
        auto w = makeWindow();
        // Only "gone" is dropped on loading. The other two keep their order, and the status bar
        // names the missing one.
        QCOMPARE(w->recentPhotos(), (std::vector<std::string>{a.toStdString(), b.toStdString()}));
        QVERIFY2(w->StatusBar1->currentMessage().contains(gone), qPrintable(w->StatusBar1->currentMessage()));

        // One more goes while the window is open: the menu, as it opens, leaves it out too.
        QVERIFY(QFile::remove(a));
        // Emitting the signal by hand rebuilds the menu as opening it would, without a popup that
        // waits for input.
        emit w->miRecent->aboutToShow();
        const QList<QAction*> items = w->miRecent->actions();
        QCOMPARE(items.size(), 1);
        // With a.jpg removed, the photo listed as Photo3 in the file is now number 1. "&1" makes
        // the digit the mnemonic and "&&" shows one ampersand.
        QCOMPARE(items[0]->text(), QStringLiteral("&1 b&&c.jpg"));
        QVERIFY(w->StatusBar1->currentMessage().contains(a));
        items[0]->trigger();
        QCOMPARE(w->document().imagePath(), b);
    }
    // Read only after the block has destroyed the window, so the file holds its final state.
    const QByteArray written = readFile(ini());
    QVERIFY2(written.startsWith(foreign), written.constData());
    QVERIFY2(written.contains("[RecentPhotos]\r\nPhoto1=" + b.toUtf8() + "\r\n"), written.constData());
    // The list shrank from three entries to one; a leftover Photo2 line would bring a removed
    // photo back.
    QVERIFY(!written.contains("Photo2="));
    QVERIFY(messages_.isEmpty());
}

void TestDesktop::openedPhotoLeadsRecentPhotos()
{
    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        const QString photo = dir_->filePath(QStringLiteral("site/p%1.jpg").arg(i));
        makePhoto(photo, "JPEG");
        // Inserting at the front gives newest first: p11, p10, down to p0. The cut to ten below
        // leaves p11 to p2.
        expected.insert(expected.begin(), photo.toStdString());
    }
    expected.resize(10);
    {
        auto w = makeWindow();
        for (int i = 0; i < 12; ++i)
            w->openPhoto(dir_->filePath(QStringLiteral("site/p%1.jpg").arg(i)));
        // An open of one already on the list moves it to the top.
        w->openPhoto(dir_->filePath(QStringLiteral("site/p5.jpg")));
        // p5 sits at index 11 - 5 = 6. Rotating the first seven entries moves it to the front and
        // shifts p11 to p6 down by one: p5, p11, p10, p9, p8, p7, p6, p4, p3, p2.
        std::rotate(expected.begin(), expected.begin() + 6, expected.begin() + 7);
        QCOMPARE(w->recentPhotos(), expected);
        // Open Image starts in the last photo's folder.
        w->buildDialogs();
        QCOMPARE(w->OpenDlg->directory().absolutePath(), dir_->filePath(QStringLiteral("site")));
    }
    auto next = makeWindow();
    QCOMPARE(next->recentPhotos(), expected);
    emit next->miRecent->aboutToShow();
    QCOMPARE(next->miRecent->actions().size(), 10);
    // The tenth item gets the digit 0, so every entry has a one-digit mnemonic.
    QCOMPARE(next->miRecent->actions().back()->text(), QStringLiteral("&0 p2.jpg"));
}

void TestDesktop::geometryIsKeptAndRestored_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximized") << true;
}

void TestDesktop::geometryIsKeptAndRestored()
{
    QFETCH(bool, maximized);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed(available.x() + 30, available.y() + 20, 700, 450);
    QList<int> splitter;
    {
        auto w = makeWindow();
        w->setGeometry(placed);
        w->Splitter1->setSizes({300, 392});
        // Read back instead of assuming 300 and 392, because a splitter may adjust the requested
        // sizes to the space and limits it has.
        splitter = w->Splitter1->sizes();
        if (maximized) {
            w->showMaximized();
            // Window systems may maximize asynchronously, so the state is polled before the window
            // is destroyed and its state saved.
            QTRY_VERIFY(w->isMaximized());
        }
    }
    QVERIFY(readFile(ini()).contains("[Window]"));
    auto w = makeWindow();
    QCOMPARE(w->isMaximized(), maximized);
    // Holds for both rows: a maximized window must also remember the place it returns to when
    // restored.
    QCOMPARE(w->normalGeometry(), placed);
    // The sizes were taken at 700 pixels wide, so they cannot be compared with those of a
    // maximized window.
    if (!maximized)
        QCOMPARE(w->Splitter1->sizes(), splitter);
}

void TestDesktop::windowFitsItsScreen()
{
    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    const QString photo = dir_->filePath(QStringLiteral("site/p1.jpg"));
    makePhoto(photo, "JPEG");
    // The test types in no figures; the calculation takes its input from this record beside the
    // photo.
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("site/p1.json")),
                      "{\"kValue\": 0.5, \"distance\": 10, \"vAngle\": 0}"));
    auto w = makeWindow();
    w->document().setNumberFormat(NumberFormat{".", ","});
    w->openPhoto(photo);
    w->btnCalc->click();
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
    QVERIFY(!w->lblWidthVal->text().isEmpty());
    QCoreApplication::processEvents();

    const QRect available = w->screen()->availableGeometry();
    // The frame includes the title bar and borders, so those must be on the screen as well. The
    // message gives position and sizes for a failure on an unfamiliar screen.
    QVERIFY2(available.contains(w->frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                            .arg(w->frameGeometry().width()).arg(w->frameGeometry().height())
                            .arg(available.width()).arg(available.height())));
    // The status bar and both results can be read; the paint area keeps a useful size.
    QVERIFY(w->rect().contains(w->StatusBar1->geometry()));
    // The visible part equals the whole label only if neither the scroll area nor the window clips
    // it.
    for (QLabel* result : {w->lblWidthVal, w->lblHeightVal})
        QCOMPARE(result->visibleRegion().boundingRect(), result->rect());
    QVERIFY(w->paintBox->width() >= 200 && w->paintBox->height() >= 200);
    if (available.height() >= 900) {
        // On a screen that holds it, the design size with no scroll bar.
        QVERIFY(!w->sbRight->verticalScrollBar()->isVisible());
        QVERIFY(!w->sbRight->horizontalScrollBar()->isVisible());
    }
}

void TestDesktop::resultsScrollAwayLast_data()
{
    QTest::addColumn<int>("lower");    // how much lower the window is made, design pixels
    QTest::addColumn<bool>("typing");  // in the description box as it grows lower
    QTest::newRow("as it opens") << 0 << false;
    QTest::newRow("a little lower") << 60 << false;
    QTest::newRow("lower than the column") << 200 << false;
    QTest::newRow("room for little more than the results") << 330 << false;
    QTest::newRow("lower than the results") << 640 << false;
    QTest::newRow("typing: the box stays in view") << 330 << true;
}

void TestDesktop::resultsScrollAwayLast()
{
    // As the window grows lower, the column's controls above the results scroll away first;
    // where it needs no scrolling, every control keeps its place.
    QFETCH(int, lower);
    QFETCH(bool, typing);
    QDir(dir_->path()).mkpath(QStringLiteral("site"));
    const QString photo = dir_->filePath(QStringLiteral("site/p1.jpg"));
    makePhoto(photo, "JPEG");
    QVERIFY(writeFile(dir_->filePath(QStringLiteral("site/p1.json")),
                      "{\"kValue\": 0.5, \"distance\": 10, \"vAngle\": 0}"));
    auto w = makeWindow();
    w->openPhoto(photo);
    w->btnCalc->click();
    QVERIFY(!w->lblHeightVal->text().isEmpty());
    if (typing) {
        QTest::mouseClick(w->edtDesc, Qt::LeftButton);
        QVERIFY(w->edtDesc->hasFocus());
    }
    QScrollBar* bar = w->sbRight->verticalScrollBar();
    QWidget* room = w->sbRight->viewport();
    if (lower > 0) {
        // The row's value is in design pixels: 60 at a scale of 1.5 takes 90 screen pixels off.
        // The result is held at the minimum height, since the window could not reach a smaller one
        // and the wait below would time out.
        const int height = std::max(w->height() - qRound(lower * w->layoutScale()), w->minimumHeight());
        w->resize(w->width(), height);
        QTRY_COMPARE(w->height(), height);
    }

    const auto shown = [&](QWidget* control) {
        return control->visibleRegion().boundingRect() == control->rect();
    };
    QWidget* column = w->pnlRightColumn;
    // The area from the width's caption to the height's value, in the column's own coordinates, so
    // it does not change as the column scrolls.
    const QRect results = QRect(w->lblWidth->mapTo(column, QPoint()), w->lblWidth->size())
                              .united(QRect(w->lblHeightVal->mapTo(column, QPoint()), w->lblHeightVal->size()));
    if (bar->maximum() == 0) {
        QCOMPARE(bar->value(), 0);
        QCOMPARE(w->lblK->mapTo(room, QPoint()), QPoint(qRound(15 * w->layoutScale()), qRound(15 * w->layoutScale())));
    }
    // While the user types, the description box takes priority over the results and must be fully
    // visible.
    if (typing) {
        QVERIFY(shown(w->edtDesc));
        QTest::keyClicks(w->edtDesc, QStringLiteral("north"));
        QCOMPARE(w->edtDesc->text(), QStringLiteral("north"));
    } else if (room->height() >= results.height()) {
        for (QWidget* result : {w->lblWidth, w->lblWidthVal, w->lblHeight, w->lblHeightVal})
            QVERIFY2(shown(result), qPrintable(result->objectName()));
        // Scrolled only as far as the results need: the top of the column shows while they fit
        // below it.
        QCOMPARE(bar->value(), std::max(results.bottom() + 1 - room->height(), 0));
        // The first caption is visible exactly when no scrolling is needed. QRect's bottom() is
        // the last row inside, hence the + 1: with bottom 399 the results need 400 pixels, so a
        // room of 300 scrolls by 100 and a room of 450 by none.
        QCOMPARE(shown(w->lblK), room->height() >= results.bottom() + 1);
    } else {
        // Too low for all the results; at least the first caption has to be in view.
        QVERIFY(shown(w->lblWidth));
    }
}

void TestDesktop::longNoticeDoesNotWidenTheWindow()
{
    auto w = makeWindow();
    const QSize before = w->size();
    // The 500 letters have no place to break, so a plain label would ask for their full width and
    // push the window wider.
    const QString notice = QStringLiteral("Cannot read the record file: ") + QString(500, QLatin1Char('x'));
    w->lblNotice->setText(notice);
    w->lblNotice->setToolTip(notice);
    QCoreApplication::processEvents();
    QCOMPARE(w->size(), before);
    QVERIFY(w->minimumSizeHint().width() <= w->screen()->availableGeometry().width());
}

void TestDesktop::exitHasCtrlQ()
{
    auto w = makeWindow();
    QCOMPARE(w->miExit->text(), QStringLiteral("E&xit"));
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    // Closing may take a turn of the event loop, so this polls. The window is only hidden then; w
    // still owns it.
    QTRY_VERIFY(!w->isVisible());
}

void TestDesktop::aboutNamesVersionsAndLicence()
{
    auto w = makeWindow();
    QString title, shown;
    // Queued before the action is triggered, because the modal box blocks there in its own event
    // loop. The timer fires inside that loop, copies the texts and closes the box. Capturing
    // locals by reference works since trigger() returns only after that. If no message box is
    // found, the title stays empty and the comparison below fails.
    QTimer::singleShot(0, w.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        shown = box->text() + QLatin1Char('\n') + box->informativeText();
        box->accept();
    });
    w->miHelp->actions().front()->trigger();
    QCOMPARE(title, QStringLiteral("About Mirelta"));
    QVERIFY2(shown.contains(QStringLiteral("Mirelta ") + QLatin1String(MIRELTA_VERSION)), qPrintable(shown));
    // The Qt version in use at run time, which can differ from the one compiled against.
    QVERIFY2(shown.contains(QString::fromLatin1(qVersion())), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("MIT")), qPrintable(shown));
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
