/*
 * Drives the thumbnail browser dialog through its public members and through simulated mouse and
 * key input, and compares what it paints, selects and returns with expected values. Helpers in the
 * unnamed namespace write photos in several formats, turn a cell index into a viewport point, and
 * read colours back from a painted cell to tell pictures, placeholders, frames and badges apart. A
 * typical test makes a folder, scans it, builds the thumbnails and waits for them before looking
 * at pixels; scanning has to come before building. The tests share one temporary folder, one
 * thumbnail cache and the list of messages captured by a sink, which is emptied before each test
 * row.
 */
#include "core/thumbgrid.h"
#include "files/recordstatus.h"
#include "ui/messagebox.h"
#include "ui/thumbview.h"
#include "ui/uBrowser.h"

#include "exifpreview.h"
#include "jpegbytes.h"
#include "photoencode.h"
#include "testfiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <functional>

using jpegbytes::encodedImage;
using jpegbytes::orientationOnlyExif;
using jpegbytes::spliceAfterSoi;
using testsupport::writeFile;

namespace {

// A picture whose top half is red and bottom half blue, so that a turn shows where the top went.
QImage twoToneImage(QSize size)
{
    // The format stores 32 bits per pixel without alpha, so a pixel read back compares directly
    // with an opaque colour. Filling blue first and painting red over the upper half leaves no
    // pixel undefined; with an odd height the integer division gives the extra row to blue, so 201
    // rows become 100 red and 101 blue.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width(), size.height() / 2, Qt::red);
    return image;
}

// Writes a two-tone photo; format "jpg" or "png"; for JPEG an orientation other than 0 is
// spliced in as an Exif segment (big-endian, the orientation tag alone) directly after the
// start-of-image marker.
bool writePhoto(const QString& path, QSize size, const char* format = "jpg", int orientation = 0)
{
    // Copying the name into a byte array makes the comparisons below go by content; comparing the
    // char pointers themselves would compare addresses.
    const QByteArray kind(format);
    if (kind == "heic" || kind == "avif") {
        // The orientation as the container's own transforms.
        photoencode::HeifOptions options;
        // Both kinds share one container writer and differ in the codec alone.
        options.codec = kind == "avif" ? heif_compression_AV1 : heif_compression_HEVC;
        // Callers use 0 for "no orientation given", which is not an Exif orientation value; 1 is
        // the value for "as stored", so 0 is mapped to it here and in the TIFF branch below.
        options.orientation = orientation == 0 ? 1 : orientation;
        return writeFile(path, photoencode::heifOf(twoToneImage(size), options));
    }
    // WebP takes its orientation as a bare TIFF block, so the wrapping of the JPEG Exif segment is
    // taken off first. With orientation 0 an empty array is passed instead of a block saying 1, so
    // the photo without orientation data is covered too.
    if (kind == "webp")
        return writeFile(path, photoencode::webpOf(twoToneImage(size),
                                                   orientation ? photoencode::tiffOfExifSegment(jpegbytes::orientationExif(orientation))
                                                               : QByteArray()));
    // 0x0112 is the TIFF and Exif orientation tag; in a TIFF file it belongs to the image's own
    // directory, so no Exif segment is involved.
    if (kind == "tif")
        return writeFile(path, photoencode::tiffOf(twoToneImage(size),
                                                   {cameraexif::shortTag(0x0112, orientation ? orientation : 1)}, {}));
    // The remaining formats go through the general encoder. An empty result means that it failed,
    // and returning false here lets the caller's QVERIFY stop the test before a zero-byte file is
    // mistaken for a photo.
    const QByteArray bytes = encodedImage(twoToneImage(size), format);
    if (bytes.isEmpty())
        return false;
    // Splicing relies on a JPEG start-of-image marker at the front of the bytes. The PNG rows in
    // these tests keep orientation 0 and so reach the file unchanged; a PNG with another value
    // would have the segment inserted into its signature.
    return writeFile(path, orientation != 0 ? spliceAfterSoi(bytes, orientationOnlyExif(orientation)) : bytes);
}

// Makes the scroll box's client width exactly clientWidth (the dialog is not shown yet).
void setClientWidth(TfrmBrowser& browser, int clientWidth)
{
    // The difference between the grid's outer width and its client width is the frame, and it
    // stays the same when the dialog is resized. With a frame of 4 in total, a client width of 996
    // asks for a dialog 1000 wide. This works because the grid spans the full width of the dialog.
    const int border = browser.sbThumbs->width() - browser.thumbsClientWidth();
    browser.resize(clientWidth + border, browser.height());
}

// How many grid positions hold a cell.
int cellsOf(const TfrmBrowser& browser)
{
    // A file that could not be decoded keeps its index in imageFiles() but has a null rectangle,
    // so this count can be lower than the number of files. The comparison yields 0 or 1, which is
    // what gets added.
    int n = 0;
    for (int i = 0; i < browser.imageFiles().size(); ++i)
        n += !browser.cellRect(i).isNull();
    return n;
}

// The caption's place in a cell.
const QRect CaptionRect(2, 159, 156, 26);

// A point of the part of cell index in the grid's viewport: the centre of a picture or
// caption, the top-left corner of a cell's margin.
QPoint pointOf(const TfrmBrowser& browser, int index, const QString& part)
{
    // Rectangles from the browser are in content coordinates, which don't move when the grid
    // scrolls. The last line takes off the scroll offsets to get viewport coordinates: a cell at y
    // 394 in a grid scrolled by 100 is clicked at 294 and below. A part name other than "margin"
    // and "caption" gives the picture's centre.
    const QRect cell = browser.cellRect(index);
    QPoint at;
    if (part == QLatin1String("margin"))
        at = cell.topLeft() + QPoint(2, 2);
    else if (part == QLatin1String("caption"))
        at = CaptionRect.translated(cell.topLeft()).center();
    else
        at = browser.pictureRect(index).center();
    return at - QPoint(browser.sbThumbs->horizontalScrollBar()->value(), browser.sbThumbs->verticalScrollBar()->value());
}

// The click goes to the viewport and not to the scroll area around it, because the viewport is the
// widget that receives mouse events in Qt's scroll areas. The point is worked out at the time of
// the call, so scrolling between two clicks is taken into account.
void clickPart(TfrmBrowser& browser, int index, const QString& part, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(browser.sbThumbs->viewport(), button, {}, pointOf(browser, index, part));
}

// The cell's picture as the grid paints it.
QImage pictureOf(const TfrmBrowser& browser, int index)
{
    // The cell image has its origin at the cell's corner, while the picture rectangle is in
    // content coordinates, so it is moved back by the cell's position before the copy. In cell 0 a
    // picture at (12, 28) with the cell at (8, 8) is cut out at (4, 20).
    const QRect cell = browser.cellRect(index);
    return browser.cellImage(index).copy(browser.pictureRect(index).translated(-cell.topLeft()));
}

// Reads the display role, the default of data(), so this is the model's text for the cell and not
// what was painted.
QString captionOf(const TfrmBrowser& browser, int index)
{
    return browser.sbThumbs->model()->index(index, 0).data().toString();
}

// Whether the cell is drawn with the selected cell's frame: its top-left pixel is not the
// window's background.
bool looksRaised(const TfrmBrowser& browser, int index)
{
    // The frame of a selected cell starts at its very corner, so one pixel decides. Comparing with
    // the palette's window colour keeps the test independent of the desktop theme.
    const QImage cell = browser.cellImage(index);
    const QColor background = browser.sbThumbs->viewport()->palette().color(QPalette::Window);
    return QColor(cell.pixel(0, 0)) != background;
}

// Waits until every thumbnail has reached its cell, the background pass included.
bool waitForThumbnails(const TfrmBrowser& browser)
{
    // qWaitFor keeps the event loop running, which lets results from worker threads be delivered
    // to the dialog while waiting. After 30 seconds it gives up and returns false, so callers wrap
    // it in QVERIFY to get a failure and not a comparison on half-filled cells.
    return QTest::qWaitFor([&] { return browser.thumbnailsIdle(); }, 30000);
}

// The margins of about 55 allow for JPEG loss and for scaling; a pure red of (255, 0, 0) may come
// back as (254, 1, 2), for example. Pixels near the border between red and blue mix both and fail
// here and in isBlue, so callers sample well away from it.
bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

// What the badge in the top-right corner of the cell's picture shows: "tick" (green disc),
// "bar" (orange disc), "cross" (dark red disc), "warning" (yellow triangle) or "none" (the
// photo itself, red at the top). "?" with the colours when it is none of these.
QString badgeLooks(const TfrmBrowser& browser, int index)
{
    // The badge's place depends on the width of the picture and is relative to the picture's
    // corner, which matches the image cut out by pictureOf, so its centre can be used as a pixel
    // position directly.
    const CellRect place = thumbBadgePlace(browser.pictureRect(index).width());
    const QImage shown = pictureOf(browser, index);
    const int cx = place.left + place.width / 2;
    const int cy = place.top + place.height / 2;
    // Above the middle of a disc no stroke passes; low on a triangle, either side of its "!".
    const QRgb disc = shown.pixel(cx, cy - 4);
    // These two points lie three pixels either side of the centre line, so the mark in the middle
    // of the triangle does not hide its yellow. Both have to be yellow; one alone is not enough
    // for a warning.
    const QRgb left = shown.pixel(cx - 3, cy + 3);
    const QRgb right = shown.pixel(cx + 3, cy + 3);
    const auto yellow = [](QRgb c) { return qRed(c) > 220 && qGreen(c) > 160 && qBlue(c) < 90; };
    if (yellow(left) && yellow(right))
        return QStringLiteral("warning");
    // Green must dominate clearly. The photo behind the badge is red at the top and can't pass,
    // since its green is near 0.
    if (qGreen(disc) > 110 && qRed(disc) < 80 && qBlue(disc) < 100)
        return QStringLiteral("tick");
    // The upper limit on green separates this orange from yellow and its lower limit separates it
    // from both reds, which stay below 80.
    if (qRed(disc) > 190 && qGreen(disc) > 100 && qGreen(disc) < 170 && qBlue(disc) < 60)
        return QStringLiteral("bar");
    // This has to be tested before the plain red of the photo, because the two ranges overlap:
    // (210, 40, 40) passes both. The photo's own red, about (254, 0, 0), is turned away here by
    // the upper limit of 230 on red and the lower limit of 15 on green and blue, and so goes on to
    // "none".
    if (qRed(disc) > 160 && qRed(disc) < 230 && qGreen(disc) > 15 && qGreen(disc) < 80 && qBlue(disc) > 15 &&
        qBlue(disc) < 80)
        return QStringLiteral("cross");
    if (isRed(disc))
        return QStringLiteral("none");
    // The three colours are printed in hexadecimal, so a failed comparison shows at once which
    // pixels were found.
    return QStringLiteral("? %1 %2 %3").arg(disc, 0, 16).arg(left, 0, 16).arg(right, 0, 16);
}

// A photo as a camera leaves it: red above, blue below, the light falling off towards the
// corners, and sensor noise (a fixed seed, so every run sees the same photo).
QImage cameraLikeImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The seed is a constant and the generator is local, so the sequence does not depend on which
    // tests ran before.
    QRandomGenerator noise(20270102);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    for (int y = 0; y < size.height(); ++y) {
        // Rows are written through a pointer because a setPixel call per pixel is slow at 640 x
        // 480. The cast holds because Format_RGB32 stores one 32-bit QRgb per pixel and scanLine
        // returns the start of an aligned row.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The squared distance from the centre is divided by that of a corner, so it runs from
            // 0 in the middle to 1 in the corners and the light from 1.0 down to 0.75. A red of
            // 240 thus becomes about 180 in a corner, before noise.
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
            const double light = 1.0 - 0.25 * r2;
            const auto channel = [&](double v) {
                // bounded(-8, 9) excludes its upper end, so the noise is -8 to 8. The clamp is
                // needed because qRgb keeps just the low eight bits of a channel: without it a
                // value of -1 would turn into 255.
                return std::clamp(int(std::lround(v * light + noise.bounded(-8, 9))), 0, 255);
            };
            // The upper half is reddish and the lower half bluish, as in the plain two-tone photo.
            // The weak channels sit at 20 and not 0, so the noise has room to move in both
            // directions.
            row[x] = y < size.height() / 2 ? qRgb(channel(240), channel(20), channel(20))
                                           : qRgb(channel(20), channel(20), channel(240));
        }
    }
    return image;
}

