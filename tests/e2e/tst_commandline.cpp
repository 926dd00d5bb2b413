// The command line as a user types it: the real executable, without a display where no window
// opens, and in a private Xvfb (watched with xdotool) where one does.

#include "programrun.h"
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using testsupport::finish;
using testsupport::Run;
using testsupport::writeFileIn;

namespace {

QProcessEnvironment environment(const QString& display)
{
    return testsupport::environmentWithDisplay(display);
}

// The titles of the visible windows on display.
QStringList windowTitles(const QString& display)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment(display));
    xdotool.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do "
                                  "xdotool getwindowname \"$id\"; done")});
    xdotool.waitForFinished(10000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a shell command prints, both channels, run against display; for a failure's log.
QString shellOutput(const QString& display, const QString& command)
{
    QProcess shell;
    shell.setProcessEnvironment(environment(display));
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(60000))
        shell.kill();
    return QString::fromUtf8(shell.readAllStandardOutput());
}

// Why a program that should have shown a window on display did not, in a line: how it ended,
// or that it still runs. What it said, and where it is stuck when it still runs (the server's
// windows, each of its threads), go to the log: a test's failure message is cut short.
QString whyNoWindow(QProcess& process, const QString& display, const QStringList& titles)
{
    QString why = QStringLiteral("visible windows: ") + titles.join(QStringLiteral(" | "));
    if (process.state() == QProcess::NotRunning)
        why += process.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("; the program crashed")
                   : QStringLiteral("; the program ended with status %1").arg(process.exitCode());
    else
        why += QStringLiteral("; the program still runs");
    qInfo("stderr of the program:\n%s", process.readAllStandardError().constData());
    if (process.state() == QProcess::Running) {
        qInfo("windows of the X server:\n%s", qPrintable(shellOutput(display, QStringLiteral("xwininfo -root -tree"))));
        qInfo("threads of the program:\n%s",
              qPrintable(shellOutput(display, QStringLiteral("if command -v gdb >/dev/null; then gdb -p %1 -batch -ex "
                                                             "'thread apply all bt' | grep -v '^\\[New LWP'; "
                                                             "else echo 'no gdb'; fi")
                                                  .arg(process.processId()))));
    }
    return why;
}

void makePhoto(const QString& path)
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QVERIFY(image.save(path, "JPEG"));
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void modes_data();
    void modes();
    void namesThatAreNotUtf8();

private:
    QTemporaryDir dir;
    QProcess xvfb;
    QString display;  // empty where no X server could be started
};

void TestCommandLine::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("site")));
    makePhoto(dir.filePath(QStringLiteral("site/p1.jpg")));
    makePhoto(dir.filePath(QStringLiteral("-dash.jpg")));
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return;
    // -displayfd 1: the server writes its display number to our pipe once it accepts clients.
    // -noreset: otherwise the server resets each time its last client leaves (each xdotool
    // poll before the program is up, each program stopped), and a program connecting during
    // the reset is refused. Nobody reads its messages: a full pipe would stall it.
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
    xvfb.waitForStarted();
    // Until the server answers or ends; the deadline only keeps a server that hangs from
    // holding the test until ctest's own.
    QElapsedTimer timer;
    timer.start();
    while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running && timer.elapsed() < 120000)
        xvfb.waitForReadyRead(500);
    if (xvfb.canReadLine())
        display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
}

void TestCommandLine::cleanupTestCase()
{
    if (xvfb.state() == QProcess::Running) {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
        xvfb.waitForFinished(5000);
    }
}

