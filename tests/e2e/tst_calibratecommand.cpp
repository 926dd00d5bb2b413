// mirelta --calibrate as a user types it: the real executable, without a display, on photos of
// a chessboard rendered through a known lens, blurred, noisy and saved as JPEG.

#include "calibrationscene.h"
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::BoardPose;
using testsupport::finish;
using testsupport::PatternSpec;
using testsupport::RenderedPattern;
using testsupport::Run;

namespace {

// The size of the rendered photos; runs() looks for the width as the text 640 in the profile, so
// the two have to change together.
constexpr int Width = 640;
constexpr int Height = 480;

// The lens the good photos are rendered through. Its principal point lies a little off the image
// centre of 320, 240, and it has some distortion, so it is not an ideal pinhole.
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

// What a path is and holds, to see that a refused run left it alone.
QByteArray fingerprint(const QString& path)
{
    // lstat describes a symbolic link itself instead of following it, so a link replaced by a file
    // would show. A path that is not there gives "missing", which lets a test also check that a
    // run created nothing.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    // The mode in octal holds the file type as well as the permissions, so a FIFO or folder turned
    // into a regular file changes the print.
    QByteArray print = QByteArray::number(st.st_mode, 8) + ' ';
    // Contents are read from regular files only: opening a FIFO for reading would block until
    // something opened it for writing.
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            print += file.readAll();
    }
    return print;
}

}  // namespace

// Runs the built program as a separate process and judges it by exit code, output and the files it
// leaves. The photos are rendered once in initTestCase; each test then works in a temporary folder
// of its own, so a run that damages a file cannot affect the next.
class TestCalibrateCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void outliersAreToldAndCanBeLeftOut_data();
    void outliersAreToldAndCanBeLeftOut();

private:
    // Owns the folder with the photos and removes it when the test object goes, so the paths below
    // are good for the whole run.
    QTemporaryDir rendered_;
    QStringList boards_;  // the rendered photos, copied into each row's own folder
    QString other_;       // the board through another lens: found, but no camera fits it with the others
};

// Qt Test calls this once before the other slots. If a check fails here the tests do not run, so
// they can rely on all the photos being there.
void TestCalibrateCommand::initTestCase()
{
    QVERIFY(rendered_.isValid());
    // Seven poses give board0.jpg to board6.jpg. The rows that expect [1/7], [7/7] or [8/8], and
    // the count of 8 in the outlier test, depend on this number.
    const std::vector<BoardPose> poses = {
        {0, 0, 0, 0, 0, 50},     {28, 0, 3, 0, 2, 50},        {-28, 0, -4, 0, -2, 50}, {0, 30, 0, 3, 0, 50},
        {0, -30, 5, -3, 0, 50},  {20, 22, 10, -7, -4, 52.5},  {-22, 18, -8, 7, -4, 52.5},
    };
    // The map depends on the lens and the image size, not on the pose, so one serves all seven
    // photos.
    const testsupport::UndistortMap map = testsupport::undistortMap(knownLens(), Width, Height);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        QImage photo;
        testsupport::renderPattern(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, poses[i], knownLens(), map, 3, photo);
        boards_ << rendered_.filePath(QStringLiteral("board%1.jpg").arg(i));
        // The last argument differs from photo to photo, 1 to 7 here and 99 for the other lens.
        QVERIFY(testsupport::photographed(photo, 0.7, 1.5, std::uint32_t(i + 1)).save(boards_.back(), "JPEG", 92));
    }
    // Same image size and principal point, but far stronger distortion and a focal length of 486
    // instead of 540. The board can still be found in this photo, while one camera cannot explain
    // it together with the rest.
    CameraModel other = knownLens();
    other.k1 = -0.45;
    other.focalLength *= 0.9;
    QImage photo;
    testsupport::renderPattern(PatternSpec{RenderedPattern::Chessboard, 9, 6, 3.0}, {15, -20, 4, -4, 3, 48}, other,
                               testsupport::undistortMap(other, Width, Height), 3, photo);
    other_ = rendered_.filePath(QStringLiteral("other.jpg"));
    QVERIFY(testsupport::photographed(photo, 0.7, 1.5, 99).save(other_, "JPEG", 92));
}

void TestCalibrateCommand::outliersAreToldAndCanBeLeftOut_data()
{
    QTest::addColumn<bool>("leaveOut");
    QTest::newRow("told") << false;
    QTest::newRow("left out") << true;
}