// The counterpart of isRed with the same limits, so the two can't both be true of one pixel.
bool isBlue(QRgb c)
{
    return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
}

}  // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init before and cleanup
// after it. A new test therefore needs its slot here, and a table needs exactly the matching name,
// or it is not used.
class TestBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fitThumbnailKeepsAspectInBox_data();
    void fitThumbnailKeepsAspectInBox();
    void cellPictureIsUprightAndCentred_data();
    void cellPictureIsUprightAndCentred();
    void gridPlacesCellsByClientWidth_data();
    void gridPlacesCellsByClientWidth();
    void gridFollowsWidth_data();
    void gridFollowsWidth();
    void scanListsJpgThenJpegThenPng();
    void scanJoinsFolderAsGiven_data();
    void scanJoinsFolderAsGiven();
    void failedFileLeavesItsPositionEmpty_data();
    void failedFileLeavesItsPositionEmpty();
    void extentCountsFailedLastFile();
    void folderWithoutImagesShowsNotice_data();
    void folderWithoutImagesShowsNotice();
    void clickSelectsCell_data();
    void clickSelectsCell();
    void selectedCellStandsOut_data();
    void selectedCellStandsOut();
    void doubleClickOpens_data();
    void doubleClickOpens();
    void closingSetsResult_data();
    void closingSetsResult();
    void browseFolderAnswersOpened_data();
    void browseFolderAnswersOpened();
    void callerDestroysDialogOnce();
    void nonAsciiNamesWork();
    void unrepresentableNamesAreCounted_data();
    void unrepresentableNamesAreCounted();
    void layoutIsScaledFromDesignDensity();
    void gridAppearsBeforeThumbnails();
    void visibleCellsComeFirst();
    void closingStopsThumbnailWork();
    void badgeShowsRecordState_data();
    void badgeShowsRecordState();
    void incompletePhotoGetsItsOwnBadge_data();
    void incompletePhotoGetsItsOwnBadge();
    void previewCellGetsDecodeInBackground();
    void keysMoveAndOpen_data();
    void keysMoveAndOpen();
    void picturesStayBounded();
    void picturesInViewOutlastOthers_data();
    void picturesInViewOutlastOthers();

private:
    // Returns an empty string when the folder or a photo could not be made, so callers check the
    // result with QVERIFY before scanning.
    QString makeFolder(const QString& name, int count);

    // Lives as long as the test object, so folders made by one row are still there for the next.
    // Tests whose rows leave different files behind give each row a folder name of its own.
    QTemporaryDir dir_;
    // The thumbnail cache for the whole run, kept apart from the photos so that nothing in it is
    // picked up by a scan.
    QTemporaryDir cache_;
    // Texts of the messages the dialog raised during the current row, in order. The kinds list
    // below grows in step with it, so equal indices belong to the same message.
    QStringList messages_;
    QList<MessageKind> kinds_;
};

void TestBrowser::initTestCase()
{
    // Thumbnails are cached under XDG_CACHE_HOME: keep them out of the user's own cache.
    QVERIFY(cache_.isValid());
    // This must happen before the first thumbnail is looked up. The path is converted to the file
    // system's encoding, since the environment holds bytes and not UTF-16.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
}

void TestBrowser::init()
{
    // Runs before each data row, so a message left by one row can't satisfy or break the checks of
    // the next.
    QVERIFY(dir_.isValid());
    messages_.clear();
    kinds_.clear();
    // With a sink set, the messages are collected in the two lists, where a test can compare them.
    // The lambda holds this, which is why cleanup takes it out again after the row.
    setMessageSink([this](const QString& text, MessageKind kind) {
        messages_ << text;
        kinds_ << kind;
    });
}

void TestBrowser::cleanup()
{
    setMessageSink({});
}

// A fresh folder with count small landscape JPEGs p00.jpg, p01.jpg, ...
QString TestBrowser::makeFolder(const QString& name, int count)
{
    // An existing folder is accepted and not emptied: files from an earlier row with the same
    // folder name stay, and p00.jpg and its followers are written over. A count of 0 gives just
    // the folder, for tests that put in their own files.
    const QString folder = dir_.filePath(name);
    if (!QDir().mkpath(folder))
        return {};
    for (int i = 0; i < count; ++i) {
        // The number is padded to at least two digits, so 5 gives p05.jpg and 123 gives p123.jpg.
        // The padding keeps name order equal to number order for up to 100 photos, which the tests
        // that address cells by index depend on.
        if (!writePhoto(folder + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QSize(40, 30)))
            return {};
    }
    return folder;
}

// The rows assume a box of 152 x 147 placed 4 pixels inside the cell. For 3000 x 4000 the height
// limits: 3000 * 147 / 4000 = 110.25 gives a width of 110, and half of the 42 left over puts the
// picture at 4 + 21 = 25. Halves of odd remainders round down: with a height of 114, 33 / 2 = 16
// gives a top of 20.
void TestBrowser::fitThumbnailKeepsAspectInBox_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("fw");
    QTest::addColumn<int>("fh");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::newRow("4000x3000 landscape fills the width") << 4000 << 3000 << 152 << 114 << 4 << 20;
    QTest::newRow("3000x4000 portrait fills the height") << 3000 << 4000 << 110 << 147 << 25 << 4;
    QTest::newRow("50x50 is enlarged to the box height") << 50 << 50 << 147 << 147 << 6 << 4;
    // 201 * 152 / 304 is exactly 100.5. Rounding half up would give 101, so this row pins rounding
    // to the even neighbour, and the next one shows that ordinary fractions still round to the
    // nearest number.
    QTest::newRow("304x201 rounds 100.5 to even 100") << 304 << 201 << 152 << 100 << 4 << 27;
    QTest::newRow("3x1 rounds 50.67 up to 51") << 3 << 1 << 152 << 51 << 4 << 52;
    QTest::newRow("152x147 equal ratios fill the box") << 152 << 147 << 152 << 147 << 4 << 4;
    // 152 / 1000 of one pixel would round to 0 and the picture would vanish. A side that was at
    // least one pixel long is kept at one, whereas the zero rows further down keep their zero; a
    // change to the minimum has to tell these cases apart.
    QTest::newRow("one pixel high keeps a one-pixel height") << 1000 << 1 << 152 << 1 << 4 << 77;
    QTest::newRow("one pixel wide keeps a one-pixel width") << 1 << 5000 << 1 << 147 << 79 << 4;
    QTest::newRow("zero width keeps width 0") << 0 << 100 << 0 << 147 << 80 << 4;
    QTest::newRow("zero height keeps height 0") << 100 << 0 << 152 << 0 << 4 << 77;
    QTest::newRow("both zero give 0x0") << 0 << 0 << 0 << 0 << 80 << 77;
}

void TestBrowser::fitThumbnailKeepsAspectInBox()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, fw);
    QFETCH(int, fh);
    QFETCH(int, left);
    QFETCH(int, top);
    // The two steps are checked separately: first the size from the photo's dimensions, then the
    // centred position from that size. The last two comparisons make sure that placing the picture
    // does not change its size.
    const ThumbSize fitted = fitThumbnail(w, h);
    QCOMPARE(fitted.width, fw);
    QCOMPARE(fitted.height, fh);
    const CellRect picture = thumbPictureRect(fitted);
    QCOMPARE(picture.left, left);
    QCOMPARE(picture.top, top);
    QCOMPARE(picture.width, fw);
    QCOMPARE(picture.height, fh);
}

void TestBrowser::cellPictureIsUprightAndCentred_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRect>("picture");
    // Orientation 6 turns the stored photo clockwise, so its red top ends up on the right; 8 puts
    // it on the left and 3 at the bottom. Expecting both colours distinguishes a correct turn from
    // one in the wrong direction, which would give the same rectangle.
    QTest::addColumn<QPointF>("redAt");   // where the stored top half shows, as a fraction of the picture
    QTest::addColumn<QPointF>("blueAt");

    const QRect landscape(4, 20, 152, 114);
    const QRect portrait(25, 4, 110, 147);
    const QPointF top(0.5, 0.2), bottom(0.5, 0.8), left(0.2, 0.5), right(0.8, 0.5);
    QTest::newRow("landscape JPEG as stored") << QSize(40, 30) << "jpg" << 0 << landscape << top << bottom;
    QTest::newRow("portrait JPEG as stored") << QSize(30, 40) << "jpg" << 0 << portrait << top << bottom;
    QTest::newRow("orientation 6 turns landscape clockwise to portrait")
        << QSize(40, 30) << "jpg" << 6 << portrait << right << left;
    QTest::newRow("orientation 8 turns landscape counter-clockwise to portrait")
        << QSize(40, 30) << "jpg" << 8 << portrait << left << right;
    QTest::newRow("orientation 3 turns upside down") << QSize(40, 30) << "jpg" << 3 << landscape << bottom << top;
    QTest::newRow("orientation 2 (mirrored) stays as stored") << QSize(40, 30) << "jpg" << 2 << landscape << top
                                                             << bottom;
    QTest::newRow("HEIC as stored") << QSize(40, 30) << "heic" << 0 << landscape << top << bottom;
    QTest::newRow("HEIC turned clockwise by its container") << QSize(40, 30) << "heic" << 6 << portrait << right << left;
    QTest::newRow("AVIF turned counter-clockwise by its container")
        << QSize(40, 30) << "avif" << 8 << portrait << left << right;
    QTest::newRow("WebP with orientation 6") << QSize(40, 30) << "webp" << 6 << portrait << right << left;
    QTest::newRow("TIFF with orientation 3") << QSize(40, 30) << "tif" << 3 << landscape << bottom << top;
    QTest::newRow("50x50 PNG is enlarged") << QSize(50, 50) << "png" << 0 << QRect(6, 4, 147, 147) << top << bottom;
    QTest::newRow("304x201 PNG rounds to even") << QSize(304, 201) << "png" << 0 << QRect(4, 27, 152, 100) << top
                                                << bottom;
}

