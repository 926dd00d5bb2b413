/*
 * Drives the main window through its menu items, shortcuts and buttons, and checks the resulting
 * titles, document state, messages and files on disk. A scripted subclass answers the dialogs, a
 * message sink collects what the user would have been told, and a temporary folder holds the
 * photos, records and settings. A typical test writes a photo, sets the scripted answer, triggers
 * a command and compares the outcome with values worked out independently. Settings are written
 * when a window is destroyed, so tests that check the settings file close the window in an inner
 * block first.
 */
#include "core/measurement.h"
#include "ui/messagebox.h"
#include "ui/uBrowser.h"
#include "ui/uMain.h"

#include "exifpreview.h"
#include "image/photofile.h"
#include "jpegbytes.h"
#include "photoencode.h"
#include "testfiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <memory>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A main window whose dialogs answer from a script instead of waiting for a user.
class ScriptedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    // An empty string stands for a cancelled dialog. The value stays in place after use, so
    // repeated opens return the same path until a test changes it.
    QString imageAnswer;                 // what the open dialog returns
    // Answers are consumed from the front, so a test must refill the list before another folder
    // command. An empty list means the dialog is cancelled.
    QStringList folderAnswers;           // what the folder dialog returns, one per use
    QStringList folderDialogStarts;      // where the folder dialog started, one per use
    int browserRuns = 0;
    QString browserPick;                 // "" cancels the browser

protected:
    // Replaces running a dialog with a lookup. The open dialog is recognised by its address; any
    // other dialog is treated as the folder dialog, whose starting folder is recorded before its
    // answer is taken, so cancelled uses are recorded too.
    QString execDialog(QFileDialog& dialog) override
    {
        if (&dialog == OpenDlg)
            return imageAnswer;
        folderDialogStarts << (dialog.directory().absolutePath());
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }

    // Mimics the browser's result: the pick goes into selectedPath, and the return value is true
    // just when that pick is not empty. The second argument is ignored, so the folder handed to
    // the browser is not checked here.
    bool runBrowser(TfrmBrowser& browser, const QString&) override
    {
        ++browserRuns;
        browser.selectedPath = browserPick;
        return !browserPick.isEmpty();
    }
};

// QImage::save picks the format from the extension of the path, so the same helper makes JPEG and
// PNG files. A failing QVERIFY leaves this helper alone: the test is marked as failed, but its
// caller runs on.
void makePhoto(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QVERIFY(image.save(path));
}

// A white JPEG of w x h with an Exif segment holding orientation (little-endian IFD0, the
// orientation tag alone).
void makeOrientedJpeg(const QString& path, int w, int h, int orientation)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QByteArray jpeg = jpegbytes::encodedImage(image, "JPEG");
    // An empty array means the JPEG could not be encoded, in which case there is nothing to splice
    // the segment into.
    QVERIFY(!jpeg.isEmpty());
    const bool littleEndian = true;
    // The segment goes in directly after the start-of-image marker, so the encoded pixels keep
    // their stored w x h and the orientation tag alone asks for a turn.
    QVERIFY(writeFile(path, jpegbytes::spliceAfterSoi(jpeg, jpegbytes::orientationOnlyExif(orientation, littleEndian))));
}

// The float form as an independent reference: 17 significant digits, three-digit exponent.
QByteArray floatForm(double v)
{
    // One digit before the point and sixteen after it give 17 significant digits, enough to bring
    // any double back exactly. For 300 the buffer holds 3.0000000000000000E+02.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.16E", v);
    QByteArray text(buffer);
    const qsizetype e = text.indexOf('E');
    // Skips the E and the exponent's sign, leaving just the digits: "02" for 300.
    QByteArray exponent = text.mid(e + 2);
    // printf writes at least two exponent digits, so short ones are padded: "02" becomes "002" and
    // 300 ends up as 3.0000000000000000E+002. Exponents that already have three digits pass
    // unchanged.
    while (exponent.size() < 3)
        exponent.prepend('0');
    return text.left(e + 2) + exponent;
}

