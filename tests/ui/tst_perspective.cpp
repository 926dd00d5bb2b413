/*
 * Drives the main window of the measuring program through its perspective result group, its lens
 * list and its CSV report export, and checks the words the user sees. A test builds a scene with
 * known geometry, projects its corners to marks, writes a photo and a JSON record beside it into a
 * temporary folder, and opens the photo through the menu action. Dialogs never show: a window
 * subclass answers them from strings set beforehand, so these must be set before the action is
 * triggered. Message boxes end up in a list that is fresh for each test and data row.
 */
#include "app/folderreportjob.h"
#include "app/measurementdocument.h"
#include "app/reportlens.h"
#include "files/cameraprofile.h"
#include "files/csvreport.h"
#include "image/lensdatabase.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "cameraexif.h"
#include "answerbox.h"
#include "lensphoto.h"
#include "perspectivescene.h"
#include "testfiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QComboBox>
#include <QTimer>

#include <cmath>
#include <memory>

using testsupport::PerspectiveScene;
using testsupport::readFile;
using testsupport::writeFileIn;

// QFETCH and addColumn carry test values through QVariant, so a scene used as a data column must
// be a declared metatype. The macro has to stand outside any namespace and before the first use in
// a column.
Q_DECLARE_METATYPE(PerspectiveScene)

namespace {

// The group's words without its comparison with the plain result on the right.
QString withoutDepartures(const QString& status)
{
    // The status line is a row of notes joined by two spaces, so splitting on two spaces gives
    // whole notes back; single spaces inside a note do no harm. With "A  the plain width on the
    // right is B  C" the middle note goes and "A  C" is left. An empty status stays empty.
    QStringList kept;
    for (const QString& note : status.split(QStringLiteral("  "), Qt::SkipEmptyParts))
        if (!note.contains(QStringLiteral(" on the right is ")))
            kept << note;
    return kept.join(QStringLiteral("  "));
}


// Stands in for the user at the dialogs: the overrides return the prepared answers instead of
// running a modal dialog, which would block the test. An answer left unset is an empty string,
// which counts as a cancelled dialog. The two save fields work the other way round: the window
// fills them and the test reads them.
class ScriptedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    QString imageAnswer;
    QString folderAnswer;
    QString saveAnswer;
    QString saveStartFolder;     // where the report's save dialog started
    QString saveSuggestion;      // the file it suggested
    bool cancelProgress = false;

protected:
    // The dialog is recognised by its address, not by its title or type. Whatever is neither the
    // open dialog nor the report's save dialog gets the folder answer, so a new dialog in the
    // window would get it too until it has a branch of its own.
    QString execDialog(QFileDialog& dialog) override
    {
        if (&dialog == OpenDlg)
            return imageAnswer;
        if (&dialog == SaveReportDlg) {
            // Taken before the answer is returned, while the dialog still holds what the window
            // set up. If the save dialog is never reached, both fields stay empty, and a test uses
            // that to show the export stopped earlier.
            saveStartFolder = dialog.directory().absolutePath();
            saveSuggestion = dialog.selectedFiles().value(0);
            return saveAnswer;
        }
        return folderAnswer;
    }

    // Called with the export's progress dialog so a test can cancel from inside the running
    // export. It does nothing unless cancelProgress is set before the export action is triggered.
    void prepareExportProgress(QProgressDialog& dialog) override
    {
        if (!cancelProgress)
            return;
        // Shown from the second row on; the user cancels as soon as it shows.
        dialog.setMinimumDuration(0);
        // A zero timer fires when events are next processed, not here, so the export has started
        // by the time the cancel comes. Passing the dialog as context drops the timer if the
        // dialog is destroyed first.
        QTimer::singleShot(0, &dialog, &QProgressDialog::cancel);
    }
};

// A 1200 x 1000 photo spanning about 62 degrees across: a 1 m target at 1.2 m is some 800 pixels
// wide, all four corners in the photo.
PerspectiveScene tilted(double skew = 0)
{
    // Fields not set here keep the scene's defaults, the target's own size among them. The tests'
    // expected texts rest on these numbers: changing the distance, an angle or K changes the
    // widths, the ± values and the angles they compare.
    PerspectiveScene s;
    s.imageWidth = 1200;
    s.imageHeight = 1000;
    s.kValue = 0.001;
    s.distance = 1.2;
    s.vAngleDeg = 30;
    s.hAngleDeg = 20;
    s.offDownDeg = -10;
    s.skewDeg = skew;
    return s;
}

// Builds the JSON record the window reads beside a photo. The K, distance and angle are passed
// apart from the marks, so a test can write a record that disagrees with the scene the marks came
// from.
QByteArray recordOf(const std::array<MarkPoint, 4>& marks, double k, double distance, double vAngle)
{
    // Seventeen significant digits bring a double back exactly, so rounding in the file cannot
    // shift a mark or an angle near a warning limit. QByteArray::number writes a decimal point
    // whatever the locale, as JSON requires.
    QByteArray json = "{\"kValue\": " + QByteArray::number(k, 'g', 17) + ", \"distance\": "
        + QByteArray::number(distance, 'g', 17) + ", \"vAngle\": " + QByteArray::number(vAngle, 'g', 17)
        + ", \"markPoints\": [";
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17) + ", \"y\": "
            + QByteArray::number(marks[i].y, 'g', 17) + "}";
    return json + "]}";
}

// Writes a plain one-colour photo and returns its full path. The suffix of the name picks the
// format, and a subfolder in the name must already exist, since saving does not create it. A
// failed write ends the whole run, because nothing after it could be judged.
QString makePhoto(const QTemporaryDir& dir, const QString& name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 100));
    const QString path = dir.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