void TestBrowser::cellPictureIsUprightAndCentred()
{
    QFETCH(QSize, stored);
    QFETCH(QString, format);
    QFETCH(int, orientation);
    QFETCH(QRect, picture);
    QFETCH(QPointF, redAt);
    QFETCH(QPointF, blueAt);

    // The row's tag serves as the folder name, so each row has a folder holding one photo and
    // index 0 is certainly that photo. A tag used here must not contain a slash.
    const QString folder = makeFolder(QString::fromLatin1(QTest::currentDataTag()), 0);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writePhoto(folder + QStringLiteral("/photo.") + format, stored, format.toLatin1().constData(), orientation));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    const QRect cell = browser.cellRect(0);
    QVERIFY(!cell.isNull());
    // Subtracting the cell's corner gives the picture's place within the cell, the same form in
    // which the table holds it.
    QCOMPARE(browser.pictureRect(0).translated(-cell.topLeft()), picture);

    const QImage shown = pictureOf(browser, 0);
    auto sample = [&](QPointF at) {
        // Scaling by width - 1 and height - 1 keeps a fraction of 1.0 on the last pixel instead of
        // one past it. For a picture 152 x 114, the point (0.5, 0.2) becomes pixel (75, 22), well
        // inside the red half.
        return shown.pixel(int(at.x() * (shown.width() - 1)), int(at.y() * (shown.height() - 1)));
    };
    QVERIFY2(isRed(sample(redAt)), qPrintable(QString::number(sample(redAt), 16)));
    QVERIFY2(isBlue(sample(blueAt)), qPrintable(QString::number(sample(blueAt), 16)));
}

// Cells are 160 x 185 with gaps of 8, so columns repeat every 168 pixels and rows every 193. The
// column count is (width - 8) / 168 rounded down, but at least 1: 343 gives 1 and 344 gives 2. The
// extent is rows * 193 + 8, so three rows make 587.
void TestBrowser::gridPlacesCellsByClientWidth_data()
{
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("columnsX");
    QTest::addColumn<QList<int>>("rowsY");
    QTest::addColumn<int>("extent");
    QTest::newRow("996 wide, 12 files: 5 columns, 3 rows")
        << 996 << 12 << QList<int>{8, 176, 344, 512, 680} << QList<int>{8, 201, 394} << 587;
    QTest::newRow("175 wide: one column") << 175 << 3 << QList<int>{8} << QList<int>{8, 201, 394} << 587;
    QTest::newRow("176 wide: still one column") << 176 << 3 << QList<int>{8} << QList<int>{8, 201, 394} << 587;
    QTest::newRow("100 wide: at least one column") << 100 << 2 << QList<int>{8} << QList<int>{8, 201} << 394;
    QTest::newRow("343 wide: one column") << 343 << 2 << QList<int>{8} << QList<int>{8, 201} << 394;
    QTest::newRow("344 wide: two columns") << 344 << 3 << QList<int>{8, 176} << QList<int>{8, 201} << 394;
    QTest::newRow("996 wide, 5 files: one full row") << 996 << 5 << QList<int>{8, 176, 344, 512, 680}
                                                     << QList<int>{8} << 201;
}

void TestBrowser::gridPlacesCellsByClientWidth()
{
    QFETCH(int, clientWidth);
    QFETCH(int, count);
    QFETCH(QList<int>, columnsX);
    QFETCH(QList<int>, rowsY);
    QFETCH(int, extent);

    // Width and count together make the folder name, so a row with 2 photos does not find the 12
    // of another row.
    const QString folder = makeFolder(QStringLiteral("grid%1_%2").arg(clientWidth).arg(count), count);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, clientWidth);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QCOMPARE(browser.thumbsClientWidth(), clientWidth);

    QCOMPARE(cellsOf(browser), count);
    const int cols = int(columnsX.size());
    for (int i = 0; i < count; ++i) {
        // Cells fill row by row: with 5 columns, index 7 is in column 7 % 5 = 2 and row 7 / 5 = 1,
        // which places it at (344, 201).
        QCOMPARE(browser.cellRect(i), QRect(columnsX[i % cols], rowsY[i / cols], 160, 185));
        QVERIFY(!looksRaised(browser, i));
        QCOMPARE(captionOf(browser, i), QFileInfo(browser.imageFiles()[i]).fileName());
    }
    QCOMPARE(browser.sbThumbs->contentSize().height(), extent);

    // Shown, the scroll range is the extent less what the viewport shows at once.
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QCOMPARE(browser.sbThumbs->verticalScrollBar()->maximum(),
             qMax(0, extent - browser.sbThumbs->viewport()->height()));
    // Each cell is what the grid shows at its place, and the hand shows over it, not between.
    for (int i = 0; i < count; ++i) {
        // Cells that reach below the viewport are left out, since a point in their lower part may
        // not be on screen. How many remain depends on the screen's density, through the dialog's
        // size.
        if (browser.sbThumbs->visualRect(browser.sbThumbs->model()->index(i, 0)).bottom() >=
            browser.sbThumbs->viewport()->height())
            continue;
        QCOMPARE(browser.sbThumbs->indexAt(pointOf(browser, i, QStringLiteral("margin"))).row(), i);
        QCOMPARE(browser.sbThumbs->indexAt(pointOf(browser, i, QStringLiteral("caption"))).row(), i);
        QTest::mouseMove(browser.sbThumbs->viewport(), pointOf(browser, i, QStringLiteral("picture")));
        // The cursor is changed in response to a mouse event, which may arrive after mouseMove
        // returns, hence the retrying comparison.
        QTRY_COMPARE(browser.sbThumbs->viewport()->cursor().shape(), Qt::PointingHandCursor);
    }
    // The point (4, 4) is in the 8-pixel margin before the first cell, so the arrow has to come
    // back after the hand was shown over the last cell visited.
    QTest::mouseMove(browser.sbThumbs->viewport(), QPoint(4, 4));
    QTRY_COMPARE(browser.sbThumbs->viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestBrowser::gridFollowsWidth_data()
{
    // 12 photos, built at a client width of 996 (5 columns), then the dialog resized.
    QTest::addColumn<int>("clientWidth");  // after the resize
    QTest::addColumn<int>("selected");     // clicked before the resize; -1: none
    QTest::addColumn<int>("columns");
    QTest::addColumn<QPoint>("cell6");
    QTest::addColumn<int>("extent");
    // Expected values are written as sums to show their origin. At 1400 wide, (1400 - 8) / 168
    // gives 8 columns, so cell 6 is still in the first row and 12 photos need 2 rows. At 400 wide
    // there are 2 columns, so cell 6 starts row 3 of 6, counted from 0.
    QTest::newRow("widened: more columns") << 1400 << -1 << 8 << QPoint(8 + 6 * 168, 8) << 2 * 193 + 8;
    QTest::newRow("narrowed: fewer columns") << 400 << -1 << 2 << QPoint(8, 8 + 3 * 193) << 6 * 193 + 8;
    QTest::newRow("the same width: the grid as built") << 996 << -1 << 5 << QPoint(176, 201) << 3 * 193 + 8;
    QTest::newRow("narrowed to one column, the selected cell kept in view")
        << 200 << 4 << 1 << QPoint(8, 8 + 6 * 193) << 12 * 193 + 8;
}

void TestBrowser::gridFollowsWidth()
{
    QFETCH(int, clientWidth);
    QFETCH(int, selected);
    QFETCH(int, columns);
    QFETCH(QPoint, cell6);
    QFETCH(int, extent);
    // The hash of the tag gives a folder name without spaces or punctuation from the tag, and one
    // that differs between the rows.
    const QString folder = makeFolder(QStringLiteral("reflow_%1").arg(qHash(QByteArray(QTest::currentDataTag()))), 12);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QCOMPARE(browser.sbThumbs->columns(), 5);
    if (selected >= 0)
        clickPart(browser, selected, QStringLiteral("picture"));

    // Same arithmetic as setClientWidth, but the window is on screen by now, so the new size may
    // take effect later through an event; the comparison that follows therefore retries until the
    // client width is reached.
    const int border = browser.sbThumbs->width() - browser.thumbsClientWidth();
    browser.resize(clientWidth + border, browser.height());
    QTRY_COMPARE(browser.thumbsClientWidth(), clientWidth);
    QCOMPARE(browser.sbThumbs->columns(), columns);
    QCOMPARE(browser.cellRect(6).topLeft(), cell6);
    QCOMPARE(browser.sbThumbs->contentSize().height(), extent);
    // Every cell is where the grid shows it and picks it.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(browser.cellRect(i).topLeft(), QPoint(8 + 168 * (i % columns), 8 + 193 * (i / columns)));
    if (selected >= 0) {
        QCOMPARE(browser.selectedCell(), selected);
        // With one column, cell 4 lies at y 8 + 4 * 193 = 780, below the end of a view 688 high,
        // so it is visible only if the reflow also scrolled. visualRect is in viewport coordinates
        // and can be compared with the viewport's rectangle as it is.
        const QRect shown = browser.sbThumbs->visualRect(browser.sbThumbs->model()->index(selected, 0));
        QVERIFY2(browser.sbThumbs->viewport()->rect().contains(shown), "the selected cell scrolled out of view");
        QCOMPARE(browser.sbThumbs->indexAt(shown.center()).row(), selected);
    }
    // The buttons keep their distance from the right edge.
    const double scale = browser.layoutScale();
    // Both positions are rounded before they are subtracted, just as the layout rounds them. At a
    // scale of 0.8 this is 800 - 694 = 106, while rounding the difference 132 * 0.8 = 105.6 could
    // be off by one at other scales.
    QCOMPARE(browser.width() - browser.btnCancel->x(), qRound(1000 * scale) - qRound(868 * scale));
}

void TestBrowser::scanListsJpgThenJpegThenPng()
{
    const QString folder = makeFolder(QStringLiteral("order"), 0);
    QVERIFY(!folder.isEmpty());
    // The names are deliberately out of order and mix letter cases. One byte of content is enough,
    // because the scan goes by name and does not need a decodable file.
    const QStringList photos{QStringLiteral("z.jpg"), QStringLiteral("a.png"), QStringLiteral("m.jpeg"),
                             QStringLiteral("IMG_1.JPG"), QStringLiteral("C.JPEG"), QStringLiteral(".hidden.png")};
    for (const QString& name : photos)
        QVERIFY(writeFile(folder + QLatin1Char('/') + name, "x"));
    for (const char* other : {"notes.txt", "b.jpgx", "c.png.bak", "jpg", "d.gif"})
        QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(other), "x"));
    // A directory with a photo's suffix is listed like a file, which is why 7 entries are expected
    // from 6 photos. The plain subfolder has no such suffix and stays out.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub.jpg")));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("subfolder")));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    const QStringList files = browser.imageFiles();
    QCOMPARE(files.size(), 7);
    for (const QString& path : files)
        QVERIFY2(path.startsWith(folder + QLatin1Char('/')), qPrintable(path));
    QStringList names;
    for (const QString& path : files)
        names << path.mid(folder.size() + 1);
    // Within a group the names are in file-manager order, letter case ignored.
    QCOMPARE(names, (QStringList{"IMG_1.JPG", "sub.jpg", "z.jpg", "C.JPEG", "m.jpeg", ".hidden.png", "a.png"}));

    // Phones' and cameras' other formats follow, each suffix a group of its own.
    for (const char* name : {"p.webp", "q.TIF", "r.tiff", "s.HEIC", "t.heif", "u.avif", "v.hif"})
        QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(name), "x"));
    // Scanning the same dialog again replaces its list: 7 earlier entries and 7 new ones give the
    // 14 expected, where appending would give 21.
    browser.scanFolder(folder);
    names.clear();
    for (const QString& path : browser.imageFiles())
        names << path.mid(folder.size() + 1);
    QCOMPARE(names, (QStringList{"IMG_1.JPG", "sub.jpg", "z.jpg", "C.JPEG", "m.jpeg", ".hidden.png", "a.png", "s.HEIC",
                                 "t.heif", "v.hif", "u.avif", "p.webp", "q.TIF", "r.tiff"}));
}

