/*
 * Checks the settings file functions by what they do to real bytes on disk. A typical test writes
 * a file into its own temporary folder, calls a read or write function on the path, then compares
 * the result or the file's new bytes with what a table row expects. The tests share no state, so
 * they can run in any order or alone. Failures are checked through the FileError text, composed
 * from the path and the system's wording for an errno value. Several tests also list the folder
 * afterwards, to see that a write left no extra file behind.
 */
#include "files/fileerror.h"
#include "files/settingsfile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace testsupport;

namespace {

// Hidden entries are listed too, so a leftover temporary file shows up even when its name starts
// with a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs f and returns the FileError text it throws, or "" when it does not throw.
template <typename F>
QString errorText(F f)
{
    // Only FileError is caught. Any other exception leaves the helper and fails the test, so a
    // wrong exception type cannot pass for a wrong text.
    try {
        f();
    } catch (const FileError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Takes the wording from the system instead of spelling it out, because the text for an errno
// value differs between C libraries.
QString cause(int errnoValue) { return QString::fromStdString(std::generic_category().message(errnoValue)); }

const char* SkipAsRoot = "running as root: permission bits do not stop root from reading or writing";

}  // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which fills its table. Renaming one of such a pair without the other breaks the link, and
// the test would then find no data to fetch.
class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    void calibrationSettingsKeepTheOtherSections();
    void badCalibrationSettingsGiveNone_data();
    void badCalibrationSettingsGiveNone();
    void defaultInputErrorsAreRead_data();
    void defaultInputErrorsAreRead();
    void folderLensChoiceIsRead_data();
    void folderLensChoiceIsRead();
    void folderLensChoicesAreWrittenWithoutGaps();
    void folderLensChoiceFollowsTheFile();
    void firstRunWritesTwoLines();
    void read_data();
    void read();
    void rewrite_data();
    void rewrite();
    void createsMissingFolders();
    void folderThatCannotBeCreated();
    void settingsPathIsAFolder();
    void readOnlyFileKeepsContent();
    void readOnlyFolderFails();
    void unreadableFileFailsBothWays();
    void failureHalfwayKeepsOldFile();
    void settingsLiveWhereTheyCanBeWritten_data();
    void settingsLiveWhereTheyCanBeWritten();
    void readOnlyInstallFolderUsesConfigFolder();
    void recentPhotosBesideOtherSections_data();
    void recentPhotosBesideOtherSections();
    void recentPhotosRead_data();
    void recentPhotosRead();
    void recentPhotoPutFirst_data();
    void recentPhotoPutFirst();
    void windowGeometryRoundTrip_data();
    void windowGeometryRoundTrip();
    void windowGeometryRead_data();
    void windowGeometryRead();
    void lengthUnitRoundTrip_data();
    void lengthUnitRoundTrip();
};

void TestSettingsFile::folderLensChoiceIsRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("choice");
    // Entries are pairs that share a number: FolderN names the folder and ChoiceN what was chosen
    // for it. The third choice is quoted because of its blank, and the quotes must be gone from
    // the value read.
    const QByteArray three = "[LensCorrection]\r\nFolder1=/a\r\nChoice1=none\r\nFolder2=/b\r\nChoice2=profile:cam\r\n"
                             "Folder3=/c\r\nChoice3=\"profile:site cam\"\r\n";
    QTest::newRow("the first") << three << "/a" << "none";
    QTest::newRow("the middle") << three << "/b" << "profile:cam";
    QTest::newRow("the last, quoted") << three << "/c" << "profile:site cam";
    // An empty string is the answer for "no choice stored", which keeps it apart from the stored
    // word "none".
    QTest::newRow("a folder without an entry") << three << "/d" << "";
    QTest::newRow("keys in another case") << QByteArray("[lenscorrection]\r\nFOLDER1=/a\r\nchoice1=none\r\n") << "/a" << "none";
    // Both Choice1 and Folder1 occur twice with different values. The first of each counts, so /a
    // is still paired with "none" and the later lines change nothing.
    QTest::newRow("of two keys spelled alike, the first") << QByteArray("[LensCorrection]\r\nFolder1=/a\r\nChoice1=none\r\n"
                                                                        "Choice1=profile:x\r\nFolder1=/b\r\n")
                                                          << "/a" << "none";
    // Reading counts up from 1 and stops at the first missing number. Folder2 is absent, so
    // Folder3 is not reached and /c has no choice, although its lines are there.
    QTest::newRow("a gap ends the entries") << QByteArray("[LensCorrection]\r\nFolder1=/a\r\nChoice1=none\r\n"
                                                          "Folder3=/c\r\nChoice3=none\r\n")
                                            << "/c" << "";
    // The key must be spelled exactly as the entry's number is written. A lenient number parser
    // would take 01 and +1 for 1 and wrongly find /a here.
    QTest::newRow("numbers that are not the entries' own")
        << QByteArray("[LensCorrection]\r\nFolder01=/a\r\nChoice01=none\r\nFolder-1=/a\r\nFolder+1=/a\r\nFolder1x=/a\r\n")
        << "/a" << "";
    // The right keys under [Settings] do not count, even though an empty [LensCorrection] section
    // follows.
    QTest::newRow("an entry in another section")
        << QByteArray("[Settings]\r\nFolder1=/a\r\nChoice1=none\r\n[LensCorrection]\r\n") << "/a" << "";
}

void TestSettingsFile::folderLensChoiceIsRead()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, folder);
    QFETCH(QString, choice);
    QTemporaryDir dir;
    const std::string path = writeFileIn(dir, QStringLiteral("mirelta.ini"), text).toStdString();
    QCOMPARE(QString::fromStdString(readFolderLensChoice(path, folder.toStdString())), choice);
}