// Calibrates with seven good photos and one through another lens, with and without
// --leave-out-outliers. Both runs must succeed and point at the odd photo; they differ in whether
// it stays in the profile.
void TestCalibrateCommand::outliersAreToldAndCanBeLeftOut()
{
    QFETCH(bool, leaveOut);
    QTemporaryDir row;
    QStringList arguments{"--calibrate", row.filePath(QStringLiteral("cam.json")), "--pattern", "chessboard", "--grid", "9x6",
                          "--spacing", "3"};
    if (leaveOut)
        arguments << QStringLiteral("--leave-out-outliers");
    // The odd photo goes fourth of eight, after three good ones and before the other four.
    arguments << boards_.mid(0, 3) << other_ << boards_.mid(3);
    QProcess process;
    QProcessEnvironment environment = testsupport::environmentWithDisplay({});
    // Appended to what the caller has set, so other sanitizer options stay in force. runs() tells
    // why the leak check is turned off.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MIRELTA_EXE), arguments);
    const Run run = finish(process);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray otherLine = QFile::encodeName(other_) + ": pattern found, error ";
    QVERIFY2(run.out.contains(otherLine), run.out.constData());
    // Cuts out the one output line about the odd photo. The check above has shown that the text is
    // there, so indexOf does not return -1.
    const QByteArray line = run.out.mid(run.out.indexOf(otherLine)).split('\n').front();
    QFile profile(row.filePath(QStringLiteral("cam.json")));
    QVERIFY(profile.open(QIODevice::ReadOnly));
    const QByteArray text = profile.readAll();
    // When left out, the photo is still reported but its name is missing from the profile, and the
    // hint about the option is not printed. Otherwise the photo stays in the profile and the hint
    // appears.
    if (leaveOut) {
        QVERIFY2(line.endsWith(" px, outlier: left out"), line.constData());
        QVERIFY2(!run.out.contains("outliers found"), run.out.constData());
        QVERIFY2(!text.contains("other.jpg"), text.constData());
    } else {
        QVERIFY2(line.contains(" px, outlier (over 3 times the median "), line.constData());
        QVERIFY2(run.out.contains("outliers found: leave them out with --leave-out-outliers"), run.out.constData());
        QVERIFY2(text.contains("other.jpg"), text.constData());
    }
    // The good photos are no outliers either way.
    QCOMPARE(run.out.count(": pattern found, error "), 8);
    // This text fits both wordings, "outlier: left out" and "outlier (over 3 times", but not the
    // closing "outliers found" hint, so it counts marked photos in either run.
    QCOMPARE(run.out.count(" px, outlier"), 1);
}