void TestBrowser::scanJoinsFolderAsGiven_data()
{
    // The suffix is added to the folder path as it is. The second row expects the doubled slash to
    // survive in the listed path, since a caller may compare paths as strings.
    QTest::addColumn<QString>("suffix");
    QTest::newRow("plain folder path") << QString();
    QTest::newRow("trailing slash gives a double slash") << QStringLiteral("/");
    QTest::newRow("name holding Qt's title placeholder") << QStringLiteral("/odd [*] name");
}

void TestBrowser::scanJoinsFolderAsGiven()
{
    QFETCH(QString, suffix);
    const QString folder = makeFolder(QStringLiteral("join"), 0);
    QVERIFY(!folder.isEmpty());
    const QString given = folder + suffix;
    QVERIFY(QDir().mkpath(given));
    QVERIFY(writePhoto(given + QStringLiteral("/p00.jpg"), QSize(40, 30)));

    TfrmBrowser browser(nullptr);
    QCOMPARE(browser.windowTitle(), QStringLiteral("Image Browser"));
    browser.scanFolder(given);
    QCOMPARE(browser.imageFiles(), QStringList{given + QStringLiteral("/p00.jpg")});
    QVERIFY(QFile::exists(browser.imageFiles().first()));
    browser.buildThumbnails();
    QVERIFY(!browser.cellRect(0).isNull());
    // The title as the window shows it.
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    // Qt treats "[*]" in a window title as the place for the modified mark and removes it on
    // display. Reading the title from the native window handle, not from windowTitle(), checks the
    // text after that treatment, so this can't be tested before the dialog is shown.
    QCOMPARE(browser.windowHandle()->title(), QStringLiteral("Image Browser - ") + given);
}

void TestBrowser::failedFileLeavesItsPositionEmpty_data()
{
    // Each kind fails in its own way: wrong content, no content, a path that is not a file, and a
    // path that leads nowhere. The expected grid is the same for all of them.
    QTest::addColumn<QString>("kind");
    QTest::newRow("text file named .jpeg") << QStringLiteral("text");
    QTest::newRow("empty file named .jpeg") << QStringLiteral("empty");
    QTest::newRow("directory named .jpeg") << QStringLiteral("directory");
    QTest::newRow("broken symbolic link named .jpeg") << QStringLiteral("link");
}

void TestBrowser::failedFileLeavesItsPositionEmpty()
{
    QFETCH(QString, kind);
    // a.jpg and b.jpg come first, the bad .jpeg is index 2, the two PNGs 3 and 4.
    const QString folder = makeFolder(QStringLiteral("failed_") + kind, 0);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writePhoto(folder + QStringLiteral("/a.jpg"), QSize(40, 30)));
    QVERIFY(writePhoto(folder + QStringLiteral("/b.jpg"), QSize(40, 30)));
    QVERIFY(writePhoto(folder + QStringLiteral("/d.png"), QSize(30, 40), "png"));
    QVERIFY(writePhoto(folder + QStringLiteral("/e.png"), QSize(40, 30), "png"));
    const QString bad = folder + QStringLiteral("/c.jpeg");
    // The branches end in the broken link, so a new kind needs a branch of its own above it, or it
    // silently becomes a link.
    if (kind == QLatin1String("text"))
        QVERIFY(writeFile(bad, "this is not a photo"));
    else if (kind == QLatin1String("empty"))
        QVERIFY(writeFile(bad, ""));
    else if (kind == QLatin1String("png"))
        QVERIFY(writePhoto(bad, QSize(40, 30), "png"));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(bad));
    else
        QVERIFY(QFile::link(folder + QStringLiteral("/missing.jpg"), bad));

    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    QCOMPARE(browser.imageFiles().size(), 5);
    QCOMPARE(browser.imageFiles()[2], bad);
    browser.buildThumbnails();
    // Whether a file can be shown is known after decoding, so the null rectangle of the bad file
    // may be checked only once the thumbnails are idle.
    QVERIFY(waitForThumbnails(browser));

    QCOMPARE(cellsOf(browser), 4);
    QVERIFY(browser.cellRect(2).isNull());
    // Index 3 stays in the fourth column, 8 + 3 * 168 = 512, and does not move up to fill the hole
    // at 344. This keeps an index into imageFiles() equal to the cell's position.
    QCOMPARE(browser.cellRect(3).topLeft(), QPoint(512, 8));
    QCOMPARE(browser.cellRect(4).topLeft(), QPoint(680, 8));
    QCOMPARE(browser.sbThumbs->contentSize().height(), 201);
    for (int i : {3, 4})
        QCOMPARE(captionOf(browser, i), QFileInfo(browser.imageFiles()[i]).fileName());
    // A photo that can't be decoded shows up as a gap and raises no message.
    QVERIFY(messages_.isEmpty());

    // Nothing can select the empty position.
    browser.selectCell(2);
    QCOMPARE(browser.selectedCell(), -1);

    // open() shows the dialog without blocking, so the test can go on and call the Open button's
    // handler itself. The chosen path is then read from index 4, which shows that the gap at 2 did
    // not shift the mapping.
    browser.open();
    browser.selectCell(4);
    browser.btnOpenClick();
    QCOMPARE(browser.result(), int(QDialog::Accepted));
    QCOMPARE(browser.selectedPath, browser.imageFiles()[4]);
}

void TestBrowser::extentCountsFailedLastFile()
{
    // Five photos fill the first row; the damaged PNG alone would start a second one.
    const QString folder = makeFolder(QStringLiteral("failed_last"), 5);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("/z.png"), "not a PNG"));
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    QCOMPARE(browser.imageFiles().size(), 6);
    QCOMPARE(cellsOf(browser), 5);
    QVERIFY(browser.cellRect(5).isNull());
    // Six files need two rows of five although the sixth has no cell, so the extent is 394 and not
    // the 201 that the five visible cells would need.
    QCOMPARE(browser.sbThumbs->contentSize().height(), 2 * 193 + 8);
}

void TestBrowser::folderWithoutImagesShowsNotice_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("empty folder") << QStringLiteral("empty");
    QTest::newRow("folder with other files only") << QStringLiteral("others");
    QTest::newRow("missing folder") << QStringLiteral("does-not-exist");
}

void TestBrowser::folderWithoutImagesShowsNotice()
{
    QFETCH(QString, folder);
    const QString path = dir_.filePath(folder);
    // The missing folder has to stay missing, as its row checks that a path that doesn't exist is
    // handled like an empty folder.
    if (folder != QLatin1String("does-not-exist"))
        QVERIFY(QDir().mkpath(path));
    if (folder == QLatin1String("others"))
        QVERIFY(writeFile(path + QStringLiteral("/readme.txt"), "x"));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(path);
    QVERIFY(browser.imageFiles().isEmpty());
    browser.buildThumbnails();
    QCOMPARE(cellsOf(browser), 0);
    QLabel* label = browser.lblEmpty;
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), browser.sbThumbs->viewport());
    // The dialog is not on screen yet, so isVisible() would be false in any case; isHidden() tells
    // whether the label itself was explicitly hidden.
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("No images found in this folder."));
    QVERIFY(label->font().bold());
    QCOMPARE(label->pos(), QPoint(8, 8));
    // A size equal to the hint means the label was adjusted after its text and bold font were set;
    // an earlier adjustment would cut the text off.
    QCOMPARE(label->size(), label->sizeHint());

    browser.open();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QTest::mouseClick(browser.btnOpen, Qt::LeftButton);
    // Pressing Open without a choice must produce exactly one message, of the information kind,
    // and leave the dialog open with no path.
    QCOMPARE(messages_, QStringList{QStringLiteral("Select an image first.")});
    QCOMPARE(kinds_, QList<MessageKind>{MessageKind::Information});
    QVERIFY(browser.isVisible());
    QVERIFY(browser.selectedPath.isEmpty());
}

void TestBrowser::clickSelectsCell_data()
{
    // Each click is "part:cell" with part picture, caption or margin; "gap" is the scroll
    // area between cells 0 and 1; "drag:N" presses on N's picture and lets go outside it;
    // "right:N" clicks N's picture with the right button.
    QTest::addColumn<QStringList>("clicks");
    // The row index expected to be selected at the end, or -1 for none. Clicks in a list run in
    // order on one dialog, so the later ones start from the selection the earlier ones left.
    QTest::addColumn<int>("selected");
    QTest::newRow("picture selects its cell") << QStringList{"picture:0"} << 0;
    QTest::newRow("caption selects its cell") << QStringList{"caption:1"} << 1;
    QTest::newRow("margin selects its cell") << QStringList{"margin:2"} << 2;
    QTest::newRow("another cell's caption moves the highlight") << QStringList{"picture:0", "caption:3"} << 3;
    QTest::newRow("another cell's margin moves the highlight") << QStringList{"caption:4", "margin:1"} << 1;
    QTest::newRow("the selected cell again keeps it") << QStringList{"picture:0", "margin:0", "caption:0"} << 0;
    QTest::newRow("between cells keeps the selection") << QStringList{"picture:1", "gap"} << 1;
    QTest::newRow("between cells with none selected selects none") << QStringList{"gap"} << -1;
    QTest::newRow("press dragged off the picture selects nothing") << QStringList{"drag:2"} << -1;
    QTest::newRow("right button selects nothing") << QStringList{"right:2"} << -1;
}

void TestBrowser::clickSelectsCell()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, selected);
    const QString folder = makeFolder(QStringLiteral("select"), 5);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.open();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));

    for (const QString& click : clicks) {
        const QString part = click.section(QLatin1Char(':'), 0, 0);
        // For "gap" there is no second section; the empty string converts to 0, which that branch
        // does not use.
        const int index = click.section(QLatin1Char(':'), 1, 1).toInt();
        QWidget* viewport = browser.sbThumbs->viewport();
        if (part == QLatin1String("gap")) {
            // Cell 0 covers x 8 to 167 and cell 1 starts at 176, so x 172 falls in the gap between
            // them.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(172, 100));
        } else if (part == QLatin1String("drag")) {
            const QPoint centre = pointOf(browser, index, QStringLiteral("picture"));
            const QRect picture = browser.pictureRect(index);
            QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
            // For cell 2 the picture starts at x 348, so the release at 328 lands in the cell
            // before it. Neither the cell pressed nor the cell released on may become selected.
            // The unscrolled grid lets the content coordinates serve as viewport coordinates here.
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(picture.left() - 20, centre.y()));
        } else if (part == QLatin1String("right")) {
            clickPart(browser, index, QStringLiteral("picture"), Qt::RightButton);
        } else {
            clickPart(browser, index, part);
        }
    }

    QCOMPARE(browser.selectedCell(), selected);
    // Checking all five cells, and not just the selected one, catches a highlight that stays
    // behind on the cell selected earlier.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(looksRaised(browser, i) == (i == selected), qPrintable(QString::number(i)));
    // A click only selects: the dialog stays open with nothing chosen yet.
    QVERIFY(browser.isVisible());
    QVERIFY(browser.selectedPath.isEmpty());
}

