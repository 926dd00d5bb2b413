/*
 * Drives the calibration dialog, the pattern sheet dialog and the main window's lens choice
 * through their widgets, and checks the texts, files and signals that come out. The boards are
 * rendered through a lens whose values are known, so a fitted camera can be held against the
 * truth. Those renderings are made once and shared, while profiles and settings go to a temporary
 * folder made anew for each test. Calibration runs on a worker and reports through the event loop,
 * so a test sets up its signal spy first, then clicks, then waits. Questions the dialog would put
 * to a person are answered by a subclass with prepared replies.
 */
#include "ui/calibrationdialog.h"

#include "app/measurementdocument.h"
#include "files/cameraprofile.h"
#include "files/settingsfile.h"
#include "ui/patternsheetdialog.h"
#include "ui/uMain.h"

#include "calibrationscene.h"
#include "testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cmath>
#include <memory>

using testsupport::BoardPose;
using testsupport::PatternSpec;
using testsupport::RenderedPattern;

namespace {

// The blank photo and the saved profile's image size use these too, so all photos of a run agree
// in size.
constexpr int Width = 640;
constexpr int Height = 480;

// The truth the fits are measured against. The principal point lies a little off the middle of the
// 640 x 480 picture, which would be 320, 240.
CameraModel knownLens()
{
    CameraModel lens;
    lens.focalLength = 540;
    lens.principalX = 323.4;
    lens.principalY = 236.8;
    lens.k1 = -0.12;
    lens.k2 = 0.05;
    return lens;
}

// A 9 x 6 chessboard, 3 cm between corners, tilted and turned all ways through the known lens;
// rendered once for every test.
QStringList chessboardPhotos()
{
    // Static, because the paths kept below must stay valid for all tests; the folder goes when the
    // program ends. It has to be declared before the list, whose initialiser writes into it.
    static const QTemporaryDir dir;
    static const QStringList photos = [] {
        // Seven poses: the row numbers, the "7 of 8" texts and the i % 7 in manyPhotos all rest on
        // this count. A calibration needs at least 5 found photos, so one or two could not be
        // dropped freely either.
        const std::vector<BoardPose> poses = {
            {0, 0, 0, 0, 0, 50},          {28, 0, 3, 0, 2, 50},          {-28, 0, -4, 0, -2, 50},     {0, 30, 0, 3, 0, 50},
            {0, -30, 5, -3, 0, 50},       {20, 22, 10, -7, -4, 52.5},    {-22, 18, -8, 7, -4, 52.5},
        };
        // The map depends on the lens and the picture size but not on the pose, so one serves all
        // the boards.
        const testsupport::UndistortMap map = testsupport::undistortMap(knownLens(), Width, Height);
        QStringList paths;
        for (std::size_t i = 0; i < poses.size(); ++i) {
            QImage photo;
            testsupport::renderPattern(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, poses[i], knownLens(), map, 2, photo);
            paths << dir.filePath(QStringLiteral("board%1.png").arg(i));
            if (!photo.save(paths.back()))
                qFatal("cannot write %s", qPrintable(paths.back()));
        }
        return paths;
    }();
    return photos;
}

// The board through another lens, bending far more: found, but no camera fits it with the others.
QString otherLensPhoto(const QTemporaryDir& dir)
{
    // Focal length 540 * 0.9 = 486 and k1 -0.45 instead of -0.12. The board itself is the same 9 x
    // 6, so the search still finds it and only the fit suffers.
    CameraModel lens = knownLens();
    lens.k1 = -0.45;
    lens.focalLength *= 0.9;
    // Built from the changed lens; the map made for knownLens() would not match the lens handed to
    // renderPattern.
    const testsupport::UndistortMap map = testsupport::undistortMap(lens, Width, Height);
    QImage photo;
    testsupport::renderPattern(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, {15, -20, 4, -4, 3, 48}, lens, map, 2, photo);
    const QString path = dir.filePath(QStringLiteral("other.png"));
    if (!photo.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A photo of the same size with no pattern in it.
QString blankPhoto(const QTemporaryDir& dir)
{
    // One even grey all over, so there is no edge a pattern search could take for a corner.
    QImage photo(Width, Height, QImage::Format_Grayscale8);
    photo.fill(128);
    const QString path = dir.filePath(QStringLiteral("wall.png"));
    if (!photo.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Forty photos, the rendered boards copied in turn: a run long enough to stop halfway.
QStringList manyPhotos(const QTemporaryDir& dir)
{
    QStringList photos;
    for (int i = 0; i < 40; ++i) {
        // QFile::copy does not overwrite, so a second call with the same folder would end in
        // qFatal. Photo 0, 7, 14 and so on are copies of board0.
        photos << dir.filePath(QStringLiteral("copy%1.png").arg(i));
        if (!QFile::copy(chessboardPhotos()[i % 7], photos.back()))
            qFatal("cannot copy to %s", qPrintable(photos.back()));
    }
    return photos;
}

// Answers the dialog's two questions from fields set by the test, so that no modal window waits
// for a person.
class ScriptedDialog : public CalibrationDialog {
public:
    using CalibrationDialog::CalibrationDialog;

    QStringList photoAnswer;
    // Declines unless a test says otherwise.
    bool replaceAnswer = false;
    // The names asked about, in order; an empty list shows that no question was put.
    QStringList replaceAsked;

protected:
    QStringList choosePhotos() override { return photoAnswer; }
    bool confirmReplace(const QString& name) override
    {
        replaceAsked << name;
        return replaceAnswer;
    }
};

// Runs the dialog's calibration and waits for the worker; false when it does not end.
bool runCalibration(CalibrationDialog& dialog)
{
    // The spy must be listening before the click, or a quick end of the run could be missed.
    QSignalSpy finished(&dialog, &CalibrationDialog::runFinished);
    dialog.btnCalibrate->click();
    // A refused run never starts, and waiting for its end would only use up the timeout.
    if (!dialog.isRunning())
        return false;
    // wait() runs the event loop, so progress and the worker's result are delivered in here. True
    // means only that the run ended: it may have been cancelled or have found too little, so
    // callers check result() themselves.
    return finished.wait(120000) && !dialog.isRunning();
}

// Column 0 is the file name, 1 whether the pattern was found, 2 the photo's error. The row must
// exist, since topLevelItem() gives null past the end.
QString rowText(const CalibrationDialog& dialog, int row, int column) { return dialog.photoList->topLevelItem(row)->text(column); }

}  // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of those with
// a _data() function.
class TestCalibrationDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void calibratesShowsAndSavesProfile();
    void profileNamesThatLeaveTheFolderAreRefused_data();
    void profileNamesThatLeaveTheFolderAreRefused();
    void tooFewPhotosWithPatternIsAClearError();
    void fifoAmongPhotosNeitherFreezesNorBlocks();
    void gridOpenCvCannotSearchIsRefusedInOurWords_data();
    void gridOpenCvCannotSearchIsRefusedInOurWords();
    void saveRefusesWhatIsNotAProfile_data();
    void saveRefusesWhatIsNotAProfile();
    void cancelStopsBetweenPhotosAndLeavesNoProfile();
    void closingDuringRunStopsItFirst();
    void savedProfileIsOfferedForTheOpenPhoto();
    void unreadableProfileIsToldBesideTheLens();
    void patternDialogRefusesThenSaves();
    void remembersPatternGridAndSpacing();
    void outlierIsMarkedAndFittedAgainWithoutIt();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Where the dialog saves profiles. It lies below dir_/data, which two tests make XDG_DATA_HOME
    // so that the main window looks in the same place.
    QString profiles_;
};

void TestCalibrationDialog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // Only the path is set; the folder is not created. The cancel test takes its absence as proof
    // that nothing was saved, and tests that put files there call mkpath first.
    profiles_ = dir_->filePath(QStringLiteral("data/mirelta/cameras"));
}

// Deletes the folder with all it holds, also after a failed test.
void TestCalibrationDialog::cleanup() { dir_.reset(); }

void TestCalibrationDialog::calibratesShowsAndSavesProfile()
{
    ScriptedDialog dialog(profiles_);
    dialog.show();
    QStringList photos = chessboardPhotos();
    // The blank photo takes row 2, so board2 to board6 move to rows 3 to 7 and the list has 8
    // rows.
    photos.insert(2, blankPhoto(*dir_));
    dialog.photoAnswer = photos;
    // Through the button, so that choosePhotos() is exercised; other tests call addPhotos()
    // directly.
    dialog.btnAddPhotos->click();
    QCOMPARE(dialog.photoList->topLevelItemCount(), 8);
    dialog.spColumns->setValue(9);
    dialog.spRows->setValue(6);
    dialog.spSpacing->setValue(3.0);
    QVERIFY(runCalibration(dialog));

    const CalibrationResult& result = dialog.result();
    QVERIFY2(result.calibrated, result.message.c_str());
    // Within 1 % of 540, that is between 534.6 and 545.4.
    QVERIFY(std::fabs(result.profile.camera.focalLength / knownLens().focalLength - 1) < 0.01);
    // Progress counts photos searched, not patterns found: the blank one is included.
    QCOMPARE(dialog.progressBar->value(), 8);
    QCOMPARE(dialog.progressBar->maximum(), 8);
    // Each photo's line: found or not, and its own error where found.
    for (int row = 0; row < 8; ++row) {
        // The results stand in the order of the list, with an entry for the photo without a
        // pattern too, so a row number serves as index in both.
        const PhotoCalibration& photo = result.photos[std::size_t(row)];
        QCOMPARE(rowText(dialog, row, 0), QFileInfo(photos[row]).fileName());
        QCOMPARE(rowText(dialog, row, 1), row == 2 ? QString("not found") : QString("found"));
        QCOMPARE(rowText(dialog, row, 2), row == 2 ? QString() : QString::number(photo.rms, 'f', 3));
    }
    // Only the start of the text is compared, which leaves room for remarks after the focal
    // length.
    QVERIFY2(dialog.lblResult->text().startsWith(QStringLiteral("rms %1 px over 7 of 8 photos; focal length %2 px")
                                                      .arg(result.rms, 0, 'f', 3)
                                                      .arg(result.profile.camera.focalLength, 0, 'f', 1)),
             qPrintable(dialog.lblResult->text()));

    // A row chosen shows its photo with the 54 corners drawn where they were found.
    dialog.photoList->setCurrentItem(dialog.photoList->topLevelItem(4));
    // 9 x 6 inner corners.
    QCOMPARE(dialog.preview->pointCount(), 54);
    const QImage shown = dialog.preview->grab().toImage();
    // The grabbed picture has dpr pixels for each widget unit, so widget points are multiplied by
    // it before a pixel is read. At 2, the point 100, 50 is pixel 200, 100.
    const double dpr = shown.devicePixelRatio();
    // The first corner, one from the middle and the last.
    for (int i : {0, 26, 53}) {
        const QPointF at = dialog.preview->widgetPoint(i);
        const MarkPoint& found = result.photos[4].points[std::size_t(i)];
        // The marker's ring lies 5 px around the point: somewhere on it the colour shows.
        bool coloured = false;
        // Sixteen steps of 22.5 degrees go once round the ring; a = 4, for example, looks 5 px
        // straight below the point. One hit is enough, as smoothing or rounding may dull single
        // pixels.
        for (int a = 0; a < 16 && !coloured; ++a) {
            const QPointF p = at + 5 * QPointF(std::cos(a * M_PI / 8), std::sin(a * M_PI / 8));
            const QColor c = shown.pixelColor((p * dpr).toPoint());
            // Saturation runs from 0 to 255 and is 0 for any grey, so a black and white board
            // cannot pass for the marker.
            coloured = c.hsvSaturation() > 150;
        }
        QVERIFY2(coloured, qPrintable(QStringLiteral("point %1 at %2,%3 in the photo").arg(i).arg(found.x).arg(found.y)));
    }
    dialog.photoList->setCurrentItem(dialog.photoList->topLevelItem(2));
    // The corners of the row shown before must not stay on a photo that has none.
    QCOMPARE(dialog.preview->pointCount(), 0);

    // An unsafe name is refused and writes nothing, anywhere.
    dialog.edProfileName->setText(QStringLiteral("../escape"));
    dialog.btnSave->click();
    QCOMPARE(dialog.lblSaved->text(), cameraProfileNameError("../escape"));
    QVERIFY(!QFileInfo::exists(profiles_ + "/../escape.json"));

    QSignalSpy saved(&dialog, &CalibrationDialog::profileSaved);
    // Enter in the name saves, once: no button takes it too.
    dialog.edProfileName->setText(QStringLiteral("  rendered cam "));
    dialog.edProfileName->setFocus();
    QTest::keyClick(dialog.edProfileName, Qt::Key_Return);
    // In a QDialog, Enter can also press a default button; had it reached Calibrate, a run would
    // be going now.
    QVERIFY(!dialog.isRunning());
    const QString path = profiles_ + "/rendered cam.json";
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), path);
    // No file of that name was there yet, so there was nothing to ask.
    QVERIFY(dialog.replaceAsked.isEmpty());
    const CameraProfile read = readCameraProfile(path.toStdString());
    QCOMPARE(read.camera.focalLength, result.profile.camera.focalLength);
    QCOMPARE(read.camera.principalX, result.profile.camera.principalX);
    QCOMPARE(read.camera.k1, result.profile.camera.k1);
    QCOMPARE(read.rms, result.rms);
    QCOMPARE(read.imageWidth, Width);
    // One error for each photo used in the fit; the blank photo adds no entry.
    QCOMPARE(read.perPhotoRms.size(), std::size_t(7));

