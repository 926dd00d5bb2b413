/*
 * Checks which lens correction and which K a photo gets from its Exif, its record's K, the camera
 * profiles and the lens database. One made-up profile and the installed database serve the
 * choosing tests, and the data rows vary the Exif and the user's request. photoLens() is tested
 * for the single choice, photoLensCandidates() for the ordered list that straight sides may later
 * judge. Profile loading is tested apart, with one good file and one broken one.
 */
#include "app/photolens.h"

#include "files/cameraprofile.h"
#include "image/lensdatabase.h"

#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

// Both types are table columns, so QVariant must be able to hold them.
Q_DECLARE_METATYPE(CameraInfo)
Q_DECLARE_METATYPE(LensChoiceRequest)

namespace {

// The make, model and default lens equal those of siteCam(), so the focal length decides whether
// the profile fits: 35 does, 24 does not.
CameraInfo canon(double focal, const char* lens = "Canon EF 24-105mm f/4L IS USM")
{
    CameraInfo info;
    info.make = "Canon";
    info.model = "Canon EOS 5D Mark II";
    info.lensModel = lens;
    info.focalLengthMm = focal;
    return info;
}

// A profile for 35 mm and 5616 x 3744 px. Its focal length of 3650 px gives K = 1 / 3650, about
// 0.000274, which differs from the 0.0002 the rows use as the record's K, so the two sources can't
// be mistaken for each other.
CameraProfile siteCam()
{
    CameraProfile p;
    p.camera.focalLength = 3650;
    p.camera.principalX = 2801.5;
    p.camera.principalY = 1880.5;
    p.camera.k1 = -0.1;
    p.imageWidth = 5616;
    p.imageHeight = 3744;
    p.make = "Canon";
    p.model = "Canon EOS 5D Mark II";
    p.lens = "Canon EF 24-105mm f/4L IS USM";
    p.focalLengthMm = 35;
    return p;
}

const LensDatabase& installed()
{
    // Built at the first call and kept for the whole run, so the rows share one loaded database.
    static const LensDatabase db;
    return db;
}

}  // namespace

class TestPhotoLens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void choosesLensAndK_data();
    void choosesLensAndK();
    void loadsProfilesLeavingOutBadOnes();
    void offersWhatTheSidesMayJudge_data();
    void offersWhatTheSidesMayJudge();
};

void TestPhotoLens::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, the profile loading too.
    if (installed().empty())
        QSKIP("lensfun's database is not installed (liblensfun-data-v1)");
}

void TestPhotoLens::choosesLensAndK_data()
{
    QTest::addColumn<CameraInfo>("exif");
    QTest::addColumn<double>("recordK");
    QTest::addColumn<LensChoiceRequest>("request");
    QTest::addColumn<QString>("correction");
    QTest::addColumn<QString>("kSource");
    QTest::addColumn<double>("kValue");

    // A default request leaves the choice to the code; the rows below that force something say so.
    const LensChoiceRequest automatic;
    QTest::newRow("profile fits: its focal length") << canon(35) << 0.0002 << automatic << "profile" << "profile" << 1.0 / 3650;
    QTest::newRow("database knows the lens, record K") << canon(24) << 0.0002 << automatic << "lensfun" << "record" << 0.0002;
    CameraInfo withPitch = canon(24);
    // Pixels per inch, as unit 2 means in Exif: 25.4 / 3849.2 is about 0.0065988 mm a pixel, and
    // over 24 mm that gives the K of 2.7495e-4 expected below.
    withPitch.focalPlaneXResolution = withPitch.focalPlaneYResolution = 3849.2;
    withPitch.focalPlaneResolutionUnit = 2;
    QTest::newRow("database, no record K: Exif") << withPitch << 0.0 << automatic << "lensfun" << "exif" << 2.7494890713221793e-4;
    // The database's crop factor for the body gives the pitch where the photo gives none.
    QTest::newRow("database, crop factor") << canon(24) << 0.0 << automatic << "lensfun" << "exif" << 2.670940170940171e-4;
    // The K expected for this lens is 36 mm / 5616 px / 24 mm = 2.6709e-4, so the known body's
    // crop factor goes before the 35 mm equivalent set on the next line.
    CameraInfo unknownLens = canon(24, "Mirelta 7mm f/99");
    unknownLens.focalLength35mm = 50;
    QTest::newRow("lens unknown, body known: none, crop factor") << unknownLens << 0.0 << automatic << "none" << "exif" << 2.670940170940171e-4;
    CameraInfo unknownBody = unknownLens;
    unknownBody.make = "Mirelta";
    // With the body unknown too, the 35 mm equivalent of 50 is what remains: 36 / 5616 / 50 =
    // 1.2821e-4.
    unknownBody.model = "Pinhole 1";
    QTest::newRow("body unknown: none, 35 mm equivalent") << unknownBody << 0.0 << automatic << "none" << "exif" << 1.282051282051282e-4;
    QTest::newRow("nothing gives K") << CameraInfo{} << 0.0 << automatic << "none" << "" << 0.0;
    // Refusing the correction refuses the profile's focal length as well: K comes from the record,
    // not from 1 / 3650.
    QTest::newRow("forced none over a fitting profile") << canon(35) << 0.0002 << LensChoiceRequest{LensChoiceRequest::ForceNone, -1}
                                                       << "none" << "record" << 0.0002;
    // The 0 is the profile's place in the list handed to photoLens(), which holds one. It was made
    // at 35 mm and is used for this 24 mm photo because the request says so.
    QTest::newRow("forced profile over the database") << canon(24) << 0.0002 << LensChoiceRequest{LensChoiceRequest::ForceProfile, 0}
                                                     << "profile" << "profile" << 1.0 / 3650;
}

