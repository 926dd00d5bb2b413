#include "files/photofolder.h"

#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using testsupport::writeFile;

class TestPhotoFolder : public QObject {
    Q_OBJECT

private slots:
    void listsInFileManagerOrder_data();
    void listsInFileManagerOrder();
    void folderJoinedAsGiven_data();
    void folderJoinedAsGiven();
};

void TestPhotoFolder::listsInFileManagerOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("digits by value: IMG_2 before IMG_10")
        << QStringList{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg", "IMG_100.jpg"}
        << QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg", "IMG_100.jpg"};
    QTest::newRow("leading zeros by value") << QStringList{"p10.jpg", "p9.jpg", "p08.jpg"}
                                            << QStringList{"p08.jpg", "p9.jpg", "p10.jpg"};
    QTest::newRow("letter case ignored") << QStringList{"b.jpg", "C.JPG", "a.Jpg"}
                                         << QStringList{"a.Jpg", "b.jpg", "C.JPG"};
    QTest::newRow("names equal but for case in code point order") << QStringList{"a.jpg", "A.JPG"}
                                                                  << QStringList{"A.JPG", "a.jpg"};
    QTest::newRow(".jpg, then .jpeg, then .png, each in order")
        << QStringList{"a.png", "z.jpg", "b.JPEG", "a.jpeg", "y.jpg", "B.png"}
        << QStringList{"y.jpg", "z.jpg", "a.jpeg", "b.JPEG", "a.png", "B.png"};
    QTest::newRow("other files left out") << QStringList{"x.gif", "y.jpgx", "z.png.bak", "jpg", "p.jpg", "notes.txt"}
                                          << QStringList{"p.jpg"};
    QTest::newRow("hidden photos listed") << QStringList{".h.png", "a.png"} << QStringList{".h.png", "a.png"};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
}

void TestPhotoFolder::listsInFileManagerOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : files)
        QVERIFY(writeFile(dir.filePath(name), "x"));
    QStringList names;
    for (const QString& path : listPhotoFiles(dir.path())) {
        QVERIFY2(path.startsWith(dir.path() + "/"), qPrintable(path));
        names << path.mid(dir.path().size() + 1);
    }
    QCOMPARE(names, expected);
}

void TestPhotoFolder::folderJoinedAsGiven_data()
{
    QTest::addColumn<QString>("suffix");  // added to the temporary folder's path
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain path") << "" << QStringList{"/p.jpg"};
    QTest::newRow("trailing slash gives a double slash") << "/" << QStringList{"//p.jpg"};
    QTest::newRow("missing folder lists nothing") << "/gone" << QStringList{};
}

void TestPhotoFolder::folderJoinedAsGiven()
{
    QFETCH(QString, suffix);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("p.jpg"), "x"));
    const QString folder = dir.path() + suffix;
    QStringList listed = listPhotoFiles(folder);
    for (QString& path : listed)
        path = path.mid(dir.path().size());
    QCOMPARE(listed, expected);
}

QTEST_APPLESS_MAIN(TestPhotoFolder)
#include "tst_photofolder.moc"