    // Saving over an earlier profile asks first; declined, the old profile stays as it was.
    CameraProfile earlier = result.profile;
    // Ten percent longer, so that the two profiles can be told apart by their focal length alone.
    earlier.camera.focalLength *= 1.1;
    const QByteArray earlierText = QByteArray::fromStdString(composeCameraProfile(earlier));
    QVERIFY(testsupport::writeFile(path, earlierText));
    dialog.btnSave->click();
    // The question gives the trimmed name, without folder or ending.
    QCOMPARE(dialog.replaceAsked, QStringList{"rendered cam"});
    QCOMPARE(testsupport::readFile(path), earlierText);
    // Still the one signal from the first save: a declined save does not announce a profile.
    QCOMPARE(saved.count(), 1);
    dialog.replaceAnswer = true;
    dialog.btnSave->click();
    QCOMPARE(saved.count(), 2);
    QCOMPARE(readCameraProfile(path.toStdString()).camera.focalLength, result.profile.camera.focalLength);
}

void TestCalibrationDialog::profileNamesThatLeaveTheFolderAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("up a folder") << "../site-cam" << true;
    QTest::newRow("into a folder") << "cams/site-cam" << true;
    QTest::newRow("an absolute path") << "/tmp/site-cam" << true;
    // On Unix a backslash is an ordinary character in a file name, so this row is not covered by
    // the ones with a slash.
    QTest::newRow("a backslash") << "..\\site-cam" << true;
    QTest::newRow("a hidden file") << ".site-cam" << true;
    QTest::newRow("dot dot alone") << ".." << true;
    QTest::newRow("a newline") << "site\ncam" << true;
    QTest::newRow("too long") << QString(101, QLatin1Char('a')) << true;
    QTest::newRow("spaces, dots and accents") << "Nikon D750 v2.1 Café" << false;
}