// Builds the whole record byte by byte, with spacing, key order and CRLF line ends, so a
// comparison also catches layout changes. The description goes in as given, without escaping, so
// callers must pass text that needs none. Marks and rectangle come from the state; the five
// leading numbers are passed separately because the window shows them as rounded text.
QByteArray expectedRecord(double k, double width, double height, double distance, double vAngle,
                          const MeasurementState& s, const QByteArray& description)
{
    QByteArray t;
    auto line = [&t](const QByteArray& l) { t += l + "\r\n"; };
    line("{");
    line("  \"kValue\" : " + floatForm(k) + ",");
    line("  \"width\" : " + floatForm(width) + ",");
    line("  \"height\" : " + floatForm(height) + ",");
    line("  \"distance\" : " + floatForm(distance) + ",");
    line("  \"vAngle\" : " + floatForm(vAngle) + ",");
    // Latitude and longitude are expected as a plain 0, not in the float form used for the other
    // numbers.
    line("  \"latitude\" : 0,");
    line("  \"longitude\" : 0,");
    line("  \"markPoints\" : [");
    for (int i = 0; i < 4; ++i) {
        line("    {");
        line("      \"x\" : " + floatForm(s.marks[i].x) + ",");
        line("      \"y\" : " + floatForm(s.marks[i].y));
        // The last of the four marks closes without a comma, as JSON requires.
        line(i < 3 ? "    }," : "    }");
    }
    line("  ],");
    line("  \"measureRect\" : {");
    line("    \"left\" : " + floatForm(s.measureRect.left) + ",");
    line("    \"top\" : " + floatForm(s.measureRect.top) + ",");
    line("    \"right\" : " + floatForm(s.measureRect.right) + ",");
    line("    \"bottom\" : " + floatForm(s.measureRect.bottom));
    line("  },");
    line("  \"description\" : \"" + description + "\"");
    line("}");
    return t;
}

}  // namespace

// Qt Test runs the private slots as tests, calling init and cleanup around each one and around
// each row of a _data slot. No folder, message or window therefore carries over from one case to
// the next.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveWithoutPhotoRefuses();
    void openThenSaveWritesRecordBesidePhoto();
    void loadTurnsPhotoUpright_data();
    void loadTurnsPhotoUpright();
    void secondLoadReplacesFirst();
    void openReadsThePhotoOnce_data();
    void openReadsThePhotoOnce();
    void cancelledOpenChangesNothing();
    void damagedPhotoNamesTheCause_data();
    void damagedPhotoNamesTheCause();
    void failedLoadKeepsPreviousView();
    void saveErrorIsShownInsteadOfSaved();
    void folderCommandRunsBrowser();
    void folderDialogStartsAboveLastChoice();
    void dragSaveAndReopenRoundTrip();
    void settingsFirstRunWritesTwoLines();
    void settingsUnchangedRunWritesBackWhatWasRead();
    void settingsAfterFolderDialogKeepLeadingPart();
    void settingsAfterFailedLoadKeepItsFolder();
    void unwritableSettingsFailOnceAtExit();
    void unreadableSettingsAreReportedAtStart();
    void nonAsciiNamesWork();

private:
    // The caller owns the window and decides when it closes. Destroying it is what makes the
    // settings reach the disk.
    std::unique_ptr<ScriptedWindow> makeWindow();

    // Root of everything a test writes, the settings file included. Windows must be gone before it
    // is reset, because they still write their settings into it on destruction.
    std::unique_ptr<QTemporaryDir> dir_;
    // Message texts in the order they were shown, including those raised while a window is being
    // destroyed.
    QStringList messages_;
};

void TestCommands::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    messages_.clear();
    // The sink captures this, so it has to be removed before the test object goes away; cleanup
    // does that. The message kind is dropped, so tests compare texts alone.
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestCommands::cleanup()
{
    // Windows are locals of the test functions and are already destroyed here, so their exit
    // messages have reached messages_ before the sink is taken away.
    setMessageSink({});
    dir_.reset();
}

