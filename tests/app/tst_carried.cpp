/*
 * Checks how a document hands K, distance and angle on from one photo to the next, and what a
 * saved record then keeps. The tests write generated JPEGs and hand-written JSON records into a
 * temporary folder, open them one after another in a MeasurementDocument, and ask it where its
 * numbers came from. The order of opening matters: a.jpg, with a full record, goes first, so that
 * numbers a later photo's record lacks can only have come from it. A second document, which has
 * seen no other photo, then shows what the saved record holds by itself.
 */
#include "app/measurementdocument.h"
#include "files/recordfile.h"
#include "files/recordstatus.h"
#include "image/lensdatabase.h"

#include "cameraexif.h"
#include "testfiles.h"
#include "testimages.h"

#include <QDir>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

const NumberFormat DotFormat{".", ","};

// A bare member without the outer braces, so that it can be spliced into records with different
// inputs. The corners span 280 by 200 pixels and lie inside the 400 x 300 photo.
const QByteArray Marks = R"("markPoints" : [{"x":60,"y":50},{"x":340,"y":50},{"x":340,"y":250},{"x":60,"y":250}])";
// Built from Marks while the program starts, so it has to stay below it: constants in one file are
// initialised in the order they are defined.
const QByteArray FullRecord = R"({"kValue" : 0.0005, "distance" : 3, "vAngle" : 2, )" + Marks + "}";

// A photo of size; with a camera where make or model is given.
QByteArray photoBytes(QSize size, const QByteArray& make, const QByteArray& model, double focalMm)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(120, 130, 140));
    // One of the two names is enough for camera data. With both empty the focal length is dropped
    // as well, so the 24 the first photo passes has no effect in the row where neither names a
    // camera.
    return make.isEmpty() && model.isEmpty() ? jpegbytes::encodedImage(image, "JPEG", 90)
                                             : cameraexif::cameraJpeg(image, make, model, {}, focalMm);
}

// Puts a loader of the test's own in place of the document's, so that the lens data installed on
// the machine does not enter the results. Call it before the first open, since opening a photo
// chooses its lens.
void quietLens(MeasurementDocument& doc)
{
    doc.lensState().setDatabaseLoader([] { return std::make_shared<const LensDatabase>(std::string()); });
}

bool hasMember(const QByteArray& record, const char* name)
{
    // A plain text search that relies on the writer's space before the colon. Both quotes are part
    // of the pattern: "width" does not match "perspectiveWidth", nor "distance" "distanceError".
    // It finds the name at any depth and says nothing of the value.
    return record.contains("\"" + QByteArray(name) + "\" :");
}

}  // namespace

// The slots share no members; each test makes its own folder and documents, so they can run alone
// or in any order. Qt Test runs a slot once for each row of the _data slot of the same name.
class TestCarried : public QObject {
    Q_OBJECT

private slots:
    void carriedOnlyWithinFolderAndCamera_data();
    void carriedOnlyWithinFolderAndCamera();
    void typedNumberIsOwn();
    void saveTreatsCarriedAsAsked_data();
    void saveTreatsCarriedAsAsked();
    void reopenedRecordGivesSameError_data();
    void reopenedRecordGivesSameError();
};

void TestCarried::carriedOnlyWithinFolderAndCamera_data()
{
    QTest::addColumn<QByteArray>("make");   // both photos'; b's below where it differs
    QTest::addColumn<QByteArray>("makeB");
    QTest::addColumn<QByteArray>("modelB");
    QTest::addColumn<double>("focalB");
    QTest::addColumn<QSize>("sizeB");
    QTest::addColumn<bool>("otherFolder");
    QTest::addColumn<bool>("carried");

    const QSize size(400, 300);
    // The reference row. The five after it each change one thing, so a failure names the condition
    // that was missed. The first photo's model has no column: it is EOS R wherever a make is
    // given.
    QTest::newRow("same folder and camera") << QByteArray("Canon") << QByteArray("Canon") << QByteArray("EOS R") << 24.0
                                            << size << false << true;
    QTest::newRow("another folder") << QByteArray("Canon") << QByteArray("Canon") << QByteArray("EOS R") << 24.0 << size
                                    << true << false;
    QTest::newRow("another model") << QByteArray("Canon") << QByteArray("Canon") << QByteArray("EOS RP") << 24.0 << size
                                   << false << false;
    QTest::newRow("another make") << QByteArray("Canon") << QByteArray("Nikon") << QByteArray("EOS R") << 24.0 << size
                                  << false << false;
    QTest::newRow("another focal length") << QByteArray("Canon") << QByteArray("Canon") << QByteArray("EOS R") << 35.0
                                          << size << false << false;
    // The same 120,000 pixels with the sides exchanged, so comparing pixel counts alone would not
    // tell the two photos apart.
    QTest::newRow("another photo size") << QByteArray("Canon") << QByteArray("Canon") << QByteArray("EOS R") << 24.0
                                        << QSize(300, 400) << false << false;
    // Two photos without camera data count as one camera when folder and size agree; the next row
    // shows that a missing name does not match a given one.
    QTest::newRow("neither names a camera, same size") << QByteArray() << QByteArray() << QByteArray() << 0.0 << size
                                                       << false << true;
    QTest::newRow("only the second names a camera") << QByteArray() << QByteArray("Canon") << QByteArray("EOS R") << 24.0
                                                    << size << false << false;
}

