/*
 * Checks the path from a list of files and folders, through one ReportRow per photo, to the lines
 * of a CSV report. Most rows start from a synthetic scene whose true rectangle is known: its
 * corners go into a JSON record beside the photo's path, reportRow() solves that record, and the
 * test compares the size, the status and the text that csvRow() makes of it. Photo sizes, edge
 * fits and lens data come from callbacks, so no real image is decoded. The CSV functions are also
 * tested alone, with fields and rows built by hand.
 */
#include "files/csvreport.h"
#include "files/folderreport.h"

#include "perspectivescene.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <stdexcept>
#include <unistd.h>

using testsupport::writeFileIn;

namespace {

// A record as the window writes its members, with the marks of scene.
QByteArray sceneRecord(const testsupport::PerspectiveScene& scene, const QByteArray& extra = {})
{
    // Seventeen digits bring each double back exactly, which edgeFitColumns() relies on when it
    // compares marks with ==. The record's vAngle is 30 whatever the tilt of the scene.
    QByteArray json = "{\"kValue\": " + QByteArray::number(scene.kValue, 'g', 17)
        + ", \"distance\": " + QByteArray::number(scene.distance, 'g', 17) + ", \"vAngle\": 30, \"markPoints\": [";
    const auto marks = testsupport::sceneMarks(scene);
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17) + ", \"y\": "
            + QByteArray::number(marks[i].y, 'g', 17) + "}";
    // extra follows the closed array of marks, so it has to begin with a comma. Called without it,
    // "markPoints" is the last member, and rowSolvedThroughItsLens() depends on that when it cuts
    // the record there.
    return json + "]" + extra + "}";
}

// Tilted about both axes and turned off the centre, so neither pair of sides stays parallel in the
// photo and the corners imply a K. The size is left at the scene's default of 100 x 70 cm.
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
    // The whole path is searched, not just the file name. The exception stands for a photo whose
    // header cannot be read.
    if (path.find("broken") != std::string::npos)
        throw std::runtime_error("Not a JPEG file");
    return {6000, 4000, {}};
}

// What a fit returns: every mark moved to the scene's true corner, except those of a side
// that failed.
EdgeFitResult cannedFit(const testsupport::PerspectiveScene& scene, int failedSide, EdgeFitStatus failure)
{
    // failedSide is 0 to 3, or -1 for none. A larger number would index past the four sides, so
    // the caller deals with its value 4 before it comes here.
    EdgeFitResult fit;
    const auto truth = testsupport::sceneMarks(scene);
    for (std::size_t k = 0; k < 4; ++k) {
        fit.sides[k].status = EdgeFitStatus::Ok;
        // The residuals are 0.1, 0.2, 0.3 and 0.4 px, all different, so the 0.400 expected in the
        // report can only be the largest.
        fit.sides[k].residualPx = 0.1 * double(k + 1);
    }
    if (failedSide >= 0)
        fit.sides[std::size_t(failedSide)].status = failure;
    for (std::size_t k = 0; k < 4; ++k) {
        // Side k runs from corner k to corner k + 1, and side 3 back to corner 0. A failed side
        // spoils both its ends: side 1 leaves corners 1 and 2 where they were, side 3 leaves
        // corners 3 and 0.
        const bool stays = failedSide >= 0 && (int(k) == failedSide || int(k) == (failedSide + 1) % 4);
        // The truth is filled in for corners that stay as well; cornerFitted marks them, and the
        // caller puts the recorded marks back there.
        fit.marks[k] = truth[k];
        fit.cornerFitted[k] = !stays;
    }
    return fit;
}

}  // namespace

// Slots ending in _data fill the rows for the test of the same name. The class holds no state, so
// a test can be run alone or moved.
class TestFolderReport : public QObject {
    Q_OBJECT

private slots:
    void rowStatus_data();
    void rowStatus();
    void solvedRowCarriesRecordAndPerspective();
    void impliedKColumns_data();
    void impliedKColumns();
    void recordWithoutItsFourMarksHasNoSize_data();
    void recordWithoutItsFourMarksHasNoSize();
    void partialRecordGivesWhatItHolds_data();
    void partialRecordGivesWhatItHolds();
    void photoPathsFollowBrowserOrder();
    void vanishedFolderIsNamed();
    void unreadableFolderIsNamed();
    void fieldsQuotedOnlyWhereNeeded_data();
    void fieldsQuotedOnlyWhereNeeded();
    void textCellsGuarded_data();
    void textCellsGuarded();
    void numericCellsNeverGuarded();
    void rowWithoutRecordHasEmptyValueColumns();
    void edgeFitColumns_data();
    void edgeFitColumns();
    void edgeFitOffLeavesReportAsItWas();
    void rowSolvedThroughItsLens_data();
    void rowSolvedThroughItsLens();
};