// Each test slot with a partner ending in _data runs once per row of that partner, with init and
// cleanup around each row. A row therefore starts with an empty folder, its own settings file and
// no messages.
class TestPerspectiveGroup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsTrueSizeOfTiltedTarget_data();
    void showsTrueSizeOfTiltedTarget();
    void warnsInWords_data();
    void warnsInWords();
    void impliedKBesideTheRecords_data();
    void impliedKBesideTheRecords();
    void impliedKThroughTheProfilesLens();
    void saysWhyThereIsNoResult();
    void tellsWhatTheSizeCannotVouchFor_data();
    void tellsWhatTheSizeCannotVouchFor();
    void lensLineSaysWhyTheExifGivesNoK_data();
    void lensLineSaysWhyTheExifGivesNoK();
    void followsDragAndNumbers();
    void lensListChangesOnlyWhenOpened_data();
    void lensListChangesOnlyWhenOpened();
    void asksBeforeAnotherCamerasProfile_data();
    void asksBeforeAnotherCamerasProfile();
    void lensLineSaysWhatTheSidesChose_data();
    void lensLineSaysWhatTheSidesChose();
    void menuHasExportAfterSave();
    void exportWritesReportOfOpenPhotosFolder();
    void exportWithoutPhotoAsksForFolder();
    void cancelledExportWritesNothing();
    void failedExportNamesFileAndLeavesNothing();

private:
    std::unique_ptr<ScriptedWindow> openWindow(const NumberFormat& format = {".", ","});
    // recordVAngle goes into the record only. The marks come from the scene's own angles, so the
    // two can be made to differ.
    std::unique_ptr<ScriptedWindow> windowWith(const PerspectiveScene& scene, double recordVAngle,
                                               const NumberFormat& format = {".", ","});

    // Holds the photos, records, settings and reports of one test; it is deleted with its contents
    // in cleanup.
    std::unique_ptr<QTemporaryDir> dir_;
    // Texts the program would have shown in message boxes, in order. Their kind is not kept.
    QStringList messages_;
};

// The sink captures this object and is installed before a window exists, so a message given while
// one is being opened is caught as well.
void TestPerspectiveGroup::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

// The sink is taken away first, so nothing more is added to the list once the test is over. By
// then the test's window is gone, as it was local to the test, and the folder can be removed.
void TestPerspectiveGroup::cleanup()
{
    setMessageSink({});
    dir_.reset();
}

// Settings live inside the temporary folder, so a test neither reads nor changes the user's own.
// The number format is set before the window shows. A window that is not exposed in time gives a
// warning only, and the test goes on.
std::unique_ptr<ScriptedWindow> TestPerspectiveGroup::openWindow(const NumberFormat& format)
{
    auto w = std::make_unique<ScriptedWindow>(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
    w->document().setNumberFormat(format);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Opens a photo whose record matches the scene in K, distance and marks; only the vertical angle
// is the caller's. Photo and record share the base name "wall", which is how the record is found.
std::unique_ptr<ScriptedWindow> TestPerspectiveGroup::windowWith(const PerspectiveScene& scene, double recordVAngle,
                                                                  const NumberFormat& format)
{
    const QString photo = makePhoto(*dir_, QStringLiteral("wall.jpg"), scene.imageWidth, scene.imageHeight);
    // The record must be on disk before the open action runs, because opening the photo is what
    // reads it.
    writeFileIn(*dir_, QStringLiteral("wall.json"),
                recordOf(testsupport::sceneMarks(scene), scene.kValue, scene.distance, recordVAngle));
    auto w = openWindow(format);
    w->imageAnswer = photo;
    w->miOpen->trigger();
    // A helper that returns a value cannot use QVERIFY, which returns from the function with
    // nothing. The warning explains the failures that will follow in the test.
    if (!w->document().state().imageLoaded)
        qWarning("photo not loaded");
    return w;
}

void TestPerspectiveGroup::showsTrueSizeOfTiltedTarget_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("vAngle");
    QTest::newRow("decimal point") << "." << "Width: 100.0 ± 1.9 cm" << "Height: 70.0 ± 1.3 cm"
                                   << "Implied V. angle: 30.0° (record: 30.00°)";
    QTest::newRow("decimal comma") << "," << "Width: 100,0 ± 1,9 cm" << "Height: 70,0 ± 1,3 cm"
                                   << "Implied V. angle: 30,0° (record: 30,00°)";
}

void TestPerspectiveGroup::showsTrueSizeOfTiltedTarget()
{
    QFETCH(QString, decimal);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, vAngle);
    // The other character becomes the grouping sign, so the two never coincide: "," for decimals
    // goes with "." for groups.
    const NumberFormat format{decimal.toStdString(), decimal == "," ? "." : ","};
    auto w = windowWith(tilted(), 30, format);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(w->grpPerspective->title(), QStringLiteral("Result: true size in perspective"));
    QVERIFY(w->pnlInfo->isAncestorOf(w->grpPerspective));
    // Plain scaling multiplies pixels by K and distance: some 800 pixels give 800 * 0.001 * 1.2 =
    // 0.96 m. The perspective result has to undo the tilt and come to the scene's full 1 m by 0.7
    // m.
    QCOMPARE(w->lblPerspWidth->text(), width);
    QCOMPARE(w->lblPerspHeight->text(), height);
    QCOMPARE(w->lblPerspSquare->text(), QStringLiteral("Squareness: 0.0°").replace('.', decimal));
    QCOMPARE(w->lblPerspVAngle->text(), vAngle);
    QCOMPARE(w->lblPerspHAngle->text(), QStringLiteral("Implied H. angle: 20") + decimal + QStringLiteral("0°"));
    // The tilted target differs from the plain result, so notes on that are allowed here; no other
    // note may show for a square target with the right angle.
    QCOMPARE(withoutDepartures(w->lblPerspStatus->text()), QString());
    // A measured record reopens with its measurement: the plain result shows at once too.
    QVERIFY(!w->lblWidthVal->text().isEmpty());
}