void TestCarried::carriedOnlyWithinFolderAndCamera()
{
    QFETCH(QByteArray, make);
    QFETCH(QByteArray, makeB);
    QFETCH(QByteArray, modelB);
    QFETCH(double, focalB);
    QFETCH(QSize, sizeB);
    QFETCH(bool, otherFolder);
    QFETCH(bool, carried);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("other"));
    const QString a = dir.filePath("a.jpg");
    const QString b = dir.filePath(otherFolder ? "other/b.jpg" : "b.jpg");
    QVERIFY(writeFile(a, photoBytes(QSize(400, 300), make, make.isEmpty() ? QByteArray() : "EOS R", 24)));
    QVERIFY(writeFile(dir.filePath("a.json"), FullRecord));
    // No record is written beside the second photo, so any number it shows was carried.
    QVERIFY(writeFile(b, photoBytes(sizeB, makeB, modelB, focalB)));

    MeasurementDocument doc(DotFormat);
    quietLens(doc);
    QVERIFY(doc.open(a));
    // The starting point has to be the photo's own numbers, or the checks on the second photo
    // would prove nothing.
    QCOMPARE(doc.inputSource(MeasurementInput::KValue).origin, InputOrigin::Own);
    QVERIFY(doc.carriedInputs().empty());
    QVERIFY(doc.open(b));
    // The angle is 2 in the record but is shown with two decimals; K and distance keep the
    // record's digits.
    const MeasurementInputs expected = carried ? MeasurementInputs{"0.0005", "3", "2.00"} : MeasurementInputs{};
    QCOMPARE(doc.inputs().kValueText, expected.kValueText);
    QCOMPARE(doc.inputs().distanceText, expected.distanceText);
    QCOMPARE(doc.inputs().vAngleText, expected.vAngleText);
    for (const MeasurementInput input : {MeasurementInput::KValue, MeasurementInput::Distance, MeasurementInput::VAngle}) {
        const InputSource source = doc.inputSource(input);
        QCOMPARE(source.origin, carried ? InputOrigin::Carried : InputOrigin::Unset);
        QCOMPARE(source.carriedFrom, carried ? QStringLiteral("a.jpg") : QString());
    }
    QCOMPARE(doc.carriedInputs().size(), carried ? std::size_t(3) : std::size_t(0));

    // Carried on along the series, still from the photo they came from.
    if (carried && !otherFolder) {
        // The third photo has the second one's bytes and no record, so the numbers pass through a
        // photo that never held them itself. The source named must still be a.jpg, not b.jpg.
        QVERIFY(writeFile(dir.filePath("c.jpg"), photoBytes(sizeB, makeB, modelB, focalB)));
        QVERIFY(doc.open(dir.filePath("c.jpg")));
        QCOMPARE(doc.inputSource(MeasurementInput::Distance).carriedFrom, QStringLiteral("a.jpg"));
    }
}