// A removed entry's place is taken by the last, so the numbers never leave a gap that would
// hide the entries after it.
void TestSettingsFile::folderLensChoicesAreWrittenWithoutGaps()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("mirelta.ini")).toStdString();
    // Stores four entries in order, numbered 1 to 4. The expression folder + 1 skips the slash, so
    // "/a" gets the choice "profile:a".
    for (const char* folder : {"/a", "/b", "/c", "/d"})
        writeFolderLensChoice(path, folder, std::string("profile:") + (folder + 1));
    // The folder already has an entry, so its choice is replaced in place and no fifth entry
    // appears.
    writeFolderLensChoice(path, "/b", "none");
    // An empty choice removes the entry. /a held number 1 and /d the last number, 4, so /d moves
    // to number 1 and number 4 disappears; /b and /c keep 2 and 3.
    writeFolderLensChoice(path, "/a", "");
    QCOMPARE(readFolderLensChoice(path, "/a"), std::string());
    QCOMPARE(readFolderLensChoice(path, "/b"), std::string("none"));
    QCOMPARE(readFolderLensChoice(path, "/c"), std::string("profile:c"));
    QCOMPARE(readFolderLensChoice(path, "/d"), std::string("profile:d"));
    const QByteArray text = readFile(QString::fromStdString(path));
    // The lookups above would also succeed with another numbering, so the file's text is checked
    // for the move itself.
    QVERIFY2(text.contains("Folder1=/d\r\nChoice1=profile:d\r\n"), text.constData());
    QVERIFY2(!text.contains("Folder4"), text.constData());
}

// The choices are kept between readings only while the file stays as it was: another program's
// edit, even of the same length, is seen at the next reading.
void TestSettingsFile::folderLensChoiceFollowsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mirelta.ini"));
    QVERIFY(writeFile(path, "[LensCorrection]\r\nFolder1=/a\r\nChoice1=profile:x\r\n"));
    QCOMPARE(readFolderLensChoice(path.toStdString(), "/a"), std::string("profile:x"));
    // The second reading of an unchanged file may be answered from the kept choices and must give
    // the same result as the first.
    QCOMPARE(readFolderLensChoice(path.toStdString(), "/a"), std::string("profile:x"));
    // The same length, and a time of its own, as an edit a second later leaves it.
    QVERIFY(writeFile(path, "[LensCorrection]\r\nFolder1=/a\r\nChoice1=profile:y\r\n"));
    // Sets access and modification time to a fixed moment far from now. Without it both writes
    // could fall within one tick of the file system's clock, and with equal lengths too the edit
    // could not be told from the old file.
    const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0);
    QCOMPARE(readFolderLensChoice(path.toStdString(), "/a"), std::string("profile:y"));
    // The program's own write must be seen at the next reading as well, without any help from a
    // changed time stamp.
    writeFolderLensChoice(path.toStdString(), "/a", "none");
    QCOMPARE(readFolderLensChoice(path.toStdString(), "/a"), std::string("none"));
    // Once the file is gone, the kept choices must go with it: the answer is empty again, not the
    // last "none".
    QVERIFY(QFile::remove(path));
    QCOMPARE(readFolderLensChoice(path.toStdString(), "/a"), std::string());
}

void TestSettingsFile::firstRunWritesTwoLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("mirelta.ini").toStdString();
    // A missing file is the normal state at first start, so it reads as an empty folder and throws
    // nothing.
    QCOMPARE(QString::fromStdString(readSettings(path)), QString());
    writeSettings(path, "D:\\survey\\site1");
    // The bytes are compared, not just the value read back. This pins the CR LF line ends, the
    // missing blanks around the equals sign, and the backslashes, which are written as they are
    // and not as escapes.
    QCOMPARE(readFile(QString::fromStdString(path)), QByteArray("[Settings]\r\nLastFolder=D:\\survey\\site1\r\n"));
    QCOMPARE(QString::fromStdString(readSettings(path)), "D:\\survey\\site1");
}

void TestSettingsFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("lastFolder");

    // Three rules in one row: section and key names match in any case, blanks around the equals
    // sign do not count, and one pair of enclosing quotes is taken off the value.
    QTest::newRow("names in other case, blanks and double quotes")
        << QByteArray("[settings]\r\nlastfolder = \"D:\\old\"\r\n") << "D:\\old";
    QTest::newRow("single quotes") << QByteArray("[SETTINGS]\r\nLASTFOLDER='/data/site'\r\n") << "/data/site";
    // Quotes are taken off only as a pair. A single character cannot be both the opening and the
    // closing one, so it stays as the value, while two quotes leave an empty value.
    QTest::newRow("a lone quote stays") << QByteArray("[Settings]\r\nLastFolder=\"\r\n") << "\"";
    QTest::newRow("two quotes give empty") << QByteArray("[Settings]\r\nLastFolder=''\r\n") << "";
    QTest::newRow("mismatched quotes stay") << QByteArray("[Settings]\r\nLastFolder=\"/a'\r\n") << "\"/a'";
    QTest::newRow("inner quotes stay") << QByteArray("[Settings]\r\nLastFolder=/a \"b\" c\r\n") << "/a \"b\" c";
    QTest::newRow("value keeps its inner blanks and = signs")
        << QByteArray("[Settings]\r\nLastFolder =  /my photos/a=b \t\r\n") << "/my photos/a=b";
    // Control characters up to the blank are trimmed from both ends of a line, so \x01 after the
    // header and \x1F before the key vanish. \x7F lies above the blank and stays part of the
    // value.
    QTest::newRow("control characters around lines")
        << QByteArray("\t [Settings]\x01\r\n\x1F LastFolder=/x\x7F\r\n") << "/x\x7F";
    // The same key stands under [Other] first, so a reader that did not split the lines at this
    // line end would miss the section and give something other than /s.
    QTest::newRow("LF line ends") << QByteArray("[Other]\nLastFolder=/o\n[Settings]\nLastFolder=/s\n") << "/s";
    QTest::newRow("CR line ends") << QByteArray("[Other]\rLastFolder=/o\r[Settings]\rLastFolder=/s") << "/s";
    QTest::newRow("no section") << QByteArray("[Window]\r\nLastFolder=/w\r\n") << "";
    QTest::newRow("no key") << QByteArray("[Settings]\r\nFolder=/f\r\n") << "";
    QTest::newRow("empty file") << QByteArray() << "";
    // The search settles on the first section with a matching name. That one has no LastFolder,
    // and the second section is not tried, so the result is empty.
    QTest::newRow("first matching section counts")
        << QByteArray("[Settings]\r\nOther=1\r\n[settings]\r\nLastFolder=/second\r\n") << "";
    QTest::newRow("first matching key counts")
        << QByteArray("[Settings]\r\nLastFolder=/first\r\nlastfolder=/second\r\n") << "/first";
    // The line consists of the right name but has no equals sign, so it sets nothing. The rewrite
    // table shows how such a line is written back.
    QTest::newRow("line without = is no key") << QByteArray("[Settings]\r\nLastFolder\r\n") << "";
    QTest::newRow("comment is no key") << QByteArray("[Settings]\r\n;LastFolder=/c\r\n") << "";
    QTest::newRow("blanks inside brackets are part of the name")
        << QByteArray("[ Settings ]\r\nLastFolder=/x\r\n") << "";
    QTest::newRow("key before any header is dropped") << QByteArray("LastFolder=/x\r\n[Settings]\r\n") << "";
    // A comment before the first header opens a leading block. "[Settings]x" is no header, since
    // text follows the bracket, so it and the key after it belong to that block. The real
    // [Settings] section further down is empty, and so is the result.
    QTest::newRow("leading block takes no part in lookups")
        << QByteArray(";c\r\n[Settings]x\r\nLastFolder=/x\r\n[Settings]\r\n") << "";
    // The first key contains an accented letter and must not be taken for LastFolder. The second
    // differs only in the case of plain letters and matches, which gives /y.
    QTest::newRow("only A to Z fold")
        << QByteArray("[Settings]\r\nLastFold\xC3\xA9r=/x\r\nLASTFOLDER=/y\r\n") << "/y";
    // The literal is split before "es" because a hex escape takes in as many hex digits as follow:
    // \xA9 directly before the letter e would be read as a longer number.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nLastFolder=/donn\xC3\xA9" "es\r\n") << "/données";
    QTest::newRow("UTF-16 LE") << utf16("[Settings]\r\nLastFolder=/données\r\n", false) << "/données";
    QTest::newRow("UTF-16 BE") << utf16("[Settings]\r\nLastFolder=/données\r\n", true) << "/données";
}

void TestSettingsFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, lastFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    QVERIFY(writeFile(path, file));
    QCOMPARE(QString::fromStdString(readSettings(path.toStdString())), lastFolder);
}

void TestSettingsFile::rewrite_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("after");

    // The names stay as the user typed them, here in lower case, although the code looks for them
    // in any case. The quotes go because the whole value is replaced.
    QTest::newRow("names keep their case, blanks and quotes go")
        << QByteArray("[settings]\r\nlastfolder = \"D:\\old\"\r\n") << "D:\\new"
        << QByteArray("[settings]\r\nlastfolder=D:\\new\r\n");
    // The file is written in one layout: no blanks around the first equals sign, no empty lines
    // inside a section, and exactly one between sections. The two empty lines after Width
    // therefore vanish, and one appears before [Settings] and before [Tail].
    QTest::newRow("other sections, keys and comments kept in order")
        << QByteArray("[Window]\r\n; size of the window\r\nWidth = 800\r\n\r\n\r\nHeight=600\r\n"
                      "[Settings]\r\n;remembered\r\nLastFolder=/a\r\nOther = x\r\n[Tail]\r\n;end\r\n")
        << "/b"
        << QByteArray("[Window]\r\n; size of the window\r\nWidth=800\r\nHeight=600\r\n\r\n"
                      "[Settings]\r\n;remembered\r\nLastFolder=/b\r\nOther=x\r\n\r\n[Tail]\r\n;end\r\n");
    QTest::newRow("missing section goes after all others")
        << QByteArray("[Window]\r\nWidth=800\r\n") << "/b"
        << QByteArray("[Window]\r\nWidth=800\r\n\r\n[Settings]\r\nLastFolder=/b\r\n");
    // The new key goes after the section's last line, here a comment, and before the empty line
    // that parts it from the next section.
    QTest::newRow("missing key goes to the end of its section")
        << QByteArray("[Settings]\r\nOther=1\r\n;last comment\r\n[Tail]\r\nx=1\r\n") << "/b"
        << QByteArray("[Settings]\r\nOther=1\r\n;last comment\r\nLastFolder=/b\r\n\r\n[Tail]\r\nx=1\r\n");
    // Whatever comes before the first comment is lost: "stray=1" and the empty line. From the
    // comment on, lines are kept in trimmed form, and "loose line" becomes "=loose line", a key
    // with an empty name. No empty line follows the leading block.
    QTest::newRow("leading block kept, lines before it dropped")
        << QByteArray("stray=1\r\n\r\n  ;top comment  \r\nkept = 2\r\nloose line\r\n;more\r\n[Settings]\r\nLastFolder=/a\r\n")
        << "/b" << QByteArray(";top comment\r\nkept=2\r\n=loose line\r\n;more\r\n[Settings]\r\nLastFolder=/b\r\n");
    QTest::newRow("leading block alone, section appended without empty line")
        << QByteArray(";only a comment\r\n") << "/b" << QByteArray(";only a comment\r\n[Settings]\r\nLastFolder=/b\r\n");
    // Without a comment no leading block begins, so the stray key is dropped and the file starts
    // with the new section.
    QTest::newRow("stray lines alone are dropped")
        << QByteArray("LastFolder=/x\r\n") << "/b" << QByteArray("[Settings]\r\nLastFolder=/b\r\n");
    QTest::newRow("line without = written as key with empty name")
        << QByteArray("[Settings]\r\nsome text\r\n") << "/b" << QByteArray("[Settings]\r\n=some text\r\nLastFolder=/b\r\n");
    // Writing must set the same key that reading finds, which is the first. Setting the second
    // would leave readSettings returning /1.
    QTest::newRow("first of two matching keys set")
        << QByteArray("[Settings]\r\nLASTFOLDER=/1\r\nLastFolder=/2\r\n") << "/b"
        << QByteArray("[Settings]\r\nLASTFOLDER=/b\r\nLastFolder=/2\r\n");
    QTest::newRow("LF and CR line ends become CR LF")
        << QByteArray("[A]\nx=1\r[Settings]\nLastFolder=/a") << "/b"
        << QByteArray("[A]\r\nx=1\r\n\r\n[Settings]\r\nLastFolder=/b\r\n");
    // The value is written without trimming or quoting. Reading trims the leading blanks but
    // leaves the quotes, because the value starts with one and does not end with one.
    QTest::newRow("value written unchanged")
        << QByteArray() << "  \"/with quotes\" ; and = signs" << QByteArray("[Settings]\r\nLastFolder=  \"/with quotes\" ; and = signs\r\n");
    // An empty folder clears the value but keeps the key's line.
    QTest::newRow("empty value") << QByteArray("[Settings]\r\nLastFolder=/a\r\n") << ""
                                 << QByteArray("[Settings]\r\nLastFolder=\r\n");
    QTest::newRow("UTF-8 byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nLastFolder=/a\r\n") << "/données"
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nLastFolder=/donn\xC3\xA9" "es\r\n");
    // The encoding of the file found is kept, so the accented letters in the comment and in the
    // new value must both come out in UTF-16 of the same byte order.
    QTest::newRow("UTF-16 LE kept") << utf16(";é\n[Settings]\nLastFolder=/a\n", false) << "/données"
                                    << utf16(";é\r\n[Settings]\r\nLastFolder=/données\r\n", false);
    QTest::newRow("UTF-16 BE kept") << utf16("[Settings]\r\nLastFolder=/a\r\n", true) << "/données"
                                    << utf16("[Settings]\r\nLastFolder=/données\r\n", true);
}

