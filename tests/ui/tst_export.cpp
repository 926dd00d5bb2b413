#include "files/fileerror.h"
#include "image/exifexport.h"
#include "image/jpegheader.h"
#include "image/jpegorientation.h"
#include "ui/annotatedexport.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "cameraexif.h"
#include "exifpreview.h"
#include "photoencode.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

const QColor Grey(0x80, 0x80, 0x80);

// A main window whose save dialog answers from the test, remembering what it suggested.
class ScriptedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    QString exportAnswer;
    QString suggestedFolder;
    QString suggestedName;
    bool slowExport = false;  // the progress box shows, as for an export that takes a while
    bool progressShown = false;

protected:
    void prepareExportProgress(QProgressDialog& dialog) override
    {
        if (slowExport)
            dialog.show();
        progressShown = dialog.isVisible();
    }

    QString execDialog(QFileDialog& dialog) override
    {
        suggestedFolder = dialog.directory().absolutePath();
        suggestedName = QFileInfo(dialog.selectedFiles().value(0)).fileName();
        return exportAnswer;
    }
};

// Marks that make a quadrilateral clearly apart from the rectangle derived from them:
// rectangle (100, 150) - (700, 450) on an 800 x 600 photo.
void placeSkewedMarks(MeasurementState& state)
{
    state.marks = {MarkPoint{100, 100}, MarkPoint{700, 200}, MarkPoint{700, 500}, MarkPoint{100, 400}};
    updateMeasureRect(state);
}

// The progress boxes that are on screen now, or would be once the timers they hold have fired:
// whatever time the user takes over a message, it passes.
QStringList progressBoxesShowing()
{
    QStringList showing;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(widget);
        if (!box)
            continue;
        for (QTimer* timer : box->findChildren<QTimer*>()) {
            if (!timer->isActive())
                continue;
            QTimerEvent due(timer->timerId());
            QCoreApplication::sendEvent(timer, &due);
        }
        if (box->isVisible())
            showing << box->labelText();
    }
    return showing;
}

// JPEG's halved colour resolution blurs a thin line's blue into the grey around it.
bool isYellow(QRgb c) { return qRed(c) > 190 && qGreen(c) > 190 && qBlue(c) < 110; }
bool isWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool isGrey(QRgb c) { return qAbs(qRed(c) - 0x80) < 12 && qAbs(qGreen(c) - 0x80) < 12 && qAbs(qBlue(c) - 0x80) < 12; }

// A photo as a camera leaves it: a wall with a darker panel on it, light falling off towards
// the corners, sensor noise (a fixed seed: every run sees the same photo).
QImage cameraLikePhoto(QSize size, QRectF panel)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator noise(4711);
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
            const double light = 1.0 - 0.3 * r2;
            const bool onPanel = panel.contains(x + 0.5, y + 0.5);
            const auto v = [&](int base) { return std::clamp(int(std::lround(base * light)) + noise.bounded(-6, 7), 0, 255); };
            row[x] = onPanel ? qRgb(v(110), v(100), v(90)) : qRgb(v(200), v(195), v(185));
        }
    }
    return image;
}

// The marks at the four corners given, in the marks' order, and the rectangle from them.
MeasurementState stateWithMarks(const QPolygonF& corners)
{
    MeasurementState state;
    for (int i = 0; i < 4; ++i)
        state.marks[std::size_t(i)] = MarkPoint{corners[i].x(), corners[i].y()};
    updateMeasureRect(state);
    return state;
}