void TestPerspectiveGroup::warnsInWords_data()
{
    QTest::addColumn<double>("skew");
    QTest::addColumn<double>("recordVAngle");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("square, angle as recorded") << 0.0 << 30.0 << QStringList();
    // Just under both limits: the skew of 1.4 is below the 2 that warns in a later row, and 30 -
    // 25.1 = 4.9 degrees is passed over where 10 is not.
    QTest::newRow("1.4 from square, angle 4.9 off: no warning") << 1.4 << 25.1 << QStringList();
    QTest::newRow("3 from square")
        << 3.0 << 30.0 << QStringList{"Warning: the corners are 3.0° from square — check the marks."};
    // The skew's sign is dropped in the words: leaning either way by 2 degrees reads "2.0°".
    QTest::newRow("-2 from square") << -2.0 << 30.0
                                    << QStringList{"Warning: the corners are 2.0° from square — check the marks."};
    QTest::newRow("record says 0, photo 30")
        << 0.0 << 0.0
        << QStringList{"Warning: the implied vertical angle is 30.0° from the record's — check the marks and the angle."};
    // 40 - 30 = 10 degrees off as well as skewed. The texts are compared joined, so the corner
    // warning must come before the angle warning.
    QTest::newRow("both") << 2.5 << 40.0
                          << QStringList{"Warning: the corners are 2.5° from square — check the marks.",
                                         "Warning: the implied vertical angle is 10.0° from the record's — check the "
                                         "marks and the angle."};
}

void TestPerspectiveGroup::warnsInWords()
{
    QFETCH(double, skew);
    QFETCH(double, recordVAngle);
    QFETCH(QStringList, warnings);
    auto w = windowWith(tilted(skew), recordVAngle);
    // A skewed target implies another K as well; that warning has its own test.
    QStringList shown = withoutDepartures(w->lblPerspStatus->text()).split(QStringLiteral("  "), Qt::SkipEmptyParts);
    // The K note is filtered out, not expected, because it depends on the skew and would have to
    // be listed in several rows. What is left must match exactly, so an extra warning fails the
    // test too.
    shown.removeIf([](const QString& note) { return note.contains(QStringLiteral("corners imply K")); });
    QCOMPARE(shown.join(QStringLiteral("  ")), warnings.join(QStringLiteral("  ")));
    // A warning goes with the size and does not replace it.
    QVERIFY(!w->lblPerspWidth->text().isEmpty());
}

// The marks come from a scene with K 0.001 whatever the record says, so the implied K stays
// 0.00100 when the record's K is 0.00110. A K can be found only if both pairs of sides converge in
// the photo, which takes a tilt about both axes.
void TestPerspectiveGroup::impliedKBesideTheRecords_data()
{
    QTest::addColumn<PerspectiveScene>("scene");
    QTest::addColumn<double>("recordK");
    QTest::addColumn<QString>("shown");  // "" for none
    QTest::addColumn<bool>("warned");
    QTest::newRow("oblique, the record's K right") << tilted() << 0.001 << "Implied K: 0.00100 ± 0.00002 (record: 0.00100)" << false;
    QTest::newRow("oblique, the record's K 10 % high") << tilted() << 0.0011 << "Implied K: 0.00100 ± 0.00002 (record: 0.00110)" << true;
    PerspectiveScene frontal = tilted();
    frontal.vAngleDeg = frontal.hAngleDeg = 0;
    QTest::newRow("frontal: none") << frontal << 0.0011 << "" << false;
    PerspectiveScene pitched = tilted();
    // With the horizontal angle at 0 one pair of the target's sides stays parallel in the photo.
    // One vanishing point alone does not fix the focal length, so the label must stay empty even
    // though the record's K is 10 % off.
    pitched.hAngleDeg = 0;
    QTest::newRow("tilted about one axis: none") << pitched << 0.0011 << "" << false;
}

void TestPerspectiveGroup::impliedKBesideTheRecords()
{
    QFETCH(PerspectiveScene, scene);
    QFETCH(double, recordK);
    QFETCH(QString, shown);
    QFETCH(bool, warned);
    // The record is written by hand here because windowWith would store the scene's own K, and
    // this test needs one that may differ.
    const QString photo = makePhoto(*dir_, QStringLiteral("wall.jpg"), scene.imageWidth, scene.imageHeight);
    writeFileIn(*dir_, QStringLiteral("wall.json"), recordOf(testsupport::sceneMarks(scene), recordK, scene.distance, 30));
    auto w = openWindow();
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QVERIFY(w->document().state().imageLoaded);
    QVERIFY(!w->lblPerspWidth->text().isEmpty());
    QCOMPARE(w->lblPerspFocal->text(), shown);
    // Only the K note is looked at. The record's vertical angle is 30 in all rows, so the frontal
    // scene can bring an angle warning of its own, which this test does not judge.
    QCOMPARE(w->lblPerspStatus->text().contains(QStringLiteral("corners imply K")), warned);
    if (warned)
        QVERIFY2(w->lblPerspStatus->styleSheet().contains(QStringLiteral("#B00000")), qPrintable(w->lblPerspStatus->text()));
}