void TestFolderReport::rowStatus_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QByteArray>("record");  // null: no record file
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("recordRead");
    QTest::addColumn<bool>("solved");

    QTest::newRow("no record") << "p.jpg" << QByteArray() << "no record" << false << false;
    QTest::newRow("record not JSON") << "p.jpg" << QByteArray("kValue=3") << "unreadable record" << false << false;
    // QByteArray("") is empty but not null, so a record file of no bytes is written here, whereas
    // the row with QByteArray() writes none.
    QTest::newRow("record empty") << "p.jpg" << QByteArray("") << "unreadable record" << false << false;
    QTest::newRow("record is an array") << "p.jpg" << QByteArray("[1, 2]") << "unreadable record" << false << false;
    QTest::newRow("K 0") << "p.jpg" << QByteArray("{\"kValue\": 0, \"distance\": 3}") << "K or distance not above zero" << true << false;
    QTest::newRow("no distance") << "p.jpg" << QByteArray("{\"kValue\": 0.0002}") << "K or distance not above zero" << true << false;
    // The record is good, so recordRead stays true; it is the size callback that throws, for the
    // name "broken".
    QTest::newRow("photo header unreadable") << "broken.jpg" << sceneRecord(tiltedScene()) << "unreadable photo" << true << false;
    // The second and third side of a proper outline never meet the fourth and first across the
    // middle; here the side from (2000, 1000) to (1000, 2000) crosses the one from (2000, 2000) to
    // (1000, 1000) at (1500, 1500).
    QTest::newRow("bow-tie marks")
        << "p.jpg"
        << QByteArray("{\"kValue\": 0.0002, \"distance\": 3, \"markPoints\": [{\"x\": 1000, \"y\": 1000}, "
                      "{\"x\": 2000, \"y\": 1000}, {\"x\": 1000, \"y\": 2000}, {\"x\": 2000, \"y\": 2000}]}")
        << "marks not a rectangle" << true << false;
    QTest::newRow("all well") << "p.jpg" << sceneRecord(tiltedScene()) << "" << true << true;
    QTest::newRow("no marks") << "p.jpg" << QByteArray("{\"kValue\": 0.0002, \"distance\": 3}") << "no marks" << true << false;
    QTest::newRow("K beyond the range of a double")
        << "p.jpg" << sceneRecord(tiltedScene()).replace("\"kValue\": 0.0002", "\"kValue\": 1e400")
        << "record read only in part: \"kValue\" holds a value that cannot be used" << true << false;
    // A member that the solve does not need may be unusable without costing the row its size: the
    // status tells of it and solved stays true.
    QTest::newRow("description an object, own marks: still their size")
        << "p.jpg" << sceneRecord(tiltedScene(), ", \"description\": {\"a\": 1}")
        << "record read only in part: \"description\" holds a value that cannot be used" << true << true;
    // The stored width is only reported and never enters the solve, and its message differs from
    // that of a record read in part.
    QTest::newRow("stored width beyond the range of a double: told, size still given")
        << "p.jpg" << sceneRecord(tiltedScene(), ", \"width\": -1e400")
        << "\"width\" holds a number beyond the range of a double" << true << true;
    // Builds a record from marks of the row's own choosing, with K and distance fixed at usable
    // values, so that only the marks decide the status.
    const auto marksRecord = [](std::array<MarkPoint, 4> m) {
        QByteArray json = "{\"kValue\": 0.0002, \"distance\": 3, \"markPoints\": [";
        for (std::size_t i = 0; i < 4; ++i)
            json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(m[i].x, 'g', 17) + ", \"y\": "
                + QByteArray::number(m[i].y, 'g', 17) + "}";
        return json + "]}";
    };
    // A mark outside the photo makes the size doubtful but not impossible, so the row is solved
    // and warned about at once. The next row shows the same for a coordinate that is absurd but
    // finite.
    QTest::newRow("a mark beyond the photo's left edge: size told as doubtful")
        << "p.jpg" << marksRecord({MarkPoint{1000, 1000}, {2000, 1000}, {2000, 2000}, {-40, 2000}})
        << "marks outside the photo" << true << true;
    QTest::newRow("a mark at 1e15")
        << "p.jpg" << marksRecord({MarkPoint{1000, 1000}, {2000, 1000}, {1e15, 1e15}, {1000, 2000}})
        << "marks outside the photo" << true << true;
    // y grows downwards, so going from (1000, 1000) to (1000, 2000) first runs down the left side.
    // What is taken for the width is then really the height.
    QTest::newRow("marks counter-clockwise")
        << "p.jpg" << marksRecord({MarkPoint{1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000}})
        << "marks counter-clockwise: width and height may be swapped" << true << true;
    // Marks 1, 3 and 4 are the three: the diagonal from (1000, 1000) to (2000, 2000) passes (1500,
    // 1500), and the fourth mark is 0.004 px below that. The size can still be computed, only its
    // error cannot.
    QTest::newRow("three marks almost on one line: no error")
        << "p.jpg" << marksRecord({MarkPoint{1000, 1000}, {2000, 1000}, {2000, 2000}, {1500, 1500.004}})
        << "error unknown: three marks almost on one line" << true << true;
    // The target, 100 × 70 cm, declared a reference: no K or distance needed.
    const QByteArray marksOnly = sceneRecord(tiltedScene()).replace("\"kValue\": 0.0002, \"distance\": 3, ", "");
    QTest::newRow("a reference without K or distance")
        << "p.jpg" << marksOnly.chopped(1) + ", \"reference\": {\"width\": 100, \"height\": 70}}" << "" << true << true;
    QTest::newRow("a reference that agrees with K and distance")
        << "p.jpg" << sceneRecord(tiltedScene(), ", \"reference\": {\"width\": 100, \"height\": 70}") << ""
        << true << true;
    // 110 x 77 has the same proportions as the true 100 x 70, so the shape fits and only the
    // scale, 10 % too large, contradicts K and distance.
    QTest::newRow("a reference that does not")
        << "p.jpg" << sceneRecord(tiltedScene(), ", \"reference\": {\"width\": 110, \"height\": 77}")
        << "reference and K × distance disagree" << true << true;
    // The same two lengths exchanged get a message of their own, since the likely slip is in the
    // order and not in the measuring.
    QTest::newRow("a reference swapped")
        << "p.jpg" << sceneRecord(tiltedScene(), ", \"reference\": {\"width\": 70, \"height\": 100}")
        << "reference fits K × distance only with width and height swapped" << true << true;
    QTest::newRow("a reference without marks")
        << "p.jpg" << QByteArray("{\"reference\": {\"width\": 100, \"height\": 70}}") << "no marks" << true << false;
    // Two findings are joined with a semicolon, in one cell; the first must not hide the second.
    QTest::newRow("partial and no marks: both told")
        << "p.jpg" << QByteArray("{\"kValue\": 0.0002, \"distance\": 3, \"vAngle\": null}")
        << "record read only in part: \"vAngle\" holds a value that cannot be used; no marks" << true << false;
}

