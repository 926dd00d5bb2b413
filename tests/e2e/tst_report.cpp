// mirelta --report as a user runs it: the real executable, no display, its CSV read back by
// Python's csv module.

#include "panelphoto.h"
#include "photoencode.h"
#include "perspectivescene.h"
#include "programrun.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using testsupport::Run;
using testsupport::writeFileIn;

namespace {

// Arguments go to the program as a list with no shell between, so a path with spaces needs no
// quoting. What comes back is the exit code and the two output streams apart, which lets the tests
// check the CSV on one and the messages on the other.
Run runMirelta(const QStringList& arguments)
{
    QProcess process;
    // No display of any kind: the report must not need one.
    QProcessEnvironment env = testsupport::environmentWithDisplay({});
    // No camera profiles of the user's: an empty data folder of its own.
    static QTemporaryDir dataHome;
    // The folder is static, so the runs of this process share it and it is removed at exit. No
    // test here puts a profile in it, so a wall row that reads "none" does not depend on the
    // machine the test runs on.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    // The environment takes effect at start(), so it has to be set before that call.
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MIRELTA_EXE), arguments);
    return testsupport::finish(process);
}

// The records of a CSV file as Python's csv module reads them.
QJsonArray readWithPython(const QString& csvPath)
{
    // A failure here ends as an empty array with Python's own message as a warning; a caller
    // notices it by its check of the row count.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(READ_CSV), csvPath});
    // waitForFinished() is false both when python3 could not be started and when it is still
    // running after a minute. The exit code means something only once the process has ended, hence
    // the order of the two tests.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    // Output that is not a JSON array also gives an empty array, so it too shows up as a wrong row
    // count.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// QVERIFY returns from this helper only: the failure is recorded, but the calling test goes on.
void makePhoto(const QString& path, int width, int height)
{
    // A new QImage holds uninitialised pixels; the fill gives them a defined value.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // save() picks the format by the suffix of the path, so .jpg, .jpeg and .png names give real
    // files of their kind.
    QVERIFY(image.save(path));
}

// The description is pasted into the JSON as it stands, so a caller must pass it already escaped.
// The marks are computed from the same angle the record states, which is why a report on them can
// be held to a known size.
QByteArray sceneRecord(const QByteArray& description)
{
    testsupport::PerspectiveScene scene;
    scene.vAngleDeg = 30;
    scene.offDownDeg = -10;
    // K 0.0002 is 1/5000, the focal length of the matching profile in
    // cameraOptionForcesProfile_data(). The height of 1500.5 shows that a fraction comes through
    // to the CSV.
    QByteArray json = "{\"kValue\": 0.0002, \"distance\": 3, \"vAngle\": 30, \"width\": 2000, \"height\": 1500.5, "
                      "\"description\": \"" + description + "\", \"markPoints\": [";
    // The marks depend on the angles and offset set above, so the scene must be filled in first.
    const auto marks = testsupport::sceneMarks(scene);
    // Seventeen significant digits bring a double back exactly, so the record adds no rounding
    // error to the marks. The comma goes before each mark but the first.
    for (std::size_t i = 0; i < 4; ++i)
        json += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(marks[i].x, 'g', 17) + ", \"y\": "
            + QByteArray::number(marks[i].y, 'g', 17) + "}";
    return json + "]}";
}

// toString() turns a JSON value that is not a string into an empty one, so the cells must arrive
// as text, even the numbers.
QStringList strings(const QJsonValue& row)
{
    QStringList list;
    for (const QJsonValue& v : row.toArray())
        list << v.toString();
    return list;
}

}  // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void reportReadsBackWithStandardReader();
    void helpSaysHowToUseIt();
    void reportWithoutPathIsUsageError();
    void fitEdgesAddsColumns();
    void fitEdgesOnlyWithReport();
    void cameraOptionForcesProfile_data();
    void cameraOptionForcesProfile();
    void measurementsGiveARowEach();
    void phoneFormatsGetKFromTheirExif();
};