std::unique_ptr<ScriptedWindow> TestCommands::makeWindow()
{
    // The cfg folder is not created here. Tests that need an existing settings file make the
    // folder themselves before calling this, since settings are read during construction.
    auto w = std::make_unique<ScriptedWindow>(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
    // Fixes the decimal point and the thousands separator, so expected texts such as "0.0005" do
    // not depend on the locale of the machine.
    w->document().setNumberFormat(NumberFormat{".", ","});
    w->show();
    // Menu shortcuts reach only the active window.
    w->activateWindow();
    // A window that stays inactive gives a warning instead of a failure, because tests that
    // trigger the actions directly can still pass. Those that send shortcuts may then fail, and
    // the warning tells why.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window did not become active");
    return w;
}

void TestCommands::saveWithoutPhotoRefuses()
{
    auto w = makeWindow();
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::mouseClick(w->btnSave, Qt::LeftButton);
    // One message comes from the shortcut and one from the button, so both ways of saving are
    // shown to refuse.
    QCOMPARE(messages_, (QStringList{QStringLiteral("No image loaded"), QStringLiteral("No image loaded")}));
    QCOMPARE(QDir(dir_->path()).entryList(QStringList{QStringLiteral("*.json")}, QDir::Files).size(), 0);
}

void TestCommands::openThenSaveWritesRecordBesidePhoto()
{
    auto w = makeWindow();
    const QString photo = dir_->filePath(QStringLiteral("p1.jpg"));
    makePhoto(photo, 400, 300);
    w->imageAnswer = photo;
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - p1.jpg[*]"));
    QCOMPARE(w->document().state().imageWidth, 400);
    // Marks start at a quarter and three quarters of the photo's size, so the third one lies at
    // 400 * 0.75 = 300.
    QCOMPARE(w->document().state().marks[2].x, 300.0);

    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    const QString record = dir_->filePath(QStringLiteral("p1.json"));
    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + record});
    // A new photo has no factor, distance, angle or calculated size, hence the five zeros and the
    // empty description. The marks are taken from the live state.
    QCOMPARE(readFile(record), expectedRecord(0, 0, 0, 0, 0, w->document().state(), ""));

    // The button saves the same way, replacing the file.
    QTest::mouseClick(w->btnSave, Qt::LeftButton);
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_.last(), QStringLiteral("Saved: ") + record);
}

void TestCommands::loadTurnsPhotoUpright_data()
{
    // The stored image is 40 x 30 in each row; width and height are what the window should report
    // after turning. Orientations 6 and 8 swap the sides, 3 is a half turn that keeps them, and
    // the mirrored 5 is expected to stay as stored.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("6 turns clockwise to portrait") << 6 << 30 << 40;
    QTest::newRow("8 turns counter-clockwise to portrait") << 8 << 30 << 40;
    QTest::newRow("3 keeps landscape") << 3 << 40 << 30;
    QTest::newRow("1 as stored") << 1 << 40 << 30;
    QTest::newRow("5, mirrored, as stored") << 5 << 40 << 30;
}

void TestCommands::loadTurnsPhotoUpright()
{
    QFETCH(int, orientation);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString photo = dir_->filePath(QStringLiteral("turned.jpg"));
    makeOrientedJpeg(photo, 40, 30, orientation);
    auto w = makeWindow();
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QVERIFY(messages_.isEmpty());
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->document().photo().size(), QSize(width, height));
    QCOMPARE(w->document().state().imageWidth, width);
    QCOMPARE(w->document().state().imageHeight, height);
    // The marks must be placed in the turned photo. With orientation 6 it is 30 x 40, so the first
    // mark has x = 7.5 and the third has y = 30; placing them before the turn would give 10 and
    // 22.5.
    QCOMPARE(w->document().state().marks[0].x, width * 0.25);
    QCOMPARE(w->document().state().marks[2].y, height * 0.75);
}

void TestCommands::secondLoadReplacesFirst()
{
    const QString first = dir_->filePath(QStringLiteral("a.jpg"));
    const QString second = dir_->filePath(QStringLiteral("b.png"));
    makePhoto(first, 400, 300);
    makePhoto(second, 80, 60);
    auto w = makeWindow();
    w->imageAnswer = first;
    w->miOpen->trigger();
    // Set between the two loads to show that the selected mark survives a new photo, while the
    // marks' positions are replaced.
    w->document().state().selectedMark = 2;
    w->imageAnswer = second;
    w->miOpen->trigger();
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - b.png[*]"));
    QCOMPARE(w->document().photo().size(), QSize(80, 60));
    // 80 * 0.75 = 60, which proves the marks were placed anew: in the first photo this one was at
    // 300.
    QCOMPARE(w->document().state().marks[1].x, 60.0);
    QCOMPARE(w->document().state().selectedMark, 2);
    QCOMPARE(QString::fromStdString(w->document().state().recordPath), dir_->filePath(QStringLiteral("b.json")));
}

void TestCommands::openReadsThePhotoOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("background");  // a stand-in first, the photo decoded on a worker

    // Doubles the seven formats into fourteen rows, since opening directly and opening through a
    // worker must both read the file just once.
    for (const bool background : {false, true}) {
        const QString how = background ? QStringLiteral(", in the background") : QString();
        QTest::newRow(qPrintable("camera JPEG with a preview" + how)) << QStringLiteral("camera.jpg") << background;
        QTest::newRow(qPrintable("JPEG without a preview" + how)) << QStringLiteral("plain.jpg") << background;
        QTest::newRow(qPrintable("PNG" + how)) << QStringLiteral("plain.png") << background;
        QTest::newRow(qPrintable("HEIC turned by its container, with a thumbnail" + how))
            << QStringLiteral("phone.heic") << background;
        QTest::newRow(qPrintable("AVIF" + how)) << QStringLiteral("phone.avif") << background;
        QTest::newRow(qPrintable("WebP" + how)) << QStringLiteral("plain.webp") << background;
        QTest::newRow(qPrintable("TIFF turned by its orientation" + how)) << QStringLiteral("scan.tif") << background;
    }
}