void TestSettingsFile::rewrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, folder);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    // The file is created even for an empty "before", so that row covers an existing file of zero
    // bytes. A file that does not exist is covered by the first-run test.
    QVERIFY(writeFile(path, before));
    writeSettings(path.toStdString(), folder.toStdString());
    QCOMPARE(readFile(path), after);
    // Reading trims outer blanks which writing leaves in, so the value read back is compared with
    // the trimmed folder and not with the one passed in.
    QCOMPARE(QString::fromStdString(readSettings(path.toStdString())), folder.trimmed().isEmpty() ? "" : folder.trimmed());
    // The settings file must be the only entry left, which would show a temporary file that was
    // not renamed or removed.
    QCOMPARE(entries(dir.path()), QStringList{"mirelta.ini"});
}

void TestSettingsFile::createsMissingFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Three levels of folders are missing, so creating just the last one would not be enough.
    const QString path = dir.filePath("a/b/c/mirelta.ini");
    writeSettings(path.toStdString(), "/data");
    QCOMPARE(readFile(path), QByteArray("[Settings]\r\nLastFolder=/data\r\n"));
}

void TestSettingsFile::folderThatCannotBeCreated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file stands where a parent folder would be needed, so creating "file/sub" fails for
    // any user, root included. That is why this test needs no skip.
    QVERIFY(writeFile(dir.filePath("file"), "not a folder"));
    const QString folder = dir.filePath("file/sub");
    const QString message = errorText([&] { writeSettings((folder + "/mirelta.ini").toStdString(), "/data"); });
    QCOMPARE(message, "Could not create directory \"" + folder + "\"");
    // The file in the way must not be removed or replaced to make room for the folder.
    QCOMPARE(readFile(dir.filePath("file")), QByteArray("not a folder"));
}

void TestSettingsFile::settingsPathIsAFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    QVERIFY(QDir(dir.path()).mkdir("mirelta.ini"));
    // Reading treats a folder at this path like a missing file and gives an empty result, while
    // writing below reports it as an error.
    QCOMPARE(QString::fromStdString(readSettings(path.toStdString())), QString());
    const QString message = errorText([&] { writeSettings(path.toStdString(), "/data"); });
    QCOMPARE(message, "Unable to create file \"" + path + "\": " + cause(EISDIR));
    // The name is still there and nothing was added next to it after the failed write.
    QCOMPARE(entries(dir.path()), QStringList{"mirelta.ini"});
}

void TestSettingsFile::readOnlyFileKeepsContent()
{
    // The skip is needed because root may write despite mode 0444, and the expected error would
    // not come.
    if (::geteuid() == 0)
        QSKIP(SkipAsRoot);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    const QByteArray old = "[Settings]\r\nLastFolder=/old\r\n";
    QVERIFY(writeFile(path, old));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    // The folder itself is writable, and on POSIX systems renaming a new file over this one needs
    // only that. The write must still fail, so the file's own read-only mode has to be respected.
    const QString message = errorText([&] { writeSettings(path.toStdString(), "/new"); });
    QCOMPARE(message, "Unable to create file \"" + path + "\": " + cause(EACCES));
    QCOMPARE(readFile(path), old);
    QCOMPARE(entries(dir.path()), QStringList{"mirelta.ini"});
}