void TestCommandLine::modes_data()
{
    QTest::addColumn<QStringList>("arguments");  // {dir} stands for the test's folder
    QTest::addColumn<QString>("window");         // the title of the window that opens; "" for none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");         // the start of standard output
    QTest::addColumn<QByteArray>("err");         // the start of standard error

    const QByteArray usage = "Usage: mirelta [PHOTO | FOLDER]\n";
    QTest::newRow("photo") << QStringList{"{dir}/site/p1.jpg"} << "Mirelta - p1.jpg" << 0 << QByteArray()
                           << QByteArray();
    QTest::newRow("folder") << QStringList{"{dir}/site"} << "Image Browser - {dir}/site" << 0 << QByteArray()
                            << QByteArray();
    QTest::newRow("photo named like an option, after --")
        << QStringList{"--", "{dir}/-dash.jpg"} << "Mirelta - -dash.jpg" << 0 << QByteArray() << QByteArray();
    QTest::newRow("Qt's window options still reach the window")
        << QStringList{"-style", "Fusion", "{dir}/site/p1.jpg", "-reverse"} << "Mirelta - p1.jpg" << 0
        << QByteArray() << QByteArray();
    QTest::newRow("unknown long option") << QStringList{"--no-such-option"} << "" << 2 << QByteArray()
                                         << "mirelta: unknown option '--no-such-option'\n" + usage;
    QTest::newRow("unknown short option, even beside a photo")
        << QStringList{"{dir}/site/p1.jpg", "-x"} << "" << 2 << QByteArray()
        << "mirelta: unknown option '-x'\n" + usage;
    QTest::newRow("unknown option wins over --help") << QStringList{"--help", "--bogus"} << "" << 2 << QByteArray()
                                                    << "mirelta: unknown option '--bogus'\n" + usage;
    QTest::newRow("two paths for the window") << QStringList{"{dir}/site", "{dir}/-dash.jpg"} << "" << 2
                                              << QByteArray() << QByteArray("mirelta: the window opens one");
    QTest::newRow("--report without a path") << QStringList{"--report"} << "" << 2 << QByteArray()
                                             << QByteArray("mirelta: --report needs at least one");
    QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << usage << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << "" << 0 << usage << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << QByteArray("mirelta " MIRELTA_VERSION "\n")
                               << QByteArray();
    QTest::newRow("--report of a folder") << QStringList{"--report", "{dir}/site"} << "" << 0
                                          << QByteArray("\xEF\xBB\xBF" "file,description,") << QByteArray();
    QTest::newRow("--report of a missing path") << QStringList{"--report", "{dir}/gone"} << "" << 1
                                                << QByteArray("\xEF\xBB\xBF" "file,description,") << QByteArray("mirelta: ");
}

void TestCommandLine::modes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, window);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{dir}"), dir.path());
    window.replace(QStringLiteral("{dir}"), dir.path());

    QProcess process;
    if (window.isEmpty()) {
        // No display of any kind: nothing but the window may need one.
        process.setProcessEnvironment(environment({}));
        process.start(QStringLiteral(MIRELTA_EXE), arguments);
        const Run run = finish(process);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.startsWith(out), run.out.constData());
        QVERIFY2(run.err.startsWith(err), run.err.constData());
        QCOMPARE(run.out.isEmpty(), out.isEmpty());
        QCOMPARE(run.err.isEmpty(), err.isEmpty());
        if (exitCode == 0 && out.startsWith("Usage:"))
            for (const char* mode : {"mirelta PHOTO", "mirelta FOLDER", "--report PATH", "--version", "window"})
                QVERIFY2(run.out.contains(mode), mode);
        return;
    }

    if (display.isEmpty())
        QSKIP("no Xvfb and xdotool: the rows that open a window need an X server");
    // The settings file beside a copy of the executable keeps the build's own out of the test.
    const QString exe = dir.filePath(QStringLiteral("mirelta"));
    if (!QFile::exists(exe))
        QVERIFY(QFile::copy(QStringLiteral(MIRELTA_EXE), exe));
    process.setProcessEnvironment(environment(display));
    process.start(exe, arguments);
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(5000);
    });
    QVERIFY(process.waitForStarted());
    QStringList titles;
    QElapsedTimer timer;
    timer.start();
    // Waiting on the process itself, not sleeping: only that notices at once that it ended,
    // and collects what it said on the way.
    while (!titles.contains(window) && timer.elapsed() < 60000) {
        if (process.waitForFinished(200) || process.state() != QProcess::Running)
            break;
        titles = windowTitles(display);
    }
    // Not QVERIFY2: it would gather its message, stacks and all, even on success.
    if (!titles.contains(window))
        QFAIL(qPrintable(QStringLiteral("no window \"%1\"; ").arg(window) + whyNoWindow(process, display, titles)));
}

void TestCommandLine::namesThatAreNotUtf8()
{
    // Latin-1 bytes in a name, as an old camera or a copy from Windows leaves them. A QString
    // cannot carry them, so the files are made and named through the shell by their bytes.
    QTemporaryDir latin;
    QVERIFY(latin.isValid());
    const QByteArray folder = QFile::encodeName(latin.path());
    const QByteArray name = "caf\xe9.jpg";
    const auto remove = qScopeGuard([&] { ::unlink((folder + "/" + name).constData()); });
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("site/p1.jpg")), latin.filePath(QStringLiteral("ok.jpg"))));
    const int fd = ::open((folder + "/" + name).constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    QProcess process;
    process.setProcessEnvironment(environment({}));
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("exec \"$0\" --report \"$1\" \"$1/$(printf 'caf\\351.jpg')\""),
                                         QStringLiteral(MIRELTA_EXE), latin.path()});
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 1);
    const QByteArray reason = ": the name is not valid UTF-8";
    // Once as the folder's photo, once as the argument; never as "no such file or folder".
    QCOMPARE(run.err.count(folder + "/caf\\xe9.jpg" + reason), 2);
    QVERIFY2(!run.err.contains("no such file"), run.err.constData());
    QVERIFY2(run.out.contains(folder + "/ok.jpg,"), run.out.constData());
    QCOMPARE(run.out.count('\n'), 2);  // the header and ok.jpg
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
