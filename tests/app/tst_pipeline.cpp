// The window's document and the report measure one photo and its record alike: the same lens
// choice, the same edge fit, the same solve of the target and of its further measurements.
#include "app/folderreportjob.h"
#include "app/measurementdocument.h"
#include "app/reportlens.h"
#include "files/cameraprofile.h"
#include "files/csvreport.h"
#include "files/settingsfile.h"
#include "image/lensdatabase.h"

#include "cameraexif.h"
#include "lensphoto.h"
#include "panelphoto.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace testsupport;

namespace {

const NumberFormat DotFormat{".", ","};

// The tolerance is relative to b, the reference. With b = 100 and relative = 1e-9 it is 1e-7; for
// b near zero the floor of 1e-9 keeps it from vanishing. A NaN on either side compares as not
// close.
bool close(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(std::fabs(b), 1e-9);
}

// Seventeen significant digits tell any two doubles apart, so a failure message shows even a
// last-bit difference.
QString pair(double a, double b) { return QStringLiteral("%1 vs %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17); }

}  // namespace

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    void windowAndReportAgree_data();
    void windowAndReportAgree();
    void sidesChooseTheLens_data();
    void sidesChooseTheLens();
    void cameraThatCorrectsGetsNoDatabase();
};

void TestPipeline::windowAndReportAgree_data()
{
    QTest::addColumn<bool>("fitEdges");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QString>("folderChoice");
    QTest::addColumn<QString>("correction");  // the report's lensCorrection column

    QTest::newRow("the record's marks, no lens") << false << false << "none" << "none";
    QTest::newRow("marks fitted to the edges") << true << false << "none" << "none";
    // An empty folder choice leaves the choice automatic. Without a fit there are no fitted sides
    // to judge by, so the profile that matches the Exif is kept.
    QTest::newRow("through the camera's profile") << false << true << "" << "profile";
    // The photo has no distortion in it: its straight sides refute the profile's k1.
    QTest::newRow("a profile the straight sides refute") << true << true << "" << "none";
    // The profile is there and fits, but the folder's stored "none" goes before it.
    QTest::newRow("the folder chose no correction, fitted") << true << true << "none" << "none";
}

// Builds one photo, record, profile directory and settings file, then measures them twice: through
// MeasurementDocument as the window does, and through FolderReportJob as the report does. The
// document's results are the reference for the report's.
void TestPipeline::windowAndReportAgree()
{
    QFETCH(bool, fitEdges);
    QFETCH(bool, profile);
    QFETCH(QString, folderChoice);
    QFETCH(QString, correction);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // A panel photographed by a known camera, its record's marks 3 px off, with two further
    // measurements on the panel's plane.
    PanelPicture picture;
    picture.corners = sceneMarks(edgePanelScene());
    const std::array<MarkPoint, 4> marks = marksOff(picture.corners, 3);
    const QImage image = noisyPicture(renderPanel(picture), picture.width, picture.height, 2.0, 11);
    const QString photo = dir.filePath(QStringLiteral("panel.jpg"));
    // The Exif must name the same camera, lens and focal length as the profile below, or the
    // profile would not be matched to the photo.
    QVERIFY(writeFile(photo, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24)));
    QByteArray record = edgePanelRecord(marks);
    // Drops the record's closing brace so that a further key can be appended; the text added below
    // ends with the brace that closes the record again. This needs the record to end in exactly
    // that brace.
    record.chop(1);
    record += R"(, "measurements": [
        {"label": "diagonal", "kind": "segment", "points": [{"x": 250, "y": 200}, {"x": 600, "y": 480}]},
        {"label": "patch", "kind": "polygon", "points": [{"x": 300, "y": 250}, {"x": 520, "y": 260}, {"x": 420, "y": 430}]}]})";
    // The record belongs to the photo by its name: panel.json beside panel.jpg.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("panel.json")), record));

    const QString profiles = dir.filePath(QStringLiteral("cameras"));
    // The directory exists in each row, and stays empty where no profile is wanted.
    QVERIFY(QDir().mkpath(profiles));
    if (profile) {
        CameraProfile p;
        // Starts from the K the panel was drawn with, so the focal length is right and only the
        // next two settings are wrong for this photo: a k1 it does not have, and a principal point
        // 5 px right of the middle at 450.
        p.camera = pinholeCamera(edgePanelScene().kValue, 900, 700);
        p.camera.k1 = -0.08;
        p.camera.principalX = 455;
        p.imageWidth = 900;
        p.imageHeight = 700;
        p.make = "Canon";
        p.model = "Canon EOS 5D Mark II";
        p.lens = "Canon EF 24-105mm f/4L IS USM";
        p.focalLengthMm = 24;
        writeCameraProfile((profiles + QStringLiteral("/site-cam.json")).toStdString(), p);
    }
    const std::string settings = dir.filePath(QStringLiteral("mirelta.ini")).toStdString();
    // Stored before either side starts, since both the document and the report's chooser look up
    // the folder's choice in this file.
    writeFolderLensChoice(settings, dir.path().toStdString(), folderChoice.toStdString());

    MeasurementDocument doc(DotFormat);
    // Has to come before open(), which already chooses the photo's lens from these sources.
    doc.lensState().setSources(profiles.toStdString(), settings);
    QVERIFY(doc.open(photo));
    if (fitEdges)
        QVERIFY(doc.fitMarksToEdges().ok());

    std::vector<std::string> errors;
    FolderReportJob job;
    job.options.fitEdges = fitEdges;
    // The chooser gets the same profile directory and settings file as the document, so a
    // difference in the results can't come from the inputs.
    job.options.lens = reportLensChooser(profiles.toStdString(), {}, errors, settings);
    const ReportRow row = job.row(photo.toStdString());
    QVERIFY(errors.empty());
    // The comparisons below mean something only for a solved row; the status says why when it is
    // not.
    QVERIFY2(row.solved, row.status.c_str());
    QCOMPARE(QString::fromStdString(row.lensCorrection), correction);
    // The column stays empty when no fit was asked for, which is different from a fit that failed.
    QCOMPARE(QString::fromStdString(row.edgeFit), fitEdges ? QStringLiteral("ok") : QString());
    // One fit, through the same lens: the same corners to the last bit.
    QCOMPARE(row.fittedMarks.has_value(), fitEdges);
    if (fitEdges)
        for (std::size_t k = 0; k < 4; ++k) {
            QCOMPARE(row.fittedMarks->at(k).x, doc.state().marks[k].x);
            QCOMPARE(row.fittedMarks->at(k).y, doc.state().marks[k].y);
        }

    const PerspectiveResult& w = doc.perspective();
    const PerspectiveResult& r = row.perspective;
    QVERIFY(w.ok());
    // Sizes must agree to 1e-9 of their value, a ten-millionth of a centimetre on 100 cm; the +/-
    // figures below are allowed 1e-6.
    QVERIFY2(close(r.widthCm, w.widthCm, 1e-9), qPrintable(pair(r.widthCm, w.widthCm)));
    QVERIFY2(close(r.heightCm, w.heightCm, 1e-9), qPrintable(pair(r.heightCm, w.heightCm)));
    QVERIFY2(close(r.widthErrorCm, w.widthErrorCm, 1e-6), qPrintable(pair(r.widthErrorCm, w.widthErrorCm)));
    QVERIFY2(close(r.heightErrorCm, w.heightErrorCm, 1e-6), qPrintable(pair(r.heightErrorCm, w.heightErrorCm)));
    // The diagonal and the patch from the record, in the record's order, so index i means the same
    // item on both sides.
    QCOMPARE(row.itemResults.size(), std::size_t(2));
    for (std::size_t i = 0; i < 2; ++i) {
        const ItemResult wi = doc.measurementResult(i);
        const ItemResult& ri = row.itemResults[i];
        QVERIFY(wi.ok() && ri.ok());
        QVERIFY2(close(ri.lengthCm, wi.lengthCm, 1e-9), qPrintable(pair(ri.lengthCm, wi.lengthCm)));
        QVERIFY2(close(ri.lengthErrorCm, wi.lengthErrorCm, 1e-6), qPrintable(pair(ri.lengthErrorCm, wi.lengthErrorCm)));
        QVERIFY2(close(ri.areaCm2, wi.areaCm2, 1e-9), qPrintable(pair(ri.areaCm2, wi.areaCm2)));
    }
    // The fit found the panel: its true 100 x 70 cm, when no lens bends the photo.
    if (fitEdges && correction == QLatin1String("none"))
        QVERIFY2(std::fabs(r.widthCm - 100) < 0.2 && std::fabs(r.heightCm - 70) < 0.2, qPrintable(pair(r.widthCm, r.heightCm)));
}