void TestReport::reportReadsBackWithStandardReader()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("site"));
    makePhoto(dir.filePath("site/wall.jpg"), 6000, 4000);
    writeFileIn(dir, "site/wall.json", sceneRecord("Wall, \\\"north\\\"\\r\\nsecond line"));
    makePhoto(dir.filePath("site/bare.png"), 60, 40);
    makePhoto(dir.filePath("site/zero.jpeg"), 60, 40);
    writeFileIn(dir, "site/zero.json", "{\"kValue\": 0, \"distance\": 3}");
    makePhoto(dir.filePath("single.jpg"), 60, 40);
    writeFileIn(dir, "single.json", "not json");

    const QString missing = dir.filePath("gone");
    const Run run = runMirelta({"--report", dir.filePath("site"), missing, dir.filePath("single.jpg")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(missing.toUtf8()), run.err.constData());

    // The byte-order mark first, so that a spreadsheet reads the table as UTF-8, and nothing
    // before the header besides.
    QVERIFY2(run.out.startsWith("\xEF\xBB\xBF" "file,description,"), run.out.left(40).toHex().constData());
    QVERIFY(!run.out.mid(3).contains("\xEF\xBB\xBF"));
    const QString csvPath = writeFileIn(dir, "out.csv", run.out);
    const QJsonArray rows = readWithPython(csvPath);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(strings(rows[0]),
             (QStringList{"file", "description", "kValue", "distance", "vAngle", "width", "height",
                          "perspectiveWidth", "perspectiveWidthError", "perspectiveHeight", "perspectiveHeightError",
                          "squareness", "impliedVAngle", "impliedHAngle", "status", "lensCorrection", "kSource",
                          "impliedK", "impliedKError"}));
    const QStringList wall = strings(rows[1]);
    QCOMPARE(wall.size(), 19);
    QCOMPARE(wall[0], dir.filePath("site/wall.jpg"));
    QCOMPARE(wall[1], QStringLiteral("Wall, \"north\"\r\nsecond line"));
    QCOMPARE(wall.mid(2, 5), (QStringList{"0.0002", "3", "30", "2000", "1500.5"}));
    QCOMPARE(wall[7], QStringLiteral("100.000"));
    QCOMPARE(wall[9], QStringLiteral("70.000"));
    QVERIFY(wall[8].toDouble() > 0 && wall[10].toDouble() > 0);
    // Tilted about one axis only, the corners imply no K.
    QCOMPARE(wall.mid(11), (QStringList{"0.000", "30.000", "0.000", "", "none", "record", "", ""}));
    QCOMPARE(strings(rows[2]).first(), dir.filePath("site/zero.jpeg"));
    QCOMPARE(strings(rows[2]).mid(14), (QStringList{"K or distance not above zero", "", "", "", ""}));
    QCOMPARE(strings(rows[3]).first(), dir.filePath("site/bare.png"));
    QCOMPARE(strings(rows[3]).mid(14), (QStringList{"no record", "", "", "", ""}));
    QCOMPARE(strings(rows[4]).first(), dir.filePath("single.jpg"));
    QCOMPARE(strings(rows[4]).mid(14), (QStringList{"unreadable record", "", "", "", ""}));
}

