// The number boxes take typed numbers: a photo without a record is measured from them, saved
// and reopened the same; a number that cannot be used is refused in its box with the reason;
// the photo's Exif K is offered beside K and changes nothing until taken.
#include "core/measurement.h"
#include "files/recordfile.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "cameraexif.h"
#include "perspectivescene.h"
#include "testfiles.h"

#include <QAction>
#include <QUndoStack>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using testsupport::PerspectiveScene;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A 1200 x 1000 photo of a 1 m x 70 cm target at 1.2 m, turned and tilted.
PerspectiveScene tilted()
{
    PerspectiveScene s;
    s.imageWidth = 1200;
    s.imageHeight = 1000;
    s.kValue = 0.001;
    s.distance = 1.2;
    s.vAngleDeg = 30;
    s.hAngleDeg = 20;
    s.offDownDeg = -10;
    return s;
}

QImage plainPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 110, 100));
    return image;
}

// Drags each mark onto the scene's corner, as the user would in an 800 x 600 paint area.
void dragMarksOnto(MeasurementDocument& doc, const std::array<MarkPoint, 4>& corners)
{
    fitToView(doc.state(), 800, 600);
    for (int i = 0; i < 4; ++i) {
        const MarkPoint from = doc.state().marks[std::size_t(i)];
        const ScreenPoint at = imageToScreen(doc.state(), from.x, from.y);
        QCOMPARE(doc.beginMarkDrag(int(std::lround(at.x)), int(std::lround(at.y)), 800, 600), i);
        const ScreenPoint to = imageToScreen(doc.state(), corners[std::size_t(i)].x, corners[std::size_t(i)].y);
        doc.dragMarkTo(int(std::lround(to.x)), int(std::lround(to.y)));
        doc.endMarkDrag();
    }
}

// The record line of member name, without its line end: "  "kValue" : 1.0000000000000000E-003,".
QByteArray recordLine(const QByteArray& record, const QByteArray& name)
{
    for (const QByteArray& line : record.split('\n'))
        if (line.startsWith("  \"" + name + "\" :"))
            return line.chopped(line.endsWith('\r') ? 1 : 0);
    return {};
}

}  // namespace

class TestTyped : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void photoWithoutRecordMeasuredFromTypedNumbers_data();
    void photoWithoutRecordMeasuredFromTypedNumbers();
    void unusableNumberIsRefusedInItsBox_data();
    void unusableNumberIsRefusedInItsBox();
    void typingOverACarriedNumberMakesItOwn();
    void exifKChangesNothingUntilTaken();
    void typingIsOneUndoStepPerBox();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TfrmMain> makeWindow(const NumberFormat& format);
    static void type(QLineEdit* box, const QString& text);

    std::unique_ptr<QTemporaryDir> dir_;
    QStringList messages_;
};

void TestTyped::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestTyped::cleanup()
{
    setMessageSink({});
    dir_.reset();
}

std::unique_ptr<TfrmMain> TestTyped::makeWindow(const NumberFormat& format)
{
    auto w = std::make_unique<TfrmMain>(path("cfg/mirelta.ini"));
    w->document().setNumberFormat(format);
    return w;
}

void TestTyped::type(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

void TestTyped::photoWithoutRecordMeasuredFromTypedNumbers_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("thousands");
    QTest::addColumn<QStringList>("typed");  // K, distance, angle as typed
    QTest::addColumn<QStringList>("shown");  // as the boxes show them on reopening

    QTest::newRow("decimal point") << "." << "," << QStringList{"0.001", "1.2", "30"}
                                   << QStringList{"0.001", "1.2", "30.00"};
    QTest::newRow("de_DE: decimal comma") << "," << "." << QStringList{"0,001", "1,2", "30"}
                                          << QStringList{"0,001", "1,2", "30,00"};
    QTest::newRow("de_DE: a point typed for the comma") << "," << "." << QStringList{"0.001", "1.2", "30"}
                                                        << QStringList{"0,001", "1,2", "30,00"};
}