namespace {

// The stored pixels of a 640 x 480 photo in the format name says: a HEIC stored portrait and
// turned by its container, a TIFF stored portrait with orientation 8.
QByteArray photoIn(const QString& name, const QImage& landscape)
{
    // A quarter turn counter-clockwise makes the 640 x 480 picture 480 x 640. Orientation 6 in the
    // container turns it clockwise again, so it must come out as 640 x 480.
    QImage portrait = landscape.transformed(QTransform().rotate(-90));
    if (name.endsWith(QLatin1String(".heic"))) {
        photoencode::HeifOptions options;
        options.orientation = 6;
        options.thumbnailSide = 160;
        return photoencode::heifOf(portrait, options);
    }
    if (name.endsWith(QLatin1String(".avif"))) {
        photoencode::HeifOptions options;
        options.codec = heif_compression_AV1;
        return photoencode::heifOf(landscape, options);
    }
    if (name.endsWith(QLatin1String(".webp")))
        return photoencode::webpOf(landscape);
    // Stored after a clockwise quarter turn, as 480 x 640. Tag 0x0112 is the orientation tag, and
    // its value 8 asks for a counter-clockwise turn, which restores 640 x 480.
    if (name.endsWith(QLatin1String(".tif")))
        return photoencode::tiffOf(landscape.transformed(QTransform().rotate(90)), {cameraexif::shortTag(0x0112, 8)}, {});
    return {};
}

}  // namespace

void TestCommands::openReadsThePhotoOnce()
{
    QFETCH(QString, name);
    QFETCH(bool, background);
    const QString path = dir_->filePath(name);
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    // The name of the row picks the source: a camera-style JPEG with an embedded preview, one of
    // the encoders in photoIn, or a plain save by Qt for the rest.
    if (name.startsWith(QLatin1String("camera")))
        QVERIFY(writeFile(path, exifpreview::cameraJpeg(photo, 1)));
    else if (const QByteArray other = photoIn(name, photo); !other.isEmpty())
        QVERIFY(writeFile(path, other));
    else
        QVERIFY(photo.save(path));
    auto w = makeWindow();
    w->setOpensInBackground(background);
    w->imageAnswer = path;
    // What the window shows at each change: a stand-in first where the file has one.
    QList<std::pair<bool, QSize>> shown;
    // Connected before the open command, because with a direct open the photo is already in place
    // when trigger returns and the first change would be missed. Changes that leave no photo are
    // not recorded.
    connect(&w->document(), &MeasurementDocument::photoChanged, w.get(), [&] {
        if (w->document().hasPhoto())
            shown.append({w->document().showsStandIn(), QSize(w->document().state().imageWidth,
                                                              w->document().state().imageHeight)});
    });
    // The counter covers the whole process, so the count from before the command is subtracted to
    // leave the openings made by this load.
    const long before = PhotoFile::openings();
    w->miOpen->trigger();
    QTRY_VERIFY(w->document().hasPhoto() && !w->document().showsStandIn());
    QCOMPARE(w->document().photo().size(), QSize(640, 480));
    QCOMPARE(PhotoFile::openings() - before, 1L);
    QVERIFY(!shown.isEmpty());
    // The camera's preview or the thumbnail item stands in; a JPEG without one may show its
    // eighth-size copy first, and the other formats have none.
    if (background && (name == QLatin1String("camera.jpg") || name == QLatin1String("phone.heic")))
        QVERIFY(shown.first().first);
    else if (name != QLatin1String("plain.jpg"))
        QVERIFY(!shown.first().first);
    for (const auto& [standIn, size] : shown)
        QCOMPARE(size, QSize(640, 480));  // the marks live in the upright photo from the first picture
}