void TestBrowser::selectedCellStandsOut_data()
{
    QTest::addColumn<int>("clicked");     // the cell clicked; -1: none
    QTest::addColumn<bool>("gridFocus");  // the grid keeps the focus (else the Cancel button takes it)
    QTest::addColumn<int>("looked");      // the cell looked at
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("focusShown");
    QTest::newRow("selected, the grid with the focus") << 2 << true << 2 << true << true;
    QTest::newRow("selected, the focus elsewhere") << 2 << false << 2 << true << false;
    QTest::newRow("the cell beside the selected one") << 2 << true << 3 << false << false;
    QTest::newRow("nothing selected") << -1 << true << 2 << false << false;
}

void TestBrowser::selectedCellStandsOut()
{
    QFETCH(int, clicked);
    QFETCH(bool, gridFocus);
    QFETCH(int, looked);
    QFETCH(bool, selected);
    QFETCH(bool, focusShown);
    const QString folder = makeFolder(QStringLiteral("highlight"), 5);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    browser.open();
    browser.activateWindow();
    // The keyboard focus is tied to the active window, so the focus checks below would fail at
    // random if the window were not active yet.
    QVERIFY(QTest::qWaitForWindowActive(&browser));
    if (clicked >= 0)
        clickPart(browser, clicked, QStringLiteral("picture"));
    // With nothing done here the grid keeps the focus. Moving it to a button leaves the selection
    // in place, which lets the row check the frame without the focus dashes.
    if (!gridFocus)
        browser.btnCancel->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(browser.sbThumbs->hasFocus(), gridFocus);

    const QPalette palette = browser.sbThumbs->palette();
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor window = browser.sbThumbs->viewport()->palette().color(QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QImage cell = browser.cellImage(looked);
    QCOMPARE(cell.size(), QSize(160, 185));
    const auto at = [&](int x, int y) { return QColor(cell.pixel(x, y)); };

    // A frame three pixels thick all round, in the highlight colour.
    for (const QPoint p : {QPoint(0, 0), QPoint(2, 2), QPoint(80, 1), QPoint(1, 92), QPoint(158, 92),
                           QPoint(80, 183), QPoint(157, 182)})
        QVERIFY2((at(p.x(), p.y()) == highlight) == selected,
                 qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(at(p.x(), p.y()).name())));
    // The background inside it takes a tint of the highlight: above the landscape picture.
    const QColor inside = at(80, 12);
    if (selected) {
        QVERIFY2(inside != window, qPrintable(inside.name()));
        const auto distance = [](QColor a, QColor b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        // The tint's strength is left open: it has to differ from the window colour and be closer
        // to the highlight, measured as the sum of the three channel differences. This holds for
        // light and dark themes alike.
        QVERIFY2(distance(inside, highlight) < distance(window, highlight), qPrintable(inside.name()));
    } else {
        QCOMPARE(inside, window);
    }
    // The cell the keys are at, while the grid has the focus: dashes inside the frame.
    int dashes = 0;
    // The scan covers 144 pixels of the row at y 4, between the frame and the picture. More than
    // 20 and fewer than 124 in the text colour means a broken line: a solid line would give 144
    // and none at all 0.
    for (int x = 8; x < 152; ++x)
        dashes += at(x, 4) == text;
    QVERIFY2(focusShown ? dashes > 20 && dashes < 124 : dashes == 0,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(dashes).arg(text.name(), window.name(), at(40, 4).name())));
}

void TestBrowser::doubleClickOpens_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("otherSelectedFirst");
    QTest::newRow("picture") << QStringLiteral("picture") << false;
    QTest::newRow("caption") << QStringLiteral("caption") << false;
    QTest::newRow("margin") << QStringLiteral("margin") << false;
    QTest::newRow("picture with another cell selected") << QStringLiteral("picture") << true;
}

void TestBrowser::doubleClickOpens()
{
    QFETCH(QString, part);
    QFETCH(bool, otherSelectedFirst);
    const QString folder = makeFolder(QStringLiteral("dclick"), 5);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.open();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    if (otherSelectedFirst)
        clickPart(browser, 1, QStringLiteral("picture"));

    // What the platform delivers for a double click: press, release, double click, release.
    QWidget* target = browser.sbThumbs->viewport();
    // The point is taken before the clicks, because the dialog is closed by the time the last
    // release is sent. The viewport itself still exists then, as the dialog is a local object and
    // closing merely hides it.
    const QPoint at = pointOf(browser, 3, part);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at);

    QCOMPARE(browser.result(), int(QDialog::Accepted));
    QVERIFY(!browser.isVisible());
    QCOMPARE(browser.selectedPath, browser.imageFiles()[3]);
    // The double click decides by itself which cell is opened: with cell 1 selected beforehand,
    // cell 3 has to end up both selected and returned.
    QCOMPARE(browser.selectedCell(), 3);
    QVERIFY(messages_.isEmpty());
}

void TestBrowser::closingSetsResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("withSelection");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("Open with a selection") << QStringLiteral("open") << true << int(QDialog::Accepted) << false;
    // QDialog::Rejected is 0 as well, so the result alone can't distinguish a dialog that was
    // cancelled from one that is still open. That is what the staysOpen column is for.
    QTest::newRow("Open without a selection asks for one") << QStringLiteral("open") << false << 0 << true;
    QTest::newRow("Enter with a selection") << QStringLiteral("enter") << true << int(QDialog::Accepted) << false;
    QTest::newRow("Enter without a selection asks for one") << QStringLiteral("enter") << false << 0 << true;
    QTest::newRow("Alt+O with a selection") << QStringLiteral("alt+o") << true << int(QDialog::Accepted) << false;
    QTest::newRow("Cancel") << QStringLiteral("cancel") << true << int(QDialog::Rejected) << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << true << int(QDialog::Rejected) << false;
    QTest::newRow("Escape without a selection") << QStringLiteral("escape") << false << int(QDialog::Rejected)
                                                << false;
    QTest::newRow("close button") << QStringLiteral("close") << true << int(QDialog::Rejected) << false;
}

void TestBrowser::closingSetsResult()
{
    QFETCH(QString, action);
    QFETCH(bool, withSelection);
    QFETCH(int, result);
    QFETCH(bool, staysOpen);
    const QString folder = makeFolder(QStringLiteral("closing"), 3);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.open();
    browser.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&browser));
    // Selecting by a click on the caption also puts the focus in the grid, so the Enter and Alt+O
    // rows start from where a user would be.
    if (withSelection)
        clickPart(browser, 1, QStringLiteral("caption"));

    if (action == QLatin1String("open"))
        QTest::mouseClick(browser.btnOpen, Qt::LeftButton);
    else if (action == QLatin1String("enter"))
        QTest::keyClick(&browser, Qt::Key_Return);
    else if (action == QLatin1String("alt+o"))
        QTest::keyClick(&browser, Qt::Key_O, Qt::AltModifier);
    else if (action == QLatin1String("cancel"))
        QTest::mouseClick(browser.btnCancel, Qt::LeftButton);
    else if (action == QLatin1String("escape"))
        QTest::keyClick(&browser, Qt::Key_Escape);
    else
        browser.close();

    // A button's access key clicks it with a short animation, so the result may come later.
    QTRY_COMPARE(browser.result(), result);
    QCOMPARE(browser.isVisible(), staysOpen);
    if (result == QDialog::Accepted)
        QCOMPARE(browser.selectedPath, browser.imageFiles()[1]);
    else
        QVERIFY(browser.selectedPath.isEmpty());
    // The message is expected only where Open was refused. Cancelling without a selection has to
    // be silent.
    if (staysOpen)
        QCOMPARE(messages_, QStringList{QStringLiteral("Select an image first.")});
    else
        QVERIFY(messages_.isEmpty());
}

void TestBrowser::browseFolderAnswersOpened_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("opened");
    QTest::newRow("double click on a thumbnail") << QStringLiteral("dclick") << true;
    QTest::newRow("select, then Open") << QStringLiteral("open") << true;
    QTest::newRow("Cancel") << QStringLiteral("cancel") << false;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("close button") << QStringLiteral("close") << false;
}

void TestBrowser::browseFolderAnswersOpened()
{
    QFETCH(QString, action);
    QFETCH(bool, opened);
    const QString folder = makeFolder(QStringLiteral("browse"), 4);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    // A path from an earlier use of the dialog. The rows that cancel expect an empty path at the
    // end, so browseFolder has to clear it and not just leave it alone.
    browser.selectedPath = QStringLiteral("left over");

    bool acted = false;
    // browseFolder does not return until the dialog closes, so the action is queued before the
    // call and runs once the dialog's own event loop turns. The captured locals outlive the
    // lambda, since the blocking call below is made from the same function.
    QTimer::singleShot(0, &browser, [&] {
        acted = true;
        QWidget* viewport = browser.sbThumbs->viewport();
        const QPoint picture = pointOf(browser, 2, QStringLiteral("picture"));
        if (action == QLatin1String("dclick")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, picture);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, picture);
        } else if (action == QLatin1String("open")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, picture);
            QTest::mouseClick(browser.btnOpen, Qt::LeftButton);
        } else if (action == QLatin1String("cancel")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, picture);
            QTest::mouseClick(browser.btnCancel, Qt::LeftButton);
        } else if (action == QLatin1String("escape")) {
            QTest::keyClick(&browser, Qt::Key_Escape);
        } else {
            browser.close();
        }
    });
    // Should the action fail to close the dialog, end the test instead of hanging.
    QTimer::singleShot(10000, &browser, [&] { browser.done(99); });

    const bool answer = browser.browseFolder(folder);
    // Without this check a row expecting false would also pass if the dialog had closed by itself
    // before the action ran.
    QVERIFY(acted);
    QVERIFY(browser.result() != 99);
    QCOMPARE(answer, opened);
    QCOMPARE(browser.windowTitle(), QStringLiteral("Image Browser - ") + folder);
    QCOMPARE(browser.selectedPath, opened ? browser.imageFiles()[2] : QString());
}

void TestBrowser::callerDestroysDialogOnce()
{
    const QString folder = makeFolder(QStringLiteral("lifetime"), 2);
    QVERIFY(!folder.isEmpty());
    QWidget owner;
    auto* browser = new TfrmBrowser(&owner);
    // A QPointer turns null when its object is destroyed, which lets the test see a deletion
    // without touching freed memory.
    QPointer<TfrmBrowser> alive(browser);
    QCOMPARE(browser->parentWidget(), &owner);
    QTimer::singleShot(0, browser, [browser] { browser->close(); });
    QVERIFY(!browser->browseFolder(folder));

    // Closing leaves the dialog to its caller: nothing deletes it behind the caller's back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(alive);
    QVERIFY(!browser->testAttribute(Qt::WA_DeleteOnClose));
    delete browser;
    QVERIFY(!alive);
    // Deleting the dialog also removes it from its parent's children, so the parent won't delete
    // it a second time when it goes out of scope.
    QVERIFY(owner.findChildren<TfrmBrowser*>().isEmpty());
}

