#include "files/fileerror.h"
#include "files/safewrite.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <system_error>
#include <vector>

using namespace testsupport;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Several blocks of recognisable content, so a partial write would show.
std::string largeContent()
{
    std::string content;
    for (std::size_t i = 0; content.size() < 3 * WriteBlockSize + 17; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    return content;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(07777);
}

}  // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT

private slots:
    void failureHalfwayKeepsOldFile_data();
    void failureHalfwayKeepsOldFile();
    void probeSeesEveryBlock();
    void newFileFollowsUmask();
    void replacesTargetOfSymbolicLink();
    void emptyContentEmptiesFile();
};

void TestSafeWrite::failureHalfwayKeepsOldFile_data()
{
    QTest::addColumn<bool>("oldFileExists");
    QTest::newRow("old file replaced") << true;
    QTest::newRow("no old file") << false;
}

void TestSafeWrite::failureHalfwayKeepsOldFile()
{
    QFETCH(bool, oldFileExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    const QByteArray oldContent = "[Settings]\r\nLastFolder=/old\r\n";
    if (oldFileExists)
        QVERIFY(writeFile(path, oldContent));

    // Fails on the second block, when part of the new content is already on disk.
    std::vector<std::size_t> calls;
    QString tempSeen;
    const WriteProbe failSecondBlock = [&](std::size_t written) {
        calls.push_back(written);
        for (const QString& name : entries(dir.path()))
            if (name != "settings.ini")
                tempSeen = name;
        return calls.size() == 2 ? EIO : 0;
    };
    QString message;
    try {
        replaceFileContents(path.toStdString(), largeContent(), failSecondBlock);
    } catch (const FileError& e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(calls, (std::vector<std::size_t>{WriteBlockSize, 2 * WriteBlockSize}));
    QVERIFY2(!tempSeen.isEmpty(), "the new content goes to a separate file first");
    QCOMPARE(message, "Unable to create file \"" + path + "\": "
                          + QString::fromStdString(std::generic_category().message(EIO)));
    if (oldFileExists) {
        QCOMPARE(readFile(path), oldContent);
        QCOMPARE(entries(dir.path()), QStringList{"settings.ini"});
    } else {
        QCOMPARE(entries(dir.path()), QStringList{});
    }
}

void TestSafeWrite::probeSeesEveryBlock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, "old"));
    const std::string content = largeContent();
    std::vector<std::size_t> calls;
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
    replaceFileContents(path.toStdString(), "");
    QCOMPARE(readFile(path), QByteArray());
}

QTEST_APPLESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
