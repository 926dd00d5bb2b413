/*
 * Checks three things around exporting a file: whether the target would replace a photo or its
 * record, how the user is told so, and which cause is given when a write fails. The clash test
 * builds a small tree of folders with symbolic and hard links, then asks about one target in each
 * row. The message test passes made-up paths and needs no files. The failure test prepares targets
 * that cannot be written and asks for the cause without trying a write first.
 */
#include "files/exporttarget.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <unistd.h>

using testsupport::writeFileIn;

class TestExportTarget : public QObject {
    Q_OBJECT

private slots:
    void clashes_data();
    void clashes();
    void messageNamesWhatWouldBeReplaced_data();
    void messageNamesWhatWouldBeReplaced();
    void failureCause_data();
    void failureCause();
};

// Rows vary how the target is spelled, which folder it lies in and whether it exists yet. The last
// column is the photo concerned, even where the file to be replaced is its record.
void TestExportTarget::clashes_data()
{
    QTest::addColumn<QString>("openPhoto");  // relative to the fixture; empty: none open
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("photo");  // the photo the clash names

    // The kinds travel as int, a type QtTest can store in a column without further registration.
    const int none = int(ExportClashKind::None);
    const int openPhoto = int(ExportClashKind::OpenPhoto);
    const int openRecord = int(ExportClashKind::OpenRecord);
    const int folderPhoto = int(ExportClashKind::FolderPhoto);
    const int folderRecord = int(ExportClashKind::FolderRecord);
    QTest::newRow("the open photo") << "site/a.jpg" << "site/a.jpg" << openPhoto << "site/a.jpg";
    // The text differs from the open photo's path but leads to the same file, so comparing strings
    // would miss it.
    QTest::newRow("the open photo, through ..") << "site/a.jpg" << "site/../site/./a.jpg" << openPhoto << "site/a.jpg";
    QTest::newRow("the open photo, doubled slash") << "site/a.jpg" << "site//a.jpg" << openPhoto << "site/a.jpg";
    QTest::newRow("the open photo, through a link") << "site/a.jpg" << "link.jpg" << openPhoto << "site/a.jpg";
    // A hard link has a path of its own with nothing to resolve; only the identity of the file
    // shows that it is the open photo.
    QTest::newRow("the open photo, a hard link elsewhere") << "site/a.jpg" << "out/hard.jpg" << openPhoto << "site/a.jpg";
    QTest::newRow("the open photo's record") << "site/a.jpg" << "site/a.json" << openRecord << "site/a.jpg";
    // b.json does not exist, yet the name counts as taken: it is where the record of b.png
    // belongs.
    QTest::newRow("the open photo's record, not there yet") << "site/b.png" << "site/b.json" << openRecord << "site/b.png";
    QTest::newRow("another photo of the folder") << "site/a.jpg" << "site/c.jpeg" << folderPhoto << "site/c.jpeg";
    // The target is c.json, but the clash names c.jpeg, the photo that the record belongs to.
    QTest::newRow("another photo's record") << "site/a.jpg" << "site/c.json" << folderRecord << "site/c.jpeg";
    // The folder searched is the target's own, not just the one of the open photo.
    QTest::newRow("a photo of the target's folder") << "site/a.jpg" << "other/x.jpg" << folderPhoto << "other/x.jpg";
    QTest::newRow("no photo open, a photo of the target's folder") << "" << "other/x.jpg" << folderPhoto << "other/x.jpg";
    QTest::newRow("a new picture beside the photos") << "site/a.jpg" << "site/a-measured.jpg" << none << "";
    // The same file name as the open photo is no clash in another folder, and that folder need not
    // exist.
    QTest::newRow("in measured/, not there yet") << "site/a.jpg" << "site/measured/a.jpg" << none << "";
    QTest::newRow("a file that is no photo, replaced") << "site/a.jpg" << "site/notes.txt" << none << "";
    QTest::newRow("no photo open, a new report") << "" << "other/measurements.csv" << none << "";
}