void TestCalibrationDialog::profileNamesThatLeaveTheFolderAreRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    // Only whether there is an error counts here, not its wording.
    QCOMPARE(!cameraProfileNameError(name).isEmpty(), refused);
}

void TestCalibrationDialog::tooFewPhotosWithPatternIsAClearError()
{
    ScriptedDialog dialog(profiles_);
    // Four boards and a blank photo, one short of the five that a fit needs. Columns and rows are
    // left alone, so this relies on the dialog starting at 9 x 6.
    QStringList photos = chessboardPhotos().mid(0, 4);
    photos << blankPhoto(*dir_);
    dialog.addPhotos(photos);
    dialog.spSpacing->setValue(3.0);
    // The run ends in the ordinary way; too few patterns is a result with a message, not a run
    // that failed to start.
    QVERIFY(runCalibration(dialog));
    // The command line's own words.
    QCOMPARE(dialog.lblResult->text(), QString("The pattern was found in 4 of 5 photos; calibration needs at least 5."));
    QVERIFY(!dialog.btnSave->isEnabled());
    QCOMPARE(rowText(dialog, 4, 1), QString("not found"));
    // The pattern was found in this photo, but without a fit there is no error to show.
    QCOMPARE(rowText(dialog, 0, 2), QString());
}

// Nobody writes to the FIFO: opening it for reading would wait for good, on the window's
// thread when it is clicked and on the worker's during a run, and the test would time out.
void TestCalibrationDialog::fifoAmongPhotosNeitherFreezesNorBlocks()
{
    const QString fifo = dir_->filePath(QStringLiteral("IMG_0007.jpg"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    ScriptedDialog dialog(profiles_);
    dialog.show();
    QStringList photos = chessboardPhotos();
    // Row 1, so board1 moves to row 2, where the last check shows that the search went on past the
    // FIFO.
    photos.insert(1, fifo);
    dialog.addPhotos(photos);
    dialog.spSpacing->setValue(3.0);
    dialog.photoList->setCurrentItem(dialog.photoList->topLevelItem(1));
    QCOMPARE(dialog.preview->problem(), QStringLiteral("Cannot show IMG_0007.jpg: Not a regular file: it is a FIFO (named pipe)"));
    QVERIFY(runCalibration(dialog));
    QVERIFY2(dialog.result().calibrated, dialog.result().message.c_str());
    QCOMPARE(rowText(dialog, 1, 1), QStringLiteral("not read: Not a regular file: it is a FIFO (named pipe)"));
    QCOMPARE(rowText(dialog, 2, 1), QStringLiteral("found"));
}

void TestCalibrationDialog::gridOpenCvCannotSearchIsRefusedInOurWords_data()
{
    QTest::addColumn<int>("pattern");  // the index in the pattern box
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("told");
    const QString chessboard = QStringLiteral("A chessboard's grid needs at least 3 inner corners along a row and down a column.");
    // Each row makes a different side too short, so both directions are checked.
    QTest::newRow("chessboard 2 x 6") << 0 << 2 << 6 << chessboard;
    QTest::newRow("chessboard 9 x 2") << 0 << 9 << 2 << chessboard;
}

void TestCalibrationDialog::gridOpenCvCannotSearchIsRefusedInOurWords()
{
    QFETCH(int, pattern);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QString, told);
    ScriptedDialog dialog(profiles_);
    dialog.addPhotos(chessboardPhotos());
    dialog.cbPattern->setCurrentIndex(pattern);
    dialog.spColumns->setValue(columns);
    dialog.spRows->setValue(rows);
    // runCalibration() would only report false here; the spy also shows that no end was signalled
    // for a run that never began.
    QSignalSpy finished(&dialog, &CalibrationDialog::runFinished);
    dialog.btnCalibrate->click();
    // Refused before any photo is read: no run, and OpenCV's own assertion text nowhere.
    QVERIFY(!dialog.isRunning());
    QCOMPARE(dialog.lblResult->text(), told);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!dialog.btnSave->isEnabled());
}