void TestCarried::typedNumberIsOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("a.jpg"), photoBytes(QSize(400, 300), "Canon", "EOS R", 24)));
    QVERIFY(writeFile(dir.filePath("a.json"), FullRecord));
    QVERIFY(writeFile(dir.filePath("b.jpg"), photoBytes(QSize(400, 300), "Canon", "EOS R", 24)));
    // Marks but no inputs: the perspective can be solved only with the carried numbers.
    QVERIFY(writeFile(dir.filePath("b.json"), "{" + Marks + "}"));
    MeasurementDocument doc(DotFormat);
    quietLens(doc);
    QVERIFY(doc.open(dir.filePath("a.jpg")));
    QVERIFY(!doc.perspectiveUsesCarriedInputs());
    QVERIFY(doc.open(dir.filePath("b.jpg")));
    QVERIFY(doc.perspective().ok());
    QVERIFY(doc.perspectiveUsesCarriedInputs());

    // Typing changes the origin of that one input; the other two stay carried and still name their
    // photo.
    doc.setInputText(MeasurementInput::Distance, "4");
    QCOMPARE(doc.inputSource(MeasurementInput::Distance).origin, InputOrigin::Own);
    QCOMPARE(doc.inputSource(MeasurementInput::KValue).origin, InputOrigin::Carried);
    QCOMPARE(doc.inputSource(MeasurementInput::VAngle).carriedFrom, QStringLiteral("a.jpg"));
    QVERIFY(doc.perspectiveUsesCarriedInputs());  // the K still is
    doc.setInputText(MeasurementInput::KValue, "0.0004");
    QVERIFY(!doc.perspectiveUsesCarriedInputs());  // the angle alone does not enter it
    // Being listed as carried and being used are separate questions: the angle stays in the list
    // although the perspective does not depend on it.
    QCOMPARE(doc.carriedInputs(), std::vector<MeasurementInput>{MeasurementInput::VAngle});
}

void TestCarried::saveTreatsCarriedAsAsked_data()
{
    QTest::addColumn<bool>("asOwn");
    QTest::newRow("saved as the photo's own") << true;
    QTest::newRow("left out") << false;
}

void TestCarried::saveTreatsCarriedAsAsked()
{
    QFETCH(bool, asOwn);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("a.jpg"), photoBytes(QSize(400, 300), "Canon", "EOS R", 24)));
    QVERIFY(writeFile(dir.filePath("a.json"), FullRecord));
    QVERIFY(writeFile(dir.filePath("b.jpg"), photoBytes(QSize(400, 300), "Canon", "EOS R", 24)));
    // The description has nothing to do with the carried numbers; it is there to show that leaving
    // them out does not cost the record its other members.
    QVERIFY(writeFile(dir.filePath("b.json"), R"({"description" : "east", )" + Marks + "}"));
    MeasurementDocument doc(DotFormat);
    quietLens(doc);
    QVERIFY(doc.open(dir.filePath("a.jpg")));
    QVERIFY(doc.open(dir.filePath("b.jpg")));
    QVERIFY(doc.calculateSize().ok);
    QVERIFY(doc.perspective().ok());

    QCOMPARE(doc.save(SaveOverwrite::KeepOtherChanges, asOwn ? CarriedOnSave::AsOwn : CarriedOnSave::LeaveOut),
             SaveOutcome::Saved);
    const QByteArray saved = readFile(dir.filePath("b.json"));
    // The perspective size is worked out from the inputs, so it goes or stays with them: a record
    // without K and distance must not hold a size that rests on them.
    for (const char* name : {"kValue", "distance", "vAngle", "perspectiveWidth"})
        QVERIFY2(hasMember(saved, name) == asOwn, name);
    // Only the presence of the width is checked, in both rows.
    QVERIFY(hasMember(saved, "width") && hasMember(saved, "markPoints"));
    QVERIFY(saved.contains("\"east\""));
    const RecordStatus status = readRecordStatus(dir.filePath("b.json").toStdString());
    QCOMPARE(status.state, asOwn ? RecordState::Measured : RecordState::Unmeasured);
    RecordFields fields;
    // A record without the inputs must still read as complete. The fields start out empty, so a K
    // the record leaves out stays an empty text here, whereas a document shows "0" for it.
    QCOMPARE(applyRecordText(saved.toStdString(), fields, DotFormat).status, RecordReadStatus::Complete);
    QCOMPARE(fields.kValueText, asOwn ? std::string("0.0005") : std::string());

    // Saved as its own, the numbers are the photo's from then on; left out, they stay carried.
    QCOMPARE(doc.carriedInputs().empty(), asOwn);
    // Holds in both rows: numbers left out on request do not count as unsaved changes, even though
    // the document still shows them as carried.
    QVERIFY(!doc.isModified());

    // Opened alone, the photo has only what its record holds.
    MeasurementDocument fresh(DotFormat);
    quietLens(fresh);
    QVERIFY(fresh.open(dir.filePath("b.jpg")));
    QCOMPARE(fresh.inputs().kValueText, asOwn ? std::string("0.0005") : std::string("0"));
    QCOMPARE(fresh.inputSource(MeasurementInput::KValue).origin, asOwn ? InputOrigin::Own : InputOrigin::Unset);
    QCOMPARE(fresh.perspective().ok(), asOwn);
}

