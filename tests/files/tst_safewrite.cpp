/*
 * Checks that replacing a file's content either succeeds as a whole or leaves the old file and its
 * folder as they were. The new content goes block by block into a temporary file, with or without
 * a name in the folder, and a probe called after each block lets a test fail or kill the save
 * midway. Other tests cover the sweep of old temporaries at the next save, file rights, symbolic
 * links and empty content.
 */
#include "files/fileerror.h"
#include "files/safewrite.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace testsupport;

// Lets the kind travel through the QVariant cells of the data tables. The macro has to stand
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(TempFileKind)

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Several blocks of recognisable content, so a partial write would show.
std::string largeContent()
{
    // Stops at the first line that reaches three blocks plus 17 bytes, so the content always needs
    // three full blocks and a shorter rest.
    std::string content;
    for (std::size_t i = 0; content.size() < 3 * WriteBlockSize + 17; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    return content;
}

// Whether the file system of folder can make files without a name (O_TMPFILE).
bool offersUnnamedFiles(const QString& folder)
{
    // With O_TMPFILE the path names the folder, not a file. The file has no entry there and is
    // gone once the descriptor is closed.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Sets the modification time of path to seconds ago.
bool age(const QString& path, int seconds)
{
    timespec times[2]{};
    // utimensat takes the access time first and the modification time second; both are set alike.
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

mode_t modeOf(const QString& path)
{
    // A failing stat gives 07777, which does not match the mode a test expects, so the failure
    // shows.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

}  // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT

private slots:
    void failureHalfwayKeepsOldFile_data();
    void failureHalfwayKeepsOldFile();
    void killedSaveIsClearedByTheNext_data();
    void killedSaveIsClearedByTheNext();
    void sweepRemovesOnlyThisTargetsStaleTemporaries();
    void probeSeesEveryBlock();
    void newFileFollowsUmask();
    void replacesTargetOfSymbolicLink();
    void emptyContentEmptiesFile();
};

void TestSafeWrite::failureHalfwayKeepsOldFile_data()
{
    QTest::addColumn<bool>("oldFileExists");
    QTest::addColumn<TempFileKind>("kind");
    QTest::newRow("old file replaced, unnamed temporary") << true << TempFileKind::Unnamed;
    QTest::newRow("no old file, unnamed temporary") << false << TempFileKind::Unnamed;
    QTest::newRow("old file replaced, named temporary") << true << TempFileKind::Named;
    QTest::newRow("no old file, named temporary") << false << TempFileKind::Named;
}

void TestSafeWrite::failureHalfwayKeepsOldFile()
{
    QFETCH(bool, oldFileExists);
    QFETCH(TempFileKind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool unnamed = kind == TempFileKind::Unnamed && offersUnnamedFiles(dir.path());
    if (kind == TempFileKind::Unnamed && !unnamed)
        QSKIP("this file system makes no files without a name; the named temporary is used");
    const QString path = dir.filePath("settings.ini");
    const QByteArray oldContent = "[Settings]\r\nLastFolder=/old\r\n";
    if (oldFileExists)
        QVERIFY(writeFile(path, oldContent));

    // Fails on the second block, when part of the new content is already on disk.
    std::vector<std::size_t> calls;
    QStringList seenWhileWriting;
    // The first block passes and the second reports EIO. Each call also notes the names beside the
    // target, because a named temporary can only be seen while the save is running.
    const WriteProbe failSecondBlock = [&](std::size_t written) {
        calls.push_back(written);
        for (const QString& name : entries(dir.path()))
            if (name != "settings.ini")
                seenWhileWriting << name;
        return calls.size() == 2 ? EIO : 0;
    };
    QString message;
    try {
        replaceFileContents(path.toStdString(), largeContent(), failSecondBlock, kind);
    } catch (const FileError& e) {
        message = QString::fromUtf8(e.what());
    }
    // Exactly two calls: after the reported error no further block may be written.
    QCOMPARE(calls, (std::vector<std::size_t>{WriteBlockSize, 2 * WriteBlockSize}));
    // An unnamed temporary has no entry in the folder while it is written; a named one does.
    if (unnamed)
        QCOMPARE(seenWhileWriting, QStringList{});
    else
        QVERIFY2(seenWhileWriting.size() == 2 && seenWhileWriting[0].startsWith(".settings.ini."),
                 qPrintable(seenWhileWriting.join(' ')));
    QCOMPARE(message, "Unable to create file \"" + path + "\": "
                          + QString::fromStdString(std::generic_category().message(EIO)));
    if (oldFileExists) {
        QCOMPARE(readFile(path), oldContent);
        QCOMPARE(entries(dir.path()), QStringList{"settings.ini"});
    } else {
        QCOMPARE(entries(dir.path()), QStringList{});
    }
}

void TestSafeWrite::killedSaveIsClearedByTheNext_data()
{
    QTest::addColumn<TempFileKind>("kind");
    QTest::newRow("unnamed temporary") << TempFileKind::Unnamed;
    QTest::newRow("named temporary") << TempFileKind::Named;
}

void TestSafeWrite::killedSaveIsClearedByTheNext()
{
    QFETCH(TempFileKind, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool unnamed = kind == TempFileKind::Unnamed && offersUnnamedFiles(dir.path());
    if (kind == TempFileKind::Unnamed && !unnamed)
        QSKIP("this file system makes no files without a name; the named temporary is used");
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, "old"));

    // A save killed halfway through its write, as by a power cut.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // In the child, the first block is exactly WriteBlockSize and passes; the second raises
        // SIGKILL, which cannot be caught, so no clean-up code runs. Should the save survive,
        // _exit ends the child without running the parent's destructors on the shared temporary
        // folder.
        replaceFileContents(path.toStdString(), largeContent(), [](std::size_t written) {
            if (written > WriteBlockSize)
                ::raise(SIGKILL);
            return 0;
        }, kind);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(readFile(path), QByteArray("old"));

    QStringList left = entries(dir.path());
    left.removeOne("p1.json");
    if (unnamed) {
        QCOMPARE(left, QStringList{});  // nothing was ever linked into the folder
        return;
    }
    QCOMPARE(left.size(), 1);
    // A fresh leftover could belong to a save still running, so it is made one second older than
    // the limit before the next save is expected to remove it.
    QVERIFY(age(dir.filePath(left[0]), StaleTempSeconds + 1));
    replaceFileContents(path.toStdString(), "new", {}, kind);
    QCOMPARE(entries(dir.path()), QStringList{"p1.json"});
    QCOMPARE(readFile(path), QByteArray("new"));
}

void TestSafeWrite::sweepRemovesOnlyThisTargetsStaleTemporaries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    const QStringList stale{".p1.json.AbC123", ".p1.json.zzzzzz"};
    const QStringList kept{
        ".p1.json.AbC12",       // not six letters
        ".p1.json.AbC1234",
        ".p1.json.AbC-12",
        "p1.json.AbC123",       // not hidden
        ".p2.json.AbC123",      // another record's
        ".p1.json.unreadable",  // not a temporary name
    };
    // All of these are an hour old, so the name alone decides which go: a dot, the target's name,
    // a dot and six letters or digits.
    for (const QString& name : stale + kept) {
        QVERIFY(writeFile(dir.filePath(name), "x"));
        QVERIFY(age(dir.filePath(name), 3600));
    }
    // Touched lately: may be the temporary file of a save running in another window.
    QVERIFY(writeFile(dir.filePath(".p1.json.Fresh1"), "x"));
    // Old enough and named like a temporary, but a folder, so it must stay.
    QVERIFY(QDir(dir.path()).mkdir(".p1.json.Dir123"));
    QVERIFY(age(dir.filePath(".p1.json.Dir123"), 3600));

    replaceFileContents(path.toStdString(), "new", {}, TempFileKind::Named);
    QStringList expected = kept + QStringList{".p1.json.Fresh1", ".p1.json.Dir123", "p1.json"};
    QStringList left = entries(dir.path());
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestSafeWrite::probeSeesEveryBlock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, "old"));
    const std::string content = largeContent();
    std::vector<std::size_t> calls;
    // The probe gets running totals, not block sizes, and is also called after the shorter last
    // block, where the total equals the content's size.
    replaceFileContents(path.toStdString(), content, [&calls](std::size_t written) {
        calls.push_back(written);
        return 0;
    });
    QCOMPARE(calls, (std::vector<std::size_t>{WriteBlockSize, 2 * WriteBlockSize, 3 * WriteBlockSize,
                                               content.size()}));
    QCOMPARE(readFile(path).toStdString(), content);
    QCOMPARE(entries(dir.path()), QStringList{"p1.json"});
}

void TestSafeWrite::newFileFollowsUmask()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The umask belongs to
    // the whole process, so it is restored on the exception path as well.
    const mode_t previous = ::umask(027);
    const QString path = dir.filePath("new.json");
    try {
        replaceFileContents(path.toStdString(), "{}\r\n");
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);
    QCOMPARE(modeOf(path), mode_t(0640));
}

void TestSafeWrite::replacesTargetOfSymbolicLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("real"));
    const QString target = dir.filePath("real/p1.json");
    const QString link = dir.filePath("p1.json");
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::link(target, link));
    replaceFileContents(link.toStdString(), "new");
    // A rename onto the link's own path would put a plain file in its place. The link must remain
    // and the file it points to must change, with no temporary left in the real folder.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
    QCOMPARE(entries(dir.filePath("real")), QStringList{"p1.json"});
}

void TestSafeWrite::emptyContentEmptiesFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, "old content"));
    // Empty content is a valid save and not a request to leave the file alone.
    replaceFileContents(path.toStdString(), "");
    QCOMPARE(readFile(path), QByteArray());
}

QTEST_APPLESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