// With a camera profile the marks are taken through its lens, about its own principal point,
// and the K it brings is the one compared: the record's K does not count.
void TestPerspectiveGroup::impliedKThroughTheProfilesLens()
{
    const QString data = dir_->filePath(QStringLiteral("data"));
    // Points the user data folder into the temporary folder, so the profile written below is the
    // one found. It has to be set before the window opens and stay set until the profile has been
    // chosen.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    CameraProfile profile;
    // K is one over the focal length in pixels: 1 / 1000 = 0.001, the K of the scene. The
    // principal point is 40 pixels right of and 30 above the centre (600, 500), so code that took
    // the centre instead would get other values.
    profile.camera.focalLength = 1000;
    profile.camera.principalX = 640;
    profile.camera.principalY = 470;
    profile.camera.k1 = -0.2;
    profile.camera.k2 = 0.05;
    profile.imageWidth = 1200;
    profile.imageHeight = 1000;
    profile.rms = 0.1;
    QVERIFY(QDir().mkpath(data + QStringLiteral("/mirelta/cameras")));
    writeCameraProfile((data + QStringLiteral("/mirelta/cameras/site-cam.json")).toStdString(), profile);

    // The scene as that camera takes it: the pinhole about its principal point, then its lens.
    const PerspectiveScene scene = tilted();
    std::array<MarkPoint, 4> marks = testsupport::sceneMarks(scene);
    // First the mark is moved from the image centre to the principal point, so a mark at (600,
    // 500) lands on (640, 470); then the lens bends it. The order matters, because the distortion
    // is reckoned from the principal point.
    for (MarkPoint& m : marks)
        m = distortPoint(profile.camera, {m.x - 600 + 640, m.y - 500 + 470});
    const QString photo = makePhoto(*dir_, QStringLiteral("wall.jpg"), 1200, 1000);
    // The record's K of 0.0015 is wrong on purpose: the checks below can tell from the label
    // whether the profile's K or the record's was compared.
    writeFileIn(*dir_, QStringLiteral("wall.json"), recordOf(marks, 0.0015, scene.distance, 30));
    auto w = openWindow();
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QVERIFY(w->document().state().imageLoaded);
    w->document().setLensChoice("profile:site-cam");
    qunsetenv("XDG_DATA_HOME");
    QVERIFY2(w->lblPerspLens->text().contains(QStringLiteral("site-cam")), qPrintable(w->lblPerspLens->text()));
    QVERIFY(!w->lblPerspWidth->text().isEmpty());
    QCOMPARE(w->lblPerspFocal->text(), QStringLiteral("Implied K: 0.00100 ± 0.00002 (profile: 0.00100)"));
    QVERIFY2(!w->lblPerspStatus->text().contains(QStringLiteral("corners imply K")), qPrintable(w->lblPerspStatus->text()));

    // Without the lens the same marks, bent by it, imply another K and warn against the record's.
    w->document().setLensChoice("none");
    QVERIFY2(w->lblPerspFocal->text().endsWith(QStringLiteral("(record: 0.00150)")), qPrintable(w->lblPerspFocal->text()));
    QVERIFY2(w->lblPerspStatus->text().contains(QStringLiteral("corners imply K")), qPrintable(w->lblPerspStatus->text()));
}

void TestPerspectiveGroup::saysWhyThereIsNoResult()
{
    // The steps below run through one window, and each must replace the message of the step
    // before. The size label has to be empty when there is no result, so no old size stays in
    // view.
    auto w = openWindow();
    QCOMPARE(w->lblPerspStatus->text(), QStringLiteral("Open a photo to see the target's true size in perspective."));
    QCOMPARE(w->lblPerspWidth->text(), QString());

    // This record has no marks and a distance of 0. The message asks for the marks, so missing
    // marks are reported before bad numbers.
    const QString photo = makePhoto(*dir_, QStringLiteral("p.png"), 1200, 800);
    // Marks the tool placed give no size, whatever the inputs.
    writeFileIn(*dir_, QStringLiteral("p.json"), "{\"kValue\": 0.001, \"distance\": 0}");
    w->imageAnswer = photo;
    w->miOpen->trigger();
    QCOMPARE(w->lblPerspStatus->text(), QStringLiteral("Place the four marks on the target's corners"));
    QCOMPARE(w->lblPerspWidth->text(), QString());

    // Proper marks now, with the distance still 0: this time the numbers are to blame. Opening the
    // same photo again reads the rewritten record.
    const std::array<MarkPoint, 4> placed{MarkPoint{300, 200}, MarkPoint{900, 200}, MarkPoint{900, 600},
                                        MarkPoint{300, 600}};
    writeFileIn(*dir_, QStringLiteral("p.json"), recordOf(placed, 0.001, 0, 0));
    w->miOpen->trigger();
    QCOMPARE(w->lblPerspStatus->text(),
             QStringLiteral("No result: the record's K value and distance must both be above zero. Type them in the "
                            "boxes on the right."));
    QCOMPARE(w->lblPerspWidth->text(), QString());

    // A bow-tie: marks 2 and 3 crossed over.
    writeFileIn(*dir_, QStringLiteral("p.json"),
                recordOf({MarkPoint{300, 200}, MarkPoint{900, 200}, MarkPoint{300, 600}, MarkPoint{900, 600}}, 0.001,
                         1.2, 0));
    w->miOpen->trigger();
    QCOMPARE(w->lblPerspStatus->text(),
             QStringLiteral("No result: the marks cannot be the corners of a rectangle in front of the camera — "
                            "check their order and positions."));

    // A photo that fails to load leaves no photo to measure.
    writeFileIn(*dir_, QStringLiteral("bad.jpg"), "not a photo");
    w->imageAnswer = dir_->filePath(QStringLiteral("bad.jpg"));
    w->miOpen->trigger();
    QCOMPARE(w->lblPerspStatus->text(), QStringLiteral("Open a photo to see the target's true size in perspective."));
}

