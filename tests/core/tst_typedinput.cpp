/*
 * Checks how a typed number is read for a given quantity and number format, and when it is
 * refused. The test is a table: reads_data lays down inputs with their expected outcome, and Qt
 * Test calls reads once per row to build the format and compare refusal, value and kept text. An
 * accepted row also goes through textToNumber, so both readers have to agree on the text that is
 * kept.
 */
#include "core/sizecalc.h"
#include "core/typedinput.h"

#include <QTest>

#include <string>

// Table cells are held as QVariant, so the enums have to be declared as metatypes before addColumn
// and QFETCH can use them.
Q_DECLARE_METATYPE(TypedQuantity)
Q_DECLARE_METATYPE(TypedRefusal)

class TestTypedInput : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TestTypedInput::reads_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<TypedQuantity>("quantity");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("thousands");
    QTest::addColumn<TypedRefusal>("refusal");
    // Cells are filled in column order and must match the column's type, so whole values are
    // written as 0.0: a plain 0 would be an int.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("kept");  // the text the document keeps, in the user's format

    const auto K = TypedQuantity::KValue;
    const auto D = TypedQuantity::Distance;
    const auto A = TypedQuantity::VAngle;
    const auto ok = TypedRefusal::None;
    // The user's own format.
    QTest::newRow("en K") << "0.0005" << K << "." << "," << ok << 0.0005 << "0.0005";
    QTest::newRow("de K with comma") << "0,0005" << K << "," << "." << ok << 0.0005 << "0,0005";
    // The blanks and the tab are dropped from the kept text as well, not just skipped while
    // reading.
    QTest::newRow("blanks around") << "  12,5\t" << D << "," << "." << ok << 12.5 << "12,5";
    QTest::newRow("exponent") << "5e-4" << K << "." << "," << ok << 0.0005 << "5e-4";
    QTest::newRow("negative angle") << "-15,5" << A << "," << "." << ok << -15.5 << "-15,5";
    QTest::newRow("angle zero") << "0" << A << "." << "," << ok << 0.0 << "0";
    // A "." where the format has "," stands for the decimal point where nothing else is meant.
    QTest::newRow("de dot, four decimals") << "0.0005" << K << "," << "." << ok << 0.0005 << "0,0005";
    // A grouped number does not start with a lone 0, so three digits after the dot still leave one
    // reading.
    QTest::newRow("de dot, three decimals after 0") << "0.001" << K << "," << "." << ok << 0.001 << "0,001";
    QTest::newRow("de dot, one decimal") << "12.5" << D << "," << "." << ok << 12.5 << "12,5";
    QTest::newRow("de dot, two decimals") << "3.25" << D << "," << "." << ok << 3.25 << "3,25";
    // A grouped number has at most three digits before its first separator, so four of them rule
    // grouping out.
    QTest::newRow("de dot, four before") << "1234.567" << D << "," << "." << ok << 1234.567 << "1234,567";
    // The same text is refused below where "." groups; here a narrow no-break space does, so only
    // 1.234 can be meant.
    QTest::newRow("fr dot, groups by space") << "1.234" << D << "," << "\u202F" << ok << 1.234 << "1,234";
    QTest::newRow("de dot and exponent") << "2.5e-4" << K << "," << "." << ok << 0.00025 << "2,5e-4";
    // Where "." groups thousands, "1.234" is a thousand and more, or one and a bit: refused.
    QTest::newRow("de dot could group") << "1.234" << D << "," << "." << TypedRefusal::Ambiguous << 0.0 << "";
    // The sign does not settle it: this could be -12345 or -12.345.
    QTest::newRow("de dot could group, signed") << "-12.345" << A << "," << "." << TypedRefusal::Ambiguous << 0.0
                                                << "";
    QTest::newRow("de two dots") << "1.234.567" << D << "," << "." << TypedRefusal::NotANumber << 0.0 << "";
    QTest::newRow("de dot and comma") << "1.234,5" << D << "," << "." << TypedRefusal::NotANumber << 0.0 << "";
    // In a "." format, a "," is the thousands separator: never taken for a decimal point.
    QTest::newRow("en comma") << "0,5" << D << "." << "," << TypedRefusal::NotANumber << 0.0 << "";
    QTest::newRow("empty") << "" << K << "." << "," << TypedRefusal::Empty << 0.0 << "";
    QTest::newRow("blanks only") << "  " << D << "." << "," << TypedRefusal::Empty << 0.0 << "";
    QTest::newRow("letters") << "abc" << K << "." << "," << TypedRefusal::NotANumber << 0.0 << "";
    QTest::newRow("number and unit") << "3 m" << D << "." << "," << TypedRefusal::NotANumber << 0.0 << "";
    // The largest double is about 1.8e308, so this is refused rather than read as infinity.
    QTest::newRow("beyond a double") << "1e400" << D << "." << "," << TypedRefusal::NotANumber << 0.0 << "";
    QTest::newRow("zero K") << "0" << K << "." << "," << TypedRefusal::NotAboveZero << 0.0 << "";
    QTest::newRow("negative distance") << "-3" << D << "." << "," << TypedRefusal::NotAboveZero << 0.0 << "";
    // Any bound for this quantity lies at zero itself: a minute positive value passes.
    QTest::newRow("tiny K") << "1e-300" << K << "." << "," << ok << 1e-300 << "1e-300";
    // The limits are exclusive on both sides: 90 and -90 are refused, 89.99 is accepted.
    QTest::newRow("angle 90") << "90" << A << "." << "," << TypedRefusal::AngleOutOfRange << 0.0 << "";
    QTest::newRow("angle -90") << "-90" << A << "." << "," << TypedRefusal::AngleOutOfRange << 0.0 << "";
    QTest::newRow("angle 120") << "120" << A << "." << "," << TypedRefusal::AngleOutOfRange << 0.0 << "";
    QTest::newRow("angle just below 90") << "89.99" << A << "." << "," << ok << 89.99 << "89.99";
}

void TestTypedInput::reads()
{
    QFETCH(QString, typed);
    QFETCH(TypedQuantity, quantity);
    QFETCH(QString, decimal);
    QFETCH(QString, thousands);
    QFETCH(TypedRefusal, refusal);
    QFETCH(double, value);
    QFETCH(QString, kept);
    const NumberFormat format{decimal.toStdString(), thousands.toStdString()};
    const TypedNumber number = readTypedNumber(typed.toStdString(), quantity, format);
    QCOMPARE(number.refusal, refusal);
    // Refused rows end here, so the 0.0 and "" they carry are fillers that are not compared.
    if (refusal != TypedRefusal::None)
        return;
    QCOMPARE(number.value, value);
    QCOMPARE(QString::fromStdString(number.text), kept);
    // What the document keeps reads back as the same number everywhere the boxes are read.
    QCOMPARE(textToNumber(number.text, format), value);
}

QTEST_APPLESS_MAIN(TestTypedInput)
#include "tst_typedinput.moc"