void TestBrowser::nonAsciiNamesWork()
{
    const QString folder = dir_.filePath(QStringLiteral("Fotos äöü 日本"));
    QVERIFY(QDir().mkpath(folder));
    // The names mix Latin letters with accents and Japanese characters, so a detour through an
    // 8-bit local encoding would lose some of them. Orientation 6 on the first photo makes a
    // failure to read its metadata visible as a landscape picture.
    const QString jpeg = folder + QStringLiteral("/Straße 写真.jpg");
    const QString png = folder + QStringLiteral("/ÉTÉ.PNG");
    QVERIFY(writePhoto(jpeg, QSize(40, 30), "jpg", 6));
    QVERIFY(writePhoto(png, QSize(40, 30), "png"));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    QCOMPARE(browser.windowTitle(), QStringLiteral("Image Browser - ") + folder);
    // The PNG comes second because of its suffix group, and its upper-case suffix is recognised
    // too.
    QCOMPARE(browser.imageFiles(), (QStringList{jpeg, png}));
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    QVERIFY(!browser.cellRect(0).isNull());
    QVERIFY(!browser.cellRect(1).isNull());
    QCOMPARE(captionOf(browser, 0), QStringLiteral("Straße 写真.jpg"));
    // The orientation tag is read through the UTF-8 path as well.
    QCOMPARE(browser.pictureRect(0).translated(-browser.cellRect(0).topLeft()), QRect(25, 4, 110, 147));

    browser.open();
    browser.selectCell(0);
    browser.btnOpenClick();
    QCOMPARE(browser.selectedPath, jpeg);
    QVERIFY(QFile::exists(browser.selectedPath));
}

void TestBrowser::layoutIsScaledFromDesignDensity()
{
    TfrmBrowser browser(nullptr);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // The design sizes are meant for 120 dots per inch. On a 96 dpi screen the scale is 0.8, so
    // the dialog is 800 x 600 and the 62-pixel panel is rounded from 49.6 to 50.
    const double scale = screen->logicalDotsPerInch() / 120.0;
    QCOMPARE(browser.layoutScale(), scale);
    auto s = [&](int design) { return int(std::lround(design * scale)); };

    QCOMPARE(browser.windowTitle(), QStringLiteral("Image Browser"));
    QCOMPARE(browser.size(), QSize(s(1000), s(750)));
    // The panel's height is rounded on its own and then subtracted, so grid and panel meet without
    // a gap or an overlap: at 0.8 the grid ends at 600 - 50 = 550. Rounding 688 * 0.8 directly
    // also gives 550, but the two can differ at other scales.
    QCOMPARE(browser.sbThumbs->geometry(), QRect(0, 0, s(1000), s(750) - s(62)));
    QCOMPARE(browser.pnlBottom->geometry(), QRect(0, s(750) - s(62), s(1000), s(62)));
    QCOMPARE(browser.pnlBottom->frameShape(), QFrame::NoFrame);
    QCOMPARE(browser.btnOpen->geometry(), QRect(s(738), s(10), s(112), s(42)));
    QCOMPARE(browser.btnCancel->geometry(), QRect(s(868), s(10), s(112), s(42)));
    QCOMPARE(browser.btnOpen->text(), QStringLiteral("&Open"));
    QCOMPARE(browser.btnCancel->text(), QStringLiteral("Cancel"));
    QVERIFY(browser.btnOpen->isDefault());
    QCOMPARE(browser.thumbsClientWidth(), browser.sbThumbs->width() - 4);
    // The widgets are also looked up by object name, so renaming one breaks this check even if the
    // member keeps its name.
    for (const char* name : {"sbThumbs", "pnlBottom", "btnOpen", "btnCancel"})
        QVERIFY2(browser.findChild<QWidget*>(QLatin1String(name)), name);
    QVERIFY(browser.selectedPath.isEmpty());
    QVERIFY(browser.imageFiles().isEmpty());
    QCOMPARE(browser.selectedCell(), -1);

    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    // Centred up to the window frame, which is not known before the dialog is first shown.
    const QPoint offCentre = browser.geometry().center() - screen->availableGeometry().center();
    const QSize frame = browser.frameGeometry().size() - browser.size();
    // Half the frame's size plus one pixel for rounding is the tolerance, because the window can
    // be centred with or without its title bar and borders counted.
    QVERIFY2(qAbs(offCentre.x()) <= frame.width() / 2 + 1 && qAbs(offCentre.y()) <= frame.height() / 2 + 1,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(browser.btnOpen->geometry(), QRect(s(738), s(10), s(112), s(42)));
}

void TestBrowser::gridAppearsBeforeThumbnails()
{
    const QString folder = makeFolder(QStringLiteral("held"), 7);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    browser.thumbnailThreads = 0;  // nothing is decoded: every cell waits for its picture
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();

    // Positions, captions and extent are complete right after building, while all seven pictures
    // are still pending; nothing about the layout has to wait for decoding.
    QCOMPARE(browser.thumbnailsPending(), 7);
    QCOMPARE(cellsOf(browser), 7);
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(browser.cellRect(i), QRect(8 + 168 * (i % 5), 8 + 193 * (i / 5), 160, 185));
        QCOMPARE(captionOf(browser, i), QFileInfo(browser.imageFiles()[i]).fileName());
    }
    QCOMPARE(browser.sbThumbs->contentSize().height(), 2 * 193 + 8);

    browser.open();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    const QImage shown = pictureOf(browser, 6);
    // (0xE4, 0xE4, 0xE4) is the grey placeholder. The photos have red and blue in them, so this
    // colour can't come from a decoded picture.
    QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0xE4, 0xE4, 0xE4));
    // The grid on screen shows the same placeholder.
    const QImage screen = browser.sbThumbs->viewport()->grab().toImage();
    // The grabbed image is in device pixels, while the point is in logical ones; on a screen with
    // a ratio of 2, the point (50, 60) is pixel (100, 120).
    const QPoint centre = pointOf(browser, 6, QStringLiteral("picture")) * screen.devicePixelRatio();
    QCOMPARE(QColor(screen.pixel(centre)), QColor(0xE4, 0xE4, 0xE4));

    // A cell is selected and opened before its thumbnail has arrived.
    clickPart(browser, 6, QStringLiteral("picture"));
    QTest::mouseClick(browser.btnOpen, Qt::LeftButton);
    QCOMPARE(browser.result(), int(QDialog::Accepted));
    QCOMPARE(browser.selectedPath, browser.imageFiles()[6]);
    // The count is unchanged, so opening a cell neither waited for its thumbnail nor started
    // decoding.
    QCOMPARE(browser.thumbnailsPending(), 7);
    QVERIFY(messages_.isEmpty());
}

void TestBrowser::visibleCellsComeFirst()
{
    const QString folder = makeFolder(QStringLiteral("scrolled"), 60);  // 12 rows of 5
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    // Holding back the workers allows the grid to be scrolled first. With threads running from the
    // start, the cells at the top would be done before the scroll position changed.
    browser.thumbnailThreads = 0;
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QScrollBar* bar = browser.sbThumbs->verticalScrollBar();
    bar->setValue(bar->maximum());
    const QRect view(0, bar->value(), browser.sbThumbs->viewport()->width(), browser.sbThumbs->viewport()->height());
    QSet<int> visible;
    for (int i = 0; i < 60; ++i) {
        // A cell that is partly in view counts as visible. With 60 photos in 12 rows, cell 0 is
        // far out of view at the bottom, which the check below confirms so that the test can't
        // pass trivially.
        if (browser.cellRect(i).intersects(view))
            visible.insert(i);
    }
    QVERIFY(!visible.isEmpty() && !visible.contains(0));

    QList<int> order;
    // The connection is made before the workers start, so no signal is missed.
    connect(&browser, &TfrmBrowser::thumbnailReady, &browser, [&](int index) { order << index; });
    // One worker finishes its jobs in the order it takes them, so the order of the signals shows
    // the priority. Several workers could overtake one another.
    browser.resumeThumbnails(1);
    QVERIFY(waitForThumbnails(browser));
    QCOMPARE(order.size(), 60);
    const QList<int> first = order.mid(0, visible.size());
    // Compared as sets, because the test fixes which cells come first but not the order among
    // them.
    QCOMPARE(QSet<int>(first.begin(), first.end()), visible);
    QCOMPARE(browser.pictureRect(0), QRect(8 + 4, 8 + 20, 152, 114));
}

void TestBrowser::closingStopsThumbnailWork()
{
    const QString folder = makeFolder(QStringLiteral("stopped"), 200);
    QVERIFY(!folder.isEmpty());
    const QDir cacheFolder(cache_.path() + QStringLiteral("/thumbnails/large"));
    const auto cached = [&] {
        int n = 0;
        // Counts how many of the folder's photos have an entry in the cache. By the freedesktop
        // thumbnail convention, an entry is named by the MD5 of the photo's encoded file URL in
        // lower-case hex, so a photo's entry can be found without asking the dialog.
        for (const QString& path : QDir(folder).entryList({QStringLiteral("*.jpg")}))
            n += QFile::exists(cacheFolder.filePath(QString::fromLatin1(
                QCryptographicHash::hash(QUrl::fromLocalFile(folder + QLatin1Char('/') + path).toEncoded(),
                                         QCryptographicHash::Md5)
                    .toHex()) + QStringLiteral(".png")));
        return n;
    };
    {
        TfrmBrowser browser(nullptr);
        browser.scanFolder(folder);
        browser.buildThumbnails();
        browser.done(QDialog::Rejected);  // as Escape does, before the workers are far
        // Idle here means that no worker is busy any more; jobs that were dropped still count as
        // pending, which the next check relies on. The 200 photos make it unlikely that the
        // workers finish before the dialog closes.
        QVERIFY(QTest::qWaitFor([&] { return browser.thumbnailsIdle(); }, 10000));
        QVERIFY2(browser.thumbnailsPending() > 0, "every thumbnail was made after closing");
        // The count is taken twice with a pause between, so a worker that is still writing after
        // the dialog reported idle would be noticed.
        const int made = cached();
        QTest::qWait(100);
        QCOMPARE(cached(), made);  // nothing more is done once closed
    }
    // Checked once more after the dialog's destructor has run, so that finishing the leftover work
    // during destruction would show as well.
    QVERIFY(cached() < 200);
}