void TestPerspectiveGroup::tellsWhatTheSizeCannotVouchFor_data()
{
    using Marks = std::array<MarkPoint, 4>;
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("note");      // a note the status line must hold; "" for none at all
    QTest::addColumn<bool>("errorKnown");   // the labels give a number after the ±

    QTest::newRow("front-on, clockwise, inside")
        << recordOf(Marks{MarkPoint{300, 200}, {900, 200}, {900, 600}, {300, 600}}, 0.001, 1.2, 0) << "" << true;
    // The same four corners as the first row, taken downwards from the top left. The shape is
    // unchanged, so only the order of the marks can cause the warning.
    QTest::newRow("counter-clockwise")
        << recordOf(Marks{MarkPoint{300, 200}, {300, 600}, {900, 600}, {900, 200}}, 0.001, 1.2, 0)
        << "Warning: the marks run counter-clockwise, so width and height may be swapped — number them "
           "clockwise from the top-left corner."
        << true;
    QTest::newRow("a mark beyond the left edge")
        << recordOf(Marks{MarkPoint{300, 200}, {900, 200}, {900, 600}, {-20, 600}}, 0.001, 1.2, 0)
        << "Warning: a mark lies outside the photo, where nothing shows the corner — the size is a guess there."
        << true;
    // The middle of the diagonal from (300, 200) to (900, 600) is (600, 400). The fourth mark lies
    // 0.004 pixels below it, so a size can still be worked out but its error cannot.
    QTest::newRow("three marks almost on one line")
        << recordOf(Marks{MarkPoint{300, 200}, {900, 200}, {900, 600}, {600, 400.004}}, 0.001, 1.2, 0)
        << "± unknown: three of the marks lie almost on one line." << false;
}

void TestPerspectiveGroup::tellsWhatTheSizeCannotVouchFor()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, note);
    QFETCH(bool, errorKnown);
    const QString photo = makePhoto(*dir_, QStringLiteral("p.png"), 1200, 800);
    writeFileIn(*dir_, QStringLiteral("p.json"), record);
    auto w = openWindow();
    w->imageAnswer = photo;
    w->miOpen->trigger();
    const QString status = withoutDepartures(w->lblPerspStatus->text());
    if (note.isEmpty())
        QCOMPARE(status, QString());
    else
        QVERIFY2(status.contains(note), qPrintable(status));
    // Both labels take one of two forms: a number after the ± or the word "unknown". Checking for
    // each form, against errorKnown and its opposite, also fails a label with neither. A question
    // mark must not stand in for the error.
    for (const QLabel* label : {w->lblPerspWidth, w->lblPerspHeight}) {
        const QString shown = label->text();
        QVERIFY2(!shown.contains(QLatin1Char('?')), qPrintable(shown));
        QCOMPARE(shown.endsWith(QStringLiteral(" cm ± unknown")), !errorKnown);
        QCOMPARE(shown.contains(QRegularExpression(QStringLiteral("± [0-9]"))), errorKnown);
    }
}

void TestPerspectiveGroup::lensLineSaysWhyTheExifGivesNoK_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("exifSize");
    QTest::addColumn<QString>("told");

    // 5616 / 1200 and 3744 / 800 are both 4.68, so the photo is the camera's whole image scaled
    // down and its sensor resolution can be scaled with it.
    QTest::newRow("a scaled copy: K from the Exif data")
        << QSize(1200, 800) << QSize(5616, 3744) << "; K from the photo's Exif data";
    // A square photo cannot be a scaled 3:2 image, since 5616 / 800 is 7.02 but 3744 / 800 is
    // 4.68. Some of the image was cut away.
    QTest::newRow("a cut-out")
        << QSize(800, 800) << QSize(5616, 3744)
        << "; no K from the photo's Exif data: the photo is cut from the camera's image, whose sensor resolution "
           "does not fit it";
    // A default QSize has -1 for both sides; here it stands for a photo whose Exif data do not
    // tell the camera's image size.
    QTest::newRow("a copy that does not say")
        << QSize(1200, 800) << QSize()
        << "; no K from the photo's Exif data: the photo is much smaller than the camera's sensor, scaled down or "
           "cut by an unknown amount";
}

void TestPerspectiveGroup::lensLineSaysWhyTheExifGivesNoK()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, exifSize);
    QFETCH(QString, told);
    QImage image(photo, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 100));
    const QString path = dir_->filePath(QStringLiteral("copy.jpg"));
    QVERIFY(testsupport::writeFile(path, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "", 24,
                                                   cameraexif::sensorTags(3849.2, exifSize.width(),
                                                                          exifSize.height(), 24))));
    const std::array<MarkPoint, 4> marks{MarkPoint{300, 200}, MarkPoint{700, 200}, MarkPoint{700, 600},
                                         MarkPoint{300, 600}};
    // K is 0 in the record, so the record offers no usable value and the line has to tell what the
    // Exif data give. The marks form a 400 pixel square that fits inside the smallest photo of the
    // rows.
    writeFileIn(*dir_, QStringLiteral("copy.json"), recordOf(marks, 0, 20, 0));
    auto w = openWindow();
    w->imageAnswer = path;
    w->miOpen->trigger();
    QVERIFY2(w->lblPerspLens->text().endsWith(told), qPrintable(w->lblPerspLens->text()));
    // Square marks imply no K: the lens's line has the row up to the lens list, not half of it
    // beside an empty label, which cut the reason off mid-sentence.
    QVERIFY(w->lblPerspFocal->text().isEmpty());
    const QRect line = w->lblPerspLens->geometry();
    QVERIFY2(line.right() + 30 >= w->cbPerspLens->geometry().left(),
             qPrintable(QStringLiteral("the line ends at %1, the list starts at %2").arg(line.right()).arg(w->cbPerspLens->x())));
    // The tool tip repeats the whole line, so the reason can still be read where a narrow window
    // cuts the label.
    QCOMPARE(w->lblPerspLens->toolTip(), w->lblPerspLens->text());
}

void TestPerspectiveGroup::lensListChangesOnlyWhenOpened_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("arrow down") << int(Qt::Key_Down);
    QTest::newRow("end") << int(Qt::Key_End);
    QTest::newRow("page down") << int(Qt::Key_PageDown);
    QTest::newRow("a letter") << int(Qt::Key_N);
    // Key code 0 marks the wheel row; the test sends a wheel event instead of key presses for it.
    QTest::newRow("the wheel") << 0;
}

