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

QTEST_GUILESS_MAIN(TestFolderReport)
#include "tst_folderreport.moc"
