/*
 * Checks how chooseLensCorrection() picks between a camera profile, a lens database entry and no
 * correction. A table row gives the photo's Exif data, a width, a candidate profile, the database
 * text and a request, and names the display text expected back; the comparing slot derives the
 * height and the expected source from these. The rows start from one photo and one profile that
 * fit each other, so a row shows what its difference does. A separate test checks the camera
 * numbers when a forced profile is scaled.
 */
#include "core/lenschoice.h"

#include <QTest>

// The data table columns hold their values as QVariant, which needs these types declared as
// metatypes, outside any namespace.
Q_DECLARE_METATYPE(CameraInfo)
Q_DECLARE_METATYPE(ProfileCandidate)
Q_DECLARE_METATYPE(LensChoiceRequest)

namespace {

CameraInfo photoExif()
{
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.lensModel = "EF24-105mm f/4L IS USM";
    info.focalLengthMm = 24;
    return info;
}

// Agrees with photoExif() in make, model, lens and focal length. The automatic profile rows need
// this, so change both together.
ProfileCandidate siteCam()
{
    ProfileCandidate p;
    p.name = "site-cam";
    p.make = "Canon";
    p.model = "Canon EOS 5D Mark II";
    p.lens = "EF24-105mm f/4L IS USM";
    p.focalLengthMm = 24;
    p.imageWidth = 5616;
    p.imageHeight = 3744;
    p.camera.focalLength = 3650;
    p.camera.principalX = 2801.5;
    p.camera.principalY = 1880.5;
    p.camera.k1 = -0.1;
    return p;
}

// Serves as input and as expected text. choosesCorrection() reads the source from its leading
// words "lens database", so they must stay.
const std::string Database = "lens database: Canon EF 24-105mm f/4L IS USM at 24 mm";

}  // namespace

class TestLensChoice : public QObject {
    Q_OBJECT

private slots:
    void choosesCorrection_data();
    void choosesCorrection();
    void forcedProfileScalesToReducedCopy();
};

void TestLensChoice::choosesCorrection_data()
{
    QTest::addColumn<CameraInfo>("photo");
    QTest::addColumn<int>("width");
    QTest::addColumn<ProfileCandidate>("profile");
    QTest::addColumn<QString>("database");
    QTest::addColumn<LensChoiceRequest>("request");
    QTest::addColumn<QString>("chosen");

    const LensChoiceRequest automatic;
    const QString db = QString::fromStdString(Database);
    const QString profile = "camera profile: site-cam";
    const QString none = "no lens correction";

    QTest::newRow("fitting profile, database too: profile") << photoExif() << 5616 << siteCam() << db << automatic << profile;
    QTest::newRow("fitting profile, no database") << photoExif() << 5616 << siteCam() << "" << automatic << profile;
    // 0.04 mm off the profile's 24 is still accepted, so the comparison has a tolerance.
    QTest::newRow("focal length 24.04 still fits") << [] { auto e = photoExif(); e.focalLengthMm = 24.04; return e; }()
                                                  << 5616 << siteCam() << db << automatic << profile;

    CameraInfo otherFocal = photoExif();
    otherFocal.focalLengthMm = 35;
    QTest::newRow("other focal length: database") << otherFocal << 5616 << siteCam() << db << automatic << db;
    CameraInfo otherLens = photoExif();
    otherLens.lensModel = "EF50mm f/1.8 STM";
    QTest::newRow("other lens: database") << otherLens << 5616 << siteCam() << db << automatic << db;
    CameraInfo otherBody = photoExif();
    otherBody.model = "Canon EOS 6D";
    QTest::newRow("other body, no database: none") << otherBody << 5616 << siteCam() << "" << automatic << none;
    CameraInfo otherMake = photoExif();
    otherMake.make = "CANON";
    QTest::newRow("make in other letter case: database") << otherMake << 5616 << siteCam() << db << automatic << db;
    // Same shape at half the size: the automatic choice passes over the profile, while a forced
    // one below is scaled.
    QTest::newRow("reduced copy of the photo: database") << photoExif() << 2808 << siteCam() << db << automatic << db;
    QTest::newRow("no Exif data, no database: none") << CameraInfo{} << 5616 << siteCam() << "" << automatic << none;
    // Blank fields on both sides must not count as a match.
    ProfileCandidate withoutExif = siteCam();
    withoutExif.make.clear();
    withoutExif.model.clear();
    withoutExif.lens.clear();
    withoutExif.focalLengthMm = 0;
    QTest::newRow("profile without Exif never fits a photo without") << CameraInfo{} << 5616 << withoutExif << "" << automatic << none;
    QTest::newRow("no profile that fits, no database: none") << otherFocal << 5616 << siteCam() << "" << automatic << none;

    const LensChoiceRequest forceNone{LensChoiceRequest::ForceNone, -1};
    QTest::newRow("forced none over a fitting profile") << photoExif() << 5616 << siteCam() << db << forceNone << none;
    const LensChoiceRequest forceProfile{LensChoiceRequest::ForceProfile, 0};
    QTest::newRow("forced profile over the database") << otherBody << 5616 << siteCam() << db << forceProfile << profile;
    QTest::newRow("forced profile, photo without Exif") << CameraInfo{} << 5616 << siteCam() << "" << forceProfile << profile;
    QTest::newRow("forced profile on a reduced copy") << CameraInfo{} << 2808 << siteCam() << "" << forceProfile << profile;
    QTest::newRow("forced profile, photo of another shape: none") << photoExif() << 4000 << siteCam() << db << forceProfile << none;
    // The candidate list has two entries, so index 3 is out of range. The result is none, even
    // though a database entry is on offer.
    const LensChoiceRequest forceMissing{LensChoiceRequest::ForceProfile, 3};
    QTest::newRow("forced profile that does not exist: none") << photoExif() << 5616 << siteCam() << db << forceMissing << none;
}