void TestFolderReport::rowStatus()
{
    QFETCH(QString, photo);
    QFETCH(QByteArray, record);
    QFETCH(QString, status);
    QFETCH(bool, recordRead);
    QFETCH(bool, solved);
    QTemporaryDir dir;
    const QString photoPath = writeFileIn(dir, photo, "photo");
    // isNull() and not isEmpty(), so that the row with an empty record still gets its file. The
    // record takes the photo's name with the extension replaced: p.jpg goes with p.json.
    if (!record.isNull())
        writeFileIn(dir, QFileInfo(photo).completeBaseName() + ".json", record);
    const ReportRow row = reportRow(photoPath.toStdString(), fakeSize);
    QCOMPARE(QString::fromStdString(row.status), status);
    QCOMPARE(row.recordRead, recordRead);
    QCOMPARE(row.solved, solved);
    QVERIFY(row.folderError.empty());
    QCOMPARE(QString::fromStdString(row.file), photoPath);
}

void TestFolderReport::solvedRowCarriesRecordAndPerspective()
{
    QTemporaryDir dir;
    const testsupport::PerspectiveScene scene = tiltedScene();
    // No wall.jpg is made: a record beside the path and the size callback are enough to solve the
    // row. The width is written with an exponent to show that this form of a number is read too.
    writeFileIn(dir, "wall.json",
                sceneRecord(scene, ", \"width\": 2.0000000000000000E+003, \"height\": \"1500\", \"description\": \"A, \\\"b\\\"\""));
    const ReportRow row = reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize);
    QVERIFY(row.solved);
    QCOMPARE(row.kValue, std::optional<double>(0.0002));
    QCOMPARE(row.distance, std::optional<double>(3.0));
    QCOMPARE(row.vAngle, std::optional<double>(30.0));
    QCOMPARE(row.width, std::optional<double>(2000.0));
    QCOMPARE(row.height, std::optional<double>());  // a string is not a stored result
    QCOMPARE(QString::fromStdString(row.description), QStringLiteral("A, \"b\""));
    QVERIFY(std::fabs(row.perspective.widthCm - 100) < 1e-6);
    QVERIFY(std::fabs(row.perspective.heightCm - 70) < 1e-6);

    const QString line = QString::fromStdString(csvRow(row));
    // The description holds a comma and quotes, so its field is quoted and each quote doubled. The
    // height cell after 2000 is empty because the record's height was a string.
    QVERIFY2(line.startsWith(dir.filePath("wall.jpg") + ",\"A, \"\"b\"\"\",0.0002,3,30,2000,,100.000,"), qPrintable(line));
    // After the two implied angles come the empty cells for status, lens correction and K source;
    // the fourth comma leads on to the implied K.
    QVERIFY2(line.contains(",30.000,20.000,,,,"), qPrintable(line));
}

void TestFolderReport::impliedKColumns_data()
{
    QTest::addColumn<double>("vAngle");
    QTest::addColumn<double>("hAngle");
    QTest::addColumn<double>("recordK");  // the record's, where it is not the camera's
    // 0 leaves the scene's own K in the record.
    QTest::addColumn<bool>("implied");
    QTest::newRow("tilted both ways") << 30.0 << 20.0 << 0.0 << true;
    QTest::newRow("tilted both ways, the record's K wrong") << 30.0 << 20.0 << 0.00025 << true;
    // Implying K takes two vanishing points at a finite distance. With no turn about the second
    // axis, one pair of sides stays parallel in the photo and gives none.
    QTest::newRow("tilted about one axis: the sides across stay parallel") << 30.0 << 0.0 << 0.0 << false;
    QTest::newRow("front-on") << 0.0 << 0.0 << 0.0 << false;
}

