/*
 * Checks how lengths, areas and feet with inches are written as text, and how unit keys map to
 * units and back. The first three tests are tables: a _data slot fills the rows and the slot of
 * the same name runs once per row, comparing the formatted text exactly. Lengths and areas go in
 * as centimetres and square centimetres whatever the output unit, and the error decides how finely
 * the value is written.
 */
#include "core/units.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(LengthUnit)

class TestUnits : public QObject {
    Q_OBJECT

private slots:
    void length_data();
    void length();
    void area_data();
    void area();
    void feetAndInches_data();
    void feetAndInches();
    void keysRoundTrip();
};

void TestUnits::length_data()
{
    QTest::addColumn<double>("cm");
    QTest::addColumn<double>("errorCm");
    QTest::addColumn<LengthUnit>("unit");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");

    // Infinity stands for an error that is not known and is written as "?".
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("cm, error 0.31: one decimal") << 80.042 << 0.31 << LengthUnit::Centimetre << "." << "80.0 ± 0.3 cm";
    QTest::newRow("cm, error 0.003: three decimals") << 80.042 << 0.003 << LengthUnit::Centimetre << "." << "80.042 ± 0.003 cm";
    // Both numbers are converted before the decimals are chosen: 120.04 cm is 1200.4 mm and 0.3 cm
    // is 3 mm, so whole millimetres are enough.
    QTest::newRow("mm, error 3 mm: no decimals") << 120.04 << 0.3 << LengthUnit::Millimetre << "." << "1200 ± 3 mm";
    QTest::newRow("m, error 2 mm: three decimals") << 120.04 << 0.2 << LengthUnit::Metre << "." << "1.200 ± 0.002 m";
    QTest::newRow("m with a decimal comma") << 120.04 << 0.2 << LengthUnit::Metre << "," << "1,200 ± 0,002 m";
    QTest::newRow("in, error 0.1 in") << 254.0 << 0.254 << LengthUnit::Inch << "." << "100.0 ± 0.1 in";
    // The error is 1e-11 m, which would ask for far more decimals; the limit of four makes it
    // print as zero.
    QTest::newRow("decimals stop at four") << 1.0 << 1e-9 << LengthUnit::Metre << "." << "0.0100 ± 0.0000 m";
    QTest::newRow("no error known") << 80.0 << inf << LengthUnit::Centimetre << "." << "80.0 ± ? cm";
    // 100 cm is 39.37 in, or 3' 3.37", and 0.37 in is 5.9 sixteenths, so 6/16 or 3/8. The error of
    // 0.118 in is 1.9 sixteenths, written as 2/16 or 1/8.
    QTest::newRow("ft-in: 100 cm, error 0.3 cm rounds up to 2/16")
        << 100.0 << 0.3 << LengthUnit::FootInch << "." << "3' 3 3/8\" ± 1/8\"";
    QTest::newRow("ft-in: a tiny error is a sixteenth") << 30.48 << 0.0001 << LengthUnit::FootInch << "." << "1' ± 1/16\"";
    // 3 cm is 1.18 in or 18.9 sixteenths; rounded up to 19 that gives 1 3/16.
    QTest::newRow("ft-in: an error over an inch") << 304.8 << 3.0 << LengthUnit::FootInch << "." << "10' ± 1 3/16\"";
    QTest::newRow("ft-in: no error known") << 2.54 << inf << LengthUnit::FootInch << "." << "1\" ± ?";
}

void TestUnits::length()
{
    QFETCH(double, cm);
    QFETCH(double, errorCm);
    QFETCH(LengthUnit, unit);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    const NumberFormat format{separator.toStdString(), ""};
    QCOMPARE(QString::fromStdString(formatLength(cm, errorCm, unit, format)), text);
}

void TestUnits::area_data()
{
    QTest::addColumn<double>("cm2");
    QTest::addColumn<double>("errorCm2");
    QTest::addColumn<LengthUnit>("unit");
    QTest::addColumn<QString>("text");

    // Areas scale by the square of the length factor: 96000 / 10000 is 9.6 m², and the error of
    // 0.025 m² is written as 0.03.
    QTest::newRow("a wall in m²") << 96000.0 << 250.0 << LengthUnit::Metre << "9.60 ± 0.03 m²";
    QTest::newRow("in cm²") << 96000.0 << 250.0 << LengthUnit::Centimetre << "96000 ± 250 cm²";
    QTest::newRow("in mm²: a hundred times cm²") << 1.5 << 0.02 << LengthUnit::Millimetre << "150 ± 2 mm²";
    QTest::newRow("in in²") << 6.4516 << 0.06452 << LengthUnit::Inch << "1.00 ± 0.01 in²";
    // 929.0304 cm² is 144 in², one square foot; areas have no mixed feet and inches form.
    QTest::newRow("feet and inches give ft²") << 929.0304 << 9.290304 << LengthUnit::FootInch << "1.00 ± 0.01 ft²";
}

void TestUnits::area()
{
    QFETCH(double, cm2);
    QFETCH(double, errorCm2);
    QFETCH(LengthUnit, unit);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(formatArea(cm2, errorCm2, unit, NumberFormat{})), text);
}

void TestUnits::feetAndInches_data()
{
    QTest::addColumn<double>("inches");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0\"";
    QTest::newRow("under a sixteenth rounds to zero") << 0.02 << "0\"";
    QTest::newRow("a sixteenth") << 0.0625 << "1/16\"";
    QTest::newRow("a half reduces") << 11.5 << "11 1/2\"";
    QTest::newRow("whole feet alone") << 24.0 << "2'";
    QTest::newRow("feet and a fraction without whole inches") << 12.25 << "1' 1/4\"";
    // 11.99 in is 191.8 sixteenths and rounds to 192, a full 12 in. The carry must reach the feet,
    // or this would read 12".
    QTest::newRow("15/16 up to the next foot") << 11.99 << "1'";
    QTest::newRow("negative") << -13.0 << "-1' 1\"";
    // The sign depends on the rounded value: -0.16 sixteenths becomes 0, so no "-0" appears.
    QTest::newRow("negative rounding to zero has no sign") << -0.01 << "0\"";
}

void TestUnits::feetAndInches()
{
    QFETCH(double, inches);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(formatFeetInches(inches)), text);
}

void TestUnits::keysRoundTrip()
{
    // The units are listed by hand, so a new LengthUnit is covered only once it is added here.
    for (const LengthUnit unit : {LengthUnit::Millimetre, LengthUnit::Centimetre, LengthUnit::Metre, LengthUnit::Inch,
                                  LengthUnit::FootInch})
        QCOMPARE(lengthUnitFromKey(lengthUnitKey(unit)), std::optional<LengthUnit>(unit));
    // An unknown or empty key gives an empty optional, not a default unit.
    QVERIFY(!lengthUnitFromKey("furlong"));
    QVERIFY(!lengthUnitFromKey(""));
    QCOMPARE(defaultLengthUnit(true), LengthUnit::Centimetre);
    QCOMPARE(defaultLengthUnit(false), LengthUnit::FootInch);
}

QTEST_APPLESS_MAIN(TestUnits)
#include "tst_units.moc"
