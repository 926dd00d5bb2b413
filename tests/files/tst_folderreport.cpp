#include "files/csvreport.h"
#include "files/folderreport.h"

#include "perspectivescene.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using testsupport::writeFileIn;

namespace {

// A record as the window writes its members, with the marks of scene.
QByteArray sceneRecord(const testsupport::PerspectiveScene& scene, const QByteArray& extra = {})
{
    QByteArray json = "{\"kValue\": " + QByteArray::number(scene.kValue, 'g', 17)
        + ", \"distance\": " + QByteArray::number(scene.distance, 'g', 17) + ", \"vAngle\": 30, \"markPoints\": [";
    const auto marks = testsupport::sceneMarks(scene);
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17) + ", \"y\": "
            + QByteArray::number(marks[i].y, 'g', 17) + "}";
    return json + "]" + extra + "}";
}

testsupport::PerspectiveScene tiltedScene()
{
    testsupport::PerspectiveScene s;
    s.vAngleDeg = 30;
    s.hAngleDeg = 20;
    s.offDownDeg = -10;
    return s;
}

// Photo sizes as a header would give them: 6000 x 4000 for every name but "broken".
PhotoSize fakeSize(const std::string& path)
{
    if (path.find("broken") != std::string::npos)
        throw std::runtime_error("Not a JPEG file");
    return {6000, 4000};
}

// What a fit returns: every mark moved to the scene's true corner, except those of a side
// that failed.
EdgeFitResult cannedFit(const testsupport::PerspectiveScene& scene, int failedSide, EdgeFitStatus failure)
{
    EdgeFitResult fit;
    const auto truth = testsupport::sceneMarks(scene);
    for (std::size_t k = 0; k < 4; ++k) {
        fit.sides[k].status = EdgeFitStatus::Ok;
        fit.sides[k].residualPx = 0.1 * double(k + 1);
    }
    if (failedSide >= 0)
        fit.sides[std::size_t(failedSide)].status = failure;
    for (std::size_t k = 0; k < 4; ++k) {
        const bool stays = failedSide >= 0 && (int(k) == failedSide || int(k) == (failedSide + 1) % 4);
        fit.marks[k] = truth[k];
        fit.cornerFitted[k] = !stays;
    }
    return fit;
}

}  // namespace

class TestFolderReport : public QObject {
    Q_OBJECT

private slots:
    void rowStatus_data();
    void rowStatus();
    void solvedRowCarriesRecordAndPerspective();
    void missingMarksTakeDefaultLayoutOfPhotoSize();
    void photoPathsFollowBrowserOrder();
    void fieldsQuotedOnlyWhereNeeded_data();
    void fieldsQuotedOnlyWhereNeeded();
    void rowWithoutRecordHasEmptyValueColumns();
    void edgeFitColumns_data();
    void edgeFitColumns();
    void edgeFitOffLeavesReportAsItWas();
};

void TestFolderReport::rowStatus_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QByteArray>("record");  // null: no record file
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("recordRead");

    QTest::newRow("no record") << "p.jpg" << QByteArray() << "no record" << false;
    QTest::newRow("record not JSON") << "p.jpg" << QByteArray("kValue=3") << "unreadable record" << false;
    QTest::newRow("record empty") << "p.jpg" << QByteArray("") << "unreadable record" << false;
    QTest::newRow("record is an array") << "p.jpg" << QByteArray("[1, 2]") << "unreadable record" << false;
    QTest::newRow("K 0") << "p.jpg" << QByteArray("{\"kValue\": 0, \"distance\": 3}") << "K or distance not above zero" << true;
    QTest::newRow("no distance") << "p.jpg" << QByteArray("{\"kValue\": 0.0002}") << "K or distance not above zero" << true;
    QTest::newRow("photo header unreadable") << "broken.jpg" << sceneRecord(tiltedScene()) << "unreadable photo" << true;
    QTest::newRow("bow-tie marks")
        << "p.jpg"
        << QByteArray("{\"kValue\": 0.0002, \"distance\": 3, \"markPoints\": [{\"x\": 1000, \"y\": 1000}, "
                      "{\"x\": 2000, \"y\": 1000}, {\"x\": 1000, \"y\": 2000}, {\"x\": 2000, \"y\": 2000}]}")
        << "marks not a rectangle" << true;
    QTest::newRow("all well") << "p.jpg" << sceneRecord(tiltedScene()) << "" << true;
}

