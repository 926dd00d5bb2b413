/*
 * Checks that a camera profile survives being written and read back, that its text keeps a fixed
 * layout, that unusable values are refused with an exact message, and that the profiles of a
 * folder are listed in order. siteCam() supplies a full profile for the round trips, through a
 * file or in memory, while profileText() supplies JSON in which a row replaces a good value by a
 * bad one. Refusals go through a file, because the expected message carries its path. The tests
 * share no members: each makes its own profile and, where it needs files, its own temporary
 * folder.
 */
#include "files/cameraprofile.h"

#include "files/fileerror.h"

#include "testfiles.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cmath>
#include <cstring>

using testsupport::writeFileIn;

namespace {

// No two coefficients are equal and several values use nearly all the digits of a double, so a
// writer that rounds or a reader that swaps two members is caught. The second photo's name holds
// quotes, which JSON text must escape.
CameraProfile siteCam()
{
    CameraProfile p;
    p.camera.focalLength = 3204.7182818284590;
    p.camera.principalX = 2991.25;
    // This is the next double after 2003, where neighbours lie 2^-42, about 2.3e-13, apart. It
    // takes 17 digits to write; with 16 it would read back as 2003.
    p.camera.principalY = 2003.0000000000002;
    p.camera.k1 = -0.11709712345678901;
    p.camera.k2 = 0.0859;
    p.camera.p1 = 0.00031;
    p.camera.p2 = -0.00012;
    p.camera.k3 = -0.0150000000001;
    p.imageWidth = 6000;
    p.imageHeight = 4000;
    p.rms = 0.3121;
    p.perPhotoRms = {{"IMG_0001.JPG", 0.28}, {"IMG_0002 \"side\".JPG", 0.34}};
    p.make = "Canon";
    p.model = "Canon EOS 5D Mark II";
    p.lens = "EF24-105mm f/4L IS USM";
    p.focalLengthMm = 24;
    return p;
}

// Compares the stored bytes, because == takes 0.0 and -0.0 for equal and QCOMPARE lets two doubles
// differ slightly.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The members as a profile holds them, each replaceable by a test row.
QByteArray profileText(const QByteArray& focal = "3200", const QByteArray& distortion = "[-0.1, 0.05, 0.001, -0.001, 0]",
                       const QByteArray& width = "6000", const QByteArray& principal = "{\"x\": 3000, \"y\": 2000}",
                       const QByteArray& extra = "")
{
    // The arguments go in as raw JSON, so a row can put a text or an object where a number
    // belongs. No comma is added before extra: it has to begin with its own.
    return "{\"focalLength\": " + focal + ", \"principalPoint\": " + principal + ", \"distortion\": " + distortion
           + ", \"imageWidth\": " + width + ", \"imageHeight\": 4000, \"rms\": 0.3" + extra + "}";
}

}  // namespace

// Qt Test runs the private slots in the order declared, and before a test it calls the slot of the
// same name ending in _data to fill the rows. The folder test stands last; it changes an
// environment variable for the whole process.
class TestCameraProfile : public QObject {
    Q_OBJECT

private slots:
    void writtenProfileReadsBackExactly();
    void writtenTextKeepsItsLayout();
    void textsAndNumbersReadBackExactly_data();
    void textsAndNumbersReadBackExactly();
    void readsProfileWithoutOptionalMembers();
    void refusesWhatNoCameraHas_data();
    void refusesWhatNoCameraHas();
    void listsProfilesOfTheDataFolder();
};