// A TIFF entry's value, for the checks of what an export's Exif says: SHORT or LONG, count 1,
// in IFD0 (ifd 0) or the Exif IFD (ifd 1); -1 when absent.
qint64 exifValue(const std::string& payload, int ifdIndex, int tag)
{
    if (payload.size() < 14)
        return -1;
    const auto* t = reinterpret_cast<const unsigned char*>(payload.data()) + 6;
    const std::size_t n = payload.size() - 6;
    const bool le = t[0] == 'I';
    const auto u16 = [&](std::size_t at) -> quint32 { return at + 2 > n ? 0 : le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
    const auto u32 = [&](std::size_t at) -> quint32 {
        return at + 4 > n ? 0 : le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const auto find = [&](std::size_t ifd, int wanted) -> qint64 {
        const quint32 count = u16(ifd);
        for (quint32 i = 0; i < count; ++i) {
            const std::size_t e = ifd + 2 + 12 * i;
            if (int(u16(e)) == wanted)
                return u16(e + 2) == 3 ? qint64(u16(e + 8)) : qint64(u32(e + 8));
        }
        return -1;
    };
    const std::size_t ifd0 = u32(4);
    if (ifdIndex == 0)
        return find(ifd0, tag);
    const qint64 exif = find(ifd0, 0x8769);
    return exif < 0 ? -1 : find(std::size_t(exif), tag);
}

// The offset of IFD1 as IFD0 links it; 0 when there is none.
quint32 nextIfd(const std::string& payload)
{
    const auto* t = reinterpret_cast<const unsigned char*>(payload.data()) + 6;
    const bool le = t[0] == 'I';
    const auto u16 = [&](std::size_t at) -> quint32 { return le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
    const auto u32 = [&](std::size_t at) -> quint32 { return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    const std::size_t ifd0 = u32(4);
    return u32(ifd0 + 2 + 12 * u16(ifd0));
}

// The text of a JPEG's first COM segment; empty when none.
QByteArray jpegComment(const QByteArray& jpeg)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xDA)
            break;
        const int length = static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xFE)
            return jpeg.mid(at + 4, length - 2);
        at += 2 + length;
    }
    return {};
}

}  // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exportsPhotoWithOverlay_data();
    void exportsPhotoWithOverlay();
    void failedExportNamesFileAndLeavesNothing_data();
    void failedExportNamesFileAndLeavesNothing();
    void finishedExportShowsNoProgress_data();
    void finishedExportShowsNoProgress();
    void cancelledExportLeavesNothing();
    void refusesWithoutPhotoOrKnownExtension();
    void textSizeFollowsImageWidth();
    void labelsStayOutsideTarget_data();
    void labelsStayOutsideTarget();
    void exportKeepsExifAndNamesItsSource_data();
    void exportKeepsExifAndNamesItsSource();
    void exportKeepsExifOfOtherFormats_data();
    void exportKeepsExifOfOtherFormats();

private:
    // A window with an 800 x 600 grey photo p1.jpg loaded, skewed marks and results shown.
    std::unique_ptr<ScriptedWindow> windowWithPhoto();

    std::unique_ptr<QTemporaryDir> dir_;  // a fresh folder for every test
    QStringList messages_;
};

void TestExport::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestExport::cleanup()
{
    setMessageSink({});
}

std::unique_ptr<ScriptedWindow> TestExport::windowWithPhoto()
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Grey);
    const QString photo = dir_->filePath(QStringLiteral("p1.png"));
    if (!image.save(photo))
        return nullptr;
    auto window = std::make_unique<ScriptedWindow>(dir_->filePath(QStringLiteral("settings.ini")));
    window->loadPhoto(photo);
    if (!window->document().state().imageLoaded)
        return nullptr;
    placeSkewedMarks(window->document().state());
    window->document().setResults(2000, 1500);  // calculated for these marks
    window->edtDesc->setText(QStringLiteral("North wall, bay 3"));
    messages_.clear();
    return window;
}

void TestExport::exportsPhotoWithOverlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("PNG, the suggested name") << QStringLiteral("measured/p1-measured.png") << QByteArray("png");
    QTest::newRow("JPEG by its extension") << QStringLiteral("measured/wall.jpg") << QByteArray("jpeg");
    QTest::newRow("JPEG with .JPEG in capitals") << QStringLiteral("measured/wall.JPEG") << QByteArray("jpeg");
    // A photo of the folder is never replaced: refused, as Save refuses.
    QTest::newRow("refuses a photo of the folder") << QStringLiteral("old.png") << QByteArray();
}