// The K that the target's corners imply is the camera's, whatever the record says, with its
// ±; a view that implies none leaves both columns empty, and they come last, after kSource.
void TestFolderReport::impliedKColumns()
{
    QFETCH(double, vAngle);
    QFETCH(double, hAngle);
    QFETCH(double, recordK);
    QFETCH(bool, implied);
    testsupport::PerspectiveScene scene;
    scene.vAngleDeg = vAngle;
    scene.hAngleDeg = hAngle;
    QByteArray record = sceneRecord(scene);
    // Gives the record a K a quarter too high, 0.00025 for 0.0002. The implied K must still come
    // out near 0.0002, as it is drawn from the marks and not from the record.
    if (recordK > 0)
        record.replace("\"kValue\": 0.0002", "\"kValue\": " + QByteArray::number(recordK, 'g', 17));
    QTemporaryDir dir;
    writeFileIn(dir, "wall.json", record);
    const ReportRow row = reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize);
    QVERIFY2(row.solved, row.status.c_str());
    QCOMPARE(row.impliedK.has_value(), implied);
    QCOMPARE(row.impliedKError.has_value(), implied);
    const QStringList header = QString::fromStdString(csvHeader()).trimmed().split(',');
    QCOMPARE(header.mid(header.size() - 3), (QStringList{"kSource", "impliedK", "impliedKError"}));
    // trimmed() takes off the line end but no commas, so empty cells at the end still count.
    // Splitting at each comma is enough here because no field of this row is expected to be
    // quoted.
    const QStringList cells = QString::fromStdString(csvRow(row)).trimmed().split(',');
    QCOMPARE(cells.size(), header.size());
    const QString k = cells[cells.size() - 2];
    const QString error = cells.last();
    if (!implied) {
        QVERIFY(k.isEmpty() && error.isEmpty());
        return;
    }
    // Marks a pixel off imply the camera's K within a few per cent, and the ± says so.
    QVERIFY2(*row.impliedKError > 0 && *row.impliedKError < 0.1 * scene.kValue,
             qPrintable(QString::number(*row.impliedKError)));
    // Allows a thousandth of K, 2e-7 for 0.0002, which is far stricter than the ± above: the marks
    // are exact, while the ± assumes that they may be a pixel off.
    QVERIFY2(std::fabs(*row.impliedK - scene.kValue) < 1e-3 * scene.kValue, qPrintable(QString::number(*row.impliedK)));
    // Two digits of the ±, and K to as many decimals.
    QCOMPARE(k.size() - k.indexOf('.'), error.size() - error.indexOf('.'));
    // Rounding to two digits shifts a value by at most half a unit of the second digit. For a ±
    // that starts with 10, the worst case, that is 5 % of it, so a limit of 10 % leaves room.
    QVERIFY2(std::fabs(k.toDouble() - *row.impliedK) <= 0.1 * *row.impliedKError, qPrintable(k));
    QVERIFY2(std::fabs(error.toDouble() - *row.impliedKError) <= 0.1 * *row.impliedKError, qPrintable(error));
}

void TestFolderReport::recordWithoutItsFourMarksHasNoSize_data()
{
    QTest::addColumn<QByteArray>("marks");  // the "markPoints" member, or nothing
    QTest::newRow("no markPoints") << QByteArray();
    QTest::newRow("empty array") << QByteArray(", \"markPoints\": []");
    QTest::newRow("three marks") << QByteArray(", \"markPoints\": [{\"x\": 1, \"y\": 1}, {\"x\": 900, \"y\": 1}, "
                                               "{\"x\": 900, \"y\": 900}]");
    QTest::newRow("a mark without y") << QByteArray(", \"markPoints\": [{\"x\": 1, \"y\": 1}, {\"x\": 900, \"y\": 1}, "
                                                    "{\"x\": 900, \"y\": 900}, {\"x\": 1}]");
    // All four marks are there, but a coordinate given as text does not count as a number, so the
    // record is treated like one with a mark missing.
    QTest::newRow("a mark whose x is a string") << QByteArray(", \"markPoints\": [{\"x\": 1, \"y\": 1}, {\"x\": 900, "
                                                              "\"y\": 1}, {\"x\": \"900\", \"y\": 900}, {\"x\": 1, \"y\": 900}]");
}

// The window's default layout would give any such record a size of its own making: 180 x 120 cm
// here. A report gives none.
void TestFolderReport::recordWithoutItsFourMarksHasNoSize()
{
    QFETCH(QByteArray, marks);
    QTemporaryDir dir;
    const QString photo = writeFileIn(dir, "p.jpg", "photo");
    writeFileIn(dir, "p.json", "{\"kValue\": 0.0002, \"distance\": 3, \"width\": 180" + marks + "}");
    // Records whether the size callback was used. Without marks there is nothing to solve, so the
    // photo's header must not be read.
    bool sizeAsked = false;
    const ReportRow row = reportRow(photo.toStdString(), [&](const std::string& path) {
        sizeAsked = true;
        return fakeSize(path);
    });
    QCOMPARE(QString::fromStdString(row.status), QStringLiteral("no marks"));
    QVERIFY(!row.solved);
    QVERIFY(!sizeAsked);
    QCOMPARE(row.distance, std::optional<double>(3));
    // The stored width of 180 still fills its own column, while the columns for the computed size
    // stay empty.
    QCOMPARE(QString::fromStdString(csvRow(row)), photo + ",,0.0002,3,,180,,,,,,,,,no marks,,,,\r\n");
}