void TestBrowser::badgeShowsRecordState_data()
{
    // Null and empty differ here: QByteArray() means that no file is written, while QByteArray("")
    // writes a file of zero bytes, which has to be reported as unreadable and not as missing.
    QTest::addColumn<QByteArray>("record");  // null: no record file
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("badge");      // as badgeLooks tells it
    QTest::addColumn<QString>("tip");

    const QByteArray measured = "{\r\n  \"kValue\" : 5.0000000000000001E-004,\r\n"
                                "  \"width\" : 2.0000000000000000E+003,\r\n"
                                "  \"height\" : 1.5000000000000000E+003,\r\n"
                                "  \"distance\" : 2.0000000000000000E+001\r\n}\r\n";
    // The numbers are formatted with the current locale, as the tooltip does, so the test also
    // passes where the decimal separator is a comma.
    const QString measuredTip = QStringLiteral("Measured: %1 \u00D7 %2 cm")
                                    .arg(QLocale().toString(2000.0, 'f', 2), QLocale().toString(1500.0, 'f', 2));
    const QString unmeasuredTip = QStringLiteral("Record without a measurement");
    const QString unreadableTip = QStringLiteral("Record cannot be read");
    QTest::newRow("record with a saved width and height") << measured << int(RecordState::Measured) << "tick"
                                                          << measuredTip;
    // The three bytes are the UTF-8 byte-order mark. A JSON parser may refuse them, so this row
    // requires the same result as the record without them.
    QTest::newRow("record with a UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBF") + measured
                                                          << int(RecordState::Measured) << "tick" << measuredTip;
    QTest::newRow("record saved before any calculation (0 x 0)")
        << QByteArray("{\"width\" : 0.0000000000000000E+000, \"height\" : 0.0000000000000000E+000}")
        << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    QTest::newRow("record with a width only") << QByteArray("{\"width\" : 12.5}") << int(RecordState::Unmeasured)
                                              << "bar" << unmeasuredTip;
    // A size whose K or distance the record does not hold is no measurement of this photo.
    QTest::newRow("size without the record's own distance")
        << QByteArray(R"({"kValue" : 0.0005, "width" : 2000, "height" : 1500})") << int(RecordState::Unmeasured)
        << "bar" << unmeasuredTip;
    // This record has a distance and a full size, so the K of 0 is what keeps it from counting as
    // measured; the row before it lacks the distance and the row after it lacks both.
    QTest::newRow("size with K 0")
        << QByteArray(R"({"kValue" : 0, "width" : 2000, "height" : 1500, "distance" : 20})")
        << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    QTest::newRow("size without K or distance")
        << QByteArray(R"({"width" : 2000, "height" : 1500})") << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    // Measured from a reference of known size, the record holds no K or distance and the
    // formula's size is 0: the size in perspective is the reference's.
    const QByteArray fromReference = R"({"width" : 0, "height" : 0, "perspectiveWidth" : 120.25, )"
                                     R"("perspectiveHeight" : 80.5, "reference" : {"width" : 29.7, "height" : 21}})";
    QTest::newRow("size from the record's own reference")
        << fromReference << int(RecordState::Measured) << "tick"
        << QStringLiteral("Measured: %1 \u00D7 %2 cm").arg(QLocale().toString(120.25, 'f', 2), QLocale().toString(80.5, 'f', 2));
    // One side of the reference is 0 while the size in perspective looks valid, so the reference's
    // own two sides need checking, not just its presence.
    QTest::newRow("reference of no size")
        << QByteArray(R"({"perspectiveWidth" : 120, "perspectiveHeight" : 80, "reference" : {"width" : 0, "height" : 21}})")
        << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    QTest::newRow("reference that is not an object")
        << QByteArray(R"({"perspectiveWidth" : 120, "perspectiveHeight" : 80, "reference" : true})")
        << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    QTest::newRow("reference, no size measured yet")
        << QByteArray(R"({"width" : 0, "height" : 0, "reference" : {"width" : 29.7, "height" : 21}})")
        << int(RecordState::Unmeasured) << "bar" << unmeasuredTip;
    QTest::newRow("record that is not JSON") << QByteArray("not json") << int(RecordState::Unreadable) << "cross"
                                             << unreadableTip;
    QTest::newRow("record cut short inside its object")
        << QByteArray("{\"width\" : 2.0000000000000000E+003, \"hei") << int(RecordState::Unreadable) << "cross"
        << unreadableTip;
    QTest::newRow("empty record file") << QByteArray("") << int(RecordState::Unreadable) << "cross" << unreadableTip;
    QTest::newRow("record holding an array, not an object")
        << QByteArray("[2000, 1500]") << int(RecordState::Unreadable) << "cross" << unreadableTip;
    QTest::newRow("no record") << QByteArray() << int(RecordState::None) << "none" << QString();
}

void TestBrowser::badgeShowsRecordState()
{
    QFETCH(QByteArray, record);
    QFETCH(int, state);
    QFETCH(QString, badge);
    QFETCH(QString, tip);
    // Each row has its own folder, because a p00.json left over from an earlier row would give the
    // "no record" row a record.
    const QString folder = makeFolder(QStringLiteral("badge_%1").arg(qHash(QByteArray(QTest::currentDataTag()))), 1);
    QVERIFY(!folder.isEmpty());
    // isNull and not isEmpty, so that the row with an empty record still writes its file.
    if (!record.isNull())
        QVERIFY(writeFile(folder + QStringLiteral("/p00.json"), record));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    QVERIFY(!browser.cellRect(0).isNull());
    const QModelIndex cell = browser.sbThumbs->model()->index(0, 0);
    // The same state is checked in three forms: the role in the model, the tooltip and the painted
    // badge. If just the last fails, the fault is in the painting and not in the reading of the
    // record.
    QCOMPARE(cell.data(ThumbModel::RecordRole).toInt(), state);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tip);
    QCOMPARE(badgeLooks(browser, 0), badge);
}

void TestBrowser::incompletePhotoGetsItsOwnBadge_data()
{
    QTest::addColumn<QString>("photo");   // whole, cut, cut-preview (a camera photo cut short)
    QTest::addColumn<bool>("measured");   // a record with a saved size beside it
    QTest::addColumn<int>("browses");     // how many times the folder is browsed, one after the other
    QTest::addColumn<QString>("badge");
    QTest::newRow("whole photo, measured: the tick") << "whole" << true << 1 << "tick";
    QTest::newRow("cut photo, measured: the warning, not the tick") << "cut" << true << 1 << "warning";
    QTest::newRow("cut photo without a record") << "cut" << false << 1 << "warning";
    QTest::newRow("cut photo browsed again, its thumbnail not cached") << "cut" << true << 2 << "warning";
    QTest::newRow("cut camera photo whose preview is whole") << "cut-preview" << true << 1 << "warning";
}

void TestBrowser::incompletePhotoGetsItsOwnBadge()
{
    QFETCH(QString, photo);
    QFETCH(bool, measured);
    QFETCH(int, browses);
    QFETCH(QString, badge);
    const QString folder = makeFolder(QStringLiteral("incomplete_%1").arg(qHash(QByteArray(QTest::currentDataTag()))), 0);
    QVERIFY(!folder.isEmpty());
    // A camera-like photo: light falling off across it, sensor noise, JPEG at a camera's quality.
    const QImage scene = cameraLikeImage(QSize(640, 480));
    QByteArray bytes = photo == QLatin1String("cut-preview")
        ? exifpreview::cameraJpeg(scene, 1, 90)
        : encodedImage(scene, "JPEG", 90);
    QVERIFY(!bytes.isEmpty());
    // Three fifths of the bytes keep the header and the upper part of the picture, so there is
    // enough to decode a thumbnail whose red top still shows. For the camera photo the embedded
    // preview is near the start of the file and stays whole, so the missing end must be noticed
    // from the photo itself.
    if (photo != QLatin1String("whole"))
        bytes.truncate(bytes.size() * 3 / 5);  // a copy broken off part way through
    QVERIFY(writeFile(folder + QStringLiteral("/cut.jpg"), bytes));
    if (measured)
        QVERIFY(writeFile(folder + QStringLiteral("/cut.json"),
                          "{\"kValue\" : 0.0005, \"distance\" : 20, \"width\" : 2.0000000000000000E+003, "
                          "\"height\" : 1.5000000000000000E+003}"));

    // Each pass uses a new dialog on the same folder. In the second one, a thumbnail stored in the
    // cache by the first would be shown without decoding the photo, and the warning would be lost.
    for (int pass = 1; pass <= browses; ++pass) {
        TfrmBrowser browser(nullptr);
        browser.scanFolder(folder);
        browser.buildThumbnails();
        QVERIFY(waitForThumbnails(browser));
        QVERIFY2(!browser.cellRect(0).isNull(), "a photo decoded in part still has its cell");
        const QModelIndex cell = browser.sbThumbs->model()->index(0, 0);
        const bool incomplete = badge == QLatin1String("warning");
        QCOMPARE(cell.data(ThumbModel::IncompleteRole).toBool(), incomplete);
        QCOMPARE(badgeLooks(browser, 0), badge);
        const QString tip = cell.data(Qt::ToolTipRole).toString();
        // The tooltip must begin with the photo's warning exactly when the badge is the warning,
        // so a whole photo must not mention it.
        QCOMPARE(tip.startsWith(QStringLiteral("Photo incomplete or damaged")), incomplete);
        // The record's word is still there, below the photo's.
        QCOMPARE(tip.contains(QStringLiteral("Measured: ")), measured);
    }
}

