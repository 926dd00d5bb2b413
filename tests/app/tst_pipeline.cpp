// The window's document and the report measure one photo and its record alike: the same lens
// choice, the same edge fit, the same solve of the target and of its further measurements.
#include "app/folderreportjob.h"
#include "app/measurementdocument.h"
#include "app/reportlens.h"
#include "files/cameraprofile.h"
#include "files/csvreport.h"
#include "files/settingsfile.h"

#include "cameraexif.h"
#include "panelphoto.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace testsupport;

namespace {

const NumberFormat DotFormat{".", ","};

bool close(double a, double b, double relative)
{
    return std::fabs(a - b) <= relative * std::max(std::fabs(b), 1e-9);
}

QString pair(double a, double b) { return QStringLiteral("%1 vs %2").arg(a, 0, 'g', 17).arg(b, 0, 'g', 17); }

}  // namespace

class TestPipeline : public QObject {
    Q_OBJECT

private slots:
    void windowAndReportAgree_data();
    void windowAndReportAgree();
};

void TestPipeline::windowAndReportAgree_data()
{
    QTest::addColumn<bool>("fitEdges");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QString>("folderChoice");
    QTest::addColumn<QString>("correction");  // the report's lensCorrection column

    QTest::newRow("the record's marks, no lens") << false << false << "none" << "none";
    QTest::newRow("marks fitted to the edges") << true << false << "none" << "none";
    QTest::newRow("through the camera's profile") << false << true << "" << "profile";
    QTest::newRow("through the profile, fitted where the sides are straight") << true << true << "" << "profile";
    QTest::newRow("the folder chose no correction, fitted") << true << true << "none" << "none";
}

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
    QVERIFY(writeFile(photo, cameraexif::cameraJpeg(image, "Canon", "Canon EOS 5D Mark II", "Canon EF 24-105mm f/4L IS USM", 24)));
    QByteArray record = edgePanelRecord(marks);
    record.chop(1);
    record += R"(, "measurements": [
        {"label": "diagonal", "kind": "segment", "points": [{"x": 250, "y": 200}, {"x": 600, "y": 480}]},
        {"label": "patch", "kind": "polygon", "points": [{"x": 300, "y": 250}, {"x": 520, "y": 260}, {"x": 420, "y": 430}]}]})";
    QVERIFY(writeFile(dir.filePath(QStringLiteral("panel.json")), record));

    const QString profiles = dir.filePath(QStringLiteral("cameras"));
    QVERIFY(QDir().mkpath(profiles));
    if (profile) {
        CameraProfile p;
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
    writeFolderLensChoice(settings, dir.path().toStdString(), folderChoice.toStdString());

    MeasurementDocument doc(DotFormat);
    doc.setLensSources(profiles.toStdString(), settings);
    QVERIFY(doc.open(photo));
    if (fitEdges)
        QVERIFY(doc.fitMarksToEdges().ok());

    std::vector<std::string> errors;
    FolderReportJob job;
    job.options.fitEdges = fitEdges;
    job.options.lens = reportLensChooser(profiles.toStdString(), {}, errors, settings);
    const ReportRow row = job.row(photo.toStdString());
    QVERIFY(errors.empty());
    QVERIFY2(row.solved, row.status.c_str());
    QCOMPARE(QString::fromStdString(row.lensCorrection), correction);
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
    QVERIFY2(close(r.widthCm, w.widthCm, 1e-9), qPrintable(pair(r.widthCm, w.widthCm)));
    QVERIFY2(close(r.heightCm, w.heightCm, 1e-9), qPrintable(pair(r.heightCm, w.heightCm)));
    QVERIFY2(close(r.widthErrorCm, w.widthErrorCm, 1e-6), qPrintable(pair(r.widthErrorCm, w.widthErrorCm)));
    QVERIFY2(close(r.heightErrorCm, w.heightErrorCm, 1e-6), qPrintable(pair(r.heightErrorCm, w.heightErrorCm)));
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

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