void TestCommands::cancelledOpenChangesNothing()
{
    auto w = makeWindow();
    const QString photo = dir_->filePath(QStringLiteral("p1.jpg"));
    makePhoto(photo, 400, 300);
    w->imageAnswer = photo;
    w->miOpen->trigger();
    // A text that no calculation has produced, so a cancelled open that reset or recalculated the
    // labels would be noticed.
    w->lblWidthVal->setText(QStringLiteral("5.00 cm"));
    w->imageAnswer.clear();
    w->miOpen->trigger();
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - p1.jpg[*]"));
    QCOMPARE(w->lblWidthVal->text(), QStringLiteral("5.00 cm"));
    QVERIFY(messages_.isEmpty());
}

void TestCommands::damagedPhotoNamesTheCause_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("HEIC cut short") << "cut.heic" << "Error loading image: The HEIF file is damaged and cannot be decoded.";
    QTest::newRow("AVIF cut short") << "cut.avif" << "Error loading image: The AVIF file is damaged and cannot be decoded.";
    QTest::newRow("HEIC in a codec without a decoder")
        << "vvc.heic" << "Error loading image: No decoder for this file's codec is installed.";
    QTest::newRow("WebP cut short") << "cut.webp" << "Error loading image: The WebP image data is damaged";
    QTest::newRow("TIFF cut in its header") << "cut.tif" << "Error loading image: The TIFF image data is damaged";
}

// A photo the window cannot open says why in the window's own words, whatever the format.
void TestCommands::damagedPhotoNamesTheCause()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QImage photo(96, 64, QImage::Format_RGB32);
    photo.fill(QColor(40, 90, 160));
    QByteArray bytes;
    if (name.endsWith(QLatin1String(".heic")) || name.endsWith(QLatin1String(".avif"))) {
        photoencode::HeifOptions options;
        options.codec = name.endsWith(QLatin1String(".avif")) ? heif_compression_AV1 : heif_compression_HEVC;
        bytes = photoencode::heifOf(photo, options);
        if (name.startsWith(QLatin1String("vvc"))) {
            qsizetype at = 0;
            // Both codes are four bytes long, so the sizes and offsets stored in the file stay
            // valid and just the codec is unknown to the decoder. After a replacement the search
            // resumes at the same place, where the new text no longer matches, so the loop ends.
            while ((at = bytes.indexOf("hvc1", at)) >= 0)
                bytes.replace(at, 4, "vvc1");  // VVC: known to libheif, without a decoder here
        } else {
            // Dropping the last 100 bytes leaves the start of the container readable while the
            // coded picture data ends too early.
            bytes.chop(100);
        }
    } else if (name.endsWith(QLatin1String(".webp"))) {
        bytes = photoencode::webpOf(photo);
        bytes.truncate(bytes.size() * 2 / 3);
    } else {
        // A TIFF header is eight bytes long; six of them keep the byte order and the magic number
        // but cut through the offset of the first directory.
        bytes = photoencode::tiffOf(photo, {}, {}).left(6);
    }
    const QString path = dir_->filePath(name);
    QVERIFY(writeFile(path, bytes));
    auto w = makeWindow();
    w->setOpensInBackground(true);
    w->imageAnswer = path;
    w->miOpen->trigger();
    // The photo is opened in the background, so the error arrives through the event loop some time
    // after trigger has returned.
    QTRY_COMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0], message);
    QVERIFY(!w->document().state().imageLoaded);
}

void TestCommands::failedLoadKeepsPreviousView()
{
    auto w = makeWindow();
    const QString good = dir_->filePath(QStringLiteral("good.jpg"));
    makePhoto(good, 400, 300);
    const QString bad = dir_->filePath(QStringLiteral("notes.jpg"));
    QVERIFY(writeFile(bad, "this is not a photo\n"));
    w->imageAnswer = good;
    w->miOpen->trigger();
    const auto marks = w->document().state().marks;
    w->imageAnswer = bad;
    w->miOpen->trigger();
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("Error loading image: ")), qPrintable(messages_[0]));
    // There must be a reason after the prefix, not just the prefix. Its wording is left open.
    QVERIFY(messages_[0].size() > QStringLiteral("Error loading image: ").size());
    // After a failed load the state is mixed on purpose: the title, the image size and the marks
    // still belong to the good photo, while the paths already name the bad file. imageLoaded is
    // false, and that is what keeps a save from writing the old marks into notes.json.
    QVERIFY(!w->document().state().imageLoaded);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - good.jpg[*]"));
    QCOMPARE(QString::fromStdString(w->document().state().imagePath), bad);
    QCOMPARE(QString::fromStdString(w->document().state().recordPath), dir_->filePath(QStringLiteral("notes.json")));
    QCOMPARE(w->document().state().imageWidth, 400);
    QCOMPARE(w->document().state().marks[1].x, marks[1].x);

    w->miSave->trigger();
    QCOMPARE(messages_.last(), QStringLiteral("No image loaded"));
}