void TestCameraProfile::writtenProfileReadsBackExactly()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("site-cam.json").toStdString();
    const CameraProfile p = siteCam();
    writeCameraProfile(path, p);
    const QByteArray bytes = testsupport::readFile(QString::fromStdString(path));
    QVERIFY(bytes.contains("\"distortion\": [") && bytes.endsWith("}\r\n") && !bytes.contains("\n\n"));
    // With each CRLF pair taken out, a line feed that is left over stood without its carriage
    // return. The copy is needed because replace() edits in place.
    QVERIFY(!QByteArray(bytes).replace("\r\n", "").contains('\n'));

    const CameraProfile back = readCameraProfile(path);
    QVERIFY(sameBits(back.camera.focalLength, p.camera.focalLength));
    QVERIFY(sameBits(back.camera.principalX, p.camera.principalX));
    QVERIFY(sameBits(back.camera.principalY, p.camera.principalY));
    QVERIFY(sameBits(back.camera.k1, p.camera.k1));
    QVERIFY(sameBits(back.camera.k2, p.camera.k2));
    QVERIFY(sameBits(back.camera.p1, p.camera.p1));
    QVERIFY(sameBits(back.camera.p2, p.camera.p2));
    QVERIFY(sameBits(back.camera.k3, p.camera.k3));
    QCOMPARE(back.imageWidth, 6000);
    QCOMPARE(back.imageHeight, 4000);
    QVERIFY(sameBits(back.rms, p.rms));
    QCOMPARE(back.perPhotoRms.size(), std::size_t(2));
    // The second entry is the one compared, as its name went through escaping and back.
    QCOMPARE(back.perPhotoRms[1].photo, p.perPhotoRms[1].photo);
    QVERIFY(sameBits(back.perPhotoRms[1].rms, 0.34));
    QCOMPARE(back.make, p.make);
    QCOMPARE(back.model, p.model);
    QCOMPARE(back.lens, p.lens);
    QCOMPARE(back.focalLengthMm, 24.0);
    QCOMPARE(cameraProfileName(path), std::string("site-cam"));
}

// Profiles written before keep their bytes when written again: the layout and the numbers'
// shortest exact form, as RapidJSON's pretty writer gave them.
void TestCameraProfile::writtenTextKeepsItsLayout()
{
    // k2, p1, p2, the model and the lens are not set, so the expected text also shows that unset
    // members are written, as 0.0 or an empty string, and not left out.
    CameraProfile p;
    p.camera.focalLength = 1500;
    p.camera.principalX = 911.25;
    p.camera.principalY = 588.5;
    p.camera.k1 = -0.16;
    p.camera.k3 = 1e-7;
    p.imageWidth = 1800;
    p.imageHeight = 1200;
    p.rms = 0.125;
    p.perPhotoRms.push_back({"a\"b\\c\x01\t.jpg", 0.5});
    p.make = "Caf\xc3\xa9";
    p.focalLengthMm = 24;
    // Doubles keep a decimal point even when whole (1500 becomes 1500.0), while the image's width
    // and height are written as integers. The five coefficients share one line, and the é stays as
    // its two UTF-8 bytes.
    const std::string expected = "{\r\n"
                                 "  \"focalLength\": 1500.0,\r\n"
                                 "  \"principalPoint\": {\r\n"
                                 "    \"x\": 911.25,\r\n"
                                 "    \"y\": 588.5\r\n"
                                 "  },\r\n"
                                 "  \"distortion\": [-0.16, 0.0, 0.0, 0.0, 1e-7],\r\n"
                                 "  \"imageWidth\": 1800,\r\n"
                                 "  \"imageHeight\": 1200,\r\n"
                                 "  \"rms\": 0.125,\r\n"
                                 "  \"perPhotoRms\": [{\r\n"
                                 "      \"photo\": \"a\\\"b\\\\c\\u0001\\t.jpg\",\r\n"
                                 "      \"rms\": 0.5\r\n"
                                 "    }],\r\n"
                                 "  \"exif\": {\r\n"
                                 "    \"make\": \"Caf\xc3\xa9\",\r\n"
                                 "    \"model\": \"\",\r\n"
                                 "    \"lens\": \"\",\r\n"
                                 "    \"focalLength\": 24.0\r\n"
                                 "  }\r\n"
                                 "}\r\n";
    QCOMPARE(composeCameraProfile(p), expected);
    p.perPhotoRms.clear();
    QVERIFY(composeCameraProfile(p).find("  \"perPhotoRms\": [],\r\n") != std::string::npos);
}

void TestCameraProfile::textsAndNumbersReadBackExactly_data()
{
    QTest::addColumn<QByteArray>("text");  // the photo's name and the make
    QTest::addColumn<double>("number");    // the rms
    QTest::newRow("plain") << QByteArray("IMG_0001.JPG") << 0.31;
    QTest::newRow("quotes and backslashes") << QByteArray("say \"cheese\" \\ \\\\") << 1e-300;
    // Bytes 1 to 31, which JSON does not allow unescaped in a string, and then 127, which it does.
    // The number is the smallest positive double, so a reader that flushes tiny values to zero
    // fails here.
    QTest::newRow("every control character") << [] {
        QByteArray all;
        for (char c = 1; c < 0x20; ++c)
            all += c;
        return all + '\x7f';
    }() << 5e-324;
    // The number is the last double below 10000, one step of 2^-39 (about 1.8e-12) away, so any
    // rounding would turn it into 10000.
    QTest::newRow("UTF-8 and a slash") << QByteArray("Café/日本.jpg") << 9999.9999999999982;
    // Only k2 receives the minus of -0.0, and only a comparison of bits can tell that it came
    // back.
    QTest::newRow("empty") << QByteArray() << -0.0;
    // A text of 1024 bytes has to pass; one of 64 KB is among the refusals below. The sum is
    // 0.30000000000000004 and not 0.3, so it too needs its 17 digits.
    QTest::newRow("as long as allowed") << QByteArray(1024, 'x') << 0.1 + 0.2;
}

