#include "files/fileerror.h"
#include "ui/annotatedexport.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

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
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <atomic>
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
    const QImage out = reader.read();
    QCOMPARE(out.size(), QSize(800, 600));  // the full photo, not the view

    // Quadrilateral (yellow) and rectangle (white) where the marks put them, the photo elsewhere.
    QVERIFY2(isYellow(out.pixel(250, 125)), "top edge of the quadrilateral");
    QVERIFY2(isYellow(out.pixel(250, 425)), "bottom edge of the quadrilateral");
    QVERIFY2(isWhite(out.pixel(600, 150)), "top edge of the rectangle");
    QVERIFY2(isWhite(out.pixel(250, 450)), "bottom edge of the rectangle");
    QVERIFY2(isGrey(out.pixel(400, 300)), "inside the rectangle");
    QVERIFY2(isGrey(out.pixel(30, 30)), "outside everything");
    // The width above the top edge's middle, the height right of the right edge's middle,
    // and the description along the bottom: shaded boxes over the grey.
    QVERIFY2(qGray(out.pixel(400, 150 - 10)) < 0x60 || isWhite(out.pixel(400, 150 - 10)), "width label");
    QVERIFY2(!isGrey(out.pixel(700 + 20, 300)), "height label");
    QVERIFY2(qGray(out.pixel(5, 595)) < 0x40, "caption band");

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

QTEST_MAIN(TestExport)
#include "tst_export.moc"
