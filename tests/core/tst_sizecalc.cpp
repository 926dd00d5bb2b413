/*
 * Checks the plain size formula from the typed texts to the displayed centimetres. calculateSize()
 * reads K, distance and angle as text, scales the marked rectangle by K and distance, and divides
 * the height by the cosine of the angle; bad input gives a message instead of sizes. The tests
 * take that path as a whole and then its parts: the order of refusals, the gate for calculating
 * automatically, the reading of numbers and the writing of results. Number formats are passed in
 * explicitly, so the outcome does not hang on the machine's locale.
 */
#include "core/sizecalc.h"

#include <QTest>

#include <string>

namespace {

// Takes the four edges as they are, without sorting them, so that crossed or empty rectangles can
// be built too.
MeasurementState withRect(double left, double top, double right, double bottom)
{
    MeasurementState s;
    s.imageLoaded = true;
    s.imageWidth = 4000;
    s.imageHeight = 3000;
    s.measureRect = {left, top, right, bottom};
    return s;
}

}  // namespace

class TestSizeCalc : public QObject {
    Q_OBJECT

private slots:
    void calculate_data();
    void calculate();
    void nearRightAngleStaysFinite();
    void refusalOrder();
    void autoCalculateGate_data();
    void autoCalculateGate();
    void textToNumber_data();
    void textToNumber();
    void resultText_data();
    void resultText();
};

void TestSizeCalc::calculate_data()
{
    QTest::addColumn<QString>("k");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<QRectF>("rect");  // left, top, right - left, bottom - top
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("message");

    const QRectF defaultRect(1000, 750, 2000, 1500);
    // The width is 2000 pixels x 0.0005 x 20 m = 20 m, shown as 2000.00 cm; the 1500 pixels of
    // height give 1500.00 cm, as cos 0 is 1.
    QTest::newRow("angle 0") << "0.0005" << "20" << "0" << defaultRect << "2000.00 cm" << "1500.00 cm" << "";
    // 1500 divided by that cosine is a hair under 3000, and rounding to two decimals hides it.
    QTest::newRow("angle 60 divides by 0.5000000000000001")
        << "0.0005" << "20" << "60" << defaultRect << "2000.00 cm" << "3000.00 cm" << "";
    QTest::newRow("angle -60 as 60") << "0.0005" << "20" << "-60" << defaultRect << "2000.00 cm" << "3000.00 cm" << "";
    // The cosine of 120 degrees is -0.5, so the height turns negative. The result still counts as
    // valid: the angle is not checked for its range.
    QTest::newRow("angle 120 gives a negative height")
        << "0.0005" << "20" << "120" << defaultRect << "2000.00 cm" << "-3000.00 cm" << "";
    // 240 pixels x 0.00025 x 12.5 m is 75 cm, and 75 / cos 30 = 86.60. The width, 400 pixels or
    // 125 cm, is not touched by the angle.
    QTest::newRow("K 0.00025, 12.5 m, 30 degrees")
        << "0.00025" << "12.5" << "30" << QRectF(100, 200, 400, 240) << "125.00 cm" << "86.60 cm" << "";
    // Text that is no number reads as 0, which is a usable angle but not a usable K or distance;
    // the same mistake there is refused.
    QTest::newRow("angle that is no number counts as 0")
        << "0.0005" << "20" << "steep" << defaultRect << "2000.00 cm" << "1500.00 cm" << "";
    QTest::newRow("blanks around numbers")
        << " 0.0005 " << "\t20" << "0 " << defaultRect << "2000.00 cm" << "1500.00 cm" << "";
    QTest::newRow("initial K of 0") << "0" << "20" << "0" << defaultRect << "" << "" << "Enter valid K value and distance";
    QTest::newRow("negative distance") << "0.0005" << "-20" << "0" << defaultRect << "" << ""
                                       << "Enter valid K value and distance";
    QTest::newRow("distance not a number") << "0.0005" << "far" << "0" << defaultRect << "" << ""
                                           << "Enter valid K value and distance";
    QTest::newRow("left equals right") << "0.0005" << "20" << "0" << QRectF(1000, 750, 0, 1500) << "" << ""
                                       << "Adjust marks to define the target area";
    QTest::newRow("crossed marks") << "0.0005" << "20" << "0" << QRectF(3000, 750, -2000, 1500) << "" << ""
                                   << "Adjust marks to define the target area";
    QTest::newRow("top below bottom") << "0.0005" << "20" << "0" << QRectF(1000, 750, 2000, -1) << "" << ""
                                      << "Adjust marks to define the target area";
}