// A photo straight from a camera, with no record: the group says what to do, the numbers are
// typed, the size comes, Save writes a new record in the record's own format, and the photo
// reopens with the same numbers and the same ±.
void TestTyped::photoWithoutRecordMeasuredFromTypedNumbers()
{
    QFETCH(QString, decimal);
    QFETCH(QString, thousands);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    const NumberFormat format{decimal.toStdString(), thousands.toStdString()};
    const PerspectiveScene scene = tilted();
    QVERIFY(plainPhoto(scene.imageWidth, scene.imageHeight).save(path("site.png")));

    auto w = makeWindow(format);
    w->loadPhoto(path("site.png"));
    MeasurementDocument& doc = w->document();
    QVERIFY(doc.hasPhoto());
    QVERIFY(!doc.hasRecord());
    dragMarksOnto(doc, testsupport::sceneMarks(scene));
    // No record to blame: the group says to type the numbers.
    const QString before = w->lblPerspStatus->text();
    QVERIFY2(!before.contains(QStringLiteral("record's")), qPrintable(before));
    QVERIFY2(before.contains(QStringLiteral("Type them in the boxes on the right")), qPrintable(before));
    QCOMPARE(w->lblPerspWidth->text(), QString());
    w->btnCalc->click();
    QCOMPARE(messages_, QStringList{QStringLiteral("Enter valid K value and distance")});
    messages_.clear();

    const bool modifiedBefore = doc.isModified();
    type(w->edtK, typed[0]);
    type(w->edtDist, typed[1]);
    type(w->edtVAngle, typed[2]);
    // The boxes keep what was typed; the numbers are read in the user's format.
    QCOMPARE(w->edtK->text(), typed[0]);
    QCOMPARE(doc.kValue(), 0.001);
    QCOMPARE(doc.distance(), 1.2);
    QCOMPARE(doc.vAngle(), 30.0);
    QVERIFY(doc.isModified());
    Q_UNUSED(modifiedBefore);
    for (QLineEdit* box : {w->edtK, w->edtDist, w->edtVAngle})
        QCOMPARE(box->styleSheet(), QString());  // none refused, none carried
    QVERIFY(doc.perspective().ok());
    QVERIFY(std::fabs(doc.perspective().widthCm - scene.widthCm) < 1.0);
    QVERIFY(std::fabs(doc.perspective().heightCm - scene.heightCm) < 1.0);
    const QString width = w->lblPerspWidth->text();
    const QString height = w->lblPerspHeight->text();
    const QString parts = w->lblPerspParts->text();
    QVERIFY2(width.contains(QStringLiteral("\u00B1")), qPrintable(width));
    QVERIFY2(parts.contains(QStringLiteral("distance")), qPrintable(parts));
    // The angle beside the implied one is the typed one, not a record's.
    QVERIFY2(w->lblPerspVAngle->text().endsWith(QStringLiteral("(typed: ") + shown[2] + QStringLiteral("\u00B0)")),
             qPrintable(w->lblPerspVAngle->text()));
    w->btnCalc->click();
    QVERIFY(messages_.isEmpty());
    QVERIFY(doc.results().known);
    const QString formulaWidth = w->lblWidthVal->text();

    w->btnSave->click();
    QCOMPARE(messages_, QStringList{QStringLiteral("Saved: ") + path("site.json")});
    messages_.clear();
    QVERIFY(!doc.isModified());
    const QByteArray record = readFile(path("site.json"));
    // The record's own fixed format: no byte-order mark, CR LF after every line, 17 digits.
    QVERIFY(record.startsWith("{\r\n  \"kValue\" : "));
    QVERIFY(record.endsWith("\r\n}\r\n"));
    QCOMPARE(record.count('\n'), record.count("\r\n"));
    QCOMPARE(recordLine(record, "kValue"), QByteArray("  \"kValue\" : 1.0000000000000000E-003,"));
    QCOMPARE(recordLine(record, "distance"), QByteArray("  \"distance\" : 1.2000000000000000E+000,"));
    QCOMPARE(recordLine(record, "vAngle"), QByteArray("  \"vAngle\" : 3.0000000000000000E+001,"));
    QCOMPARE(recordLine(record, "latitude"), QByteArray("  \"latitude\" : 0,"));
    // The width as the label shows it, two decimals.
    RecordFields fields;
    applyRecordText(std::string_view(record.constData(), std::size_t(record.size())), fields, format);
    QCOMPARE(QString::fromStdString(fields.kValueText), shown[0]);
    QVERIFY(fields.markErrors.has_value());  // the marks' placement keeps its ± on reopening
    QVERIFY(recordLine(record, "width").startsWith("  \"width\" : "));
    QCOMPARE(resultLabelNumber(formulaWidth.toStdString(), format),
             recordLine(record, "width").mid(12).chopped(1).toDouble());

    // Reopened in a fresh window: the same numbers, the photo's own, and the same ±.
    w.reset();
    auto again = makeWindow(format);
    again->loadPhoto(path("site.png"));
    QCOMPARE(again->edtK->text(), shown[0]);
    QCOMPARE(again->edtDist->text(), shown[1]);
    QCOMPARE(again->edtVAngle->text(), shown[2]);
    for (QLineEdit* box : {again->edtK, again->edtDist, again->edtVAngle}) {
        QVERIFY(!box->font().italic());
        QCOMPARE(box->styleSheet(), QString());
    }
    QCOMPARE(again->lblPerspWidth->text(), width);
    QCOMPARE(again->lblPerspHeight->text(), height);
    QCOMPARE(again->lblPerspParts->text(), parts);
    QVERIFY2(again->lblPerspVAngle->text().endsWith(QStringLiteral("(record: ") + shown[2] + QStringLiteral("\u00B0)")),
             qPrintable(again->lblPerspVAngle->text()));
    QCOMPARE(again->lblWidthVal->text(), formulaWidth);
    QVERIFY(!again->document().isModified());
    // Saved again unchanged, the record keeps its bytes.
    again->btnSave->click();
    QCOMPARE(readFile(path("site.json")), record);
}