void TestExport::exportsPhotoWithOverlay()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    auto window = windowWithPhoto();
    QVERIFY(window);
    const QString target = dir_->filePath(name);
    if (name == QLatin1String("old.png"))
        QVERIFY(writeFile(target, "old content"));
    window->exportAnswer = target;
    window->miExportImage->trigger();

    QCOMPARE(window->suggestedFolder, QDir(dir_->path()).absoluteFilePath(QStringLiteral("measured")));
    QCOMPARE(window->suggestedName, QStringLiteral("p1-measured.png"));
    if (format.isEmpty()) {
        QCOMPARE(messages_, QStringList{QStringLiteral("Cannot export: \"%1\" is the photo \"%1\"; exporting would "
                                                       "replace it.").arg(target)});
        QCOMPARE(readFile(target), QByteArray("old content"));
        QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("measured"))));  // made for the dialog only
        return;
    }
    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + target});
    QImageReader reader(target);
    QCOMPARE(reader.format(), format);
    // Without a size in perspective, the formula's figures are still named as the formula's.
    if (format == "png")
        QVERIFY2(reader.text(QStringLiteral("Comment")).contains(QStringLiteral("2000.00 cm (plain formula)")),
                 qPrintable(reader.text(QStringLiteral("Comment"))));
    const QImage out = reader.read();
    // The full photo, not the view, with the caption band below it.
    QCOMPARE(out.width(), 800);
    QVERIFY2(out.height() > 600 && out.height() < 700, qPrintable(QString::number(out.height())));

    // Quadrilateral (yellow) and rectangle (white) where the marks put them, the photo elsewhere.
    QVERIFY2(isYellow(out.pixel(250, 125)), "top edge of the quadrilateral");
    QVERIFY2(isYellow(out.pixel(250, 425)), "bottom edge of the quadrilateral");
    QVERIFY2(isWhite(out.pixel(600, 150)), "top edge of the rectangle");
    QVERIFY2(isWhite(out.pixel(250, 450)), "bottom edge of the rectangle");
    QVERIFY2(isGrey(out.pixel(400, 300)), "inside the rectangle");
    QVERIFY2(isGrey(out.pixel(30, 30)), "outside everything");
    // The width above the top edge's middle, the height right of the right edge's middle,
    // and the description along the bottom: shaded boxes over the grey.
    // The labels as the window shows the results, named as the plain formula's.
    AnnotationTexts shown;
    shown.width = window->lblWidthVal->text() + QStringLiteral(" (plain formula)");
    shown.height = window->lblHeightVal->text() + QStringLiteral(" (plain formula)");
    QVERIFY(!shown.width.isEmpty() && !shown.height.isEmpty());
    const LabelPlaces places = annotationLabelPlaces(QSize(800, 600), window->document().state(), shown);
    QVERIFY2(places.width.bottom() < 150 && places.width.top() > 60 && qAbs(places.width.center().x() - 400) < 1,
             "width label above the top side's middle");
    QVERIFY2(places.height.left() > 700 && places.height.left() < 730 && qAbs(places.height.center().y() - 350) < 1,
             "height label right of the right side's middle");
    for (const QRectF& label : {places.width, places.height}) {
        const QRgb c = out.pixel(label.toRect().topLeft() + QPoint(2, 2));
        QVERIFY2(qGray(c) < 0x60, qPrintable(QString::number(c, 16)));  // the shade behind the text
    }
    // The caption band under the photo, which itself keeps all its rows.
    QVERIFY2(isGrey(out.pixel(5, 597)), "the photo's last rows");
    QVERIFY2(qGray(out.pixel(5, 602)) < 0x40, "caption band");
    int lit = 0;
    for (int y = 600; y < out.height(); ++y)
        for (int x = 0; x < 800; ++x)
            lit += qGray(out.pixel(x, y)) > 0xA0;
    QVERIFY2(lit > 100, "no text in the caption band");

    // The record is not touched by an export.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("p1.json"))));
    // Nothing but the target was left in the folder.
    const QStringList leftovers = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : leftovers)
        QVERIFY2(file == QLatin1String("p1.png") || file == QLatin1String("settings.ini"),
                 qPrintable(file));
}