namespace {

const LensDatabase& installedDatabase()
{
    // Loaded once and shared by the tests that need it; they skip themselves when it is empty,
    // while windowAndReportAgree() runs without it.
    static const LensDatabase db;
    return db;
}

// A 100 x 70 cm panel 2.2 m away, off to the right and down where a 24 mm lens on a full-frame
// camera bends it, in a 1200 x 800 photo.
PerspectiveScene lensScene()
{
    PerspectiveScene s;
    s.imageWidth = 1200;
    s.imageHeight = 800;
    // A 36 mm wide sensor over 1200 px is 0.03 mm a pixel; divided by 24 mm that is K = 0.00125, a
    // focal length of 800 px.
    s.kValue = 36.0 / 1200 / 24;
    s.distance = 2.2;
    s.offRightDeg = 16;
    s.offDownDeg = 9;
    s.vAngleDeg = 10;
    s.hAngleDeg = -15;
    return s;
}

// Writes K, distance and marks with 17 digits, so they are read back as the same doubles. The
// angle is written as a plain 10, the vAngleDeg that lensScene() sets, so the two have to be
// changed together.
QByteArray lensRecord(const PerspectiveScene& s, const std::array<MarkPoint, 4>& marks)
{
    QByteArray json = "{\"kValue\": " + QByteArray::number(s.kValue, 'g', 17) + ", \"distance\": "
        + QByteArray::number(s.distance, 'g', 17) + ", \"vAngle\": 10, \"markPoints\": [";
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17)
            + ", \"y\": " + QByteArray::number(marks[i].y, 'g', 17) + "}";
    return json + "]}";
}