void TestCalibrateCommand::runs_data()
{
    // In arguments, {row} is the row's own folder and {photos} its copies of the photos,
    // board0.jpg to board6.jpg. setup makes, in the row's folder: "fifo:NAME" a FIFO, "profile:NAME"
    // an earlier profile, "folder:NAME" a folder, "readonly" the folder itself read-only.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("err");      // each somewhere in standard error
    QTest::addColumn<QString>("untouched");      // a path the run must leave as it was; "" for none
    QTest::addColumn<bool>("searched");          // whether any photo was searched

    // Shared by the rows that are not about these options themselves. Its six strings go between
    // the profile path and the photos.
    const QStringList grid{"--pattern", "chessboard", "--grid", "9x6", "--spacing", "3"};
    QTest::newRow("a new profile, each photo told of as it is searched")
        << (QStringList{"--calibrate", "{row}/cam.json"} + grid + QStringList{"{photos}"}) << QStringList{} << 0
        << QByteArrayList{"mirelta: [1/7] {row}/board0.jpg: pattern found\n", "mirelta: [7/7] {row}/board6.jpg: pattern found\n"}
        << QString() << true;
    // An existing file may be overwritten if it is a camera profile; the rows further down cover
    // targets that are not.
    QTest::newRow("an earlier profile is replaced")
        << (QStringList{"--calibrate", "{row}/cam.json"} + grid + QStringList{"{photos}"}) << QStringList{"profile:cam.json"}
        << 0 << QByteArrayList{"[7/7]"} << QString() << true;
    // Without --pattern the message still speaks of a chessboard, so that is the pattern taken by
    // default. The profile must not appear: its fingerprint is "missing" before and after.
    QTest::newRow("a chessboard of 2 x 6 corners, which OpenCV cannot search")
        << QStringList{"--calibrate", "{row}/cam.json", "--grid", "2x6", "--spacing", "3", "{photos}"} << QStringList{} << 2
        << QByteArrayList{"mirelta: --grid: a chessboard's grid counts from 3 to 1000 inner corners each way, not 2x6\n"}
        << QStringLiteral("{row}/cam.json") << false;
    // With the path left out, --calibrate takes the next argument, board0.jpg, as its profile.
    // That photo must come through byte for byte.
    QTest::newRow("the profile forgotten: the first photo is not overwritten")
        << (QStringList{"--calibrate"} + QStringList{"{photos}"} + QStringList{"--grid", "9x6", "--spacing", "2.5"})
        << QStringList{} << 2
        << QByteArrayList{"mirelta: the profile \"{row}/board0.jpg\" exists and is not a camera profile; it is left as it is"}
        << QStringLiteral("{row}/board0.jpg") << false;
    // On its own this earlier profile could be replaced, as above; naming it among the photos as
    // well is what makes the run refuse.
    QTest::newRow("the profile is one of the photos, itself a profile")
        << (QStringList{"--calibrate", "{row}/cam.json"} + grid + QStringList{"{photos}", "{row}/cam.json"})
        << QStringList{"profile:cam.json"} << 2
        << QByteArrayList{"mirelta: the profile \"{row}/cam.json\" is one of the calibration photos; it is left as it is"}
        << QStringLiteral("{row}/cam.json") << false;
    QTest::newRow("the profile is a FIFO")
        << (QStringList{"--calibrate", "{row}/pipe"} + grid + QStringList{"{photos}"}) << QStringList{"fifo:pipe"} << 2
        << QByteArrayList{"mirelta: the profile \"{row}/pipe\" is not a regular file; it is left as it is"}
        << QStringLiteral("{row}/pipe") << false;
    QTest::newRow("the profile is a folder")
        << (QStringList{"--calibrate", "{row}/cameras"} + grid + QStringList{"{photos}"}) << QStringList{"folder:cameras"} << 2
        << QByteArrayList{"is not a regular file"} << QStringLiteral("{row}/cameras") << false;
    // Exit code 1 here and in the next row is for a profile that cannot be written; the rows with
    // 2 refuse the arguments or the chosen target.
    QTest::newRow("the profile's folder does not exist, found before the search")
        << (QStringList{"--calibrate", "{row}/gone/cam.json"} + grid + QStringList{"{photos}"}) << QStringList{} << 1
        << QByteArrayList{"mirelta: the profile \"{row}/gone/cam.json\" cannot be written: its folder does not exist\n"}
        << QString() << false;
    QTest::newRow("the profile's folder is read-only, found before the search")
        << (QStringList{"--calibrate", "{row}/cam.json"} + grid + QStringList{"{photos}"}) << QStringList{"readonly"} << 1
        << QByteArrayList{"mirelta: the profile \"{row}/cam.json\" cannot be written: permission denied\n"} << QString()
        << false;
    // The unreadable entry is reported as photo 8 of 8 and the run still succeeds with the seven
    // good ones. The FIFO must also still be a FIFO afterwards.
    QTest::newRow("a FIFO among the photos is refused, not waited on")
        << (QStringList{"--calibrate", "{row}/cam.json"} + grid + QStringList{"{photos}", "{row}/IMG_0009.jpg"})
        << QStringList{"fifo:IMG_0009.jpg"} << 0
        << QByteArrayList{"mirelta: [8/8] {row}/IMG_0009.jpg: cannot read: Not a regular file: it is a FIFO (named pipe)\n"}
        << QStringLiteral("{row}/IMG_0009.jpg") << true;
    // The option has to come last here: with anything after it, that would be taken as its value.
    QTest::newRow("--calibrate without its value")
        << QStringList{"--grid", "9x6", "--calibrate"} << QStringList{} << 2
        << QByteArrayList{"mirelta: --calibrate needs a value\nUsage: "} << QString() << false;
    QTest::newRow("--leave-out-outliers without --calibrate")
        << QStringList{"--leave-out-outliers", "{photos}"} << QStringList{} << 2
        << QByteArrayList{"mirelta: --pattern, --grid, --spacing and --leave-out-outliers go with --calibrate\nUsage: "}
        << QString() << false;
    QTest::newRow("--spacing without its value")
        << QStringList{"--calibrate", "{row}/cam.json", "{photos}", "--spacing"} << QStringList{} << 2
        << QByteArrayList{"mirelta: --spacing needs a value\nUsage: "} << QString() << false;
}