void TestCarried::reopenedRecordGivesSameError_data()
{
    QTest::addColumn<bool>("markErrors");
    QTest::addColumn<double>("distanceError");  // negative: none set
    QTest::addColumn<double>("kValueError");

    // Each kind of error is set alone and then all together, so that one member written in place
    // of another, or only in company, shows up.
    QTest::newRow("hand-placed marks, defaults") << false << -1.0 << -1.0;
    QTest::newRow("marks fitted") << true << -1.0 << -1.0;
    QTest::newRow("distance error") << false << 0.05 << -1.0;
    QTest::newRow("K error") << false << -1.0 << 2e-5;
    QTest::newRow("all") << true << 0.002 << 1e-6;
}

// The ± of a saved photo comes back when it is opened again: the marks' errors and the inputs'
// are kept in its record, and only where they are not what a record without them means.
void TestCarried::reopenedRecordGivesSameError()
{
    QFETCH(bool, markErrors);
    QFETCH(double, distanceError);
    QFETCH(double, kValueError);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString photo = dir.filePath("a.jpg");
    QVERIFY(writeFile(photo, photoBytes(QSize(400, 300), "Canon", "EOS R", 24)));
    QVERIFY(writeFile(dir.filePath("a.json"), FullRecord));
    MeasurementDocument doc(DotFormat);
    quietLens(doc);
    QVERIFY(doc.open(photo));
    // The ± with the errors a record without error members stands for, kept to compare with once
    // the row's errors are set.
    const double openedError = doc.perspective().widthErrorCm;
    if (markErrors) {
        // The four differ in size, and the middle number is positive, zero and negative among
        // them, so that a lost sign or exchanged marks can show in the ±.
        const std::array<PointCovariance, 4> fitted{PointCovariance{0.0004, 0.0001, 0.0009}, PointCovariance{0.01, 0, 0.01},
                                                    PointCovariance{1, 0, 1}, PointCovariance{0.0025, -0.001, 0.0016}};
        // The snapshot is of the marks where they already are: only their errors change, not their
        // positions.
        doc.applyFittedMarks(takeSnapshot(doc.state()), fitted);
    }
    if (distanceError >= 0)
        doc.setDistanceError(distanceError);
    if (kValueError >= 0)
        doc.setKValueError(kValueError);
    const PerspectiveResult before = doc.perspective();
    QVERIFY(before.ok());
    // The ± must differ exactly when the row set something. An error without effect on it would
    // let the comparison after reopening pass even if the record had lost it.
    QCOMPARE(before.widthErrorCm != openedError, markErrors || distanceError >= 0 || kValueError >= 0);
    QVERIFY(doc.save() == SaveOutcome::Saved);
    const QByteArray saved = readFile(dir.filePath("a.json"));
    QCOMPARE(hasMember(saved, "markErrors"), markErrors);
    QCOMPARE(hasMember(saved, "distanceError"), distanceError >= 0);
    QCOMPARE(hasMember(saved, "kValueError"), kValueError >= 0);

    MeasurementDocument again(DotFormat);
    quietLens(again);
    QVERIFY(again.open(photo));
    const PerspectiveResult after = again.perspective();
    QVERIFY(after.ok());
    // QCOMPARE lets doubles differ by about one part in 10^12, so the record has to keep the
    // errors at nearly full precision; a few rounded decimals would fail here.
    QCOMPARE(after.widthErrorCm, before.widthErrorCm);
    QCOMPARE(after.heightErrorCm, before.heightErrorCm);
    // The shares are compared one by one, as two wrong ones could still add up to the right total.
    QCOMPARE(after.widthParts.marks, before.widthParts.marks);
    QCOMPARE(after.widthParts.distance, before.widthParts.distance);
    QCOMPARE(after.widthParts.k, before.widthParts.k);
    // Saved again unchanged, the record keeps its bytes.
    QVERIFY(again.save() == SaveOutcome::Saved);
    // Reading and writing must undo each other exactly, or a record would drift a little with each
    // save.
    QCOMPARE(readFile(dir.filePath("a.json")), saved);
}

QTEST_MAIN(TestCarried)
#include "tst_carried.moc"