void TestExport::failedExportNamesFileAndLeavesNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("folder that does not exist") << QStringLiteral("missing/out.png");
    QTest::newRow("a folder where the file would go") << QStringLiteral("out/taken.png");
}

void TestExport::failedExportNamesFileAndLeavesNothing()
{
    QFETCH(QString, target);
    auto window = windowWithPhoto();
    QVERIFY(window);
    if (target == QLatin1String("out/taken.png"))
        QVERIFY(QDir(dir_->path()).mkpath(target));
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    window->exportAnswer = dir_->filePath(target);
    window->miExportImage->trigger();

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().startsWith(QStringLiteral("Unable to write image \"") + dir_->filePath(target) +
                                          QStringLiteral("\": ")),
             qPrintable(messages_.first()));
    QVERIFY2(messages_.first().size() > (QStringLiteral("Unable to write image \"\": ") + dir_->filePath(target)).size(),
             "no reason given");
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void TestExport::finishedExportShowsNoProgress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<QString>("message");  // "" : Saved: and the target
    QTest::newRow("JPEG, quick") << QStringLiteral("wall.jpg") << false << QString();
    QTest::newRow("JPEG, box shown while writing") << QStringLiteral("wall.jpg") << true << QString();
    QTest::newRow("PNG, box shown while writing") << QStringLiteral("wall.png") << true << QString();
    QTest::newRow("failed, box shown while writing")
        << QStringLiteral("missing/wall.png") << true << QStringLiteral("Unable to write image");
}

void TestExport::finishedExportShowsNoProgress()
{
    // The box closes before the message that ends the export shows, and never comes back:
    // neither over the message nor after it.
    QFETCH(QString, name);
    QFETCH(bool, slow);
    QFETCH(QString, message);
    auto window = windowWithPhoto();
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString target = dir_->filePath(name);
    window->exportAnswer = target;
    window->slowExport = slow;
    QStringList overMessage;
    setMessageSink([&](const QString& text, MessageKind) {
        messages_ << text;
        overMessage << progressBoxesShowing();
    });
    window->miExportImage->trigger();

    QCOMPARE(messages_.size(), 1);
    if (message.isEmpty())
        QCOMPARE(messages_.front(), QStringLiteral("Saved: ") + target);
    else
        QVERIFY2(messages_.front().startsWith(message), qPrintable(messages_.front()));
    QCOMPARE(overMessage, QStringList());
    QCOMPARE(progressBoxesShowing(), QStringList());
    QCOMPARE(window->progressShown, slow);
    QVERIFY(window->isEnabled() && !QApplication::activeModalWidget());
}

void TestExport::cancelledExportLeavesNothing()
{
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Grey);
    MeasurementState state;
    placeSkewedMarks(state);
    const QString target = dir_->filePath(QStringLiteral("cancelled.png"));
    QVERIFY(writeFile(target, "kept"));
    std::atomic<bool> cancel{true};
    QCOMPARE(writeAnnotatedImage(photo, state, {}, target, cancel), ExportResult::Cancelled);
    QCOMPARE(readFile(target), QByteArray("kept"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("cancelled.png")});
    QVERIFY(!photo.isNull() && isGrey(photo.pixel(100, 100)));  // the photo itself is never drawn on
}

void TestExport::refusesWithoutPhotoOrKnownExtension()
{
    ScriptedWindow empty(dir_->filePath(QStringLiteral("settings.ini")));
    empty.exportAnswer = dir_->filePath(QStringLiteral("x.png"));
    empty.miExportImage->trigger();
    QCOMPARE(messages_, QStringList{QStringLiteral("No image loaded")});
    QVERIFY(!QFile::exists(empty.exportAnswer));

    auto window = windowWithPhoto();
    QVERIFY(window);
    window->exportAnswer = dir_->filePath(QStringLiteral("x.bmp"));
    window->miExportImage->trigger();
    QCOMPARE(messages_, QStringList{QStringLiteral("Choose a file name ending in .png, .jpg or .jpeg.")});
    QVERIFY(!QFile::exists(window->exportAnswer));

    // The command sits in the File menu after Save JSON, before Exit.
    const QList<QAction*> actions = window->miFile->actions();
    QVERIFY(actions.indexOf(window->miExportImage) > actions.indexOf(window->miSave));
    QCOMPARE(actions.indexOf(window->miExportImage) + 1, actions.indexOf(window->miSep2));
    QCOMPARE(window->miExportImage->text(), QStringLiteral("Export &Annotated Image..."));
}