void TestFolderReport::partialRecordGivesWhatItHolds_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("cells");  // the row's CSV from the description on
    const testsupport::PerspectiveScene scene = tiltedScene();
    // The K cell is empty, but what stands after it in the record is still shown. The angle is
    // rounded for the cell: 12.345 appears as 12.35.
    QTest::newRow("K beyond the range: distance 20 still shows")
        << QByteArray("{\"kValue\": 1e400, \"distance\": 20, \"vAngle\": 12.345, \"description\": \"north\"}")
        << ",north,,20,12.35,,,,,,,,,,\"record read only in part: \"\"kValue\"\" holds a value that cannot be used\"";
    QTest::newRow("distance a list: K and description still show")
        << QByteArray("{\"kValue\": 0.0002, \"distance\": [3], \"description\": \"north\"}")
        << ",north,0.0002,,,,,,,,,,,,\"record read only in part: \"\"distance\"\" holds a value that cannot be used\"";
    // Only the beginning of the line is given, up to the computed width of 100.000; the cells
    // after it are left open.
    QTest::newRow("description an object: its own marks' 100 x 70, not the default 180 x 120")
        << sceneRecord(scene, ", \"description\": {\"a\": 1}")
        << ",,0.0002,3,30,,,100.000,";
    // One unusable mark voids the whole list: the good mark before it is not completed with
    // defaults, and the size cells stay empty.
    QTest::newRow("a mark null: no size from the marks before it or the defaults")
        << QByteArray("{\"kValue\": 0.0002, \"distance\": 3, \"markPoints\": [{\"x\": 1, \"y\": 1}, null]}")
        << ",,0.0002,3,,,,,,,,,,,\"record read only in part: \"\"markPoints\"\" holds a value that cannot be used\"";
    QTest::newRow("rectangle unusable: the marks still give the size")
        << sceneRecord(scene, ", \"measureRect\": 5")
        << ",,0.0002,3,30,,,100.000,";
}

void TestFolderReport::partialRecordGivesWhatItHolds()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, cells);
    QTemporaryDir dir;
    const QString photo = writeFileIn(dir, "p.jpg", "photo");
    writeFileIn(dir, "p.json", record);
    const QString line = QString::fromStdString(csvRow(reportRow(photo.toStdString(), fakeSize)));
    // A prefix is compared, so a row may give as much of the line as matters to it. The check
    // after it makes sure that every row is also reported as read in part.
    QVERIFY2(line.startsWith(photo + cells), qPrintable(line));
    QVERIFY2(line.contains("record read only in part: "), qPrintable(line));
}

void TestFolderReport::photoPathsFollowBrowserOrder()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("site");
    for (const char* name : {"site/z.jpg", "site/a.png", "site/m.jpeg", "site/notes.txt", "single.PNG"})
        writeFileIn(dir, name, "x");
    QStringList missing;
    // The slash after "site/" must not be doubled in the paths that come back, and the path that
    // does not exist goes into missing without stopping the rest.
    const QStringList photos =
        reportPhotoPaths({dir.filePath("site/"), dir.filePath("gone"), dir.filePath("single.PNG")}, missing);
    // z.jpg comes before a.png, so sorting by name would fail here. notes.txt is dropped, and
    // single.PNG counts as a photo despite its capitals and keeps its place after the folder given
    // before it.
    QCOMPARE(photos, (QStringList{dir.filePath("site/z.jpg"), dir.filePath("site/m.jpeg"), dir.filePath("site/a.png"),
                                  dir.filePath("single.PNG")}));
    QCOMPARE(missing, QStringList{dir.filePath("gone")});
}

void TestFolderReport::vanishedFolderIsNamed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("site"));
    writeFileIn(dir, "site/a.jpg", "photo");
    writeFileIn(dir, "site/a.json", sceneRecord(tiltedScene()));
    const ReportPhotos list = reportPhotoList({dir.filePath("site")});
    QCOMPARE(list.photos, QStringList{dir.filePath("site/a.jpg")});
    QVERIFY(list.unreadableFolders.isEmpty());

    // The folder goes between listing and reading its photos.
    QVERIFY(QDir(dir.filePath("site")).removeRecursively());
    // The record went with the folder, so the row finds neither. The status speaks of the photo,
    // while folderError gives the folder and the system's reason.
    const ReportRow row = reportRow(list.photos.first().toStdString(), fakeSize);
    QCOMPARE(QString::fromStdString(row.status), QStringLiteral("photo not found"));
    QCOMPARE(QString::fromStdString(row.folderError), dir.filePath("site") + ": No such file or directory");

    // A photo gone from a folder that is still there names no folder.
    QVERIFY(QDir(dir.path()).mkdir("site"));
    // The folder is back but empty: the same status, now without a folder error, so that a single
    // deleted photo is not taken for a lost folder.
    const ReportRow alone = reportRow(dir.filePath("site/a.jpg").toStdString(), fakeSize);
    QCOMPARE(QString::fromStdString(alone.status), QStringLiteral("photo not found"));
    QVERIFY(alone.folderError.empty());
}