void TestCalibrationDialog::saveRefusesWhatIsNotAProfile_data()
{
    // The kind decides both what is created at the path and whether that file is also among the
    // photos of the run.
    QTest::addColumn<QString>("kind");   // what "cam.json" is in the profiles folder before the save
    QTest::addColumn<QString>("told");   // %1: the path
    QTest::newRow("a photo named like a profile") << "photo"
                                                  << "Not saved: \"%1\" exists and is not a camera profile. Give the profile another name.";
    QTest::newRow("one of the calibration photos") << "calibration photo"
                                                   << "Not saved: \"%1\" is one of the calibration photos. Give the profile another name.";
    QTest::newRow("a folder") << "folder" << "Not saved: \"%1\" is not a regular file. Give the profile another name.";
    QTest::newRow("a FIFO") << "fifo" << "Not saved: \"%1\" is not a regular file. Give the profile another name.";
}

// Nothing but a profile is replaced, and nothing is asked about what will not be.
void TestCalibrationDialog::saveRefusesWhatIsNotAProfile()
{
    QFETCH(QString, kind);
    QFETCH(QString, told);
    QVERIFY(QDir().mkpath(profiles_));
    const QString path = profiles_ + QStringLiteral("/cam.json");
    QStringList photos = chessboardPhotos();
    // Both photo kinds put the same picture at the path. They differ only below, where one is
    // added to the list as well and so gets the more exact message.
    if (kind == QLatin1String("photo") || kind == QLatin1String("calibration photo"))
        QVERIFY(QFile::copy(photos[0], path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (kind == QLatin1String("calibration photo"))
        photos << path;
    // lstat looks at the entry without opening it, so it does not block on the FIFO.
    struct stat before {};
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &before) == 0);
    // Read only for the two photo kinds; reading the FIFO would wait for a writer that never
    // comes.
    const QByteArray bytes = kind.contains(QLatin1String("photo")) ? testsupport::readFile(path) : QByteArray();

    ScriptedDialog dialog(profiles_);
    // Ready to say yes, so if the dialog did ask, the file would be replaced and the checks below
    // would fail.
    dialog.replaceAnswer = true;
    dialog.addPhotos(photos);
    dialog.spSpacing->setValue(3.0);
    QVERIFY(runCalibration(dialog));
    QVERIFY2(dialog.result().calibrated, dialog.result().message.c_str());
    QSignalSpy saved(&dialog, &CalibrationDialog::profileSaved);
    dialog.edProfileName->setText(QStringLiteral("cam"));
    dialog.btnSave->click();
    QCOMPARE(dialog.lblSaved->text(), told.arg(QDir::toNativeSeparators(path)));
    QCOMPARE(saved.count(), 0);
    QVERIFY(dialog.replaceAsked.isEmpty());
    struct stat after {};
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &after) == 0);
    QCOMPARE(after.st_mode, before.st_mode);
    // A new file renamed over the old one would have another inode, even with the same mode and
    // content.
    QCOMPARE(after.st_ino, before.st_ino);
    // Empty for the folder and the FIFO, which have no content to compare.
    if (!bytes.isEmpty())
        QCOMPARE(testsupport::readFile(path), bytes);
}

