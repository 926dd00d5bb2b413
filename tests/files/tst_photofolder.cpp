/*
 * Checks how photos in a folder are found, ordered and named: the listing, the step to a
 * neighbouring photo, the agreement of suffixes with MIME types, and names whose bytes are not
 * valid UTF-8. Tests that need photos write them into a temporary folder of their own and compare
 * the names that come back, so none depends on what another left behind. The MIME check works on
 * names alone, but also reads the desktop entry and the system's MIME database.
 */
#include "files/photofolder.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using testsupport::writeFile;

// Qt Test runs the private slots as tests. A slot ending in _data is called first and fills the
// table for the test of the same name, which then runs once per row, so the two names have to
// change together.
class TestPhotoFolder : public QObject {
    Q_OBJECT

private slots:
    void listsInFileManagerOrder_data();
    void listsInFileManagerOrder();
    void folderJoinedAsGiven_data();
    void folderJoinedAsGiven();
    void neighbourInBrowserOrder_data();
    void neighbourInBrowserOrder();
    void namesQtCannotRepresent();
    void suffixesAndMimeTypesAgree();
    void printableName_data();
    void printableName();
};

void TestPhotoFolder::listsInFileManagerOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("digits by value: IMG_2 before IMG_10")
        << QStringList{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg", "IMG_100.jpg"}
        << QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg", "IMG_100.jpg"};
    // As plain text p10 would come between p08 and p9; by value the order is 8, 9, 10.
    QTest::newRow("leading zeros by value") << QStringList{"p10.jpg", "p9.jpg", "p08.jpg"}
                                            << QStringList{"p08.jpg", "p9.jpg", "p10.jpg"};
    QTest::newRow("letter case ignored") << QStringList{"b.jpg", "C.JPG", "a.Jpg"}
                                         << QStringList{"a.Jpg", "b.jpg", "C.JPG"};
    // The tie needs a fixed rule, or the order would hang on how the folder happens to be read:
    // "A" is code 65, "a" is 97. Both files exist side by side only where the file system tells
    // letter case apart.
    QTest::newRow("names equal but for case in code point order") << QStringList{"a.jpg", "A.JPG"}
                                                                  << QStringList{"A.JPG", "a.jpg"};
    // The suffix group ranks before the name: y.jpg precedes a.jpeg although "a" sorts before "y".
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
    // Cuts off the temporary folder's path but not the row's suffix, so a slash given by the
    // caller stays visible next to the one the join adds.
    for (QString& path : listed)
        path = path.mid(dir.path().size());
    QCOMPARE(listed, expected);
}

void TestPhotoFolder::neighbourInBrowserOrder_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("expected");  // "" for none

    // The folder, in browser order: IMG_2.jpg IMG_10.JPG b.jpeg a.png B.png p.HEIC q.webp r.tif
    QTest::newRow("next by the digits' value") << "IMG_2.jpg" << 1 << "IMG_10.JPG";
    QTest::newRow("previous by the digits' value") << "IMG_10.JPG" << -1 << "IMG_2.jpg";
    QTest::newRow("next crosses from .jpg to .jpeg") << "IMG_10.JPG" << 1 << "b.jpeg";
    QTest::newRow("previous crosses from .png to .jpeg") << "a.png" << -1 << "b.jpeg";
    QTest::newRow("letter case ignored") << "a.png" << 1 << "B.png";
    QTest::newRow("next crosses from .png to .heic") << "B.png" << 1 << "p.HEIC";
    QTest::newRow("next crosses from .heic to .webp and on") << "p.HEIC" << 1 << "q.webp";
    QTest::newRow("previous crosses from .tif to .webp") << "r.tif" << -1 << "q.webp";
    QTest::newRow("none after the last") << "r.tif" << 1 << "";
    QTest::newRow("none before the first") << "IMG_2.jpg" << -1 << "";
    QTest::newRow("a photo no longer there has none") << "gone.jpg" << 1 << "";
    QTest::newRow("a file the browser does not list has none") << "notes.txt" << 1 << "";
}

void TestPhotoFolder::neighbourInBrowserOrder()
{
    QFETCH(QString, photo);
    QFETCH(int, step);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"B.png", "IMG_10.JPG", "notes.txt", "a.png", "b.jpeg", "IMG_2.jpg", "r.tif", "q.webp", "p.HEIC"})
        QVERIFY(writeFile(dir.filePath(name), "x"));
    const QString neighbour = neighbourPhoto(dir.filePath(photo), step);
    // An empty name must not go through filePath, which would give the folder itself instead of no
    // photo.
    QCOMPARE(neighbour, expected.isEmpty() ? QString() : dir.filePath(expected));
}