void TestBrowser::previewCellGetsDecodeInBackground()
{
    // The camera's preview is green, the photo itself red over blue: which one a cell shows
    // tells where its picture came from.
    const QString folder = makeFolder(QStringLiteral("preview"), 0);
    QVERIFY(!folder.isEmpty());
    QImage green(600, 400, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The preview is encoded as a separate JPEG and put into the Exif segment, together with
    // orientation 6. The photo and its preview have different colours on purpose, which no real
    // camera would produce.
    const QByteArray preview = encodedImage(exifpreview::paddedPreview(green), "JPEG", 90);
    const QByteArray photo = spliceAfterSoi(encodedImage(twoToneImage(QSize(600, 400)), "JPEG", 90),
                                            exifpreview::exifWithPreview(6, preview));
    QVERIFY(writeFile(folder + QStringLiteral("/camera.jpg"), photo));

    TfrmBrowser browser(nullptr);
    QImage first;
    // Each signal overwrites the image, so the check for green passes only if the signal's last
    // arrival still showed the preview. The picture from the background decode therefore has to
    // replace it without raising this signal again.
    connect(&browser, &TfrmBrowser::thumbnailReady, &browser, [&](int index) { first = pictureOf(browser, index); });
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    QVERIFY(!first.isNull());
    const QRgb firstCentre = first.pixel(first.width() / 2, first.height() / 2);
    QVERIFY2(qGreen(firstCentre) > 200 && qRed(firstCentre) < 60, qPrintable(QString::number(firstCentre, 16)));

    // Later the reduced decode replaced it, upright (orientation 6 puts the red top on the right),
    // and went into the shared cache.
    QCOMPARE(browser.pictureRect(0).translated(-browser.cellRect(0).topLeft()), QRect(31, 4, 98, 147));
    const QImage shown = pictureOf(browser, 0);
    QVERIFY(isRed(shown.pixel(shown.width() * 4 / 5, shown.height() / 2)));
    QVERIFY(isBlue(shown.pixel(shown.width() / 5, shown.height() / 2)));
    // The expected cache file, named by the MD5 of the photo's URL, as in
    // closingStopsThumbnailWork.
    const QString entry = cache_.path() + QStringLiteral("/thumbnails/large/") +
                          QString::fromLatin1(QCryptographicHash::hash(
                              QUrl::fromLocalFile(folder + QStringLiteral("/camera.jpg")).toEncoded(),
                              QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    QVERIFY(QFile::exists(entry));
}

void TestBrowser::keysMoveAndOpen_data()
{
    // 12 photos p00 .. p11 in 5 columns: rows 0-4, 5-9, 10-11.
    QTest::addColumn<int>("start");       // the cell clicked first; -1: none
    QTest::addColumn<int>("damaged");     // a file that cannot be shown; -1: none
    QTest::addColumn<QString>("keys");    // arrow, home, end, pgup, pgdn or text to type
    QTest::addColumn<int>("selected");
    QTest::newRow("right with none selected takes the first") << -1 << -1 << "right" << 0;
    QTest::newRow("right") << 0 << -1 << "right" << 1;
    QTest::newRow("left at the first stays") << 0 << -1 << "left" << 0;
    QTest::newRow("down goes one row") << 1 << -1 << "down" << 6;
    QTest::newRow("up goes one row") << 7 << -1 << "up" << 2;
    // Cell 13 would be directly below 8 but does not exist, so the move ends on 11, the last cell
    // of the short row. From 11 itself, the next row shows that there is nowhere further to go.
    QTest::newRow("down below a short last row takes its last cell") << 8 << -1 << "down" << 11;
    QTest::newRow("down on the last row stays") << 11 << -1 << "down" << 11;
    QTest::newRow("home") << 7 << -1 << "home" << 0;
    QTest::newRow("end") << 3 << -1 << "end" << 11;
    // Paging keeps the column: from 0 the last row's first cell is 10, and from 11 in column 1 the
    // way up ends at 1.
    QTest::newRow("page down stops in the last row") << 0 << -1 << "pgdn" << 10;
    QTest::newRow("page up stops in the first row") << 11 << -1 << "pgup" << 1;
    QTest::newRow("right steps over a file that cannot be shown") << 1 << 2 << "right" << 3;
    // Below cell 1 comes the damaged 6, so the move continues in the same column to 11. Stopping
    // on 6 would select a position that has no cell.
    QTest::newRow("down steps over a file that cannot be shown") << 1 << 6 << "down" << 11;
    QTest::newRow("typing a name's first letters") << -1 << -1 << "p1" << 10;
    QTest::newRow("typing goes to the first match after the selection") << 0 << -1 << "p05" << 5;
}

void TestBrowser::keysMoveAndOpen()
{
    QFETCH(int, start);
    QFETCH(int, damaged);
    QFETCH(QString, keys);
    QFETCH(int, selected);
    // One folder per row, since a photo damaged for one row would otherwise still be damaged in
    // the next unless it was written again.
    const QString folder = makeFolder(QStringLiteral("keys_%1").arg(qHash(QByteArray(QTest::currentDataTag()))), 12);
    QVERIFY(!folder.isEmpty());
    if (damaged >= 0)
        QVERIFY(writeFile(folder + QStringLiteral("/p%1.jpg").arg(damaged, 2, 10, QLatin1Char('0')), "not a photo"));
    TfrmBrowser browser(nullptr);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    QVERIFY(waitForThumbnails(browser));
    browser.open();
    browser.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&browser));
    if (start >= 0)
        clickPart(browser, start, QStringLiteral("picture"));
    // Confirms the starting point, so that a click that missed is not mistaken for a key that did
    // nothing.
    QCOMPARE(browser.selectedCell(), start);

    QWidget* view = browser.sbThumbs;
    const QHash<QString, Qt::Key> named{{"right", Qt::Key_Right}, {"left", Qt::Key_Left},  {"up", Qt::Key_Up},
                                        {"down", Qt::Key_Down},   {"home", Qt::Key_Home},  {"end", Qt::Key_End},
                                        {"pgup", Qt::Key_PageUp}, {"pgdn", Qt::Key_PageDown}};
    // An entry that is not in the table is typed letter by letter, so a misspelt key name would be
    // typed as text.
    if (named.contains(keys))
        QTest::keyClick(view, named.value(keys));
    else
        QTest::keyClicks(view, keys);
    QCOMPARE(browser.selectedCell(), selected);
    QVERIFY(looksRaised(browser, selected));
    // The cell the keys reached is in view.
    QVERIFY(browser.sbThumbs->viewport()->rect().contains(
        browser.sbThumbs->visualRect(browser.sbThumbs->model()->index(selected, 0))));

    // Enter opens it.
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(browser.result(), int(QDialog::Accepted));
    QCOMPARE(browser.selectedPath, browser.imageFiles()[selected]);
    QVERIFY(messages_.isEmpty());
}

void TestBrowser::picturesStayBounded()
{
    // Far more photos than the budget holds pictures for: the grid keeps those in view and
    // never more than the budget, wherever the user scrolls.
    const int count = 300;
    const QString folder = makeFolder(QStringLiteral("bounded"), count);
    QVERIFY(!folder.isEmpty());
    TfrmBrowser browser(nullptr);
    // A 40 x 30 photo's cell picture is the photo itself, 40 x 30 x 4 bytes, counted in
    // whole KiB: the budget holds 40 of them, twice what the view shows.
    const int most = 40;
    // 40 x 30 x 4 is 4800 bytes, which is 4 whole KiB, so 40 pictures make a budget of 40 * 4 *
    // 1024 = 163840 bytes.
    const qint64 budget = most * 4 * 1024;
    browser.setPictureBudget(budget);
    setClientWidth(browser, 996);
    browser.scanFolder(folder);
    browser.buildThumbnails();
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QVERIFY(waitForThumbnails(browser));
    // Nothing pending means that all 300 thumbnails were worked through, although at most 40 of
    // their pictures are still held.
    QCOMPARE(browser.thumbnailsPending(), 0);

    auto shownHavePictures = [&] {
        const QRect view(browser.sbThumbs->horizontalScrollBar()->value(), browser.sbThumbs->verticalScrollBar()->value(),
                         browser.sbThumbs->viewport()->width(), browser.sbThumbs->viewport()->height());
        for (int i = 0; i < count; ++i) {
            if (!browser.cellRect(i).intersects(view))
                continue;
            const QImage picture = pictureOf(browser, i);
            // A quarter of the way down is inside the red upper half of the photo, so a match with
            // the placeholder's grey means that the cell has no picture at present.
            if (QColor(picture.pixel(picture.width() / 2, picture.height() / 4)) == QColor(0xE4, 0xE4, 0xE4))
                return false;
        }
        return true;
    };
    QVERIFY(shownHavePictures());
    QVERIFY2(browser.heldPictures() <= most, qPrintable(QString::number(browser.heldPictures())));

    for (const int step : {1, 2, 3}) {
        QScrollBar* bar = browser.sbThumbs->verticalScrollBar();
        // Stops at one third, two thirds and the end. The multiplication comes before the
        // division, so the last step is exactly the maximum.
        bar->setValue(bar->maximum() * step / 3);
        // Pictures dropped earlier have to be brought back after the scroll. Both conditions are
        // needed, because the dialog may still report idle for a moment before it has reacted to
        // the new position.
        QVERIFY2(QTest::qWaitFor([&] { return browser.thumbnailsIdle() && shownHavePictures(); }, 10000),
                 qPrintable(QString::number(step)));
        QVERIFY2(browser.heldPictures() <= most, qPrintable(QString::number(browser.heldPictures())));
    }
}

void TestBrowser::picturesInViewOutlastOthers_data()
{
    // Each picture costs 4 KiB; the workers' results come in whatever order they finish.
    QTest::addColumn<int>("budget");  // pictures the cache holds
    QTest::addColumn<int>("shownFirst");
    QTest::addColumn<int>("shownLast");
    QTest::addColumn<QList<int>>("arrivals");  // rows, in the order their pictures come
    QTest::addColumn<QList<int>>("held");      // the rows holding a picture at the end

    // Rows 0, 1, 5 and 6 fill the four places. Row 2 is in view, so its arrival pushes out 5, the
    // older of the two that are out of view, and leaves 0, 1, 2 and 6.
    QTest::newRow("one in view after others out of view filled the cache")
        << 4 << 0 << 2 << QList<int>{0, 1, 5, 6, 2} << QList<int>{0, 1, 2, 6};
    // Row 5 is out of view and finds both places taken, so it is not stored. Pushing out 3 for it
    // would gain nothing, as neither is visible.
    QTest::newRow("out of view waits while the cache is full")
        << 2 << 0 << 0 << QList<int>{3, 4, 5} << QList<int>{3, 4};
    // The second picture for row 5 replaces the first one. Its cost must not be counted twice, or
    // the cache would seem over budget and drop one of the rows in view.
    QTest::newRow("one out of view replaced without pushing out those in view")
        << 3 << 0 << 1 << QList<int>{0, 1, 5, 5} << QList<int>{0, 1, 5};
    // With four rows in view and two places, even visible rows have to go: the earliest arrivals 0
    // and 1 are dropped and 2 and 3 remain.
    QTest::newRow("more in view than the budget: the bound still holds")
        << 2 << 0 << 3 << QList<int>{0, 1, 2, 3} << QList<int>{2, 3};
}

void TestBrowser::picturesInViewOutlastOthers()
{
    QFETCH(int, budget);
    QFETCH(int, shownFirst);
    QFETCH(int, shownLast);
    QFETCH(QList<int>, arrivals);
    QFETCH(QList<int>, held);
    QStringList paths;
    // The paths don't exist on disk. The model is handed its pictures directly, so nothing here
    // reads a file or runs a worker thread, and the order of arrival is exactly the one in the
    // table.
    for (int i = 0; i < 10; ++i)
        paths << QStringLiteral("/photos/p%1.jpg").arg(i);
    ThumbModel model;
    model.reset(paths);
    // The budget in bytes is the number of places times 4096, and a picture of 32 x 32 pixels at 4
    // bytes each costs exactly that. The conversion to 64 bits comes before the multiplication.
    model.setPictureBudget(qint64(budget) * 4096);
    QImage picture(32, 32, QImage::Format_RGB32);  // 4 KiB
    picture.fill(Qt::red);
    for (const int row : arrivals)
        model.setPicture(row, picture, shownFirst, shownLast);
    QList<int> holding;
    for (int row = 0; row < paths.size(); ++row) {
        if (model.hasPicture(row))
            holding << row;
    }
    QCOMPARE(holding, held);
}

void TestBrowser::unrepresentableNamesAreCounted_data()
{
    QTest::addColumn<QList<QByteArray>>("names");  // besides ok.jpg
    QTest::addColumn<QString>("note");             // "" : no note shown
    QTest::newRow("none") << QList<QByteArray>{"\xc3\xa9t\xc3\xa9.jpg"} << QString();
    // The byte E9 is an accented letter in Latin-1 but is not valid UTF-8 here, so the name can't
    // be turned into a QString and back. The text file with the same flaw must not be counted, as
    // it would not be shown anyway.
    QTest::newRow("one") << QList<QByteArray>{"caf\xe9.jpg", "notes\xe9.txt"}
                         << QStringLiteral("1 photo is not shown: its name cannot be read.");
    QTest::newRow("two") << QList<QByteArray>{"caf\xe9.jpg", "\xff.PNG"}
                         << QStringLiteral("2 photos are not shown: their names cannot be read.");
}

void TestBrowser::unrepresentableNamesAreCounted()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QString, note);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // From here on the folder is handled as bytes, since a QString could not carry the names that
    // are appended to it.
    const QByteArray folder = QFile::encodeName(dir.path());
    // QTemporaryDir cannot remove what Qt cannot name; these go by their bytes.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray& name : names)
            ::unlink((folder + "/" + name).constData());
    });
    for (const QByteArray& name : names) {
        // Plain POSIX open is used because it takes the name's bytes as they are. The file stays
        // empty; for this test its name alone matters.
        const int fd = ::open((folder + "/" + name).constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QVERIFY(writeFile(dir.filePath(QStringLiteral("ok.jpg")), "x"));

    TfrmBrowser browser(nullptr);
    browser.scanFolder(dir.path());
    // The dialog is never shown here, so isVisible() would be false in all rows. isVisibleTo tells
    // whether the label would appear if the dialog did.
    QCOMPARE(browser.lblUnnamed->isVisibleTo(&browser), !note.isEmpty());
    if (!note.isEmpty()) {
        QCOMPARE(browser.lblUnnamed->text(), note);
        // The tooltip writes the unreadable byte as the four characters \xe9, so the user can
        // still recognise the file. Both rows with a note contain this name.
        QVERIFY2(browser.lblUnnamed->toolTip().contains(QStringLiteral("caf\\xe9.jpg")),
                 qPrintable(browser.lblUnnamed->toolTip()));
        // The longer plural text must also end before the Open button starts.
        QVERIFY(browser.lblUnnamed->x() + browser.lblUnnamed->width() <= browser.btnOpen->x());
    }
}

// Supplies main, creates the QApplication that the widgets need and runs the slots of the class.
// The include that follows is needed because a class with Q_OBJECT is defined in a source file:
// its generated code has to be compiled where the class is known.
QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