// Tab lands on the closed list on the way through the group: what is pressed there must not
// switch the whole folder's lens unseen.
void TestPerspectiveGroup::lensListChangesOnlyWhenOpened()
{
    QFETCH(int, key);
    const QString path = makePhoto(*dir_, QStringLiteral("p.png"), 1200, 1000);
    // sceneMarks needs no prefix here: the compiler finds it through its argument, whose type
    // lives in testsupport.
    writeFileIn(*dir_, QStringLiteral("p.json"), recordOf(sceneMarks(tilted()), 0.001, 1.2, 30));
    auto w = openWindow();
    w->imageAnswer = path;
    w->miOpen->trigger();
    QComboBox* list = w->cbPerspLens;
    // More than two entries are needed so that each key would have somewhere to go if the closed
    // list reacted to it.
    QVERIFY(list->isVisible() && list->count() > 2);
    QCOMPARE(list->currentIndex(), 0);
    // The signal is watched as well as the index, because the lens is switched by activated. A
    // list that jumped back after sending it would pass a check of the index alone.
    QSignalSpy activated(list, &QComboBox::activated);
    list->setFocus();
    if (key) {
        QTest::keyClick(list, Qt::Key(key));
        QTest::keyClick(list, Qt::Key(key));
    } else {
        // An angle of -120 is one notch towards the user, which on an ordinary combo box moves to
        // the next entry.
        QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
    }
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(activated.count(), 0);
    QCOMPARE(QString::fromStdString(w->document().lensState().choice()), QString());
    // Chosen from the open list, it applies and is kept.
    list->setCurrentIndex(list->findData(QStringLiteral("none")));
    emit list->activated(list->currentIndex());
    QCOMPARE(QString::fromStdString(w->document().lensState().choice()), QStringLiteral("none"));
}

void TestPerspectiveGroup::asksBeforeAnotherCamerasProfile_data()
{
    QTest::addColumn<QByteArray>("model");   // the photo's camera; the profile is a Canon EOS 5D Mark II's
    QTest::addColumn<QString>("answer");     // the button to press, empty where nothing must ask
    QTest::addColumn<QString>("choice");     // the folder's choice after

    QTest::newRow("its own camera: no question") << QByteArray("Canon EOS 5D Mark II") << QString() << "profile:site-cam";
    // An empty choice is the state before anything was picked: refusing the profile must leave the
    // folder without a choice, not with "none".
    QTest::newRow("another camera, kept as it was") << QByteArray("Canon EOS 7D") << "btnKeepLens" << "";
    QTest::newRow("another camera, used all the same") << QByteArray("Canon EOS 7D") << "btnUseOtherProfile"
                                                       << "profile:site-cam";
}

void TestPerspectiveGroup::asksBeforeAnotherCamerasProfile()
{
    QFETCH(QByteArray, model);
    QFETCH(QString, answer);
    QFETCH(QString, choice);
    // Must come before cameraProfileFolder is called, since the test counts on that folder lying
    // inside the temporary one. The guard on the next line clears the variable on every way out,
    // including a failed check that returns early.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("data"))));
    const auto restore = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    QVERIFY(QDir().mkpath(QString::fromStdString(cameraProfileFolder())));
    CameraProfile profile;
    // The profile has the photo's size and the scene's K, so the camera's model is what differs
    // between the rows.
    profile.camera = pinholeCamera(0.001, 1200, 1000);
    profile.camera.k1 = -0.05;
    profile.imageWidth = 1200;
    profile.imageHeight = 1000;
    profile.make = "Canon";
    profile.model = "Canon EOS 5D Mark II";
    profile.lens = "Canon EF 24-105mm f/4L IS USM";
    profile.focalLengthMm = 35;
    writeCameraProfile(cameraProfileFolder() + "/site-cam.json", profile);

    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 100));
    const QString path = dir_->filePath(QStringLiteral("p.jpg"));
    QVERIFY(testsupport::writeFile(path, cameraexif::cameraJpeg(image, "Canon", model, "", 50)));
    writeFileIn(*dir_, QStringLiteral("p.json"), recordOf(sceneMarks(tilted()), 0.001, 1.2, 30));
    auto w = openWindow();
    w->imageAnswer = path;
    w->miOpen->trigger();
    QComboBox* list = w->cbPerspLens;
    const int at = list->findData(QStringLiteral("profile:site-cam"));
    // Index 0 is the entry the list starts with, and findData gives -1 for a missing profile; one
    // check rules out both.
    QVERIFY(at > 0);
    testsupport::BoxAnswer asked;
    // The answer is armed before the signal is sent, because the question opens inside that call
    // and holds it until a button is pressed.
    if (!answer.isEmpty())
        testsupport::answerBoxWhenShown(answer, asked);
    list->setCurrentIndex(at);
    emit list->activated(at);
    // Checks both ways: a question where one is due, and no answer recorded where none was
    // prepared.
    QCOMPARE(asked.answered(), !answer.isEmpty());
    if (asked.answered())
        QVERIFY2(asked.asked->contains(QStringLiteral("another camera")), qPrintable(*asked.asked));
    QCOMPARE(QString::fromStdString(w->document().lensState().choice()), choice);
    // The list shows the choice that stands.
    QCOMPARE(list->currentData().toString(), choice);
}

void TestPerspectiveGroup::lensLineSaysWhatTheSidesChose_data()
{
    QTest::addColumn<bool>("distorted");
    QTest::addColumn<QString>("told");
    QTest::newRow("the lens's distortion in the pixels")
        << true << "Lens: lens database: Canon EF 24-105mm f/4L IS USM at 24 mm; the target's sides are straighter with it";
    QTest::newRow("corrected already")
        << false << "Lens: no lens correction; lens database not used: the target's sides are straighter without it";
}