// The profile the calibration writes reads back bit for bit, whatever its names hold.
void TestCameraProfile::textsAndNumbersReadBackExactly()
{
    QFETCH(QByteArray, text);
    QFETCH(double, number);
    CameraProfile p = siteCam();
    // fabs() keeps a sign out of the rms values; k2 takes the number as it is. The second entry
    // shows that an awkward name does not disturb what follows it.
    p.perPhotoRms = {{text.toStdString(), std::fabs(number)}, {"second", 0.25}};
    p.make = text.toStdString();
    p.rms = std::fabs(number);
    p.camera.k2 = number;
    const CameraProfile back = parseCameraProfile(composeCameraProfile(p));
    QCOMPARE(back.make, p.make);
    QCOMPARE(back.perPhotoRms.size(), std::size_t(2));
    QCOMPARE(back.perPhotoRms[0].photo, p.perPhotoRms[0].photo);
    QVERIFY(sameBits(back.perPhotoRms[0].rms, p.perPhotoRms[0].rms));
    QVERIFY(sameBits(back.rms, p.rms));
    QVERIFY(sameBits(back.camera.k2, p.camera.k2));
    QCOMPARE(back.perPhotoRms[1].photo, std::string("second"));
}

void TestCameraProfile::readsProfileWithoutOptionalMembers()
{
    const CameraProfile p = parseCameraProfile(profileText().toStdString());
    QCOMPARE(p.camera.focalLength, 3200.0);
    QCOMPARE(p.camera.k1, -0.1);
    QCOMPARE(p.camera.p1, 0.001);  // the file's order is k1, k2, p1, p2, k3
    QCOMPARE(p.camera.k3, 0.0);
    // profileText() writes neither "perPhotoRms" nor "exif" unless asked, and their absence must
    // leave empty values and 0 instead of an error.
    QVERIFY(p.perPhotoRms.empty() && p.make.empty() && p.focalLengthMm == 0);
}