void TestTyped::unusableNumberIsRefusedInItsBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("words");     // at the box's end, where its unit was
    QTest::addColumn<QString>("calculate"); // what Calculate says

    const QString enterValid = QStringLiteral("Enter valid K value and distance");
    QTest::newRow("K empty") << "edtK" << "" << "." << "empty" << enterValid;
    QTest::newRow("K letters") << "edtK" << "abc" << "." << "not a number" << enterValid;
    QTest::newRow("K zero") << "edtK" << "0" << "." << "must be above 0" << enterValid;
    QTest::newRow("distance negative") << "edtDist" << "-3" << "." << "must be above 0" << enterValid;
    QTest::newRow("distance with its unit") << "edtDist" << "3 m" << "." << "not a number" << enterValid;
    QTest::newRow("de_DE: distance that could be a thousand") << "edtDist" << "1.234" << ","
                                                              << "ambiguous: use \u201C,\u201D" << enterValid;
    QTest::newRow("en: comma for a point") << "edtDist" << "1,5" << "." << "not a number" << enterValid;
    QTest::newRow("angle 90") << "edtVAngle" << "90" << "." << "only \u221290\u00B0 to 90\u00B0"
                              << "The vertical angle cannot be used. Must lie between \u221290\u00B0 and 90\u00B0: "
                                 "the height is divided by the angle's cosine.";
    QTest::newRow("angle letters") << "edtVAngle" << "x" << "." << "not a number"
                                   << "The vertical angle cannot be used. Not a number: type digits with "
                                      "\u201C.\u201D as the decimal separator, without thousands separators.";
}

// A number that cannot be used is refused where it was typed, with the reason; the size is not
// made from it and Save does not write it; a usable number puts the box right again.
void TestTyped::unusableNumberIsRefusedInItsBox()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, decimal);
    QFETCH(QString, words);
    QFETCH(QString, calculate);
    const NumberFormat format{decimal.toStdString(), decimal == QLatin1String(",") ? "." : ","};
    const PerspectiveScene scene = tilted();
    QVERIFY(plainPhoto(scene.imageWidth, scene.imageHeight).save(path("site.png")));
    auto w = makeWindow(format);
    w->loadPhoto(path("site.png"));
    dragMarksOnto(w->document(), testsupport::sceneMarks(scene));
    const QString d = decimal;
    type(w->edtK, QStringLiteral("0") + d + QStringLiteral("001"));
    type(w->edtDist, QStringLiteral("1") + d + QStringLiteral("2"));
    type(w->edtVAngle, QStringLiteral("30"));
    QVERIFY(w->document().perspective().ok());

    QLineEdit* edit = w->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    auto* unit = edit->findChild<QLabel*>(box + QStringLiteral("Unit"));
    QVERIFY(unit);
    const QString unitText = unit->text();
    QVERIFY(!unitText.isEmpty());
    type(edit, typed);
    QCOMPARE(edit->text(), typed);  // left as typed, to be put right
    QCOMPARE(unit->text(), words);
    QVERIFY2(edit->styleSheet().contains(QStringLiteral("border")), qPrintable(edit->styleSheet()));
    QVERIFY(!edit->toolTip().isEmpty());
    QVERIFY(w->document().inputsRefused());
    // Neither result is made from it.
    QVERIFY(!w->document().results().known);
    w->btnCalc->click();
    QCOMPARE(messages_, QStringList{calculate});
    QVERIFY(!w->document().results().known);
    if (box != QLatin1String("edtVAngle"))
        QVERIFY(!w->document().perspective().ok());
    messages_.clear();
    // Save refuses rather than write the number over the record's.
    w->btnSave->click();
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith(QStringLiteral("Not saved: the ")), qPrintable(messages_[0]));
    QVERIFY(!QFile::exists(path("site.json")));
    messages_.clear();

    type(edit, box == QLatin1String("edtK") ? QStringLiteral("0") + d + QStringLiteral("001")
                                            : QStringLiteral("2"));
    QCOMPARE(unit->text(), unitText);
    QCOMPARE(edit->styleSheet(), QString());
    QCOMPARE(edit->toolTip(), QString());
    QVERIFY(!w->document().inputsRefused());
    w->btnCalc->click();
    QVERIFY(messages_.isEmpty());
    QVERIFY(w->document().results().known);
}