void TestFolderReport::rowStatus()
{
    QFETCH(QString, photo);
    QFETCH(QByteArray, record);
    QFETCH(QString, status);
    QFETCH(bool, recordRead);
    QTemporaryDir dir;
    const QString photoPath = dir.filePath(photo);
    if (!record.isNull())
        writeFileIn(dir, QFileInfo(photo).completeBaseName() + ".json", record);
    const ReportRow row = reportRow(photoPath.toStdString(), fakeSize);
    QCOMPARE(QString::fromStdString(row.status), status);
    QCOMPARE(row.recordRead, recordRead);
    QCOMPARE(row.solved, status.isEmpty());
    QCOMPARE(QString::fromStdString(row.file), photoPath);
}

void TestFolderReport::solvedRowCarriesRecordAndPerspective()
{
    QTemporaryDir dir;
    const testsupport::PerspectiveScene scene = tiltedScene();
    writeFileIn(dir, "wall.json",
                sceneRecord(scene, ", \"width\": 2.0000000000000000E+003, \"height\": \"1500\", \"description\": \"A, \\\"b\\\"\""));
    const ReportRow row = reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize);
    QVERIFY(row.solved);
    QCOMPARE(row.kValue, 0.0002);
    QCOMPARE(row.distance, 3.0);
    QCOMPARE(row.vAngle, 30.0);
    QCOMPARE(row.width, std::optional<double>(2000.0));
    QCOMPARE(row.height, std::optional<double>());  // a string is not a stored result
    QCOMPARE(QString::fromStdString(row.description), QStringLiteral("A, \"b\""));
    QVERIFY(std::fabs(row.perspective.widthCm - 100) < 1e-6);
    QVERIFY(std::fabs(row.perspective.heightCm - 70) < 1e-6);

    const QString line = QString::fromStdString(csvRow(row));
    QVERIFY2(line.startsWith(dir.filePath("wall.jpg") + ",\"A, \"\"b\"\"\",0.0002,3,30,2000,,100.000,"), qPrintable(line));
    QVERIFY2(line.endsWith(",30.000,20.000,\r\n"), qPrintable(line));
}

void TestFolderReport::missingMarksTakeDefaultLayoutOfPhotoSize()
{
    // Without marks the window puts them on the middle half of the photo; a centred, front-on
    // 3000 x 2000 pixel rectangle at K 0.0002 and 3 m is 180 x 120 cm.
    QTemporaryDir dir;
    writeFileIn(dir, "p.json", "{\"kValue\": 0.0002, \"distance\": 3}");
    const ReportRow row = reportRow(dir.filePath("p.jpg").toStdString(), fakeSize);
    QVERIFY(row.solved);
    // The centre lies 3 m away along the axis, so the sides are K * 3 m * pixels.
    QVERIFY2(std::fabs(row.perspective.widthCm - 180) < 1e-9, qPrintable(QString::number(row.perspective.widthCm, 'g', 17)));
    QVERIFY(std::fabs(row.perspective.heightCm - 120) < 1e-9);
}

void TestFolderReport::photoPathsFollowBrowserOrder()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("site");
    for (const char* name : {"site/z.jpg", "site/a.png", "site/m.jpeg", "site/notes.txt", "single.PNG"})
        writeFileIn(dir, name, "x");
    QStringList missing;
    const QStringList photos =
        reportPhotoPaths({dir.filePath("site/"), dir.filePath("gone"), dir.filePath("single.PNG")}, missing);
    QCOMPARE(photos, (QStringList{dir.filePath("site/z.jpg"), dir.filePath("site/m.jpeg"), dir.filePath("site/a.png"),
                                  dir.filePath("single.PNG")}));
    QCOMPARE(missing, QStringList{dir.filePath("gone")});
}

void TestFolderReport::fieldsQuotedOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "North wall" << "North wall";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    QTest::newRow("non-ASCII as it is") << "façade" << "façade";
}

void TestFolderReport::fieldsQuotedOnlyWhereNeeded()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(QString::fromStdString(csvField(field.toStdString())), written);
}