void TestCameraProfile::refusesWhatNoCameraHas_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QString distortion = "\"distortion\" is missing or holds a value that cannot be used";
    QTest::newRow("coefficient beyond double range (reads as NaN)") << profileText("3200", "[1e400, 0, 0, 0, 0]") << distortion;
    // 1e300 is finite, so a test for NaN and infinity alone would let it through: the coefficients
    // need a bound of their own.
    QTest::newRow("huge coefficient") << profileText("3200", "[-0.1, 1e300, 0, 0, 0]") << distortion;
    // The fourth place is p2. Its bound is tighter than that of k2, which reads back at nearly
    // 10000 in the round trips above.
    QTest::newRow("huge tangential coefficient") << profileText("3200", "[-0.1, 0, 0, 50, 0]") << distortion;
    QTest::newRow("four coefficients") << profileText("3200", "[-0.1, 0, 0, 0]") << distortion;
    QTest::newRow("coefficient as text") << profileText("3200", "[\"-0.1\", 0, 0, 0, 0]") << distortion;
    QTest::newRow("distortion not an array") << profileText("3200", "{}") << distortion;
    const QString focal = "\"focalLength\" is missing or holds a value that cannot be used";
    QTest::newRow("focal length 0") << profileText("0") << focal;
    QTest::newRow("focal length negative") << profileText("-3200") << focal;
    QTest::newRow("focal length 1e308") << profileText("1e308") << focal;
    QTest::newRow("focal length 1e999") << profileText("1e999") << focal;
    const QString width = "\"imageWidth\" is missing or holds a value that cannot be used";
    QTest::newRow("width 0") << profileText("3200", "[0, 0, 0, 0, 0]", "0") << width;
    QTest::newRow("width of a billion pixels") << profileText("3200", "[0, 0, 0, 0, 0]", "1000000000") << width;
    QTest::newRow("width 6000.5") << profileText("3200", "[0, 0, 0, 0, 0]", "6000.5") << width;
    QTest::newRow("width 2^64") << profileText("3200", "[0, 0, 0, 0, 0]", "18446744073709551616") << width;
    // The message names the inner member, "x", and not "principalPoint" around it.
    QTest::newRow("principal point far outside")
        << profileText("3200", "[0, 0, 0, 0, 0]", "6000", "{\"x\": 1e9, \"y\": 2000}")
        << "\"x\" is missing or holds a value that cannot be used";
    QTest::newRow("principal point missing y")
        << profileText("3200", "[0, 0, 0, 0, 0]", "6000", "{\"x\": 3000}")
        << "\"y\" is missing or holds a value that cannot be used";
    QTest::newRow("make of 64 KB")
        << profileText("3200", "[0, 0, 0, 0, 0]", "6000", "{\"x\": 3000, \"y\": 2000}",
                       ", \"exif\": {\"make\": \"" + QByteArray(64 * 1024, 'C') + "\"}")
        << "\"make\" is missing or holds a value that cannot be used";
    QTest::newRow("per-photo rms not finite")
        << profileText("3200", "[0, 0, 0, 0, 0]", "6000", "{\"x\": 3000, \"y\": 2000}",
                       ", \"perPhotoRms\": [{\"photo\": \"a.jpg\", \"rms\": -1e999}]")
        << "\"rms\" is missing or holds a value that cannot be used";
    QTest::newRow("not JSON") << QByteArray("{\"focalLength\": 3200,") << "not valid JSON, line 1: Missing a name for object member.";
    QTest::newRow("an array") << QByteArray("[3200]") << "it holds no JSON object";
    // A parser that calls itself for each bracket without a limit could run out of stack on 200000
    // of them; what is wanted is an ordinary error.
    QTest::newRow("deeply nested, never closed") << QByteArray(200000, '[') << "not valid JSON, line 1: Invalid value.";
}

void TestCameraProfile::refusesWhatNoCameraHas()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = writeFileIn(dir, "bad.json", text);
    try {
        readCameraProfile(path.toStdString());
        // Without this, a profile that is wrongly accepted would throw nothing and the row would
        // pass.
        QFAIL("read");
    } catch (const FileError& e) {
        QCOMPARE(QString::fromStdString(e.what()), "Cannot read the camera profile \"" + path + "\": Not a usable camera profile: " + message);
    }
}

void TestCameraProfile::listsProfilesOfTheDataFolder()
{
    QTemporaryDir dir;
    // Has to come before cameraProfileFolder(), whose result must lie under this temporary folder
    // and not in the user's own data.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const std::string folder = cameraProfileFolder();
    QCOMPARE(QString::fromStdString(folder), dir.filePath("mirelta/cameras"));
    QCOMPARE(listCameraProfiles(folder).size(), std::size_t(0));  // not there yet
    QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    writeCameraProfile(folder + "/site-cam.json", siteCam());
    // Written after site-cam but expected before it, so the list has to be sorted by name.
    writeCameraProfile(folder + "/a-phone.json", siteCam());
    QVERIFY(testsupport::writeFile(QString::fromStdString(folder + "/notes.txt"), "x"));
    // A folder whose name ends in .json: the extension alone must not make it a profile.
    QVERIFY(QDir().mkpath(QString::fromStdString(folder + "/old.json")));
    const std::vector<std::string> profiles = listCameraProfiles(folder);
    QCOMPARE(profiles.size(), std::size_t(2));
    QCOMPARE(cameraProfileName(profiles[0]), std::string("a-phone"));
    QCOMPARE(cameraProfileName(profiles[1]), std::string("site-cam"));

    // One that cannot be read is listed all the same, so that its reading tells why it is left
    // out (root reads any file).
    QVERIFY(QFile::setPermissions(QString::fromStdString(folder + "/a-phone.json"), QFileDevice::WriteOwner));
    QCOMPARE(listCameraProfiles(folder).size(), std::size_t(2));
    if (::geteuid() != 0)
        QVERIFY_THROWS_EXCEPTION(FileError, readCameraProfile(folder + "/a-phone.json"));
}

// Supplies main() with no GUI application, so no display is needed. The .moc include follows
// because a class with Q_OBJECT inside a .cpp file needs its generated code compiled here.
QTEST_GUILESS_MAIN(TestCameraProfile)
#include "tst_cameraprofile.moc"