void TestSettingsFile::readOnlyFolderFails()
{
    if (::geteuid() == 0)
        QSKIP(SkipAsRoot);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath("bin");
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QString path = folder + "/mirelta.ini";
    // The folder can still be searched with mode 0555, so the file is simply found missing and
    // reading gives an empty result without an error.
    QCOMPARE(QString::fromStdString(readSettings(path.toStdString())), QString());
    // The text is stored and the mode restored before the text is compared, because a failing
    // QCOMPARE returns from the function at once and would leave the folder read-only.
    const QString message = errorText([&] { writeSettings(path.toStdString(), "/new"); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(message, "Unable to create file \"" + path + "\": " + cause(EACCES));
    QCOMPARE(entries(folder), QStringList{});
}

void TestSettingsFile::unreadableFileFailsBothWays()
{
    if (::geteuid() == 0)
        QSKIP(SkipAsRoot);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    const QByteArray old = "[Settings]\r\nLastFolder=/old\r\n";
    QVERIFY(writeFile(path, old));
    // Mode 0200 allows writing but not reading.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0200), 0);
    const QString expected = "Unable to open file \"" + path + "\": " + cause(EACCES);
    QCOMPARE(errorText([&] { readSettings(path.toStdString()); }), expected);
    // Writing has to read the old file first to keep its other sections. If it went on after the
    // failed read, it could replace them with a file holding only LastFolder, so it stops with the
    // same error as reading does.
    QCOMPARE(errorText([&] { writeSettings(path.toStdString(), "/new"); }), expected);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The old content can be compared only after the mode is set back, since the test itself could
    // not read the file before.
    QCOMPARE(readFile(path), old);
}

void TestSettingsFile::failureHalfwayKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    const QByteArray old = "; kept\r\n[Settings]\r\nLastFolder=/old\r\n\r\n[Other]\r\nx=1\r\n";
    QVERIFY(writeFile(path, old));
    // Shows that the callback was really called. Without this check, an error from elsewhere could
    // be mistaken for the simulated one.
    bool probed = false;
    const QString message = errorText([&] {
        // The third argument lets a test make the write fail: a returned errno value is treated as
        // the error of the write. ENOSPC plays a full disk, which would be hard to bring about for
        // real.
        writeSettings(path.toStdString(), "/new", [&probed](std::size_t) {
            probed = true;
            return ENOSPC;
        });
    });
    QVERIFY(probed);
    QCOMPARE(message, "Unable to create file \"" + path + "\": " + cause(ENOSPC));
    // The old file must be whole, with its comment and its [Other] section, so new content may not
    // be written straight over it.
    QCOMPARE(readFile(path), old);
    QCOMPARE(entries(dir.path()), QStringList{"mirelta.ini"});
}

void TestSettingsFile::settingsLiveWhereTheyCanBeWritten_data()
{
    QTest::addColumn<QString>("existingIni");   // "" when there is no file beside the executable
    QTest::addColumn<QStringList>("writable");  // what the user may write
    QTest::addColumn<QString>("configFolder");
    QTest::addColumn<QString>("expected");

    const QString config = "/home/u/.config/mirelta";
    QTest::newRow("portable copy: writable folder, no file yet")
        << "" << QStringList{"/opt/m"} << config << "/opt/m/mirelta.ini";
    // Any text that is not empty marks the row as one with a file beside the executable. The
    // folder and the file are listed separately as writable, because both are asked for.
    QTest::newRow("writable folder and file") << "x" << QStringList{"/opt/m", "/opt/m/mirelta.ini"} << config
                                              << "/opt/m/mirelta.ini";
    QTest::newRow("system-wide install: folder not writable")
        << "" << QStringList{} << config << config + "/mirelta.ini";
    // A writable folder is not enough when the file in it is read-only, so the choice falls to the
    // config folder.
    QTest::newRow("writable folder, read-only file") << "x" << QStringList{"/opt/m"} << config
                                                     << config + "/mirelta.ini";
    // With no config folder there is nothing to fall back on, so the path beside the executable is
    // given even though it cannot be written.
    QTest::newRow("no config folder: beside the executable all the same")
        << "" << QStringList{} << "" << "/opt/m/mirelta.ini";
}

void TestSettingsFile::settingsLiveWhereTheyCanBeWritten()
{
    QFETCH(QString, existingIni);
    QFETCH(QStringList, writable);
    QFETCH(QString, configFolder);
    QFETCH(QString, expected);
    // The executable's folder is made up; only the file-exists test looks at the disk, so the
    // rows with a file put the executable into a real folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = "/opt/m";
    // Moves the row into the temporary folder: the file is created there, and /opt/m is replaced
    // in both the writable paths and the expected one. "/opt/m/mirelta.ini" thus becomes the path
    // of the file just written.
    if (!existingIni.isEmpty()) {
        folder = dir.path();
        QVERIFY(writeFile(folder + "/mirelta.ini", existingIni.toUtf8()));
        writable.replaceInStrings("/opt/m", folder);
        expected.replace("/opt/m", folder);
    }
    QStringList asked;
    // Answers from the row's list instead of the disk, so the result does not depend on who runs
    // the test, and notes each path it is asked about.
    const auto canWrite = [&](const std::string& path) {
        asked << QString::fromStdString(path);
        return writable.contains(QString::fromStdString(path));
    };
    QCOMPARE(QString::fromStdString(settingsPathFor((folder + "/mirelta").toStdString(), configFolder.toStdString(),
                                                    canWrite)),
             expected);
    // Without a config folder the answer is the same whatever the check says, so asking is not
    // required in that row.
    if (!configFolder.isEmpty())
        QVERIFY2(asked.contains(folder), "the executable's folder must be checked");
}

void TestSettingsFile::readOnlyInstallFolderUsesConfigFolder()
{
    if (::geteuid() == 0)
        QSKIP("root may write any folder; the end-to-end test runs the program as another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    const std::string executable = dir.filePath("bin/mirelta").toStdString();
    const std::string config = dir.filePath("config/mirelta").toStdString();
    // Called without a check of its own, settingsPathFor looks at the real permissions. The
    // executable and the config folder do not exist here, so the path is worked out without
    // needing either.
    QCOMPARE(settingsPathFor(executable, config), dir.filePath("bin/mirelta.ini").toStdString());
    // Takes away only the right to write. The right to enter the folder stays, so the change in
    // the answer comes from writing alone.
    QVERIFY(QFile::setPermissions(dir.filePath("bin"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QCOMPARE(settingsPathFor(executable, config), config + "/mirelta.ini");
    QVERIFY(QFile::setPermissions(dir.filePath("bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestSettingsFile::recentPhotosBesideOtherSections_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QByteArray>("after");

    // Lines that are not being set lose only the blanks around the equals sign: "LastFolder = /a"
    // is tightened, while the quotes around q stay.
    QTest::newRow("new section after the others, comments and foreign keys kept")
        << QByteArray(";top\r\n[Settings]\r\n; kept\r\nLastFolder = /a\r\n\r\n[Other]\r\nkey=\"q\"\r\n")
        << QStringList{"/p/b.jpg", "/p/a.jpg"}
        << QByteArray(";top\r\n[Settings]\r\n; kept\r\nLastFolder=/a\r\n\r\n[Other]\r\nkey=\"q\"\r\n\r\n"
                      "[RecentPhotos]\r\nPhoto1=/p/b.jpg\r\nPhoto2=/p/a.jpg\r\n");
    // Photo1 and Photo2 get new values on their own lines, keeping the spelling "photo1" and the
    // foreign key Pin between them. The new list has two photos, so the line of Photo3 is removed.
    QTest::newRow("existing section rewritten in place, its comment and a foreign key kept, extra entries gone")
        << QByteArray("[recentphotos]\r\n;mine\r\nphoto1=/old1.jpg\r\nPin=yes\r\nPhoto2=/old2.jpg\r\nPhoto3=/old3.jpg\r\n"
                      "[Settings]\r\nLastFolder=/a\r\n")
        << QStringList{"/new.jpg", "/old1.jpg"}
        << QByteArray("[recentphotos]\r\n;mine\r\nphoto1=/new.jpg\r\nPin=yes\r\nPhoto2=/old1.jpg\r\n\r\n"
                      "[Settings]\r\nLastFolder=/a\r\n");
    QTest::newRow("an empty list leaves the section's header and comments")
        << QByteArray("[RecentPhotos]\r\n;c\r\nPhoto1=/a.jpg\r\n") << QStringList{}
        << QByteArray("[RecentPhotos]\r\n;c\r\n");
    QTest::newRow("UTF-16 file stays UTF-16")
        << utf16("[Settings]\r\nLastFolder=/a\r\n", false) << QStringList{"/été.jpg"}
        << utf16("[Settings]\r\nLastFolder=/a\r\n\r\n[RecentPhotos]\r\nPhoto1=/été.jpg\r\n", false);
    QTest::newRow("first run") << QByteArray() << QStringList{"/x.jpg"}
                               << QByteArray("[RecentPhotos]\r\nPhoto1=/x.jpg\r\n");
}

void TestSettingsFile::recentPhotosBesideOtherSections()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, photos);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    // A null array means no file at all, as in the "first run" row, and differs from an empty one,
    // which would create a file of zero bytes.
    if (!before.isNull())
        QVERIFY(writeFile(path, before));
    std::vector<std::string> list;
    for (const QString& photo : photos)
        list.push_back(photo.toStdString());
    writeRecentPhotos(path.toStdString(), list);
    QCOMPARE(readFile(path), after);
    // These photos do not exist on disk, so the check passed in says yes to each. Otherwise they
    // would land in the dropped list.
    const RecentPhotos read = readRecentPhotos(path.toStdString(), [](const std::string&) { return true; });
    QCOMPARE(read.photos, list);
    QVERIFY(read.dropped.empty());
}

void TestSettingsFile::recentPhotosRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("no file, no section") << QByteArray("[Settings]\r\nLastFolder=/a\r\n") << QStringList{}
                                         << QStringList{};
    // The photo that is gone is taken out of the list and reported separately. /a and /b close up
    // but keep their order.
    QTest::newRow("vanished photo dropped and named, order kept")
        << QByteArray("[RecentPhotos]\r\nPhoto1=/a.jpg\r\nPhoto2=/gone.jpg\r\nPhoto3=/b.jpg\r\n")
        << QStringList{"/a.jpg", "/b.jpg"} << QStringList{"/gone.jpg"};
    // By number the values are /a, empty, /a and /b. The empty one and the repeat are left out
    // without being named as dropped, because that list is for photos which no longer exist.
    QTest::newRow("repeats and empty entries skipped, order by number not by line")
        << QByteArray("[RecentPhotos]\r\nPhoto3=/a.jpg\r\nPhoto1=/a.jpg\r\nPhoto2=\r\nPhoto4=/b.jpg\r\n")
        << QStringList{"/a.jpg", "/b.jpg"} << QStringList{};
    // Numbers 2 to 9 are missing, yet Photo10 is read: unlike the lens choices, a gap does not end
    // this list. Photo11 lies beyond the limit and is ignored, not reported as dropped.
    QTest::newRow("no more than ten")
        << QByteArray("[RecentPhotos]\r\nPhoto1=/1.jpg\r\nPhoto10=/10.jpg\r\nPhoto11=/11.jpg\r\n")
        << QStringList{"/1.jpg", "/10.jpg"} << QStringList{};
}

void TestSettingsFile::recentPhotosRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, photos);
    QFETCH(QStringList, dropped);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    QVERIFY(writeFile(path, file));
    // Only /gone.jpg counts as missing, so the rows need no photo files on disk.
    const RecentPhotos read =
        readRecentPhotos(path.toStdString(), [](const std::string& photo) { return photo != "/gone.jpg"; });
    const auto toList = [](const std::vector<std::string>& v) {
        QStringList list;
        for (const std::string& s : v)
            list << QString::fromStdString(s);
        return list;
    };
    QCOMPARE(toList(read.photos), photos);
    QCOMPARE(toList(read.dropped), dropped);
    QCOMPARE(readFile(path), file);  // reading never rewrites
}

void TestSettingsFile::recentPhotoPutFirst_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("empty list") << QStringList{} << "/a" << QStringList{"/a"};
    QTest::newRow("already first") << QStringList{"/a", "/b"} << "/a" << QStringList{"/a", "/b"};
    QTest::newRow("moved up, not repeated") << QStringList{"/a", "/b", "/c"} << "/c" << QStringList{"/c", "/a", "/b"};
    // With ten photos in the list a new one pushes out the last, /10, so ten remain.
    QTest::newRow("the oldest of ten falls off")
        << QStringList{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"} << "/new"
        << QStringList{"/new", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"};
    // The earlier /5 must be taken out before the list is cut to ten. Putting /5 in front first
    // gives eleven entries, and cutting then would lose /10 for no reason.
    QTest::newRow("a repeat among ten makes room without losing the oldest")
        << QStringList{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"} << "/5"
        << QStringList{"/5", "/1", "/2", "/3", "/4", "/6", "/7", "/8", "/9", "/10"};
}

void TestSettingsFile::recentPhotoPutFirst()
{
    QFETCH(QStringList, before);
    QFETCH(QString, photo);
    QFETCH(QStringList, after);
    std::vector<std::string> list;
    for (const QString& p : before)
        list.push_back(p.toStdString());
    QStringList result;
    for (const std::string& p : withRecentPhoto(list, photo.toStdString()))
        result << QString::fromStdString(p);
    QCOMPARE(result, after);
}

void TestSettingsFile::windowGeometryRoundTrip_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QList<int>>("splitter");
    QTest::newRow("normal window with splitter") << 40 << 30 << false << QList<int>{700, 280};
    // A screen to the left of or above the primary one has negative coordinates, so these are
    // valid, unlike negative sizes. A splitter size of 0 is valid too.
    QTest::newRow("maximised, on a screen left of the primary") << -1600 << -20 << true << QList<int>{0, 300};
    QTest::newRow("no splitter sizes") << 0 << 0 << false << QList<int>{};
}

void TestSettingsFile::windowGeometryRoundTrip()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, maximized);
    QFETCH(QList<int>, splitter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    const QByteArray others("[Settings]\r\n;c\r\nLastFolder=/a\r\n");
    QVERIFY(writeFile(path, others));
    // A file without the [Window] section gives no geometry at all instead of one filled with
    // zeros.
    QVERIFY(!readWindowGeometry(path.toStdString()));

    // Written twice: the second write replaces the first's keys, a stale splitter included.
    writeWindowGeometry(path.toStdString(), {1, 2, 3, 4, true, {5, 6, 7}});
    // Width and height are the same in each row and differ from the 3 and 4 written before. In the
    // row without splitter sizes, the earlier 5, 6, 7 must not be found again.
    const WindowGeometry geometry{x, y, 1000, 721, maximized, std::vector<int>(splitter.begin(), splitter.end())};
    writeWindowGeometry(path.toStdString(), geometry);
    const std::optional<WindowGeometry> read = readWindowGeometry(path.toStdString());
    QVERIFY(read);
    QCOMPARE(read->x, x);
    QCOMPARE(read->y, y);
    QCOMPARE(read->width, 1000);
    QCOMPARE(read->height, 721);
    QCOMPARE(read->maximized, maximized);
    QCOMPARE(QList<int>(read->splitterSizes.begin(), read->splitterSizes.end()), splitter);
    // The text before must stand unchanged at the start, comment included, followed by one empty
    // line and the new section.
    QVERIFY2(readFile(path).startsWith(others + "\r\n[Window]\r\n"), readFile(path).constData());
    QCOMPARE(readSettings(path.toStdString()), std::string("/a"));
}

void TestSettingsFile::windowGeometryRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QList<int>>("splitter");
    QTest::newRow("no section: first-start layout") << QByteArray("[Settings]\r\nLastFolder=/a\r\n") << false
                                                    << QList<int>{};
    // Position and size count only together: with Height missing, the three valid numbers are not
    // used either.
    QTest::newRow("a size missing") << QByteArray("[Window]\r\nX=1\r\nY=2\r\nWidth=800\r\n") << false
                                    << QList<int>{};
    // The width is the digit 8 followed by two letters O. The value must be a number to its end,
    // so it is not read as 8.
    QTest::newRow("not a number") << QByteArray("[Window]\r\nX=1\r\nY=2\r\nWidth=8OO\r\nHeight=600\r\n") << false
                                  << QList<int>{};
    QTest::newRow("zero width") << QByteArray("[Window]\r\nX=1\r\nY=2\r\nWidth=0\r\nHeight=600\r\n") << false
                                << QList<int>{};
    // The text "700," ends in a comma with no number after it. The whole splitter value is then
    // ignored instead of giving 700 alone, while the window's position and size still count.
    QTest::newRow("bad splitter alone is ignored")
        << QByteArray("[Window]\r\nX=1\r\nY=2\r\nWidth=800\r\nHeight=600\r\nSplitter=700,\r\n") << true
        << QList<int>{};
    // One negative size spoils the whole splitter list, so the valid 700 is not kept either.
    QTest::newRow("negative splitter size ignored")
        << QByteArray("[window]\r\nx=1\r\ny=2\r\nwidth=800\r\nheight=600\r\nsplitter=700,-5\r\n") << true
        << QList<int>{};
    QTest::newRow("names in any case, quoted value")
        << QByteArray("[window]\r\nx=1\r\ny=2\r\nwidth=800\r\nheight=\"600\"\r\nsplitter=700,280\r\n") << true
        << QList<int>{700, 280};
}

void TestSettingsFile::windowGeometryRead()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, found);
    QFETCH(QList<int>, splitter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    QVERIFY(writeFile(path, file));
    const std::optional<WindowGeometry> read = readWindowGeometry(path.toStdString());
    QCOMPARE(read.has_value(), found);
    // Splitter sizes are compared only when a geometry was found; in the other rows that column is
    // just a filler.
    if (read)
        QCOMPARE(QList<int>(read->splitterSizes.begin(), read->splitterSizes.end()), splitter);
}

void TestSettingsFile::lengthUnitRoundTrip_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no file") << QByteArray() << "ft-in" << QByteArray("[Settings]\r\nLengthUnit=ft-in\r\n");
    // The unit shares the [Settings] section with LastFolder, so it is added at the section's end
    // and no second section is made.
    QTest::newRow("beside the folder and a comment")
        << QByteArray("[Settings]\r\n;c\r\nLastFolder=/a\r\n") << "mm"
        << QByteArray("[Settings]\r\n;c\r\nLastFolder=/a\r\nLengthUnit=mm\r\n");
    QTest::newRow("replaces the unit before, keeps other sections")
        << QByteArray("[Settings]\r\nLengthUnit=cm\r\n[Window]\r\nX=1\r\n") << "in"
        << QByteArray("[Settings]\r\nLengthUnit=in\r\n\r\n[Window]\r\nX=1\r\n");
}