void TestReport::helpSaysHowToUseIt()
{
    const Run run = runMirelta({"--help"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("--report") && run.out.contains("PATH"), run.out.constData());
    // The report's units and what its error columns are.
    QVERIFY2(run.out.contains("centimetres") && run.out.contains("two standard deviations"), run.out.constData());
}

// Exit code 2 sets a wrong command line apart from the 1 of a path or profile that cannot be used.
// The second case gives a photo and a camera, but no --report.
void TestReport::reportWithoutPathIsUsageError()
{
    for (const QStringList& arguments : {QStringList{"--report"}, QStringList{"--camera", "cam.json", "photo.jpg"}}) {
        const Run run = runMirelta(arguments);
        QCOMPARE(run.exitCode, 2);
        // Standard output stays empty so that a redirected CSV file never receives the usage
        // message.
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }
}

void TestReport::cameraOptionForcesProfile_data()
{
    QTest::addColumn<QByteArray>("profile");  // null: no file at the path given
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("wallTail");  // perspectiveWidth, lensCorrection, kSource
    // The pinhole of the record's own K: the same size, now from the profile.
    QTest::newRow("profile of the photo's size")
        << QByteArray("{\"focalLength\": 5000, \"principalPoint\": {\"x\": 3000, \"y\": 2000}, "
                      "\"distortion\": [0, 0, 0, 0, 0], \"imageWidth\": 6000, \"imageHeight\": 4000, \"rms\": 0.2}")
        << 0 << QStringList{"100.000", "profile", "profile"};
    // A profile of another shape cannot be scaled to the photo: no correction, the record's K.
    QTest::newRow("profile of another shape")
        << QByteArray("{\"focalLength\": 4000, \"principalPoint\": {\"x\": 2000, \"y\": 2000}, "
                      "\"distortion\": [0, 0, 0, 0, 0], \"imageWidth\": 4000, \"imageHeight\": 4000, \"rms\": 0.2}")
        << 0 << QStringList{"100.000", "none", "record"};
    // QByteArray() is null, not just empty, and the test tells the cases apart by that. The last
    // column is unused in rows with a nonzero exit code.
    QTest::newRow("no such profile") << QByteArray() << 1 << QStringList();
    QTest::newRow("not a profile") << QByteArray("{\"focalLength\": \"NaN\"}") << 1 << QStringList();
}

void TestReport::cameraOptionForcesProfile()
{
    QFETCH(QByteArray, profile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, wallTail);
    QTemporaryDir dir;
    makePhoto(dir.filePath("wall.jpg"), 6000, 4000);
    writeFileIn(dir, "wall.json", sceneRecord("w"));
    // none.json is never written, so a null profile gives a path with no file behind it.
    const QString profilePath = profile.isNull() ? dir.filePath("none.json") : writeFileIn(dir, "cam.json", profile);
    const Run run = runMirelta({"--report", "--camera", profilePath, dir.filePath("wall.jpg")});
    QCOMPARE(run.exitCode, exitCode);
    // A profile that was asked for but cannot be used stops the whole report: no header, no rows,
    // only a message naming the profile. There is no CSV left to check.
    if (exitCode != 0) {
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(profilePath.toUtf8()), run.err.constData());
        return;
    }
    const QJsonArray rows = readWithPython(writeFileIn(dir, "out.csv", run.out));
    QCOMPARE(rows.size(), 2);
    const QStringList wall = strings(rows[1]);
    QCOMPARE((QStringList{wall[7], wall[15], wall[16]}), wallTail);
}

// Two rendered panels with marks 6 px off: one whose sides are all found, one whose right side
// has too little contrast. The fit moves the marks for the solve, never in the record.
void TestReport::fitEdgesAddsColumns()
{
    QTemporaryDir dir;
    const auto clear = testsupport::writePanelPhoto(dir.path(), "clear");
    const auto faint = testsupport::writePanelPhoto(dir.path(), "faint", 6, 1);
    QVERIFY(!clear.photoPath.isEmpty() && !faint.photoPath.isEmpty());
    QFile recordFile(dir.filePath("clear.json"));
    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    QByteArray record = recordFile.readAll();
    recordFile.close();
    // Distance and K known exactly: the +/- is the marks' alone.
    const qsizetype end = record.lastIndexOf('}');
    QVERIFY(end > 0);
    record = record.left(end) + ", \"distanceError\" : 0, \"kValueError\" : 0}";
    QVERIFY(recordFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(recordFile.write(record), record.size());
    recordFile.close();

    const Run rough = runMirelta({"--report", dir.path()});
    const Run fitted = runMirelta({"--report", "--fit-edges", dir.path()});
    QCOMPARE(rough.exitCode, 0);
    QCOMPARE(fitted.exitCode, 0);
    const QJsonArray roughRows = readWithPython(writeFileIn(dir, "rough.csv", rough.out));
    const QJsonArray rows = readWithPython(writeFileIn(dir, "fitted.csv", fitted.out));
    QCOMPARE(rows.size(), 3);
    // The edge fit's two columns follow kSource, before the implied K's, which end every row.
    const QStringList roughHeader = strings(roughRows[0]);
    const int plainColumns = int(roughHeader.size()) - 2;
    QCOMPARE(roughHeader.mid(plainColumns), (QStringList{"impliedK", "impliedKError"}));
    const QStringList header = strings(rows[0]);
    QCOMPARE(header.size(), plainColumns + 4);
    QCOMPARE(header.mid(plainColumns), (QStringList{"edgeFit", "edgeResidual", "impliedK", "impliedKError"}));
    QCOMPARE(header.mid(0, plainColumns), roughHeader.mid(0, plainColumns));

    // Rows in the browser's order: clear, then faint.
    const QStringList ok = strings(rows[1]);
    QCOMPARE(ok[0], clear.photoPath);
    QCOMPARE(ok[plainColumns], QStringLiteral("ok"));
    QVERIFY2(ok[plainColumns + 1].toDouble() > 0 && ok[plainColumns + 1].toDouble() < 0.5, qPrintable(ok[plainColumns + 1]));
    // The fitted marks give the panel's true 100 x 70 cm; the rough ones miss it.
    qInfo("100 x 70 cm panel, marks 6 px off: %s x %s cm; fitted: %s x %s cm",
          qPrintable(strings(roughRows[1])[7]), qPrintable(strings(roughRows[1])[9]), qPrintable(ok[7]), qPrintable(ok[9]));
    const double roughWidth = strings(roughRows[1])[7].toDouble();
    const double fittedWidth = ok[7].toDouble();
    QVERIFY2(std::abs(fittedWidth - 100) < 0.1, qPrintable(ok[7]));
    QVERIFY2(std::abs(roughWidth - 100) > 3 * std::abs(fittedWidth - 100), qPrintable(strings(roughRows[1])[7]));
    QVERIFY2(std::abs(ok[9].toDouble() - 70) < 0.1, qPrintable(ok[9]));
    // The +/- counts the fitted corners' own errors, far below a hand-placed mark's.
    QVERIFY2(ok[8].toDouble() < strings(roughRows[1])[8].toDouble() / 3, qPrintable(ok[8]));

    const QStringList refused = strings(rows[2]);
    QCOMPARE(refused[0], faint.photoPath);
    QCOMPARE(refused[plainColumns], QStringLiteral("side 2–3: too little contrast"));
    QCOMPARE(refused[14], QString());

    QVERIFY(recordFile.open(QIODevice::ReadOnly));
    QCOMPARE(recordFile.readAll(), record);
}

// The folder is a valid path, so the usage error can only come from the option standing without
// --report.
void TestReport::fitEdgesOnlyWithReport()
{
    QTemporaryDir dir;
    const Run run = runMirelta({"--fit-edges", dir.path()});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("--fit-edges"), run.err.constData());
    const Run help = runMirelta({"--help"});
    QVERIFY(help.out.contains("--fit-edges"));
}