void TestCalibrationDialog::cancelStopsBetweenPhotosAndLeavesNoProfile()
{
    // Many photos, so that the run is still going when the first progress arrives.
    const QStringList photos = manyPhotos(*dir_);
    ScriptedDialog dialog(profiles_);
    dialog.show();
    dialog.addPhotos(photos);
    dialog.spSpacing->setValue(3.0);
    dialog.edProfileName->setText(QStringLiteral("cancelled"));
    // Connected before the run and called while runCalibration() waits. A value of 0 is passed
    // over, so the cancel comes only after progress has been made.
    connect(dialog.progressBar, &QProgressBar::valueChanged, &dialog, [&](int value) {
        if (value >= 1 && dialog.btnCancel->isEnabled())
            dialog.btnCancel->click();
    });
    // A cancelled run still emits runFinished, which is what ends this wait.
    QVERIFY(runCalibration(dialog));
    QVERIFY(dialog.result().cancelled);
    QVERIFY(!dialog.result().calibrated);
    QVERIFY2(dialog.result().photos.size() < 40, qPrintable(QString::number(dialog.result().photos.size())));
    QCOMPARE(dialog.lblResult->text(), QString("Calibration cancelled."));
    QVERIFY(!dialog.btnSave->isEnabled());
    QVERIFY(dialog.btnCalibrate->isEnabled());
    // click() does nothing on a disabled button, and the profiles folder, never created by this
    // test, must still be missing.
    dialog.btnSave->click();
    QVERIFY(!QFileInfo::exists(profiles_));
    // Photos past the stop show nothing found or missed.
    QCOMPARE(rowText(dialog, 39, 1), QString());
}