// A box typed in is the photo's own: its carried look and tooltip go; the others keep theirs.
void TestTyped::typingOverACarriedNumberMakesItOwn()
{
    QVERIFY(plainPhoto(400, 300).save(path("a.png")));
    QVERIFY(plainPhoto(400, 300).save(path("b.png")));
    QVERIFY(writeFile(path("a.json"), R"({"kValue" : 0.0005, "distance" : 3, "vAngle" : 5})"));
    auto w = makeWindow({".", ","});
    w->loadPhoto(path("a.png"));
    w->loadPhoto(path("b.png"));
    for (QLineEdit* box : {w->edtK, w->edtDist, w->edtVAngle})
        QVERIFY(box->font().italic());
    QVERIFY(!w->document().isModified());
    // The same number typed over the carried one: the user vouches for it now.
    type(w->edtDist, QStringLiteral("3"));
    QVERIFY(!w->edtDist->font().italic());
    QCOMPARE(w->edtDist->toolTip(), QString());
    QCOMPARE(w->edtDist->styleSheet(), QString());
    QVERIFY(w->edtK->font().italic());
    QCOMPARE(w->edtK->toolTip(), QStringLiteral("carried over from a.png"));
    QCOMPARE(w->document().inputSource(MeasurementInput::Distance).origin, InputOrigin::Own);
    QVERIFY(w->document().isModified());
}