// Builds the row's folder, fills in the placeholders, runs the program and checks the outcome. The
// order matters: setup comes before the fingerprint, the fingerprint before the run, and the
// permissions are restored before the first check on the result.
void TestCalibrateCommand::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, setup);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, err);
    QFETCH(QString, untouched);
    QFETCH(bool, searched);

    QTemporaryDir row;
    QVERIFY(row.isValid());
    QStringList photos;
    // Each row gets its own copies, since a run that goes wrong may overwrite a photo.
    for (const QString& board : boards_) {
        photos << row.filePath(QFileInfo(board).fileName());
        QVERIFY(QFile::copy(board, photos.back()));
    }
    bool readOnly = false;
    for (const QString& step : setup) {
        // Takes all that follows the first colon: "fifo:pipe" gives "pipe", while "readonly" has
        // no colon and gives an empty name, which its branch does not use.
        const QString name = step.section(QLatin1Char(':'), 1);
        const QByteArray path = QFile::encodeName(row.filePath(name));
        if (step.startsWith(QLatin1String("fifo:")))
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        else if (step.startsWith(QLatin1String("folder:")))
            QVERIFY(QDir(row.path()).mkdir(name));
        else if (step.startsWith(QLatin1String("profile:")))
            QVERIFY(QFile::copy(QStringLiteral(PROFILE_SAMPLE), row.filePath(name)));
        else if (step == QLatin1String("readonly"))
            readOnly = true;
    }
    // Done after the loop, because the other steps and the photo copies need to write into the
    // folder.
    if (readOnly) {
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        // The execute permission stays, as without it the program could not reach the photos
        // inside the folder.
        QVERIFY(QFile::setPermissions(row.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Takes its text by value because replace changes the string in place; the row's own data
    // stays as it was.
    const auto expand = [&](QString text) { return text.replace(QStringLiteral("{row}"), row.path()); };
    QStringList expanded;
    for (const QString& argument : arguments) {
        // Only an argument that is exactly {photos} grows into the seven paths; inside a longer
        // argument it would be passed on as it stands.
        if (argument == QLatin1String("{photos}"))
            expanded << photos;
        else
            expanded << expand(argument);
    }
    untouched = expand(untouched);
    // Taken after setup and just before the run, so it holds what the program finds, such as the
    // FIFO or the earlier profile.
    const QByteArray before = untouched.isEmpty() ? QByteArray() : fingerprint(untouched);

    QProcess process;
    QProcessEnvironment environment = testsupport::environmentWithDisplay({});
    // Under the sanitizers: GCC 12's leak checker misreads a dynamic TLS block that glibc took
    // with malloc (its "glibc >=2.19 suspected" path) and its tracer crashes at the exit of a
    // process that ran OpenCV, failing a run that went right. The calibration's leaks are
    // checked in the processes of app.calibration and ui.calibrationdialog instead.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MIRELTA_EXE), expanded);
    // A run that hangs (on a FIFO) ends here as -1 after a minute; one that aborts, too.
    const Run run = finish(process);
    // Must come before the checks: a failed QVERIFY returns from the function at once, and the
    // temporary folder could not then be emptied and removed.
    if (readOnly)
        QFile::setPermissions(row.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // The expected parts hold {row} too, so they are expanded in the same way before the search.
    for (const QByteArray& part : err)
        QVERIFY2(run.err.contains(expand(QString::fromUtf8(part)).toUtf8()), run.err.constData());
    // Compared with the flag in both directions: a refusal must come before the first photo is
    // searched, and a run that should search must report its first photo.
    QVERIFY2(run.err.contains("mirelta: [1/") == searched, run.err.constData());
    if (!untouched.isEmpty())
        QCOMPARE(fingerprint(untouched), before);
    if (exitCode == 0) {
        // The profile read back holds the lens the photos were rendered through.
        QFile profile(row.filePath(QStringLiteral("cam.json")));
        // All rows that expect success name their profile cam.json, so the path can be fixed here;
        // a new one has to do the same.
        QVERIFY(profile.open(QIODevice::ReadOnly));
        const QByteArray text = profile.readAll();
        QVERIFY2(text.contains("\"imageWidth\": 640") && !text.contains("\"rms\": 0.31,"), text.constData());
        QVERIFY2(run.out.contains("profile written to " + QFile::encodeName(row.filePath(QStringLiteral("cam.json")))),
                 run.out.constData());
    }
}

// Gives the test a QCoreApplication but no GUI application, so the test process itself needs no
// display either.
QTEST_GUILESS_MAIN(TestCalibrateCommand)
#include "tst_calibratecommand.moc"
