/*
 * Checks which warnings a perspective result raises, and that the thresholds themselves still
 * pass. The result is filled in by hand instead of being solved from marks, so each row can sit
 * exactly at a limit and a change in the solver's geometry cannot move it. Each row states its
 * expected warnings, and the summary any() has to agree with the single ones.
 */
#include "core/perspectivewarnings.h"

#include <QTest>

class TestPerspectiveWarnings : public QObject {
    Q_OBJECT

private slots:
    void warnsBeyondTheThresholds_data();
    void warnsBeyondTheThresholds();
};

void TestPerspectiveWarnings::warnsBeyondTheThresholds_data()
{
    QTest::addColumn<int>("status");  // PerspectiveStatus
    QTest::addColumn<double>("squarenessDeg");
    QTest::addColumn<double>("impliedVAngleDeg");
    QTest::addColumn<double>("recordVAngleDeg");
    QTest::addColumn<bool>("understated");
    QTest::addColumn<bool>("notSquare");
    QTest::addColumn<bool>("vAngle");

    const int ok = int(PerspectiveStatus::Ok);
    // Both values lie on their limits: a squareness of 1.5 and an angle difference of 12 - 7 = 5.
    // Neither may warn, so the comparisons have to be strict; these numbers are exact in binary,
    // so rounding cannot tip them.
    QTest::newRow("within every threshold") << ok << 1.5 << 12.0 << 7.0 << false << false << false;
    QTest::newRow("obtuse corners past 1.5 degrees") << ok << 1.51 << 0.0 << 0.0 << false << true << false;
    QTest::newRow("acute corners past 1.5 degrees") << ok << -1.51 << 0.0 << 0.0 << false << true << false;
    // The difference counts in both directions: 24.9 - 30 and 5.1 - 0 are both 5.1 in size and
    // past the limit.
    QTest::newRow("implied angle 5.1 below the record's") << ok << 0.0 << 24.9 << 30.0 << false << false << true;
    QTest::newRow("implied angle 5.1 above the record's") << ok << 0.0 << 5.1 << 0.0 << false << false << true;
    QTest::newRow("too few pixels") << ok << 0.0 << 0.0 << 0.0 << true << false << false;
    QTest::newRow("all at once") << ok << 3.0 << 20.0 << 0.0 << true << true << true;
    // Each value here would warn by itself, but a refused result carries no size to warn about, so
    // the status has to be looked at first.
    QTest::newRow("no result: nothing to warn of")
        << int(PerspectiveStatus::NotRectangle) << 30.0 << 40.0 << 0.0 << true << false << false;
}

void TestPerspectiveWarnings::warnsBeyondTheThresholds()
{
    QFETCH(int, status);
    QFETCH(double, squarenessDeg);
    QFETCH(double, impliedVAngleDeg);
    QFETCH(double, recordVAngleDeg);
    QFETCH(bool, understated);
    QFETCH(bool, notSquare);
    QFETCH(bool, vAngle);

    PerspectiveResult result;
    result.status = PerspectiveStatus(status);
    result.squarenessDeg = squarenessDeg;
    result.impliedVAngleDeg = impliedVAngleDeg;
    result.errorUnderstated = understated;
    const PerspectiveWarnings warnings = perspectiveWarnings(result, recordVAngleDeg);
    QCOMPARE(warnings.has(PerspectiveWarning::NotSquare), notSquare);
    QCOMPARE(warnings.has(PerspectiveWarning::VAngleMismatch), vAngle);
    // The understated column is input and expectation in one: the flag is passed through for a
    // good result and dropped for a refused one.
    QCOMPARE(warnings.has(PerspectiveWarning::ErrorUnderstated), understated && result.ok());
    QCOMPARE(warnings.any(), notSquare || vAngle || (understated && result.ok()));
}

QTEST_APPLESS_MAIN(TestPerspectiveWarnings)
#include "tst_perspectivewarnings.moc"