// The K that the photo's Exif data gives is offered beside the K box; the plain formula does
// not use it, and the size in perspective does not change, until the user takes it.
void TestTyped::exifKChangesNothingUntilTaken()
{
    const PerspectiveScene scene = tilted();
    // A 35 mm equivalent of 28 mm gives the photo a K.
    QVERIFY(writeFile(path("cam.jpg"), cameraexif::cameraJpeg(plainPhoto(scene.imageWidth, scene.imageHeight),
                                                              "Acme", "Site 1", {}, 4.5,
                                                              {cameraexif::shortTag(0xA405, 28)})));
    auto w = makeWindow({".", ","});
    w->loadPhoto(path("cam.jpg"));
    MeasurementDocument& doc = w->document();
    QVERIFY(doc.hasPhoto());
    const std::optional<double> exifK = doc.exifKOffer();
    QVERIFY(exifK.has_value());
    QVERIFY(*exifK > 0.0005 && *exifK < 0.002);
    QVERIFY(w->btnExifK->isVisibleTo(w.get()));
    QVERIFY2(w->btnExifK->text().startsWith(QStringLiteral("Use Exif K 0.00")), qPrintable(w->btnExifK->text()));
    dragMarksOnto(doc, testsupport::sceneMarks(scene));
    type(w->edtDist, QStringLiteral("1.2"));

    // Offered only: the K box, the plain formula and the record stay without it.
    QCOMPARE(w->edtK->text(), QStringLiteral("0"));
    QCOMPARE(doc.kValue(), 0.0);
    w->btnCalc->click();
    QCOMPARE(messages_, QStringList{QStringLiteral("Enter valid K value and distance")});
    messages_.clear();
    QVERIFY(!doc.results().known);
    QVERIFY(doc.perspective().ok());  // the size in perspective has always used the Exif K
    const PerspectiveResult before = doc.perspective();
    QCOMPARE(doc.recordValues().kValue, 0.0);

    w->btnExifK->click();
    QCOMPARE(w->edtK->text(), QString::fromStdString(formatGeneral(*exifK, {".", ","})));
    QVERIFY(std::fabs(doc.kValue() - *exifK) <= 1e-14 * *exifK);
    QVERIFY(!w->btnExifK->isVisibleTo(w.get()));
    QVERIFY(doc.isModified());
    // The same K with the same error: the size in perspective and its ± stay.
    QVERIFY(std::fabs(doc.perspective().widthCm - before.widthCm) < 1e-9);
    QVERIFY(std::fabs(doc.perspective().widthErrorCm - before.widthErrorCm) < 1e-9);
    QVERIFY(std::fabs(doc.perspective().heightErrorCm - before.heightErrorCm) < 1e-9);
    w->btnCalc->click();
    QVERIFY(messages_.isEmpty());
    QVERIFY(doc.results().known);
    QCOMPARE(doc.recordValues().kValue, doc.kValue());

    // Another K typed: offered again.
    type(w->edtK, QStringLiteral("0.002"));
    QVERIFY(w->btnExifK->isVisibleTo(w.get()));
    // Taking it is one step: undone, the box and the K's error are as before.
    w->miUndo->trigger();
    QVERIFY(std::fabs(doc.kValue() - *exifK) <= 1e-14 * *exifK);
    QCOMPARE(w->miUndo->text(), QStringLiteral("&Undo Use Exif K"));
    w->miUndo->trigger();
    QCOMPARE(w->edtK->text(), QStringLiteral("0"));
    QCOMPARE(doc.kValueError(), std::optional<double>());
    QVERIFY(std::fabs(doc.perspective().widthErrorCm - before.widthErrorCm) < 1e-9);
}

// Keystrokes in one box are one step of Edit > Undo, named after the box; undone back to the
// numbers as opened, the photo stands unchanged; typed back to them, there is no step at all.
void TestTyped::typingIsOneUndoStepPerBox()
{
    QVERIFY(plainPhoto(400, 300).save(path("a.png")));
    QVERIFY(writeFile(path("a.json"), R"({"kValue" : 0.0005, "distance" : 3})"));
    auto w = makeWindow({".", ","});
    w->loadPhoto(path("a.png"));
    MeasurementDocument& doc = w->document();
    QVERIFY(!doc.isModified());
    const PerspectiveResult opened = doc.perspective();

    type(w->edtDist, QStringLiteral("4.5"));
    type(w->edtK, QStringLiteral("0.0004"));
    QCOMPARE(w->miUndo->text(), QStringLiteral("&Undo Type K Value"));
    QCOMPARE(doc.undoStack()->count(), 2);
    w->miUndo->trigger();
    QCOMPARE(w->edtK->text(), QStringLiteral("0.0005"));
    QCOMPARE(w->edtDist->text(), QStringLiteral("4.5"));
    QCOMPARE(w->miUndo->text(), QStringLiteral("&Undo Type Distance"));
    QVERIFY(doc.isModified());
    w->miUndo->trigger();
    QCOMPARE(w->edtDist->text(), QStringLiteral("3"));
    QVERIFY(!doc.isModified());
    QCOMPARE(doc.perspective().widthCm, opened.widthCm);
    w->miRedo->trigger();
    QCOMPARE(w->edtDist->text(), QStringLiteral("4.5"));
    QCOMPARE(doc.distance(), 4.5);
    QVERIFY(doc.isModified());
    w->miUndo->trigger();

    // A refused number is undone like any other.
    type(w->edtK, QStringLiteral("abc"));
    QVERIFY(doc.inputsRefused());
    w->miUndo->trigger();
    QVERIFY(!doc.inputsRefused());
    QCOMPARE(w->edtK->text(), QStringLiteral("0.0005"));
    QCOMPARE(w->edtK->styleSheet(), QString());

    // Typed back to the number as opened: no step, nothing changed.
    type(w->edtDist, QStringLiteral("3"));
    QCOMPARE(doc.undoStack()->count(), 0);
    QVERIFY(!doc.isModified());
}

QTEST_MAIN(TestTyped)
#include "tst_typed.moc"