// The one list of photo suffixes and the MIME types the desktop entry offers the program for
// tell the same formats: each suffix's type (by the system's MIME database) is offered, each
// type offered has a suffix, and the entry offers exactly those types.
void TestPhotoFolder::suffixesAndMimeTypesAgree()
{
    const QMimeDatabase mime;
    QSet<QString> fromSuffixes;
    for (const QString& suffix : photoSuffixes()) {
        const QMimeType type = mime.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
        // A suffix unknown to the database yields the default type, which still counts as valid,
        // so both conditions are needed.
        QVERIFY2(type.isValid() && !type.isDefault(), qPrintable(suffix));
        // Databases may differ in which name of a type is the main one and which an alias, so any
        // of them may match the offered list.
        QStringList names = type.aliases();
        names << type.name();
        bool offered = false;
        for (const QString& name : names) {
            if (photoMimeTypes().contains(name)) {
                fromSuffixes.insert(name);
                offered = true;
            }
        }
        QVERIFY2(offered, qPrintable(suffix + QStringLiteral(": ") + names.join(QLatin1Char(' '))));
        QVERIFY(hasPhotoSuffix(QStringLiteral("IMG_1.") + suffix.toUpper()));
    }
    // The loop showed that each suffix has an offered type. Equal sets add the reverse: a type
    // offered without a suffix would be in the right-hand set alone.
    QCOMPARE(fromSuffixes, QSet<QString>(photoMimeTypes().begin(), photoMimeTypes().end()));
    QVERIFY(!hasPhotoSuffix(QStringLiteral("notes.txt")));
    QVERIFY(!hasPhotoSuffix(QStringLiteral("heic")));

    QFile entry(QStringLiteral(DESKTOP_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QStringList declared;
    // The 9 bytes cut are "MimeType=", and the empty part after a closing semicolon is dropped.
    // The comparison below is of lists, so the order of the types counts too.
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            declared = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QCOMPARE(declared, photoMimeTypes());
}

void TestPhotoFolder::namesQtCannotRepresent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    // Latin-1 names, as an old camera or a Windows share leaves them, beside UTF-8 ones.
    const QList<QByteArray> files{"caf\xe9.jpg", "\xff\xfe.PNG", "ok.jpg", "\xc3\xa9t\xc3\xa9.jpg", "notes\xe9.txt"};
    // QTemporaryDir cannot remove what Qt cannot name; these go by their bytes.
    const auto removeFiles = qScopeGuard([&] {
        // The guard is declared after the temporary folder and so runs before its destructor, also
        // when a failed check returns early; the folder is then empty when it is removed.
        for (const QByteArray& name : files)
            ::unlink((folder + "/" + name).constData());
    });
    for (const QByteArray& name : files) {
        const int fd = ::open((folder + "/" + name).constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // Qt leaves them out of its listing; the browser's list has only the names it can open.
    QStringList listed;
    for (const QString& path : listPhotoFiles(dir.path()))
        listed << QFileInfo(path).fileName();
    // The accented e sorts beside e, ahead of "o"; by code point, E9 would come after 6F.
    QCOMPARE(listed, (QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9.jpg"), QString::fromUtf8("ok.jpg")}));

    const QList<UnnamedPhoto> unnamed = unnamedPhotos(dir.path());
    QStringList names;
    for (const UnnamedPhoto& photo : unnamed) {
        names << photo.printableName;
        QVERIFY(!photo.reason.isEmpty());
    }
    // The name notes\xe9.txt cannot be represented either, but has no photo suffix and is not
    // reported.
    QCOMPARE(names, (QStringList{"caf\\xe9.jpg", "\\xff\\xfe.PNG"}));
    QVERIFY(unnamedPhotos(dir.filePath("gone")).isEmpty());
}

void TestPhotoFolder::printableName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("representable");
    QTest::newRow("plain ASCII") << QByteArray("p1.jpg") << "p1.jpg" << true;
    QTest::newRow("valid UTF-8 kept") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9") << true;
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << "caf\\xe9" << false;
    QTest::newRow("truncated sequence") << QByteArray("a\xc3") << "a\\xc3" << false;
    // C0 AF would decode to 2F, the slash, in two bytes where one is enough; UTF-8 forbids such
    // longer forms.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf" << false;
    QTest::newRow("UTF-16 surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80" << false;
    // Escaped and yet representable: the two functions answer different questions. Doubling the
    // backslash keeps a name that really contains "\x0a" apart from one with a line feed.
    QTest::newRow("control character and backslash")
        << QByteArray("a\nb\\c") << "a\\x0ab\\\\c" << true;
}

void TestPhotoFolder::printableName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(bool, representable);
    // The leading :: is needed because the test slot of the same name hides the free function
    // here.
    QCOMPARE(::printableName(bytes), expected);
    QCOMPARE(isRepresentableName(bytes), representable);
}

QTEST_APPLESS_MAIN(TestPhotoFolder)
#include "tst_photofolder.moc"