void TestExport::textSizeFollowsImageWidth()
{
    // A 24 MP photo printed at a page's width still shows the numbers at a readable size.
    QCOMPARE(annotationTextPixels(6000), 100);
    QCOMPARE(annotationTextPixels(800), 13);
    QCOMPARE(annotationTextPixels(300), 12);
}

void TestExport::labelsStayOutsideTarget_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QPolygonF>("corners");  // the marks: top-left, top-right, bottom-right, bottom-left
    QTest::addColumn<QString>("widthSide");  // where the width goes: above or below
    QTest::addColumn<QString>("heightSide"); // where the height goes: right or left
    QTest::addColumn<bool>("upright");       // the height's text runs up the side

    QTest::newRow("landscape, room all round")
        << QSize(1200, 800) << QPolygonF({{300, 200}, {900, 210}, {890, 600}, {310, 590}}) << "above" << "right"
        << false;
    QTest::newRow("portrait, target nearly as wide as the photo")
        << QSize(600, 900) << QPolygonF({{45, 150}, {555, 160}, {550, 760}, {50, 750}}) << "above" << "right"
        << true;
    QTest::newRow("portrait, target at the top edge")
        << QSize(600, 900) << QPolygonF({{60, 6}, {540, 10}, {545, 700}, {55, 690}}) << "below" << "right" << true;
    QTest::newRow("landscape, target at the right edge")
        << QSize(1200, 800) << QPolygonF({{500, 200}, {1195, 190}, {1190, 600}, {505, 610}}) << "above" << "left"
        << false;
    QTest::newRow("portrait, skewed target filling the width")
        << QSize(600, 900) << QPolygonF({{40, 120}, {520, 200}, {560, 800}, {70, 700}}) << "above" << "right"
        << true;
}