void TestSettingsFile::lengthUnitRoundTrip()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("mirelta.ini").toStdString();
    // An empty "before" means no file here, so that row also covers creating the file.
    if (!before.isEmpty())
        QVERIFY(writeFile(QString::fromStdString(path), before));
    writeLengthUnitKey(path, key.toStdString());
    QCOMPARE(readFile(QString::fromStdString(path)), after);
    QCOMPARE(QString::fromStdString(readLengthUnitKey(path)), key);
    // The folder is not touched by it, nor it by the folder's write.
    writeSettings(path, "/b");
    QCOMPARE(QString::fromStdString(readLengthUnitKey(path)), key);
}

void TestSettingsFile::defaultInputErrorsAreRead_data()
{
    QTest::addColumn<QByteArray>("file");  // null: no settings file
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("k");

    QTest::newRow("no file: built in") << QByteArray() << 0.01 << 0.005;
    QTest::newRow("no section: built in") << QByteArray("[Settings]\r\nLastFolder=/a\r\n") << 0.01 << 0.005;
    QTest::newRow("both given") << QByteArray("[Errors]\r\nDistanceError=0.002\r\nKValueError=0.01\r\n") << 0.002 << 0.01;
    // Zero is accepted, unlike a negative number. The two values stand alone: the missing
    // KValueError takes its built-in 0.005 without affecting the given 0.
    QTest::newRow("zero is an exact number") << QByteArray("[Errors]\r\nDistanceError=0\r\n") << 0.0 << 0.005;
    // A value is taken whole or not at all. "0.01cm" is not cut to 0.01, so the result is the
    // built-in 0.005, and -0.01 gives way to the built-in 0.01.
    QTest::newRow("negative, text, trailing letters: built in")
        << QByteArray("[Errors]\r\nDistanceError=-0.01\r\nKValueError=0.01cm\r\n") << 0.01 << 0.005;
    // Reading "0,02" up to the comma would give 0, a valid value. The result 0.01 shows that the
    // text is refused as a whole.
    QTest::newRow("comma decimal is no number") << QByteArray("[Errors]\r\nDistanceError=0,02\r\n") << 0.01 << 0.005;
}