// One row per measurement: the target first, then the record's further ones in order, each
// with the numbers its kind has and a status of its own.
void TestReport::measurementsGiveARowEach()
{
    QTemporaryDir dir;
    makePhoto(dir.filePath("wall.jpg"), 6000, 4000);
    makePhoto(dir.filePath("bare.jpg"), 60, 40);
    testsupport::PerspectiveScene scene;
    scene.vAngleDeg = 30;
    scene.offDownDeg = -10;
    const auto m = testsupport::sceneMarks(scene);
    const auto point = [&](std::size_t i) {
        return "{\"x\": " + QByteArray::number(m[i].x, 'g', 17) + ", \"y\": " + QByteArray::number(m[i].y, 'g', 17) + "}";
    };
    QByteArray record = sceneRecord("w");
    record.chop(1);
    // The target's top side, the target itself as a rectangle, and its corners crossed over.
    record += ", \"measurements\": [{\"label\": \"top, edge\", \"kind\": \"segment\", \"points\": [" + point(0) + ","
        + point(1) + "]}, {\"label\": \"panel\", \"kind\": \"rectangle\", \"points\": [" + point(0) + "," + point(1)
        + "," + point(2) + "," + point(3) + "]}, {\"label\": \"bow-tie\", \"kind\": \"polygon\", \"points\": [" + point(0)
        + "," + point(2) + "," + point(1) + "," + point(3) + "]}]}";
    writeFileIn(dir, "wall.json", record);

    const Run run = runMirelta({"--report", "--measurements", dir.path()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("\xEF\xBB\xBF"));
    const QJsonArray rows = readWithPython(writeFileIn(dir, "out.csv", run.out));
    QCOMPARE(rows.size(), 6);
    QCOMPARE(strings(rows[0]), (QStringList{"file", "item", "label", "kind", "length", "lengthError", "width", "widthError",
                                            "height", "heightError", "area", "areaError", "scaleSource", "status"}));
    const QStringList bare = strings(rows[1]);
    QCOMPARE(bare[0], dir.filePath("bare.jpg"));
    QCOMPARE((QStringList{bare[1], bare[3], bare[4], bare[12], bare[13]}), (QStringList{"0", "target", "", "", "no record"}));

    // The scene's target is 100 x 70 cm.
    const QStringList target = strings(rows[2]);
    QCOMPARE((QStringList{target[1], target[2], target[3], target[4], target[6], target[8], target[10], target[12], target[13]}),
             (QStringList{"0", "", "target", "340.000", "100.000", "70.000", "7000.000", "record", ""}));
    QVERIFY(target[5].toDouble() > 0 && target[11].toDouble() > 0);
    const QStringList top = strings(rows[3]);
    QCOMPARE((QStringList{top[1], top[2], top[3], top[4], top[6], top[10], top[13]}),
             (QStringList{"1", "top, edge", "segment", "100.000", "", "", ""}));
    // A side's ± counts the plane's uncertainty too: more than the target's own width's.
    QVERIFY2(top[5].toDouble() > target[7].toDouble(), qPrintable(top[5] + " vs " + target[7]));
    const QStringList panel = strings(rows[4]);
    QCOMPARE((QStringList{panel[3], panel[4], panel[6], panel[8], panel[10]}),
             (QStringList{"rectangle", "340.000", "100.000", "70.000", "7000.000"}));
    const QStringList crossed = strings(rows[5]);
    QCOMPARE((QStringList{crossed[1], crossed[3], crossed[13]}), (QStringList{"3", "polygon", "sides cross"}));

    // Without the option the table is the photos' one.
    const Run plain = runMirelta({"--report", dir.path()});
    QCOMPARE(readWithPython(writeFileIn(dir, "plain.csv", plain.out)).size(), 3);
    QCOMPARE(runMirelta({"--measurements", dir.path()}).exitCode, 2);
}


// A folder of a phone's and a camera's photos in HEIC, AVIF, WebP and TIFF beside a JPEG: each
// listed, and each measured with the K its own Exif gives (a 5D Mark II's 24 mm at its pitch,
// the photos 600 x 400 copies of its frame), as a JPEG is.
void TestReport::phoneFormatsGetKFromTheirExif()
{
    using namespace cameraexif;
    QTemporaryDir dir;
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QList<Tag> ifd0{ascii(0x010F, "Canon"), ascii(0x0110, "Canon EOS 5D Mark II")};
    QList<Tag> exif{rational(0x920A, 240, 10)};
    exif.append(sensorTags(3849.2 * 600 / 5616, 600, 400, 24));
    const QByteArray segment = exifBlock(ifd0, exif);
    photoencode::HeifOptions heif;
    heif.exif = photoencode::payloadOfExifSegment(segment);
    photoencode::HeifOptions avif = heif;
    avif.codec = heif_compression_AV1;
    const QList<std::pair<QString, QByteArray>> photos = {
        {QStringLiteral("a.jpg"), spliceAfterSoi(encodedImage(image, "JPEG", 90), segment)},
        {QStringLiteral("b.heic"), photoencode::heifOf(image, heif)},
        {QStringLiteral("c.avif"), photoencode::heifOf(image, avif)},
        {QStringLiteral("d.webp"), photoencode::webpOf(image, photoencode::tiffOfExifSegment(segment))},
        {QStringLiteral("e.tif"), photoencode::tiffOf(image, ifd0, exif)},
    };
    const QByteArray record = "{\"kValue\": 0, \"distance\": 20, \"markPoints\": [{\"x\": 200, \"y\": 100}, "
                              "{\"x\": 400, \"y\": 100}, {\"x\": 400, \"y\": 300}, {\"x\": 200, \"y\": 300}]}";
    for (const auto& [name, bytes] : photos) {
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        writeFileIn(dir, name, bytes);
        writeFileIn(dir, QFileInfo(name).completeBaseName() + QStringLiteral(".json"), record);
    }
    const Run run = runMirelta({"--report", dir.path()});
    QCOMPARE(run.exitCode, 0);
    const QJsonArray rows = readWithPython(writeFileIn(dir, "out.csv", run.out));
    QCOMPARE(rows.size(), 1 + photos.size());
    // 200 pixels of a 600-pixel copy of the 5616-pixel frame, front-on at 20 m.
    const double expected = 200 * 2.7494890713221793e-4 * 5616 / 600 * 20 * 100;
    QStringList listed;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList row = strings(rows[i]);
        listed << QFileInfo(row[0]).fileName();
        QCOMPARE(row[16], QStringLiteral("exif"));
        QVERIFY2(std::fabs(row[7].toDouble() - expected) < 0.01 * expected, qPrintable(row.join(',')));
    }
    QCOMPARE(listed, (QStringList{"a.jpg", "b.heic", "c.avif", "d.webp", "e.tif"}));
}

// Runs the tests under QCoreApplication, which needs no display either; QImage can be filled and
// saved without a GUI application.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