void TestPerspectiveGroup::lensLineSaysWhatTheSidesChose()
{
    QFETCH(bool, distorted);
    QFETCH(QString, told);
    // Static, so the database is loaded once and shared by both rows.
    static const LensDatabase database;
    if (database.empty())
        QSKIP("lensfun's database is not installed (liblensfun-data-v1)");
    // K is 36 / 1200 / 24 = 0.00125, using the same 24 mm as the camera data below. The target is
    // off centre on purpose: distortion grows towards the edges and bends its sides enough to tell
    // the two cases apart.
    PerspectiveScene scene;
    scene.imageWidth = 1200;
    scene.imageHeight = 800;
    scene.kValue = 36.0 / 1200 / 24;
    scene.distance = 2.2;
    scene.offRightDeg = 16;
    scene.offDownDeg = 9;
    scene.vAngleDeg = 10;
    scene.hAngleDeg = -15;
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.lensModel = "Canon EF 24-105mm f/4L IS USM";
    info.focalLengthMm = 24;
    const std::optional<LensDatabaseMatch> match = database.find(info, scene.imageWidth, scene.imageHeight);
    QVERIFY(match);
    testsupport::LensPhoto picture;
    picture.width = scene.imageWidth;
    picture.height = scene.imageHeight;
    picture.corners = sceneMarks(scene);
    std::array<MarkPoint, 4> marks = picture.corners;
    // Picture and marks must agree. The renderer gets the mapping that removes the distortion,
    // while the marks go the other way, from straight to bent. In the other row both stay
    // straight, although the Exif data name the same lens.
    if (distorted) {
        picture.undistort = match->undistort;
        for (MarkPoint& m : marks)
            QVERIFY(match->distort(m));
    }
    // Puts each mark 2 pixels right and 2 up from its true corner, so the fit has to find the
    // edges in the picture and cannot just keep the marks.
    for (MarkPoint& m : marks)
        m = {m.x + 2, m.y - 2};
    const QString path = dir_->filePath(QStringLiteral("panel.jpg"));
    QVERIFY(testsupport::writeFile(path, cameraexif::cameraJpeg(testsupport::renderLensPhoto(picture), "Canon",
                                                                 "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24)));
    writeFileIn(*dir_, QStringLiteral("panel.json"), recordOf(marks, scene.kValue, scene.distance, 10));
    auto w = openWindow();
    w->loadPhoto(path);  // decoded whole before it returns: the fit sees the photo itself
    // The lens database comes in on a worker; the lens is chosen again when it is in.
    QTRY_COMPARE_WITH_TIMEOUT(w->lblPerspLens->text(),
                              QStringLiteral("Lens: lens database: Canon EF 24-105mm f/4L IS USM at 24 mm"), 60000);
    // Until now the lens was chosen from the Exif data alone. The fit measures the sides in the
    // picture, so it can confirm the database's lens or turn it down, and the line must give that
    // reason.
    w->miFitEdges->trigger();
    QCOMPARE(w->lblPerspLens->text(), told);
}

void TestPerspectiveGroup::followsDragAndNumbers()
{
    auto w = windowWith(tilted(), 30);
    const QString before = w->lblPerspWidth->text();
    QCOMPARE(w->lblPerspSquare->text(), QStringLiteral("Squareness: 0.0°"));

    // Drag mark 1 (top-right) 15 paint-area pixels to the right, without releasing.
    fitToView(w->paintBox->view(), w->document().state(), w->paintBox->width(), w->paintBox->height());
    const ScreenPoint p = imageToScreen(w->paintBox->view().viewFit, w->document().state().marks[1].x, w->document().state().marks[1].y);
    const QPoint start(int(std::lround(p.x)), int(std::lround(p.y)));
    QTest::mousePress(w->paintBox, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(w->paintBox, start + QPoint(15, 0));
    // Marks count from 0, so 1 is the second, at the top right. The group must have changed while
    // the button is still down, not only on release.
    QVERIFY(w->paintBox->view().selectedMark == 1);
    QVERIFY2(w->lblPerspWidth->text() != before, qPrintable(w->lblPerspWidth->text()));
    QVERIFY(w->lblPerspSquare->text() != QStringLiteral("Squareness: 0.0°"));
    QTest::mouseRelease(w->paintBox, Qt::LeftButton, Qt::NoModifier, start + QPoint(15, 0));

    // Undo puts the marks back, and the group follows; so does a nudge from the keyboard.
    w->miUndoClick();
    QCOMPARE(w->lblPerspWidth->text(), before);
    QTest::keyClick(w->paintBox, Qt::Key_2);
    QTest::keyClick(w->paintBox, Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY2(w->lblPerspWidth->text() != before, qPrintable(w->lblPerspWidth->text()));
    w->miUndoClick();
    QCOMPARE(w->lblPerspWidth->text(), before);

    // Size grows in step with distance, so going from 1.2 to 2.4 m turns 100.0 into 200.0 cm. The
    // ± does not simply double: it goes from 1.9 to 2.5. setText sends no Enter and no loss of
    // focus, so the group must follow the text itself.
    w->edtDist->setText(QStringLiteral("2.4"));
    QCOMPARE(w->lblPerspWidth->text(), QStringLiteral("Width: 200.0 ± 2.5 cm"));
    w->edtK->setText(QStringLiteral("0"));
    QCOMPARE(w->lblPerspWidth->text(), QString());
    QVERIFY(w->lblPerspStatus->text().startsWith(QStringLiteral("No result: ")));
    // The angle is changed while K is 0 and there is no result. Once K is back, the new angle must
    // count: 30 - 0 gives the 30.0° warning.
    w->edtVAngle->setText(QStringLiteral("0"));
    w->edtK->setText(QStringLiteral("0.001"));
    QVERIFY(w->lblPerspStatus->text().contains(QStringLiteral("implied vertical angle is 30.0°")));
}

void TestPerspectiveGroup::menuHasExportAfterSave()
{
    auto w = openWindow();
    const QList<QAction*> items = w->miFile->actions();
    const qsizetype save = items.indexOf(w->miSave);
    QVERIFY(save >= 0);
    // value() gives a null pointer past the end of the menu, so a missing entry fails the
    // comparison instead of crashing the test.
    QCOMPARE(items.value(save + 1), w->miSepReport);
    QCOMPARE(items.value(save + 2), w->miExportReport);
    QCOMPARE(items.value(save + 3), w->miExportImage);
    QCOMPARE(w->miExportReport->text(), QStringLiteral("Export Folder &Report..."));
    QVERIFY(w->miSepReport->isSeparator());
}

void TestPerspectiveGroup::exportWritesReportOfOpenPhotosFolder()
{
    // wall.jpg has a record and bare.png has none, so the report gets one measured row and one
    // without a measurement.
    auto w = windowWith(tilted(), 30);
    makePhoto(*dir_, QStringLiteral("bare.png"), 40, 30);
    const QString target = dir_->filePath(QStringLiteral("out/report.csv"));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("out")));
    // The target already exists with other contents, so the test also shows that an export
    // replaces the old file.
    writeFileIn(*dir_, QStringLiteral("out/report.csv"), "old");
    w->saveAnswer = target;
    w->miExportReport->trigger();

    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + target});
    QCOMPARE(w->saveStartFolder, dir_->path());
    QCOMPARE(w->saveSuggestion, dir_->filePath(QStringLiteral("measurements.csv")));
    // The window's report chooses each photo's lens as the command line does.
    std::vector<std::string> profileErrors;
    const ReportOptions options{false, {}, reportLensChooser(cameraProfileFolder(), {}, profileErrors)};
    // The expected text comes from the report functions themselves, row by row. wall.jpg comes
    // before bare.png, so the rows are not in plain order of name.
    const std::string expected = std::string(CsvByteOrderMark) + csvHeader()
        + csvRow(reportRow(dir_->filePath(QStringLiteral("wall.jpg")).toStdString(), readPhotoSize, options))
        + csvRow(reportRow(dir_->filePath(QStringLiteral("bare.png")).toStdString(), readPhotoSize, options));
    QCOMPARE(readFile(target), QByteArray::fromStdString(expected));
    // Ties the file to the scene without the shared functions: the 1 m target has to appear as
    // 100.000 in a cell of its own.
    QVERIFY(readFile(target).contains(",100.000,"));
}

void TestPerspectiveGroup::exportWithoutPhotoAsksForFolder()
{
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("site")));
    makePhoto(*dir_, QStringLiteral("site/a.jpg"), 40, 30);
    auto w = openWindow();
    w->miExportReport->trigger();  // the folder dialog cancelled: nothing more
    QVERIFY(w->saveStartFolder.isEmpty());

    // With both answers set the same action runs to the end. The save dialog must start in the
    // folder just picked, as there is no open photo to take one from.
    w->folderAnswer = dir_->filePath(QStringLiteral("site"));
    w->saveAnswer = dir_->filePath(QStringLiteral("site/measurements.csv"));
    w->miExportReport->trigger();
    QCOMPARE(w->saveStartFolder, dir_->filePath(QStringLiteral("site")));
    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + w->saveAnswer});
    // The file starts with the three bytes of the UTF-8 byte order mark. The row holds the path
    // and "no record"; its other cells stay empty but keep their commas, and the line ends in CR
    // LF.
    QCOMPARE(readFile(w->saveAnswer),
             "\xEF\xBB\xBF" + QByteArray::fromStdString(csvHeader()) + dir_->filePath(QStringLiteral("site/a.jpg")).toUtf8()
                 + ",,,,,,,,,,,,,,no record,,,,\r\n");
}