void TestPhotoLens::choosesLensAndK()
{
    QFETCH(CameraInfo, exif);
    QFETCH(double, recordK);
    QFETCH(LensChoiceRequest, request);
    QFETCH(QString, correction);
    QFETCH(QString, kSource);
    QFETCH(double, kValue);
    const PhotoLens lens = photoLens(exif, 5616, 3744, recordK, {profileCandidate(siteCam(), "site-cam")}, &installed(), request);
    QCOMPARE(QString(lensCorrectionColumn(lens.source)), correction);
    QCOMPARE(QString(kSourceColumn(lens.kSource)), kSource);
    // The tolerance scales with the expected K, so in the row where nothing gives K it is zero and
    // the result must be exactly 0.
    QVERIFY2(std::fabs(lens.kValue - kValue) <= 1e-12 * kValue, qPrintable(QString::number(lens.kValue, 'g', 17)));
    // What the solve is handed agrees with the name shown.
    QCOMPARE(bool(lens.correction.undistort), correction != "none");
    // Of the corrections, only a profile brings a focal length of its own to the solve.
    QCOMPARE(lens.correction.focalLength > 0, correction == "profile");
    if (correction == "profile")
        QCOMPARE(QString::fromStdString(lens.displayName), QString("camera profile: site-cam"));
    if (correction == "none")
        QCOMPARE(QString::fromStdString(lens.displayName), QString("no lens correction"));
}

void TestPhotoLens::loadsProfilesLeavingOutBadOnes()
{
    QTemporaryDir dir;
    writeCameraProfile(dir.filePath("site-cam.json").toStdString(), siteCam());
    // 1e999 is beyond the range of a double, so this profile can't be read. It must cost one
    // message that names the file, and leave the good profile loaded.
    testsupport::writeFileIn(dir, "broken.json", "{\"focalLength\": 1e999}");
    std::vector<std::string> errors;
    const std::vector<ProfileCandidate> candidates = loadProfileCandidates(dir.path().toStdString(), errors);
    QCOMPARE(candidates.size(), std::size_t(1));
    // The profile is named after its file, without the extension.
    QCOMPARE(candidates[0].name, std::string("site-cam"));
    QCOMPARE(candidates[0].camera.focalLength, 3650.0);
    QCOMPARE(errors.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(errors[0]).contains("broken.json"));
}

void TestPhotoLens::offersWhatTheSidesMayJudge_data()
{
    QTest::addColumn<CameraInfo>("exif");
    QTest::addColumn<LensChoiceRequest>("request");
    QTest::addColumn<QString>("candidates");  // their report columns, the automatic choice first
    QTest::addColumn<bool>("withheld");

    const LensChoiceRequest automatic;
    CameraInfo sony;
    sony.make = "SONY";
    sony.model = "ILCE-7M3";
    sony.lensModel = "FE 28-70mm F3.5-5.6 OSS";
    sony.focalLengthMm = 28;
    sony.software = "ILCE-7M3 v3.01";
    CameraInfo developed = sony;
    // The camera is the same; only the software differs. That alone brings the database back,
    // since the camera's own correction is not in a photo developed from raw.
    developed.software = "darktable 4.2.1";
    CameraInfo phone;
    phone.make = "Apple";
    phone.model = "iPhone 12";
    phone.lensModel = "iPhone 12 back dual wide camera 4.2mm f/1.6";
    phone.focalLengthMm = 4.2;

    QTest::newRow("reflex camera: the database, none to weigh it against") << canon(24) << automatic << "lensfun,none" << false;
    QTest::newRow("profile fits: the profile, none, the database") << canon(35) << automatic << "profile,none,lensfun" << false;
    QTest::newRow("mirrorless camera corrects its JPEGs: no database") << sony << automatic << "none" << true;
    // An explicit request overrides the withholding, and it leaves a single candidate, so there is
    // nothing for the sides to judge.
    QTest::newRow("mirrorless, asked for the database") << sony << LensChoiceRequest{LensChoiceRequest::ForceDatabase, -1}
                                                         << "lensfun" << false;
    QTest::newRow("developed from raw by darktable: the database") << developed << automatic << "lensfun,none" << false;
    // Nothing is withheld here: the database has no entry to hold back.
    QTest::newRow("phone, unknown to the database") << phone << automatic << "none" << false;
    QTest::newRow("the user's none stands alone") << canon(35) << LensChoiceRequest{LensChoiceRequest::ForceNone, -1}
                                                  << "none" << false;
}

void TestPhotoLens::offersWhatTheSidesMayJudge()
{
    QFETCH(CameraInfo, exif);
    QFETCH(LensChoiceRequest, request);
    QFETCH(QString, candidates);
    QFETCH(bool, withheld);
    const int width = exif.make == "SONY" ? 6000 : 5616;
    const int height = exif.make == "SONY" ? 4000 : 3744;
    const std::vector<PhotoLens> offered =
        photoLensCandidates(exif, width, height, 0.0002, {profileCandidate(siteCam(), "site-cam")}, &installed(), request);
    QStringList columns;
    for (const PhotoLens& lens : offered)
        columns << lensCorrectionColumn(lens.source);
    // Compares the order as well as the content. It also guards front() below, since an empty list
    // fails here and ends the row.
    QCOMPARE(columns.join(','), candidates);
    QCOMPARE(offered.front().databaseWithheld, withheld);
    // Each candidate brings the correction its name says.
    for (const PhotoLens& lens : offered)
        QCOMPARE(bool(lens.correction.undistort), lens.source != LensCorrectionSource::None);
}

QTEST_GUILESS_MAIN(TestPhotoLens)
#include "tst_photolens.moc"