void TestExport::labelsStayOutsideTarget()
{
    QFETCH(QSize, photo);
    QFETCH(QPolygonF, corners);
    QFETCH(QString, widthSide);
    QFETCH(QString, heightSide);
    QFETCH(bool, upright);
    const MeasurementState state = stateWithMarks(corners);
    const QImage source = cameraLikePhoto(photo, corners.boundingRect());
    const QRectF rect = QRectF(QPointF(state.measureRect.left, state.measureRect.top),
                               QPointF(state.measureRect.right, state.measureRect.bottom)).normalized();
    const QString width = QStringLiteral("123.45 \u00B1 0.50 cm (formula: 120.00 cm)");
    const QString height = QStringLiteral("210.00 \u00B1 0.80 cm");

    // One label at a time, against the drawing without labels: what differs is the label.
    QImage bare = source.copy();
    drawAnnotations(bare, state, AnnotationTexts());
    for (const QString& which : {QStringLiteral("width"), QStringLiteral("height")}) {
        QImage drawn = source.copy();
        AnnotationTexts texts;
        (which == QLatin1String("width") ? texts.width : texts.height) = which == QLatin1String("width") ? width : height;
        drawAnnotations(drawn, state, texts);
        QRect label;
        int inside = 0;
        for (int y = 0; y < photo.height(); ++y) {
            for (int x = 0; x < photo.width(); ++x) {
                if (drawn.pixel(x, y) == bare.pixel(x, y))
                    continue;
                label |= QRect(x, y, 1, 1);
                const QPointF p(x + 0.5, y + 0.5);
                inside += corners.containsPoint(p, Qt::WindingFill) || rect.contains(p);
            }
        }
        QVERIFY2(!label.isEmpty(), qPrintable(which));
        QVERIFY2(inside == 0, qPrintable(QStringLiteral("%1 label: %2 pixels over the target").arg(which).arg(inside)));
        const QString side = which == QLatin1String("width") ? widthSide : heightSide;
        const double top = std::min(corners[0].y(), corners[1].y());
        const double bottom = std::max(corners[2].y(), corners[3].y());
        const double left = std::min(corners[0].x(), corners[3].x());
        const double right = std::max(corners[1].x(), corners[2].x());
        const QString where = QStringLiteral("%1 label at %2,%3 %4x%5").arg(which).arg(label.x()).arg(label.y())
                                  .arg(label.width()).arg(label.height());
        // Beside the side it names: wholly beyond the line through that side's marks, and
        // level with the side.
        const std::pair<QPointF, QPointF> ends = side == QLatin1String("above")   ? std::pair(corners[0], corners[1])
                                                 : side == QLatin1String("below") ? std::pair(corners[3], corners[2])
                                                 : side == QLatin1String("right") ? std::pair(corners[1], corners[2])
                                                                                  : std::pair(corners[0], corners[3]);
        const QPointF a = ends.first;
        const QPointF b = ends.second;
        const QPointF centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4;
        const auto crossOf = [&](QPointF p) { return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x()); };
        const double inward = crossOf(centre);
        for (const QPointF p : {QPointF(label.topLeft()), QPointF(label.topRight()), QPointF(label.bottomLeft()),
                                QPointF(label.bottomRight())})
            QVERIFY2(crossOf(p) * inward < 0, qPrintable(where + QStringLiteral(": not beyond the side")));
        if (side == QLatin1String("above") || side == QLatin1String("below"))
            QVERIFY2(label.right() > left && label.left() < right, qPrintable(where));
        else
            QVERIFY2(label.bottom() > top && label.top() < bottom, qPrintable(where));
        if (which == QLatin1String("height"))
            QVERIFY2((label.height() > label.width()) == upright, qPrintable(where));
    }
}

void TestExport::exportKeepsExifAndNamesItsSource_data()
{
    QTest::addColumn<QString>("name");        // the export's file name
    QTest::addColumn<int>("orientation");     // the source's Exif orientation; -1: a source without Exif
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<bool>("thumbnail");      // the source carries a camera thumbnail (IFD1)
    QTest::newRow("JPEG from a camera photo turned by orientation 6") << "out.jpg" << 6 << false << true;
    QTest::newRow("JPEG from a little-endian Exif, orientation 8") << "out.jpg" << 8 << true << true;
    QTest::newRow("JPEG from an upright photo without a thumbnail") << "out.jpeg" << 1 << false << false;
    QTest::newRow("JPEG from a photo without Exif") << "out.jpg" << -1 << false << false;
    QTest::newRow("PNG: the names as text chunks") << "out.png" << 6 << false << true;
}