void TestSettingsFile::defaultInputErrorsAreRead()
{
    QFETCH(QByteArray, file);
    QFETCH(double, distance);
    QFETCH(double, k);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("mirelta.ini");
    if (!file.isNull())
        QVERIFY(writeFile(path, file));
    const DefaultInputErrors errors = readDefaultInputErrors(path.toStdString());
    // QCOMPARE allows doubles a tiny difference relative to their size. Against an expected 0.0
    // that margin is zero, so the row with an exact zero accepts nothing else.
    QCOMPARE(errors.distanceM, distance);
    QCOMPARE(errors.kRelative, k);
}

void TestSettingsFile::calibrationSettingsKeepTheOtherSections()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.ini"));
    // As the program writes the file, with CR LF line ends.
    const QByteArray before = "; kept\r\n[Settings]\r\nLastFolder=/photos\r\n\r\n[Window]\r\nX=10\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(before);
    // Closing flushes the buffered bytes to disk, which must happen before the settings functions
    // open the file by its path.
    file.close();
    QVERIFY(!readCalibrationSettings(path.toStdString()));
    writeCalibrationSettings(path.toStdString(), {"asymmetric-circles", 4, 11, 1.5});
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    const QByteArray after = again.readAll();
    // The old text can be expected byte for byte only because it already has the written layout:
    // no blanks around equals signs and one empty line between sections. The new section follows
    // after it.
    QVERIFY2(after.startsWith(before), after.constData());
    const std::optional<CalibrationSettings> read = readCalibrationSettings(path.toStdString());
    QVERIFY(read);
    QCOMPARE(QString::fromStdString(read->pattern), QStringLiteral("asymmetric-circles"));
    QCOMPARE(read->columns, 4);
    QCOMPARE(read->rows, 11);
    QCOMPARE(read->spacingCm, 1.5);
    QCOMPARE(readSettings(path.toStdString()), std::string("/photos"));
}