void TestCalibrationDialog::closingDuringRunStopsItFirst()
{
    ScriptedDialog dialog(profiles_);
    dialog.show();
    dialog.addPhotos(manyPhotos(*dir_));
    QSignalSpy finished(&dialog, &CalibrationDialog::runFinished);
    dialog.btnCalibrate->click();
    // Asks to close in the middle of the run. The dialog stays open, cancels the worker and hides
    // by itself once the run has ended.
    dialog.reject();
    QVERIFY(dialog.isVisible());  // not while the worker still reads a photo
    QVERIFY(finished.wait(60000));
    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.result().cancelled);
}

void TestCalibrationDialog::savedProfileIsOfferedForTheOpenPhoto()
{
    // Set before the window is made, so that its data folder is the one holding profiles_, and
    // unset at the end for the tests that follow.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("data"))));
    TfrmMain window(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
    window.show();
    window.loadPhoto(chessboardPhotos()[0]);
    QVERIFY(window.document().hasPhoto());
    // findText gives -1 when there is no such entry; checked first, so that finding it later
    // proves the signal brought it.
    QCOMPARE(window.cbPerspLens->findText(QStringLiteral("Camera profile: site-cam")), -1);

    QVERIFY(window.miTools->actions().contains(window.miCalibrateCamera));
    QVERIFY(window.miTools->actions().contains(window.miSavePattern));
    window.miCalibrateCamera->trigger();
    auto* dialog = window.findChild<CalibrationDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // A second trigger must bring back the open dialog rather than make another beside it.
    window.miCalibrateCamera->trigger();
    QCOMPARE(window.findChildren<CalibrationDialog*>().size(), 1);

    // As the dialog's save leaves it: the profile in the data folder, then the signal.
    CameraProfile profile;
    profile.camera = knownLens();
    profile.imageWidth = Width;
    profile.imageHeight = Height;
    profile.rms = 0.1;
    QVERIFY(QDir().mkpath(profiles_));
    writeCameraProfile((profiles_ + "/site-cam.json").toStdString(), profile);
    // Stands in for a real save. The open photo is not loaded again, so the new entry can come
    // only from the window's answer to this signal.
    emit dialog->profileSaved(profiles_ + "/site-cam.json");
    QVERIFY(window.cbPerspLens->findText(QStringLiteral("Camera profile: site-cam")) >= 0);
    dialog->close();
    qunsetenv("XDG_DATA_HOME");
}

// A profile the window cannot read is not silently left out of the choice.
void TestCalibrationDialog::unreadableProfileIsToldBesideTheLens()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(profiles_));
    // JSON that breaks off after its first value. It is written before the window exists, so it is
    // met when the photo is loaded.
    QVERIFY(testsupport::writeFile(profiles_ + QStringLiteral("/half-written.json"), "{\"focalLength\": 540,"));
    TfrmMain window(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
    window.show();
    window.loadPhoto(chessboardPhotos()[0]);
    QVERIFY(window.document().hasPhoto());
    QVERIFY2(window.lblPerspLens->text().endsWith(QStringLiteral("; 1 camera profile(s) could not be read")),
             qPrintable(window.lblPerspLens->text()));
    // The label gives just the number; which file it was stands in the tooltip.
    QVERIFY2(window.lblPerspLens->toolTip().contains(QStringLiteral("half-written.json")), qPrintable(window.lblPerspLens->toolTip()));
    qunsetenv("XDG_DATA_HOME");
}