void TestFolderReport::unreadableFolderIsNamed()
{
    if (::geteuid() == 0)
        QSKIP("running as root: permission bits do not stop root from listing");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    writeFileIn(dir, "locked/a.jpg", "photo");
    // Without the read bit the folder's names cannot be listed, though the folder itself can still
    // be found, which is what sets it apart from "gone".
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFileDevice::WriteOwner));
    const ReportPhotos list = reportPhotoList({dir.filePath("locked/"), dir.filePath("gone")});
    // Restored before the checks, because a failing QVERIFY leaves the function at once, and the
    // temporary folder could then not remove what is inside.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(list.photos.isEmpty());
    QCOMPARE(list.unreadableFolders, QStringList{dir.filePath("locked") + ": Permission denied"});
    QCOMPARE(list.missing, QStringList{dir.filePath("gone")});
}

void TestFolderReport::fieldsQuotedOnlyWhereNeeded_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "North wall" << "North wall";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    // A carriage return alone needs quotes as well, as some readers take it for the end of a line.
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    QTest::newRow("non-ASCII as it is") << "façade" << "façade";
}

void TestFolderReport::fieldsQuotedOnlyWhereNeeded()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(QString::fromStdString(csvField(field.toStdString())), written);
}

void TestFolderReport::textCellsGuarded_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cell");
    // Spreadsheets take a cell that begins with =, +, - or @ for a formula; the apostrophe in
    // front makes it text.
    QTest::newRow("formula") << QByteArray("=1+2") << QByteArray("'=1+2");
    // The guard goes in before the quoting, so the apostrophe stands inside the quotes. The other
    // way round, the field would no longer begin with its quote and its comma would split it.
    QTest::newRow("live link, quoted for its comma")
        << QByteArray("=HYPERLINK(\"http://x\",\"open\")") << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"open\"\")\"");
    QTest::newRow("plus") << QByteArray("+41 wall") << QByteArray("'+41 wall");
    QTest::newRow("minus") << QByteArray("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QByteArray("@SUM(A1)") << QByteArray("'@SUM(A1)");
    QTest::newRow("tab") << QByteArray("\t=1") << QByteArray("'\t=1");
    QTest::newRow("carriage return, quoted") << QByteArray("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("= later in the text: as it is") << QByteArray("a=b") << QByteArray("a=b");
    QTest::newRow("blank first: as it is") << QByteArray(" =1") << QByteArray(" =1");
    // The length is given because the text would otherwise end at the NUL. The literal after \xBD
    // is split because b is a hex digit and would be read as part of the escape.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\xEF\xBF\xBD" "b");
    QTest::newRow("stray byte FF") << QByteArray("a\xFF" "b") << QByteArray("a\xEF\xBF\xBD" "b");
    // E2 82 is the valid beginning of a three-byte character, so the two bytes together get one
    // U+FFFD.
    QTest::newRow("truncated sequence, one replacement") << QByteArray("a\xE2\x82" "b") << QByteArray("a\xEF\xBF\xBD" "b");
    // C0 can begin no valid sequence, so each byte is replaced by itself. The same goes for ED A0
    // 80, which would encode the surrogate U+D800, and for F4 90 80 80, which would be U+110000.
    QTest::newRow("overlong slash, two") << QByteArray("\xC0\xAF") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("surrogate, three") << QByteArray("\xED\xA0\x80") << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QByteArray("\xEF\xBF\xBD").repeated(4);
    QTest::newRow("ends mid-sequence") << QByteArray("x\xF0\x9F\x98") << QByteArray("x\xEF\xBF\xBD");
    QTest::newRow("valid text as it is") << QByteArray("fa\xC3\xA7" "ade \xE2\x82\xAC \xF0\x9F\x98\x80")
                                         << QByteArray("fa\xC3\xA7" "ade \xE2\x82\xAC \xF0\x9F\x98\x80");
    // The replacement has to come before the guard is decided: the cell then begins with U+FFFD
    // and needs no apostrophe, although the = was the first visible character.
    QTest::newRow("NUL before =: replaced, and U+FFFD starts no formula")
        << QByteArray("\0=1", 3) << QByteArray("\xEF\xBF\xBD=1");
}

void TestFolderReport::textCellsGuarded()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cell);
    QCOMPARE(QByteArray::fromStdString(csvTextField(text.toStdString())), cell);
}

// Numbers keep their sign, and a number that cannot be written leaves its cell empty, while the
// text cells of the same row are guarded.
void TestFolderReport::numericCellsNeverGuarded()
{
    ReportRow row;
    // The file name begins with a minus and is guarded, while the angle of -30 in the same row
    // stays a plain number that a spreadsheet can calculate with.
    row.file = "-d/p.jpg";
    row.recordRead = true;
    row.description = "@x";
    row.kValue = 0.0002;
    row.distance = 3;
    row.vAngle = -30;
    // NaN here and the infinite error below must leave empty cells, since neither has a form that
    // a numeric CSV column could hold.
    row.width = std::numeric_limits<double>::quiet_NaN();
    row.height = -1500.5;
    row.solved = true;
    row.perspective.widthCm = 100;
    row.perspective.widthErrorCm = std::numeric_limits<double>::infinity();
    row.perspective.heightCm = 70;
    row.perspective.squarenessDeg = -0.25;
    row.perspective.impliedVAngleDeg = -30;
    row.perspective.impliedHAngleDeg = -20;
    row.status = "\"width\" holds a number beyond the range of a double";
    QCOMPARE(QString::fromStdString(csvRow(row)),
             QStringLiteral("'-d/p.jpg,'@x,0.0002,3,-30,,-1500.5,100.000,,70.000,0.000,-0.250,-30.000,-20.000,"
                            "\"\"\"width\"\" holds a number beyond the range of a double\",,,,\r\n"));
}