void TestLensChoice::choosesCorrection()
{
    QFETCH(CameraInfo, photo);
    QFETCH(int, width);
    QFETCH(ProfileCandidate, profile);
    QFETCH(QString, database);
    QFETCH(LensChoiceRequest, request);
    QFETCH(QString, chosen);
    // Keeps the 3:2 shape: 2808 gives 1872. Width 4000 would give 2666, so the call below uses
    // 3744 there to get another shape.
    const int height = width * 3744 / 5616;
    const LensChoice c = chooseLensCorrection(photo, width, width == 4000 ? 3744 : height, {siteCam(), profile},
                                              database.toStdString(), request);
    QCOMPARE(QString::fromStdString(c.displayName), chosen);
    // The expected source is read from the start of the expected text; a new kind of display text
    // needs its own branch here.
    const LensCorrectionSource source = chosen.startsWith("camera profile") ? LensCorrectionSource::Profile
                                        : chosen.startsWith("lens database") ? LensCorrectionSource::LensDatabase
                                                                             : LensCorrectionSource::None;
    QCOMPARE(int(c.source), int(source));
    // In the rows that expect a profile both candidates equal siteCam(), so either index is right.
    if (source == LensCorrectionSource::Profile)
        QVERIFY(c.profile == 0 || c.profile == 1);
}

void TestLensChoice::forcedProfileScalesToReducedCopy()
{
    // Half of 5616 x 3744, so the focal length in pixels halves from 3650 to 1825. A forced
    // profile needs no Exif data.
    const LensChoice c = chooseLensCorrection(CameraInfo{}, 2808, 1872, {siteCam()}, "", {LensChoiceRequest::ForceProfile, 0});
    QCOMPARE(int(c.source), int(LensCorrectionSource::Profile));
    QCOMPARE(c.camera.focalLength, 1825.0);
    QCOMPARE(c.camera.principalX, 1400.5);  // pixel centres: (2801.5 + 0.5) / 2 - 0.5
    // (1880.5 + 0.5) / 2 - 0.5
    QCOMPARE(c.camera.principalY, 940.0);
    QCOMPARE(c.camera.k1, -0.1);  // normalised: unchanged
    // The same profile on the full photo is used as it stands.
    const LensChoice full = chooseLensCorrection(photoExif(), 5616, 3744, {siteCam()}, "");
    QCOMPARE(full.camera.focalLength, 3650.0);
    QCOMPARE(full.camera.principalX, 2801.5);
}

QTEST_APPLESS_MAIN(TestLensChoice)
#include "tst_lenschoice.moc"