void TestCalibrationDialog::patternDialogRefusesThenSaves()
{
    // Adds no signals or slots, so it needs no Q_OBJECT, which moc would not accept in a local
    // class.
    class ScriptedSheet : public PatternSheetDialog {
    public:
        using PatternSheetDialog::PatternSheetDialog;
        QString answer;
        // The file name the dialog proposed, kept for checking.
        QString suggested;

    protected:
        QString chooseSavePath(const QString& name) override
        {
            suggested = name;
            return answer;
        }
    };
    ScriptedSheet sheet;
    sheet.answer = dir_->filePath(QStringLiteral("board"));
    // 16 x 11 inner corners are 17 x 12 squares; at 25 mm that is 425 x 300 mm, just over the 420
    // x 297 mm of A3 both ways.
    sheet.spColumns->setValue(16);
    sheet.spRows->setValue(11);
    sheet.spSquare->setValue(25);
    QVERIFY(!sheet.btnSave->isEnabled());
    QVERIFY2(sheet.lblSheet->text().contains(QStringLiteral("does not fit on an A3 page")), qPrintable(sheet.lblSheet->text()));
    sheet.spColumns->setValue(9);
    sheet.spRows->setValue(6);
    QVERIFY(sheet.btnSave->isEnabled());
    // A board has one square more than inner corners each way: 10 * 25 = 250 mm and 7 * 25 = 175
    // mm, which fits on A4 turned sideways.
    QCOMPARE(sheet.lblSheet->text(), QString("10 × 7 squares, 250 × 175 mm, on an A4 landscape page. Print it at 100 % (no scaling)."));
    QSignalSpy saved(&sheet, &PatternSheetDialog::sheetSaved);
    sheet.btnSave->click();
    QCOMPARE(sheet.suggested, QString("chessboard-9x6-25mm.pdf"));
    QCOMPARE(saved.count(), 1);
    // The answer had no ending; the dialog adds .pdf, and the signal carries the path with it.
    QCOMPARE(saved.at(0).at(0).toString(), sheet.answer + ".pdf");
    QVERIFY(testsupport::readFile(sheet.answer + ".pdf").startsWith("%PDF-"));
}

// The pattern, grid and spacing of the last run come back in the next dialog, from the
// settings file; a file without them leaves the dialog's own.
void TestCalibrationDialog::remembersPatternGridAndSpacing()
{
    const QString settings = dir_->filePath(QStringLiteral("mirelta.ini"));
    // Holds another setting but none of the dialog's, both to see the dialog's own start values
    // and to check later that LastFolder is kept.
    QVERIFY(testsupport::writeFile(settings, "[Settings]\r\nLastFolder=/photos\r\n"));
    {
        // This dialog is destroyed at the end of the block, so the next one can have the values
        // only from the file.
        ScriptedDialog dialog(profiles_);
        dialog.setSettingsPath(settings);
        QCOMPARE(dialog.spColumns->value(), 9);
        QCOMPARE(dialog.spRows->value(), 6);
        QCOMPARE(dialog.cbPattern->currentData().toInt(), int(CalibrationPattern::Chessboard));
        // One photo without a pattern is enough: the values are remembered from a run even when it
        // yields no camera.
        dialog.photoAnswer = QStringList{blankPhoto(*dir_)};
        dialog.btnAddPhotos->click();
        // Looked up by its data, so the test does not depend on the order of the entries.
        dialog.cbPattern->setCurrentIndex(dialog.cbPattern->findData(int(CalibrationPattern::AsymmetricCircles)));
        dialog.spColumns->setValue(4);
        dialog.spRows->setValue(11);
        dialog.spSpacing->setValue(1.75);
        QVERIFY(runCalibration(dialog));
    }
    QCOMPARE(readSettings(settings.toStdString()), std::string("/photos"));
    ScriptedDialog again(profiles_);
    again.setSettingsPath(settings);
    QCOMPARE(again.cbPattern->currentData().toInt(), int(CalibrationPattern::AsymmetricCircles));
    QCOMPARE(again.spColumns->value(), 4);
    QCOMPARE(again.spRows->value(), 11);
    QCOMPARE(again.spSpacing->value(), 1.75);
}