void TestCommands::saveErrorIsShownInsteadOfSaved()
{
    auto w = makeWindow();
    QDir(dir_->path()).mkdir(QStringLiteral("gone"));
    const QString photo = dir_->filePath(QStringLiteral("gone/p1.jpg"));
    makePhoto(photo, 40, 30);
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QVERIFY(w->document().state().imageLoaded);
    // The photo was loaded from this folder before it is removed, so imageLoaded still holds and
    // the save gets as far as creating the file, where it fails.
    QVERIFY(QDir(dir_->filePath(QStringLiteral("gone"))).removeRecursively());
    w->miSave->trigger();
    QCOMPARE(messages_.size(), 1);
    const QString expectedStart = QStringLiteral("Unable to create file \"%1\": ").arg(dir_->filePath(QStringLiteral("gone/p1.json")));
    // Just the start is compared, because the text after the colon depends on the reason for the
    // failure.
    QVERIFY2(messages_[0].startsWith(expectedStart), qPrintable(messages_[0]));
}

void TestCommands::folderCommandRunsBrowser()
{
    auto w = makeWindow();
    const QString photo = dir_->filePath(QStringLiteral("p2.jpg"));
    makePhoto(photo, 300, 400);

    w->miOpenFolder->trigger();  // folder dialog cancelled: no browser
    QCOMPARE(w->browserRuns, 0);

    // The previous use would have consumed an answer, so the list is filled again before each
    // command that should get past the folder dialog.
    w->folderAnswers = {dir_->path()};
    w->browserPick.clear();      // browser cancelled: nothing loaded
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w->browserRuns, 1);
    QVERIFY(!w->document().state().imageLoaded);

    w->folderAnswers = {dir_->path()};
    w->browserPick = photo;
    w->miOpenFolder->trigger();
    QCOMPARE(w->browserRuns, 2);
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - p2.jpg[*]"));
    QVERIFY(messages_.isEmpty());
}

void TestCommands::folderDialogStartsAboveLastChoice()
{
    QDir(dir_->path()).mkpath(QStringLiteral("survey/site1"));
    QDir(dir_->path()).mkpath(QStringLiteral("survey/site2"));
    auto w = makeWindow();
    w->folderAnswers = {dir_->filePath(QStringLiteral("survey/site1"))};
    w->miOpenFolder->trigger();
    // The start is kept with its trailing slash. Choosing survey/site1 gives survey/, so the next
    // dialog shows the chosen folder among its neighbours. The browser being cancelled afterwards
    // does not undo this.
    QCOMPARE(w->selectDirStart(), dir_->filePath(QStringLiteral("survey/")));
    w->miOpenFolder->trigger();  // cancelled: the start stays one level above the last choice
    // QDir::absolutePath leaves out the trailing slash, so the recorded start differs from
    // selectDirStart by that one character.
    QCOMPARE(w->folderDialogStarts.last(), dir_->filePath(QStringLiteral("survey")));
    QCOMPARE(w->selectDirStart(), dir_->filePath(QStringLiteral("survey/")));
}