void TestFolderReport::rowWithoutRecordHasEmptyValueColumns()
{
    ReportRow row;
    row.file = "/d/p.jpg";
    row.status = "no record";
    QCOMPARE(QString::fromStdString(csvRow(row)), QStringLiteral("/d/p.jpg,,,,,,,,,,,,,,no record\r\n"));
    QCOMPARE(QString::fromStdString(csvHeader()),
             QStringLiteral("file,description,kValue,distance,vAngle,width,height,perspectiveWidth,"
                            "perspectiveWidthError,perspectiveHeight,perspectiveHeightError,squareness,"
                            "impliedVAngle,impliedHAngle,status\r\n"));
}


void TestFolderReport::edgeFitColumns_data()
{
    QTest::addColumn<int>("failedSide");     // -1: all found; 4: the photo cannot be decoded
    QTest::addColumn<QString>("edgeFit");
    QTest::addColumn<QString>("residual");
    QTest::addColumn<bool>("sizeFromTruth");
    QTest::newRow("all sides found") << -1 << "ok" << "0.400" << true;
    QTest::newRow("a side with too little contrast") << 1 << "side 2–3: too little contrast" << "0.400" << false;
    QTest::newRow("photo not decodable") << 4 << "unreadable photo" << "" << false;
}

// The record's marks are 8 px off a true 100 x 70 cm rectangle; the fit puts them back.
void TestFolderReport::edgeFitColumns()
{
    QFETCH(int, failedSide);
    QFETCH(QString, edgeFit);
    QFETCH(QString, residual);
    QFETCH(bool, sizeFromTruth);
    const testsupport::PerspectiveScene truth = tiltedScene();
    testsupport::PerspectiveScene rough = truth;
    rough.widthCm = 102;  // marks a few pixels outside the true corners
    rough.heightCm = 72;
    QTemporaryDir dir;
    const QByteArray record = sceneRecord(rough);
    writeFileIn(dir, "wall.json", record);
    ReportOptions options;
    options.fitEdges = true;
    int calls = 0;
    options.edgeFitter = [&](const std::string&, const std::array<MarkPoint, 4>& marks) {
        ++calls;
        // The fitter gets the record's marks.
        const auto recorded = testsupport::sceneMarks(rough);
        for (std::size_t k = 0; k < 4; ++k)
            if (marks[k].x != recorded[k].x || marks[k].y != recorded[k].y)
                throw std::logic_error("not the record's marks");
        if (failedSide == 4)
            throw std::runtime_error("Not a JPEG file");
        EdgeFitResult fit = cannedFit(truth, failedSide, EdgeFitStatus::TooLittleContrast);
        for (std::size_t k = 0; k < 4; ++k)
            if (!fit.cornerFitted[k])
                fit.marks[k] = marks[k];
        return fit;
    };
    const ReportRow row = reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize, options);
    QCOMPARE(calls, 1);
    QVERIFY(row.solved);
    QCOMPARE(QString::fromStdString(row.edgeFit), edgeFit);
    QCOMPARE(std::fabs(row.perspective.widthCm - 100) < 1e-6, sizeFromTruth);
    QVERIFY(std::fabs(row.perspective.widthCm - 102) > 1e-6 || failedSide == 4);
    const QString line = QString::fromStdString(csvRow(row, true));
    QVERIFY2(line.endsWith("," + edgeFit + "," + residual + "\r\n"), qPrintable(line));
    QCOMPARE(line.count(','), QString::fromStdString(csvHeader(true)).count(','));
    QVERIFY(QString::fromStdString(csvHeader(true)).endsWith(",status,edgeFit,edgeResidual\r\n"));
    // The record itself is not touched.
    QFile file(dir.filePath("wall.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), record);
}

void TestFolderReport::edgeFitOffLeavesReportAsItWas()
{
    QTemporaryDir dir;
    writeFileIn(dir, "wall.json", sceneRecord(tiltedScene()));
    const std::string photo = dir.filePath("wall.jpg").toStdString();
    ReportOptions options;
    options.edgeFitter = [](const std::string&, const std::array<MarkPoint, 4>&) -> EdgeFitResult {
        throw std::logic_error("fitted although off");
    };
    const ReportRow row = reportRow(photo, fakeSize, options);
    QVERIFY(row.solved);
    QVERIFY(row.edgeFit.empty());
    QCOMPARE(csvRow(row), csvRow(reportRow(photo, fakeSize)));
    QCOMPARE(QString::fromStdString(csvHeader()).count(','), 14);
}

QTEST_GUILESS_MAIN(TestFolderReport)
#include "tst_folderreport.moc"