// A photo whose error stands out is marked; unticked, Fit Again leaves it out without
// searching the photos again, and the others' error comes back.
void TestCalibrationDialog::outlierIsMarkedAndFittedAgainWithoutIt()
{
    ScriptedDialog dialog(profiles_);
    dialog.show();
    QStringList photos = chessboardPhotos();
    // Row 3; the good boards are in rows 0 to 2 and 4 to 7.
    photos.insert(3, otherLensPhoto(*dir_));
    dialog.photoAnswer = photos;
    dialog.btnAddPhotos->click();
    dialog.spColumns->setValue(9);
    dialog.spRows->setValue(6);
    dialog.spSpacing->setValue(3.0);
    QVERIFY(!dialog.btnRefit->isEnabled());
    QVERIFY(runCalibration(dialog));
    // A copy, because the second fit is compared with these numbers after the dialog has a new
    // result.
    const CalibrationResult first = dialog.result();
    QVERIFY2(first.calibrated, first.message.c_str());
    QVERIFY2(first.photos[3].outlier, qPrintable(QString::number(first.photos[3].rms)));
    QVERIFY2(rowText(dialog, 3, 2).endsWith(QStringLiteral(" outlier")), qPrintable(rowText(dialog, 3, 2)));
    for (int row = 0; row < 8; ++row) {
        // Marking an outlier does not untick it: leaving a photo out is up to the user.
        QCOMPARE(dialog.photoList->topLevelItem(row)->checkState(0), Qt::Checked);
        QVERIFY2(row == 3 || !first.photos[std::size_t(row)].outlier, qPrintable(QString::number(row)));
    }
    QVERIFY2(dialog.lblResult->text().contains(QStringLiteral("1 photo with an error over 3 times the median")), qPrintable(dialog.lblResult->text()));
    QVERIFY(dialog.btnRefit->isEnabled());

    dialog.photoList->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    // A spy of its own, since runCalibration() presses Calibrate and would search all the photos
    // again.
    QSignalSpy finished(&dialog, &CalibrationDialog::runFinished);
    dialog.btnRefit->click();
    QVERIFY(finished.wait(120000) && !dialog.isRunning());
    const CalibrationResult& second = dialog.result();
    QVERIFY2(second.calibrated, second.message.c_str());
    // The photo keeps its place in the results, flagged as left out, so rows and indices still
    // match and the text still counts 8 photos.
    QVERIFY(second.photos[3].leftOut);
    QCOMPARE(dialog.photoList->topLevelItem(3)->checkState(0), Qt::Unchecked);
    // The odd photo had pulled the shared camera away from the others; without it the total error
    // must fall to less than half.
    QVERIFY2(second.rms < first.rms / 2, qPrintable(QStringLiteral("%1 then %2").arg(first.rms).arg(second.rms)));
    QCOMPARE(second.profile.perPhotoRms.size(), std::size_t(7));
    QVERIFY(std::fabs(second.profile.camera.focalLength / knownLens().focalLength - 1) < 0.01);
    QVERIFY2(dialog.lblResult->text().contains(QStringLiteral("over 7 of 8 photos; ")), qPrintable(dialog.lblResult->text()));
    QVERIFY2(dialog.lblResult->text().contains(QStringLiteral("1 photo left out")), qPrintable(dialog.lblResult->text()));
    QVERIFY(dialog.btnSave->isEnabled());

    // Another photo added: a new search is needed before any fit again.
    dialog.photoAnswer = QStringList{blankPhoto(*dir_)};
    dialog.btnAddPhotos->click();
    QVERIFY(!dialog.btnRefit->isEnabled());
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestCalibrationDialog)
#include "tst_calibrationdialog.moc"