void TestExportTarget::clashes()
{
    QFETCH(QString, openPhoto);
    QFETCH(QString, target);
    QFETCH(int, kind);
    QFETCH(QString, photo);
    QTemporaryDir dir;
    for (const char* folder : {"site", "other", "out"})
        QVERIFY(QDir(dir.path()).mkdir(folder));
    // The files hold plain text, so photos must be recognised by name here and not by their
    // content.
    for (const char* name : {"site/a.jpg", "site/b.png", "site/c.jpeg", "other/x.jpg", "site/notes.txt"})
        writeFileIn(dir, name, "photo");
    writeFileIn(dir, "site/a.json", "{}");
    writeFileIn(dir, "site/c.json", "{}");
    QVERIFY(QFile::link(dir.filePath("site/a.jpg"), dir.filePath("link.jpg")));
    // QFile::link() makes a symbolic link, so the hard link needs the POSIX call. Both names lie
    // in the same temporary folder, since a hard link cannot cross file systems.
    QCOMPARE(::link(QFile::encodeName(dir.filePath("site/a.jpg")).constData(),
                    QFile::encodeName(dir.filePath("out/hard.jpg")).constData()), 0);

    // An empty name has to stay empty to mean that no photo is open; filePath("") would turn it
    // into the folder's path.
    const ExportClash clash = exportClash(dir.filePath(target).toStdString(),
                                          openPhoto.isEmpty() ? std::string() : dir.filePath(openPhoto).toStdString());
    QCOMPARE(int(clash.kind), kind);
    QCOMPARE(bool(clash), kind != int(ExportClashKind::None));
    // Without a clash there is no photo to compare. The path is cleaned first because the clash
    // may give it with .. or a doubled slash, as the target spelled it.
    if (clash)
        QCOMPARE(QDir::cleanPath(QString::fromStdString(clash.photo)), dir.filePath(photo));
}

void TestExportTarget::messageNamesWhatWouldBeReplaced_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("open photo") << int(ExportClashKind::OpenPhoto)
                                << "Cannot export: \"/s/a.jpg\" is the open photo; exporting would replace it.";
    QTest::newRow("open record") << int(ExportClashKind::OpenRecord)
                                 << "Cannot export: \"/s/a.jpg\" is the open photo's record file; exporting would "
                                    "replace it.";
    QTest::newRow("folder photo") << int(ExportClashKind::FolderPhoto)
                                  << "Cannot export: \"/s/a.jpg\" is the photo \"/s/b.jpg\"; exporting would replace it.";
    QTest::newRow("folder record") << int(ExportClashKind::FolderRecord)
                                   << "Cannot export: \"/s/a.jpg\" is the record file of the photo \"/s/b.jpg\"; "
                                      "exporting would replace it.";
}

void TestExportTarget::messageNamesWhatWouldBeReplaced()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    // The same photo is passed for all four kinds, but only the two folder messages mention it;
    // for the open photo the target's own path is enough.
    const ExportClash clash{ExportClashKind(kind), "/s/b.jpg"};
    QCOMPARE(QString::fromStdString(exportClashMessage("/s/a.jpg", clash)), message);
}

void TestExportTarget::failureCause_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<bool>("needsNonRoot");
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder gone") << "gone/p.png" << qulonglong(10) << false << "No such file or directory";
    QTest::newRow("folder is a file") << "file.txt/p.png" << qulonglong(10) << false << "Not a directory";
    // The largest 64-bit number stands for a file that no disk has room for, so the cause does not
    // depend on the free space of the machine.
    QTest::newRow("more than the disk holds") << "p.png" << std::numeric_limits<qulonglong>::max() << false
                                              << "No space left on device";
    // An empty text means that no cause was found: the folder can be written to and ten bytes fit.
    QTest::newRow("nothing to tell") << "p.png" << qulonglong(10) << false << "";
    QTest::newRow("read-only folder") << "locked/p.png" << qulonglong(10) << true << "Permission denied";
}

void TestExportTarget::failureCause()
{
    QFETCH(QString, target);
    QFETCH(qulonglong, bytes);
    QFETCH(bool, needsNonRoot);
    QFETCH(QString, cause);
    // Root may write despite the folder's permissions, so the expected cause would not appear.
    if (needsNonRoot && ::geteuid() == 0)
        QSKIP("running as root: permission bits do not stop root from writing");
    QTemporaryDir dir;
    writeFileIn(dir, "file.txt", "x");
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    // Read and execute without write: the folder can be entered, but nothing can be created in it.
    // It stays empty, so the clean-up can still remove it, which takes write permission on its
    // parent only.
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // No write has been tried at this point, so the cause has to be worked out from the target and
    // the byte count.
    QCOMPARE(QString::fromStdString(writeFailureCause(dir.filePath(target).toStdString(), bytes)), cause);
}

QTEST_GUILESS_MAIN(TestExportTarget)
#include "tst_exporttarget.moc"