// Each row spoils one part of an otherwise complete section, so the missing result can be traced
// to that part. A single bad value discards the whole section; there is no falling back value by
// value as with the input errors.
void TestSettingsFile::badCalibrationSettingsGiveNone_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::newRow("no spacing") << QByteArray("Pattern=chessboard\nColumns=9\nRows=6\n");
    // Spacing must be greater than zero, whereas an input error of 0 is accepted.
    QTest::newRow("spacing 0") << QByteArray("Pattern=chessboard\nColumns=9\nRows=6\nSpacing=0\n");
    QTest::newRow("spacing not a number") << QByteArray("Pattern=chessboard\nColumns=9\nRows=6\nSpacing=2cm\n");
    QTest::newRow("one column") << QByteArray("Pattern=chessboard\nColumns=1\nRows=6\nSpacing=2\n");
    QTest::newRow("no pattern") << QByteArray("Columns=9\nRows=6\nSpacing=2\n");
}

void TestSettingsFile::badCalibrationSettingsGiveNone()
{
    QFETCH(QByteArray, section);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Calibration]\n" + section);
    file.close();
    QVERIFY(!readCalibrationSettings(path.toStdString()));
}

// Makes a main function without an application object, so tests added here must not rely on one,
// for example by needing an event loop. The moc file is included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