void TestExport::exportKeepsExifAndNamesItsSource()
{
    QFETCH(QString, name);
    QFETCH(int, orientation);
    QFETCH(bool, littleEndian);
    QFETCH(bool, thumbnail);
    using namespace cameraexif;
    // The photo as stored is landscape; the window hands the export its upright pixels.
    const QImage stored = cameraLikePhoto(QSize(640, 480), QRectF(160, 120, 320, 240));
    const QImage upright = orientation == 6 || orientation == 8 ? stored.transformed(QTransform().rotate(90)) : stored;
    const bool le = littleEndian;
    QByteArray source = encodedImage(stored, "JPEG", 90);
    if (orientation >= 0) {
        const QByteArray preview = encodedImage(exifpreview::paddedPreview(stored), "JPEG", 85);
        source = spliceAfterSoi(source, exifBlock({ascii(0x010F, "Camco"), shortTag(0x0112, orientation, le)},
                                                  {ascii(0x9003, "2026:05:01 14:03:22"), shortTag(0xA002, 640, le),
                                                   shortTag(0xA003, 480, le)},
                                                  le, thumbnail ? preview : QByteArray()));
    }
    const QString photoPath = dir_->filePath(QStringLiteral("IMG_0042.jpg"));
    QVERIFY(writeFile(photoPath, source));

    const MeasurementState state = stateWithMarks(
        QPolygonF({{100, 140}, {380, 150}, {370, 500}, {110, 490}}).translated(orientation == 6 || orientation == 8 ? 0 : 100, -80));
    const AnnotationTexts texts{QStringLiteral("200.00 cm"), QStringLiteral("150.00 cm"), QStringLiteral("Bay 3, café wall"),
                                photoPath, QStringLiteral("0.0005"), QStringLiteral("3.00"), QStringLiteral("30.00"), {}};
    const QString target = dir_->filePath(name);
    std::atomic<bool> cancel{false};
    QCOMPARE(writeAnnotatedImage(upright, state, texts, target, cancel), ExportResult::Written);

    const QByteArray out = readFile(target);
    const QImage decoded = QImage::fromData(out);
    QCOMPARE(decoded.width(), upright.width());
    QVERIFY(decoded.height() > upright.height());  // the caption band
    const bool withExif = orientation >= 0;
    const QString date = withExif ? QStringLiteral("taken 2026-05-01 14:03:22") : QStringLiteral("file dated ");
    if (name.endsWith(QLatin1String(".png"))) {
        QImageReader reader(target);
        const QString comment = reader.text(QStringLiteral("Comment"));
        QVERIFY2(comment.contains(QStringLiteral("IMG_0042.jpg")) && comment.contains(date) &&
                     comment.contains(QStringLiteral("K 0.0005")) && comment.contains(QStringLiteral("distance 3.00 m")) &&
                     comment.contains(QStringLiteral("vertical angle 30.00\u00B0")),
                 qPrintable(comment));
        QCOMPARE(reader.text(QStringLiteral("Title")), QStringLiteral("IMG_0042.jpg"));
        QCOMPARE(reader.text(QStringLiteral("Description")), texts.description);
        return;
    }

    // The caption and the results as the JPEG's comment, in UTF-8.
    const QString comment = QString::fromUtf8(jpegComment(out));
    QVERIFY2(comment.contains(QStringLiteral("IMG_0042.jpg")) && comment.contains(date) &&
                 comment.contains(QStringLiteral("K 0.0005")) && comment.contains(QStringLiteral("200.00 cm")) &&
                 comment.contains(QStringLiteral("café wall")),
             qPrintable(comment));
    const std::string exif = exifPayloadOf(std::string_view(out.constData(), std::size_t(out.size())));
    if (!withExif) {
        QVERIFY(exif.empty());
        return;
    }
    QVERIFY(!exif.empty());
    // Exif's place, first after the start of the image, and nothing that says otherwise.
    QCOMPARE(out.mid(2, 2), QByteArray("\xFF\xE1"));
    QCOMPARE(readJpegOrientation(target.toStdString()), 1);
    QCOMPARE(exifValue(exif, 0, 0x0112), 1);
    QCOMPARE(exifValue(exif, 1, 0xA002), qint64(decoded.width()));
    QCOMPARE(exifValue(exif, 1, 0xA003), qint64(decoded.height()));
    QCOMPARE(exifDateTimeOriginal(exif), std::string("2026:05:01 14:03:22"));
    QCOMPARE(nextIfd(exif), 0u);  // no thumbnail of the photo without the drawing
    const JpegHeader header = readJpegHeader(target.toStdString());
    QCOMPARE(header.camera.make, std::string("Camco"));
    QVERIFY(header.preview.empty());
    // A reader that honours the orientation sees the pixels as written.
    QImageReader turned(target);
    turned.setAutoTransform(true);
    QCOMPARE(turned.read().size(), decoded.size());
}

void TestExport::exportKeepsExifOfOtherFormats_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("HEIC turned by its container, an Exif orientation inside") << "IMG_0043.heic";
    QTest::newRow("WebP with an EXIF chunk") << "IMG_0044.webp";
    QTest::newRow("PNG with an eXIf chunk") << "IMG_0045.png";
    QTest::newRow("TIFF, the camera's tags in its own IFD0") << "IMG_0046.tif";
    QTest::newRow("TIFF without a pixel size in its Exif IFD") << "IMG_0047-nosize.tif";
}