void TestPerspectiveGroup::cancelledExportWritesNothing()
{
    // Six photos, so rows are still to come when the progress dialog shows and the cancel reaches
    // the export.
    for (int i = 0; i < 6; ++i)
        makePhoto(*dir_, QStringLiteral("p%1.png").arg(i), 40, 30);
    auto w = openWindow();
    w->imageAnswer = dir_->filePath(QStringLiteral("p0.png"));
    w->miOpen->trigger();
    const QString target = writeFileIn(*dir_, QStringLiteral("measurements.csv"), "kept");
    w->saveAnswer = target;
    w->cancelProgress = true;
    w->miExportReport->trigger();
    // A cancel is the user's own wish and gives no message. The old file must keep its contents,
    // and the folder listing shows that no second file named after the report is left beside it.
    QVERIFY(messages_.isEmpty());
    QCOMPARE(readFile(target), QByteArray("kept"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).filter(QStringLiteral("measurements")),
             QStringList{QStringLiteral("measurements.csv")});
}

void TestPerspectiveGroup::failedExportNamesFileAndLeavesNothing()
{
    auto w = windowWith(tilted(), 30);
    // The folder "gone" is never made, so the file cannot be created. The export has to report
    // this and not make the folder itself.
    const QString target = dir_->filePath(QStringLiteral("gone/measurements.csv"));
    w->saveAnswer = target;
    w->miExportReport->trigger();
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("Unable to create file \"%1\": ").arg(target)), qPrintable(messages_[0]));
    // The fixed words around the path take 26 characters: 23 up to the opening quote and 3 for the
    // closing quote, colon and space. A longer message means a reason follows the colon.
    QVERIFY(messages_[0].size() > target.size() + 26);
    QVERIFY(!QFileInfo::exists(target));
}

// Supplies main, with the application object that widgets need before a window can be made. The
// moc output is included after it because the Q_OBJECT class is declared in a source file and not
// in a header.
QTEST_MAIN(TestPerspectiveGroup)
#include "tst_perspective.moc"