void TestSizeCalc::calculate()
{
    QFETCH(QString, k);
    QFETCH(QString, distance);
    QFETCH(QString, angle);
    QFETCH(QRectF, rect);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, message);
    // QRectF keeps negative sizes as given, so the crossed row's right edge comes out as 3000 -
    // 2000 = 1000, left of its left edge.
    const MeasurementState s = withRect(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
    const NumberFormat format;
    const SizeResult r = ::calculateSize(s, {k.toStdString(), distance.toStdString(), angle.toStdString()}, format);
    // An empty message column means that the row must succeed; a refused row is compared by its
    // message and has no sizes to check.
    QCOMPARE(r.ok, message.isEmpty());
    if (!r.ok) {
        QCOMPARE(QString::fromUtf8(r.message.data(), qsizetype(r.message.size())), message);
        return;
    }
    QCOMPARE(QString::fromStdString(formatCentimetres(r.widthCm, format)), width);
    QCOMPARE(QString::fromStdString(formatCentimetres(r.heightCm, format)), height);
}

// In floating point the cosine of 90 degrees is about 6e-17, not 0, so the height comes out near
// 2.4e19 cm rather than infinite.
void TestSizeCalc::nearRightAngleStaysFinite()
{
    const MeasurementState s = withRect(1000, 750, 3000, 2250);
    const SizeResult r = ::calculateSize(s, {"0.0005", "20", "90"}, NumberFormat{});
    QVERIFY(r.ok);
    QVERIFY(std::isfinite(r.heightCm));
    QVERIFY(r.heightCm > 1e18);
    const std::string text = formatCentimetres(r.heightCm, NumberFormat{});
    // A number this large has some twenty digits before the point. Finding the unit at the end
    // shows that the text was not cut off.
    QVERIFY(text.size() > 3 && text.compare(text.size() - 3, 3, " cm") == 0);
}

void TestSizeCalc::refusalOrder()
{
    // Starts with everything wrong at once and mends one cause per step, so each message also
    // shows that it takes precedence over the ones after it.
    MeasurementState s = withRect(0, 0, 0, 0);
    s.imageLoaded = false;
    QCOMPARE(::calculateSize(s, {"0", "0", "0"}, NumberFormat{}).message, MsgLoadImageFirst);
    s.imageLoaded = true;
    QCOMPARE(::calculateSize(s, {"0", "0", "0"}, NumberFormat{}).message, MsgEnterValidInputs);
    QCOMPARE(::calculateSize(s, {"1", "1", "0"}, NumberFormat{}).message, MsgAdjustMarks);
}

// The gate asks for a loaded photo and a positive K and distance. Marks are not part of it, so a
// calculation may still end in the request to adjust them.
void TestSizeCalc::autoCalculateGate_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("k");
    QTest::addColumn<QString>("distance");
    QTest::addColumn<bool>("runs");
    QTest::newRow("usable inputs") << true << "0.0005" << "20" << true;
    QTest::newRow("no photo") << false << "0.0005" << "20" << false;
    QTest::newRow("K at its initial 0") << true << "0" << "20" << false;
    QTest::newRow("distance not a number") << true << "0.0005" << "x" << false;
}

void TestSizeCalc::autoCalculateGate()
{
    QFETCH(bool, loaded);
    QFETCH(QString, k);
    QFETCH(QString, distance);
    QFETCH(bool, runs);
    MeasurementState s = withRect(5, 5, 5, 5);  // a bad rectangle does not stop the gate
    s.imageLoaded = loaded;
    QCOMPARE(autoCalculateApplies(s, {k.toStdString(), distance.toStdString(), "0"}, NumberFormat{}), runs);
}