void TestCommands::dragSaveAndReopenRoundTrip()
{
    const QString photo = dir_->filePath(QStringLiteral("wall.png"));
    const QString record = dir_->filePath(QStringLiteral("wall.json"));
    // Declared outside the block so that the values outlive the first window and can be compared
    // with what a second window reads back from the record.
    MeasurementState saved;
    {
        auto w = makeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // A photo the size of the paint area maps one image pixel to one screen pixel.
        const int pw = w->paintBox->width();
        const int ph = w->paintBox->height();
        makePhoto(photo, pw, ph);
        // The record exists before the photo is opened and holds no marks, so the load fills the
        // fields from it and leaves the marks at their default places.
        QVERIFY(writeFile(record, "{\"kValue\": 0.0005, \"distance\": 20, \"vAngle\": 0, \"description\": \"North wall\"}"));
        w->imageAnswer = photo;
        w->miOpen->trigger();
        QVERIFY(w->document().state().imageLoaded);
        QCOMPARE(w->edtK->text(), QStringLiteral("0.0005"));

        // Works out the fit here from the same paint area size, so the mark's screen position does
        // not depend on when the window last painted.
        fitToView(w->document().state(), pw, ph);
        QCOMPARE(w->document().state().viewFit.scaleX, 1.0);
        const ScreenPoint p = imageToScreen(w->document().state().viewFit, w->document().state().marks[0].x, w->document().state().marks[0].y);
        const QPoint start(int(std::lround(p.x)), int(std::lround(p.y)));
        const MarkPoint before = w->document().state().marks[0];
        QTest::mousePress(w->paintBox, Qt::LeftButton, Qt::NoModifier, start);
        // The move of (10, 5) is in screen pixels. At scale 1 it must shift the mark by the same
        // amount in image pixels.
        QTest::mouseMove(w->paintBox, start + QPoint(10, 5));
        QTest::mouseRelease(w->paintBox, Qt::LeftButton, Qt::NoModifier, start + QPoint(10, 5));
        QCOMPARE(w->document().state().marks[0].x, before.x + 10);
        QCOMPARE(w->document().state().marks[0].y, before.y + 5);
        QVERIFY(!w->lblWidthVal->text().isEmpty());  // calculated on release

        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(messages_.last(), QStringLiteral("Saved: ") + record);
        const MeasureRect& r = w->document().state().measureRect;
        // The distance in metres times 100 gives centimetres; 20 * 100 * 0.0005 = 1, so one pixel
        // counts as 1 cm and a rectangle 200 pixels wide measures 200.00 cm. The outer factor of
        // 100 rounds to two decimals, as the label and the record do.
        const double width = std::round((20 * 100 * 0.0005 * (r.right - r.left)) * 100) / 100;
        const double height = std::round((20 * 100 * 0.0005 * (r.bottom - r.top)) * 100) / 100;
        QCOMPARE(w->lblWidthVal->text(), QString::number(width, 'f', 2) + QStringLiteral(" cm"));
        // The marks were placed by hand, so the size in perspective follows the description.
        QByteArray expected = expectedRecord(0.0005, width, height, 20, 0, w->document().state(), "North wall");
        // Removes the five bytes that close the record, so the expected text ends with the closing
        // quote of the description and the perspective fields can follow it.
        expected.chop(int(std::strlen("\r\n}\r\n")));
        const QByteArray written = readFile(record);
        QVERIFY2(written.startsWith(expected + ",\r\n  \"perspectiveWidth\" : "), written.constData());
        QVERIFY(written.endsWith("\r\n}\r\n"));
        saved = w->document().state();
    }
    auto again = makeWindow();
    again->imageAnswer = photo;
    again->miOpen->trigger();
    for (int i = 0; i < 4; ++i) {
        // Exact equality is meant: 17 significant digits bring a double back unchanged, so any
        // difference is a fault in saving or loading and not rounding.
        QCOMPARE(again->document().state().marks[i].x, saved.marks[i].x);
        QCOMPARE(again->document().state().marks[i].y, saved.marks[i].y);
    }
    QCOMPARE(again->document().state().measureRect.left, saved.measureRect.left);
    QCOMPARE(again->edtDesc->text(), QStringLiteral("North wall"));
    QCOMPARE(again->edtDist->text(), QStringLiteral("20"));
    QCOMPARE(again->edtVAngle->text(), QStringLiteral("0.00"));
}

void TestCommands::settingsFirstRunWritesTwoLines()
{
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    QDir(dir_->path()).mkpath(QStringLiteral("survey/site1"));
    const QString photo = dir_->filePath(QStringLiteral("survey/site1/p1.jpg"));
    makePhoto(photo, 40, 30);
    {
        auto w = makeWindow();
        // No settings file exists yet, so the start folder is empty and no error is raised.
        QCOMPARE(w->selectDirStart(), QString());
        w->imageAnswer = photo;
        w->miOpen->trigger();
    }
    // The photo opened is also the first of the recent photos, in a section of its own.
    QCOMPARE(readFile(ini), "[Settings]\r\nLastFolder=" + dir_->filePath(QStringLiteral("survey/site1")).toUtf8()
                                + "\r\n\r\n[RecentPhotos]\r\nPhoto1=" + photo.toUtf8() + "\r\n");
    auto next = makeWindow();
    QCOMPARE(next->selectDirStart(), dir_->filePath(QStringLiteral("survey/site1")));
}

void TestCommands::settingsUnchangedRunWritesBackWhatWasRead()
{
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    QDir(dir_->path()).mkpath(QStringLiteral("cfg"));
    // The section and key are in lower case, and a comment and a foreign section come first. The
    // value must still be found, and the file must come back byte for byte when nothing has
    // changed.
    const QByteArray content = "; kept\r\n[Other]\r\na=1\r\n\r\n[settings]\r\nlastfolder=/srv/old\r\n";
    QVERIFY(writeFile(ini, content));
    {
        auto w = makeWindow();
        QCOMPARE(w->selectDirStart(), QStringLiteral("/srv/old"));
    }
    QCOMPARE(readFile(ini), content);
    QVERIFY(messages_.isEmpty());
}