// A JPEG exported from a phone's HEIC, a WebP, a PNG or a TIFF keeps the source's Exif as one
// from a camera JPEG does: the camera's data, upright (orientation 1, whatever the source's
// said), the date for the caption.
void TestExport::exportKeepsExifOfOtherFormats()
{
    QFETCH(QString, source);
    using namespace cameraexif;
    const QImage stored = cameraLikePhoto(QSize(640, 480), QRectF(160, 120, 320, 240));
    const bool tiff = source.endsWith(QLatin1String(".tif"));
    QList<Tag> ifd0{ascii(0x010F, "Camco"), ascii(0x0110, "Site 7"), shortTag(0x0112, 6)};
    if (tiff)  // the image's resolution, which the export's Exif must carry without a JFIF segment
        ifd0 << rational(0x011A, 300, 1) << rational(0x011B, 300, 1) << shortTag(0x0128, 2);
    QList<Tag> exifIfd{ascii(0x9003, "2026:05:01 14:03:22"), rational(0x920A, 42, 10)};
    if (!source.contains(QLatin1String("nosize")))
        exifIfd << shortTag(0xA002, 640) << shortTag(0xA003, 480);
    const QByteArray segment = exifBlock(ifd0, exifIfd);
    QByteArray bytes;
    if (tiff) {
        bytes = photoencode::tiffOf(stored, ifd0, exifIfd);
    } else if (source.endsWith(QLatin1String(".png"))) {
        bytes = photoencode::pngOf(stored, photoencode::tiffOfExifSegment(segment));
    } else if (source.endsWith(QLatin1String(".heic"))) {
        photoencode::HeifOptions options;
        options.orientation = 6;
        options.exif = photoencode::payloadOfExifSegment(segment);
        bytes = photoencode::heifOf(stored, options);
    } else {
        bytes = photoencode::webpOf(stored, photoencode::tiffOfExifSegment(segment));
    }
    const QString photoPath = dir_->filePath(source);
    QVERIFY(writeFile(photoPath, bytes));
    const QImage upright = stored.transformed(QTransform().rotate(90));
    const MeasurementState state = stateWithMarks(QPolygonF({{100, 140}, {380, 150}, {370, 500}, {110, 490}}));
    const AnnotationTexts texts{QStringLiteral("200.00 cm"), QStringLiteral("150.00 cm"), QString(), photoPath,
                                QStringLiteral("0.0005"), QStringLiteral("3.00"), QStringLiteral("30.00"), {}};
    const QString target = dir_->filePath(QStringLiteral("out-%1.jpg").arg(QFileInfo(source).suffix()));
    std::atomic<bool> cancel{false};
    QCOMPARE(writeAnnotatedImage(upright, state, texts, target, cancel), ExportResult::Written);
    const QByteArray out = readFile(target);
    const std::string exif = exifPayloadOf(std::string_view(out.constData(), std::size_t(out.size())));
    QVERIFY(!exif.empty());
    QCOMPARE(exifValue(exif, 0, 0x0112), 1);
    QCOMPARE(exifDateTimeOriginal(exif), std::string("2026:05:01 14:03:22"));
    const JpegHeader header = readJpegHeader(target.toStdString());
    QCOMPARE(header.camera.make, std::string("Camco"));
    QCOMPARE(header.camera.model, std::string("Site 7"));
    QCOMPARE(header.camera.focalLengthMm, 4.2);
    QCOMPARE(readJpegOrientation(target.toStdString()), 1);
    // Of the export's own size, not the source's.
    QCOMPARE(exifValue(exif, 1, 0xA002), qint64(QImage::fromData(out).width()));
    QCOMPARE(exifValue(exif, 1, 0xA003), qint64(QImage::fromData(out).height()));
    if (tiff)
        QCOMPARE(exifValue(exif, 0, 0x0128), 2);
    QVERIFY2(QString::fromUtf8(jpegComment(out)).contains(QStringLiteral("taken 2026-05-01 14:03:22")),
             jpegComment(out).constData());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