void TestSizeCalc::textToNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("thousands");
    QTest::addColumn<double>("expected");
    QTest::newRow("comma decimal reads 0,0005") << "0,0005" << "," << "." << 0.0005;
    // A refused text reads as 0, the same as a typed 0; callers that need a positive number
    // thereby reject both with one test.
    QTest::newRow("comma decimal refuses a dot") << "0.0005" << "," << "." << 0.0;
    // Dropping the comma as a group separator would turn 1,5 into 15, a tenfold error, so groups
    // are refused altogether.
    QTest::newRow("dot decimal refuses the thousands comma") << "1,5" << "." << "," << 0.0;
    QTest::newRow("grouped thousands are refused") << "1,234.5" << "." << "," << 0.0;
    // The group separator here is the one of the format itself and is refused as well.
    QTest::newRow("space decimal locale with a narrow space group")
        << QString::fromUtf8("1\u202F234,5") << "," << QString::fromUtf8("\u202F") << 0.0;
    QTest::newRow("plain integer") << "20" << "." << "," << 20.0;
    QTest::newRow("leading and trailing blanks and controls") << " \t12.5\r\n" << "." << "," << 12.5;
    QTest::newRow("signs") << "-2.5" << "." << "," << -2.5;
    QTest::newRow("plus sign") << "+3" << "." << "," << 3.0;
    QTest::newRow("exponent") << "5E-4" << "." << "," << 0.0005;
    QTest::newRow("exponent after comma decimal") << "2,5e2" << "," << "." << 250.0;
    QTest::newRow("leading point") << ".5" << "." << "," << 0.5;
    QTest::newRow("trailing point") << "5." << "." << "," << 5.0;
    QTest::newRow("empty") << "" << "." << "," << 0.0;
    QTest::newRow("blanks only") << "   " << "." << "," << 0.0;
    QTest::newRow("inner blank") << "1 5" << "." << "," << 0.0;
    QTest::newRow("trailing letters") << "12.5x" << "." << "," << 0.0;
    QTest::newRow("two points") << "1.2.3" << "." << "," << 0.0;
    QTest::newRow("lone sign") << "-" << "." << "," << 0.0;
    QTest::newRow("exponent without digits") << "1e" << "." << "," << 0.0;
    // C's strtod() accepts this text and the next two, so the reader has to rule them out itself.
    QTest::newRow("inf") << "inf" << "." << "," << 0.0;
    QTest::newRow("nan") << "nan" << "." << "," << 0.0;
    QTest::newRow("hex") << "0x10" << "." << "," << 0.0;
    // Too large for a double: it must read as 0, not as infinity, which would pass as a positive K
    // or distance.
    QTest::newRow("out of range") << "1e999" << "." << "," << 0.0;
}

void TestSizeCalc::textToNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, decimal);
    QFETCH(QString, thousands);
    QFETCH(double, expected);
    const NumberFormat format{decimal.toStdString(), thousands.toStdString()};
    // The leading :: is needed, as the slot of the same name hides the function inside the class.
    // With an expected 0, QCOMPARE's relative tolerance shrinks to nothing, so a refused text has
    // to give exactly 0.
    QCOMPARE(::textToNumber(text.toStdString(), format), expected);
}

void TestSizeCalc::resultText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two decimals") << 2000.0 << "." << "2000.00 cm";
    // The height that calculate() gets at 60 degrees; cutting off the digits instead of rounding
    // would show 2999.99.
    QTest::newRow("rounds up to 3000") << 2999.9999999999995 << "." << "3000.00 cm";
    QTest::newRow("negative") << -3000.0 << "." << "-3000.00 cm";
    QTest::newRow("no grouping") << 1234567.891 << "." << "1234567.89 cm";
    QTest::newRow("comma separator") << 86.60254037844386 << "," << "86,60 cm";
    QTest::newRow("zero") << 0.0 << "." << "0.00 cm";
}

void TestSizeCalc::resultText()
{
    QFETCH(double, value);
    QFETCH(QString, decimal);
    QFETCH(QString, expected);
    // The comma row has the same sign for decimals and thousands. That does no harm, as results
    // are written without groups.
    const NumberFormat format{decimal.toStdString(), ","};
    QCOMPARE(QString::fromStdString(formatCentimetres(value, format)), expected);
}

QTEST_APPLESS_MAIN(TestSizeCalc)
#include "tst_sizecalc.moc"