void TestCommands::settingsAfterFolderDialogKeepLeadingPart()
{
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    QDir(dir_->path()).mkpath(QStringLiteral("survey/site2"));
    {
        auto w = makeWindow();
        w->folderAnswers = {dir_->filePath(QStringLiteral("survey/site2"))};
        w->miOpenFolder->trigger();  // the browser is cancelled; no photo chosen
    }
    // With no photo opened there is no list of recent photos, so the file holds this one section
    // and the trailing slash stays in the value.
    QCOMPARE(readFile(ini), "[Settings]\r\nLastFolder=" + dir_->filePath(QStringLiteral("survey/")).toUtf8() + "\r\n");
}

void TestCommands::settingsAfterFailedLoadKeepItsFolder()
{
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    QDir(dir_->path()).mkpath(QStringLiteral("broken"));
    const QString bad = dir_->filePath(QStringLiteral("broken/x.jpg"));
    QVERIFY(writeFile(bad, "no"));
    {
        auto w = makeWindow();
        w->imageAnswer = bad;
        w->miOpen->trigger();
        QVERIFY(!w->document().state().imageLoaded);
    }
    // The folder of a photo that failed to load is still remembered, but the photo itself does not
    // enter the recent photos.
    QCOMPARE(readFile(ini), "[Settings]\r\nLastFolder=" + dir_->filePath(QStringLiteral("broken")).toUtf8() + "\r\n");
}

void TestCommands::unwritableSettingsFailOnceAtExit()
{
    // A folder where the settings file should be: nothing to read, and it cannot be replaced.
    QDir(dir_->path()).mkpath(QStringLiteral("cfg/mirelta.ini"));
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    {
        auto w = makeWindow();
        QVERIFY(messages_.isEmpty());
        QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - PC"));
    }
    // Counted after the block, because the failure comes from the write made while the window is
    // destroyed. Starting up stays silent even though a folder is in the file's place.
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("Unable to create file \"%1\": ").arg(ini)), qPrintable(messages_[0]));
}

void TestCommands::unreadableSettingsAreReportedAtStart()
{
    // The check relies on permissions denying the read, which they do not do for root, so the test
    // would fail there for no fault of the window.
    if (::geteuid() == 0)
        QSKIP("root reads files whatever their permissions; run as a normal user to check this");
    const QString ini = dir_->filePath(QStringLiteral("cfg/mirelta.ini"));
    QDir(dir_->path()).mkpath(QStringLiteral("cfg"));
    QVERIFY(writeFile(ini, "[Settings]\r\nLastFolder=/srv\r\n"));
    // An empty permission set takes reading away from the owner as well, which makes the file
    // exist but fail to open.
    QVERIFY(QFile::setPermissions(ini, QFileDevice::Permissions()));
    {
        auto w = makeWindow();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].startsWith(QStringLiteral("Unable to open file \"%1\": ").arg(ini)), qPrintable(messages_[0]));
        QCOMPARE(w->selectDirStart(), QString());
    }
    QCOMPARE(messages_.size(), 2);  // the rewrite at exit reads first and stops there
    QVERIFY(messages_[1].startsWith(QStringLiteral("Unable to open file")));
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestCommands::nonAsciiNamesWork()
{
    const QString folder = dir_->filePath(QStringLiteral("Fassade Süd"));
    QDir(dir_->path()).mkpath(QStringLiteral("Fassade Süd"));
    const QString photo = folder + QStringLiteral("/façade é.jpg");
    makePhoto(photo, 40, 30);
    auto w = makeWindow();
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mirelta - façade é.jpg[*]"));
    w->edtDesc->setText(QStringLiteral("Süd façade"));
    w->miSave->trigger();
    const QString record = folder + QStringLiteral("/façade é.json");
    QCOMPARE(messages_.last(), QStringLiteral("Saved: ") + record);
    // The file must hold UTF-8: ü is C3 BC and ç is C3 A7. The literals are split because a hex
    // escape takes in every hex digit that follows, and the d of "d fa" and the a of "ade" would
    // otherwise become part of it.
    QVERIFY(readFile(record).contains("\"description\" : \"S\xC3\xBC" "d fa\xC3\xA7" "ade\""));
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