double worstError(const PerspectiveResult& r)
{
    return std::max(std::fabs(r.widthCm / 100 - 1), std::fabs(r.heightCm / 70 - 1));
}

}  // namespace

void TestPipeline::sidesChooseTheLens_data()
{
    QTest::addColumn<bool>("distorted");
    QTest::addColumn<QString>("correction");
    // Both photos carry the same Exif: a full-frame reflex camera and a zoom at 24 mm that the
    // lens database knows. Only their pixels tell that one was corrected already.
    QTest::newRow("the lens's distortion in the pixels: the database") << true << "lensfun";
    QTest::newRow("corrected as a camera delivers it: none") << false << "none";
}

// Measures the same panel with and without the lens's distortion in its pixels. The Exif proposes
// the database for both; after the edge fit, the straightness of the panel's sides has to confirm
// or reject it, in the window and the report alike. Runs with a forced choice show how far off the
// wrong correction would be.
void TestPipeline::sidesChooseTheLens()
{
    QFETCH(bool, distorted);
    QFETCH(QString, correction);
    if (installedDatabase().empty())
        QSKIP("lensfun's database is not installed (liblensfun-data-v1)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const PerspectiveScene scene = lensScene();
    // The same camera, lens and focal length as in the JPEG's Exif below, so this match is the one
    // the measuring code should find by itself.
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.lensModel = "Canon EF 24-105mm f/4L IS USM";
    info.focalLengthMm = 24;
    const std::optional<LensDatabaseMatch> match = installedDatabase().find(info, scene.imageWidth, scene.imageHeight);
    QVERIFY(match);

    LensPhoto picture;
    picture.width = scene.imageWidth;
    picture.height = scene.imageHeight;
    picture.corners = sceneMarks(scene);
    // A copy, because the two part ways for a distorted photo: picture.corners stays where an
    // ideal lens puts the corners, while truth moves to where they appear in the pixels.
    std::array<MarkPoint, 4> truth = picture.corners;
    if (distorted) {
        picture.undistort = match->undistort;
        for (MarkPoint& m : truth)
            QVERIFY(match->distort(m));
    }
    const QString photo = dir.filePath(QStringLiteral("panel.jpg"));
    QVERIFY(writeFile(photo, cameraexif::cameraJpeg(renderLensPhoto(picture), "Canon", "Canon EOS 5D Mark II",
                                                    "Canon EF 24-105mm f/4L IS USM", 24)));
    // The marks are set off from truth, not from picture.corners, so they start 3 px from the
    // visible corners in both photos.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("panel.json")), lensRecord(scene, marksOff(truth, 3))));
    const QString profiles = dir.filePath(QStringLiteral("cameras"));
    QVERIFY(QDir().mkpath(profiles));
    const std::string settings = dir.filePath(QStringLiteral("mirelta.ini")).toStdString();

    // What the photo's Exif alone would give, the database applied to both: the figures before.
    const auto reportWith = [&](const std::string& folderChoice, bool fitEdges) {
        // Each call overwrites the folder's choice in the shared settings file, and the last one
        // stays there. The document opened further down relies on the last call passing an empty
        // choice.
        writeFolderLensChoice(settings, dir.path().toStdString(), folderChoice);
        std::vector<std::string> errors;
        FolderReportJob job;
        job.options.fitEdges = fitEdges;
        job.options.lens = reportLensChooser(profiles.toStdString(), {}, errors, settings);
        // The row goes back unchecked: QVERIFY leaves a function with a plain return, which a
        // lambda that returns a ReportRow can't do. The callers check it.
        return job.row(photo.toStdString());
    };
    const ReportRow forcedDatabase = reportWith("lensfun", true);
    const ReportRow forcedNone = reportWith("none", true);
    const ReportRow unfitted = reportWith("", false);
    QVERIFY(forcedDatabase.solved && forcedNone.solved && unfitted.solved);
    // Without a fit nothing judges the lens, so the Exif's proposal stands even for the photo that
    // needs no correction.
    QCOMPARE(QString::fromStdString(unfitted.lensCorrection), QStringLiteral("lensfun"));

    // Has to remain the last call: its empty choice is what the document finds in the settings.
    const ReportRow row = reportWith("", true);
    QVERIFY2(row.solved, row.status.c_str());
    QCOMPARE(QString::fromStdString(row.edgeFit), QStringLiteral("ok"));
    QCOMPARE(QString::fromStdString(row.lensCorrection), correction);

    MeasurementDocument doc(DotFormat);
    doc.lensState().setSources(profiles.toStdString(), settings);
    QVERIFY(doc.open(photo));
    // On opening, the document follows the Exif for both photos; only the fit below may change
    // that.
    QCOMPARE(QString(lensCorrectionColumn(doc.lens().source)), QStringLiteral("lensfun"));
    QVERIFY(doc.fitMarksToEdges().ok());
    QCOMPARE(QString(lensCorrectionColumn(doc.lens().source)), correction);
    QCOMPARE(doc.lensState().judgement().verdict, row.lensJudgement.verdict);
    // The verdict is checked as well as the lens, so that the right lens can't pass for another
    // reason, such as no judgement having been made.
    QCOMPARE(doc.lensState().judgement().verdict,
             distorted ? LensVerdict::CorrectionStraighter : LensVerdict::NoneStraighter);
    const PerspectiveResult& w = doc.perspective();
    QVERIFY(w.ok());
    QVERIFY2(close(row.perspective.widthCm, w.widthCm, 1e-9), qPrintable(pair(row.perspective.widthCm, w.widthCm)));
    QVERIFY2(close(row.perspective.heightCm, w.heightCm, 1e-9), qPrintable(pair(row.perspective.heightCm, w.heightCm)));

    // Undoing the fit undoes the lens it chose; redoing it chooses it again.
    const double fittedWidth = w.widthCm;
    QVERIFY(doc.undo());
    QCOMPARE(QString(lensCorrectionColumn(doc.lens().source)), QStringLiteral("lensfun"));
    // The judgement belongs to the fit's step and goes with it.
    QCOMPARE(doc.lensState().judgement().verdict, LensVerdict::NotJudged);
    doc.undoStack()->redo();
    QCOMPARE(QString(lensCorrectionColumn(doc.lens().source)), correction);
    QCOMPARE(doc.perspective().widthCm, fittedWidth);

    const LensJudgement& j = row.lensJudgement;
    // Puts the figures in the test log. A -1 stands for a candidate that was not measured, and the
    // errors are multiplied by 100 because worstError() gives fractions.
    qInfo("%s: sides' rms %.3f px with the first candidate, %.3f with the second (margin %.3f); "
          "%.2f x %.2f cm, off %.3f %%; with the database %.3f %%, without %.3f %%, unfitted %.3f %%",
          distorted ? "distorted" : "corrected", j.rmsPx.size() > 0 ? j.rmsPx[0] : -1.0,
          j.rmsPx.size() > 1 ? j.rmsPx[1] : -1.0, j.marginPx, row.perspective.widthCm, row.perspective.heightCm,
          100 * worstError(row.perspective), 100 * worstError(forcedDatabase.perspective),
          100 * worstError(forcedNone.perspective), 100 * worstError(unfitted.perspective));
    // At most 0.3 % off: 0.3 cm on the width of 100, 0.21 cm on the height of 70.
    QVERIFY2(worstError(row.perspective) < 0.003, qPrintable(pair(row.perspective.widthCm, row.perspective.heightCm)));
    // The wrong correction would have missed it by far more.
    const ReportRow& wrong = distorted ? forcedNone : forcedDatabase;
    // Shows that the choice matters in this scene: if both corrections measured about equally
    // well, the check above would prove little about the lens chosen.
    QVERIFY2(worstError(wrong.perspective) > 3 * worstError(row.perspective),
             qPrintable(pair(wrong.perspective.widthCm, wrong.perspective.heightCm)));
}

// A mirrorless camera corrects its JPEGs: its photo is measured without the database, with or
// without a fit, in the window and the report alike.
void TestPipeline::cameraThatCorrectsGetsNoDatabase()
{
    if (installedDatabase().empty())
        QSKIP("lensfun's database is not installed (liblensfun-data-v1)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PerspectiveScene scene = lensScene();
    // Keeps K in step with this camera's 28 mm: 0.03 mm a pixel over 28 mm is about 0.00107, where
    // lensScene() has 0.00125 for 24 mm.
    scene.kValue = 36.0 / 1200 / 28;
    CameraInfo info;
    info.make = "SONY";
    info.model = "ILCE-7M3";
    info.lensModel = "FE 28-70mm F3.5-5.6 OSS";
    info.focalLengthMm = 28;
    // Without an entry for this lens, "none" would come out below anyway and the test would show
    // nothing.
    QVERIFY(installedDatabase().find(info, scene.imageWidth, scene.imageHeight));  // it would be offered otherwise
    LensPhoto picture;
    picture.width = scene.imageWidth;
    // No undistort is set, so the panel is drawn with straight sides, as in a JPEG the camera has
    // already corrected.
    picture.height = scene.imageHeight;
    picture.corners = sceneMarks(scene);
    const QString photo = dir.filePath(QStringLiteral("panel.jpg"));
    QVERIFY(writeFile(photo, cameraexif::cameraJpeg(renderLensPhoto(picture), "SONY", "ILCE-7M3",
                                                    "FE 28-70mm F3.5-5.6 OSS", 28)));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("panel.json")), lensRecord(scene, marksOff(picture.corners, 3))));
    const QString profiles = dir.filePath(QStringLiteral("cameras"));
    QVERIFY(QDir().mkpath(profiles));
    const std::string settings = dir.filePath(QStringLiteral("mirelta.ini")).toStdString();

    // No folder choice is written in this test, so the lens is chosen automatically here and in
    // the report.
    MeasurementDocument doc(DotFormat);
    doc.lensState().setSources(profiles.toStdString(), settings);
    QVERIFY(doc.open(photo));
    QCOMPARE(doc.lens().source, LensCorrectionSource::None);
    QVERIFY(doc.lens().databaseWithheld);
    QVERIFY(doc.fitMarksToEdges().ok());
    QCOMPARE(doc.lens().source, LensCorrectionSource::None);
    // Withholding the database leaves "none" as the only candidate, so even a successful fit has
    // nothing to weigh it against.
    QCOMPARE(doc.lensState().judgement().verdict, LensVerdict::NotJudged);

    for (const bool fitEdges : {false, true}) {
        std::vector<std::string> errors;
        FolderReportJob job;
        job.options.fitEdges = fitEdges;
        job.options.lens = reportLensChooser(profiles.toStdString(), {}, errors, settings);
        const ReportRow row = job.row(photo.toStdString());
        QVERIFY2(row.solved, row.status.c_str());
        QCOMPARE(QString::fromStdString(row.lensCorrection), QStringLiteral("none"));
        // The document was fitted above, so only the fitted row can equal it; the unfitted one
        // still measures from marks 3 px off.
        if (fitEdges) {
            QVERIFY2(close(row.perspective.widthCm, doc.perspective().widthCm, 1e-9),
                     qPrintable(pair(row.perspective.widthCm, doc.perspective().widthCm)));
            QVERIFY2(worstError(row.perspective) < 0.003, qPrintable(pair(row.perspective.widthCm, row.perspective.heightCm)));
        }
    }
}

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
