/*
 * Checks two functions that work on path text alone, changeExtension and folderOfPath. Tables of
 * paths cover Windows, POSIX and UNC forms on whatever platform the tests run, so backslash, slash
 * and drive colon must be recognised everywhere. No files are needed.
 */
#include "files/paths.h"

#include <QTest>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void changeExtension_data();
    void changeExtension();
    void folderOfPath_data();
    void folderOfPath();
};

void TestPaths::changeExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Windows path, upper-case extension") << "D:\\site\\IMG_0012.JPG" << ".json" << "D:\\site\\IMG_0012.json";
    QTest::newRow("four-letter extension") << "/data/site/p1.jpeg" << ".json" << "/data/site/p1.json";
    QTest::newRow("only the last extension") << "/data/site/archive.tar.png" << ".json" << "/data/site/archive.tar.json";
    // A search for the last dot in the whole path would cut at "site.old"; the dot must come after
    // the last separator.
    QTest::newRow("dot in a folder name, none in the file") << "/data/site.old/scan" << ".json" << "/data/site.old/scan.json";
    // A dot that begins a name after a slash is part of the name, so the extension is appended.
    QTest::newRow("name starting with a dot keeps it") << "/data/site/.png" << ".json" << "/data/site/.png.json";
    QTest::newRow("trailing dot is an empty extension") << "/data/site/p1." << ".json" << "/data/site/p1.json";
    QTest::newRow("executable to settings file") << "C:\\Tools\\measure.exe" << ".ini" << "C:\\Tools\\measure.ini";
    QTest::newRow("executable without extension") << "/opt/mirelta/bin/mirelta" << ".ini" << "/opt/mirelta/bin/mirelta.ini";
    QTest::newRow("dot at the very start") << ".png" << ".json" << ".png.json";
    QTest::newRow("drive colon is a separator") << "D:p1" << ".json" << "D:p1.json";
    // After a drive colon the rule differs: here the leading dot does start an extension, and
    // ".jpg" is replaced.
    QTest::newRow("dot right after a drive colon starts an extension") << "D:.jpg" << ".json" << "D:.json";
    QTest::newRow("bare name") << "p1.jpg" << ".json" << "p1.json";
    QTest::newRow("non-ASCII name") << "/data/façade.jpg" << ".json" << "/data/façade.json";
    QTest::newRow("empty path") << "" << ".json" << ".json";
}

void TestPaths::changeExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    // The leading :: reaches the free function, which the test slot of the same name would
    // otherwise hide.
    const std::string result = ::changeExtension(path.toStdString(), ext.toStdString());
    QCOMPARE(QString::fromStdString(result), expected);
}

void TestPaths::folderOfPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Windows folder") << "D:\\survey\\site1\\IMG_0012.JPG" << "D:\\survey\\site1";
    // The separator is normally dropped, but "D:" would mean the drive's current folder, so a root
    // keeps it.
    QTest::newRow("drive root keeps its separator") << "D:\\IMG_0012.JPG" << "D:\\";
    QTest::newRow("POSIX folder") << "/data/site/p1.jpg" << "/data/site";
    QTest::newRow("POSIX root") << "/p1.jpg" << "/";
    QTest::newRow("UNC share") << "\\\\server\\share\\p1.jpg" << "\\\\server\\share";
    QTest::newRow("bare name has no folder") << "p1.jpg" << "";
    QTest::newRow("drive without separator") << "D:p1.jpg" << "D:";
    // With two separators in a row, neither is removed.
    QTest::newRow("doubled separator is kept") << "/data//p1.jpg" << "/data//";
    QTest::newRow("mixed separators") << "C:\\data/site\\p1.jpg" << "C:\\data/site";
    QTest::newRow("empty path") << "" << "";
}

void TestPaths::folderOfPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(::folderOfPath(path.toStdString())), expected);
}

// Plain string work needs no application object.
QTEST_APPLESS_MAIN(TestPaths)
#include "tst_paths.moc"