void TestFolderReport::rowWithoutRecordHasEmptyValueColumns()
{
    // recordRead and solved keep their defaults, so the value columns have to be empty and not
    // show zeros: 14 commas lead to the status in column 15, and 4 more follow for the last
    // columns.
    ReportRow row;
    row.file = "/d/p.jpg";
    row.status = "no record";
    QCOMPARE(QString::fromStdString(csvRow(row)), QStringLiteral("/d/p.jpg,,,,,,,,,,,,,,no record,,,,\r\n"));
    QCOMPARE(QString::fromStdString(csvHeader()),
             QStringLiteral("file,description,kValue,distance,vAngle,width,height,perspectiveWidth,"
                            "perspectiveWidthError,perspectiveHeight,perspectiveHeightError,squareness,"
                            "impliedVAngle,impliedHAngle,status,lensCorrection,kSource,impliedK,impliedKError\r\n"));
}


void TestFolderReport::edgeFitColumns_data()
{
    QTest::addColumn<int>("failedSide");     // -1: all found; 4: the photo cannot be decoded
    QTest::addColumn<QString>("edgeFit");
    QTest::addColumn<QString>("residual");
    QTest::addColumn<bool>("sizeFromTruth");
    QTest::newRow("all sides found") << -1 << "ok" << "0.400" << true;
    // Side 1 counted from zero joins marks 2 and 3 counted from one, hence "side 2–3". The
    // residual is still 0.400 because it comes from side 3, which was found.
    QTest::newRow("a side with too little contrast") << 1 << "side 2–3: too little contrast" << "0.400" << false;
    // When the fitter throws, there is no residual, and the row is solved from the record's own
    // marks.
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
    // The fitter throws on a mismatch because QVERIFY returns without a value and so cannot be
    // used in a lambda that must return a result.
    options.edgeFitter = [&](const std::string&, const std::array<MarkPoint, 4>& marks, const LensCorrection*) {
        ++calls;
        // The fitter gets the record's marks.
        const auto recorded = testsupport::sceneMarks(rough);
        for (std::size_t k = 0; k < 4; ++k)
            if (marks[k].x != recorded[k].x || marks[k].y != recorded[k].y)
                throw std::logic_error("not the record's marks");
        if (failedSide == 4)
            throw std::runtime_error("Not a JPEG file");
        EdgeFitResult fit = cannedFit(truth, failedSide, EdgeFitStatus::TooLittleContrast);
        // A corner that was not fitted gets back the mark it came with, so the outline mixes
        // fitted and recorded corners when a side fails.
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
    // With a side failed, the width must differ from 102 as well as from 100, which shows that the
    // two fitted corners were used. Only an undecodable photo leaves it at the record's 102.
    QVERIFY(std::fabs(row.perspective.widthCm - 102) > 1e-6 || failedSide == 4);
    const QString line = QString::fromStdString(csvRow(row, true));
    // The implied K's two cells come last.
    const QString beforeImplied = line.left(line.lastIndexOf(',', line.lastIndexOf(',') - 1));
    QVERIFY2(beforeImplied.endsWith("," + edgeFit + "," + residual), qPrintable(line));
    QCOMPARE(line.count(','), QString::fromStdString(csvHeader(true)).count(','));
    QVERIFY(QString::fromStdString(csvHeader(true)).endsWith(",status,lensCorrection,kSource,edgeFit,edgeResidual,impliedK,impliedKError\r\n"));
    // The record itself is not touched.
    QFile file(dir.filePath("wall.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Fitted marks belong to the report alone, so the file must hold the same bytes as before.
    QCOMPARE(file.readAll(), record);
}

void TestFolderReport::edgeFitOffLeavesReportAsItWas()
{
    QTemporaryDir dir;
    writeFileIn(dir, "wall.json", sceneRecord(tiltedScene()));
    const std::string photo = dir.filePath("wall.jpg").toStdString();
    ReportOptions options;
    // fitEdges is left at its default here. Supplying a fitter must not be enough to start a fit,
    // and this one throws if it is called.
    options.edgeFitter = [](const std::string&, const std::array<MarkPoint, 4>&, const LensCorrection*) -> EdgeFitResult {
        throw std::logic_error("fitted although off");
    };
    const ReportRow row = reportRow(photo, fakeSize, options);
    QVERIFY(row.solved);
    QVERIFY(row.edgeFit.empty());
    QCOMPARE(csvRow(row), csvRow(reportRow(photo, fakeSize)));
    // 18 commas make 19 columns: the two for the edge fit must not appear unless asked for.
    QCOMPARE(QString::fromStdString(csvHeader()).count(','), 18);
}

void TestFolderReport::rowSolvedThroughItsLens_data()
{
    QTest::addColumn<QByteArray>("kMember");  // replaces the record's "kValue": 0.0002
    QTest::addColumn<double>("lensK");        // what the chooser gives where the record has none
    QTest::addColumn<bool>("magnified");      // the marks drawn 1 % out from the centre, the chooser undoes it
    QTest::addColumn<QString>("kSource");
    QTest::addColumn<QString>("status");

    QTest::newRow("record K, no correction") << QByteArray("\"kValue\": 0.0002") << 0.0 << false << "record" << "";
    QTest::newRow("record K through the lens") << QByteArray("\"kValue\": 0.0002") << 0.0 << true << "record" << "";
    QTest::newRow("K 0: the Exif K") << QByteArray("\"kValue\": 0") << 0.0002 << false << "exif" << "";
    // A K given as text is unusable, so the record is reported as read in part, yet the row is
    // solved with the K from the chooser.
    QTest::newRow("K unusable: the Exif K through the lens")
        << QByteArray("\"kValue\": \"x\"") << 0.0002 << true << "exif"
        << "record read only in part: \"kValue\" holds a value that cannot be used";
    QTest::newRow("no K anywhere") << QByteArray("\"kValue\": 0") << 0.0 << false << "" << "K or distance not above zero";
}

// The chooser's K and correction reach the solve; the record's own K wins over the Exif one.
void TestFolderReport::rowSolvedThroughItsLens()
{
    QFETCH(QByteArray, kMember);
    QFETCH(double, lensK);
    QFETCH(bool, magnified);
    QFETCH(QString, kSource);
    QFETCH(QString, status);
    const testsupport::PerspectiveScene scene = tiltedScene();
    QByteArray record = sceneRecord(scene);
    std::array<MarkPoint, 4> marks = testsupport::sceneMarks(scene);
    constexpr double Scale = 1.01;
    // Draws the marks 1 % further from the photo's centre at (3000, 2000): an x of 4000 becomes
    // 4010, and undistort() brings it back with 1010 / 1.01 = 1000.
    if (magnified) {
        QByteArray drawn = "\"markPoints\": [";
        for (std::size_t i = 0; i < 4; ++i)
            drawn += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(3000 + (marks[i].x - 3000) * Scale, 'g', 17)
                + ", \"y\": " + QByteArray::number(2000 + (marks[i].y - 2000) * Scale, 'g', 17) + "}";
        record = record.left(record.indexOf("\"markPoints\"")) + drawn + "]}";
    }
    // The number is formatted exactly as in sceneRecord(); with other digits the search would find
    // nothing and the record would keep its K. Doing this after the marks are rewritten covers
    // both forms of the record.
    record.replace("\"kValue\": " + QByteArray::number(scene.kValue, 'g', 17), kMember);
    QTemporaryDir dir;
    writeFileIn(dir, "wall.json", record);
    ReportOptions options;
    // Stands in for the lens chooser. recordK is above zero only when the record holds a usable K,
    // and that one goes first; otherwise lensK is used, and 0 there means that no K is known.
    options.lens = [&](const std::string&, const PhotoSize& photo, double recordK) {
        if (photo.width != 6000 || photo.height != 4000)
            throw std::logic_error("not the photo's size");
        ReportLens lens;
        lens.kValue = recordK > 0 ? recordK : lensK;
        lens.kSourceColumn = recordK > 0 ? "record" : lensK > 0 ? "exif" : "";
        lens.correctionColumn = magnified ? "lensfun" : "none";
        // Without magnification, undistort stays unset, so the row also shows that the solve works
        // with no correction function.
        if (magnified)
            lens.correction.undistort = [](MarkPoint& p) {
                // Scale needs no capture, as it is constexpr and only its value is used. That
                // matters because this function outlives the call of the lambda that makes it.
                p = {3000 + (p.x - 3000) / Scale, 2000 + (p.y - 2000) / Scale};
                return true;
            };
        return lens;
    };
    const ReportRow row = reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize, options);
    QCOMPARE(QString::fromStdString(row.status), status);
    QCOMPARE(QString::fromStdString(row.kSource), kSource);
    QCOMPARE(QString::fromStdString(row.lensCorrection), QString(magnified ? "lensfun" : "none"));
    // An empty kSource means that no K was found, and that is the one case here in which the row
    // may not be solved.
    QCOMPARE(row.solved, !kSource.isEmpty());
    if (row.solved) {
        QVERIFY2(std::fabs(row.perspective.widthCm - 100) < 1e-6, qPrintable(QString::number(row.perspective.widthCm)));
        QVERIFY(std::fabs(row.perspective.heightCm - 70) < 1e-6);
    }
    const QString line = QString::fromStdString(csvRow(row));
    const QString beforeImplied = line.left(line.lastIndexOf(',', line.lastIndexOf(',') - 1));
    QVERIFY2(beforeImplied.endsWith("," + QString::fromStdString(row.lensCorrection) + "," + kSource), qPrintable(line));
    if (magnified) {  // without the correction the drawn marks are not the scene's
        // Solves the same record again with no chooser. Only rows whose record holds its own K can
        // be solved then, and the uncorrected marks must give a width more than 0.1 cm off.
        options.lens = {};
        if (kMember.contains("0.0002"))
            QVERIFY(std::fabs(reportRow(dir.filePath("wall.jpg").toStdString(), fakeSize, options).perspective.widthCm - 100) > 0.1);
    }
}

// The tests need no display, so main() is the one without a GUI application.
QTEST_GUILESS_MAIN(TestFolderReport)
#include "tst_folderreport.moc"
