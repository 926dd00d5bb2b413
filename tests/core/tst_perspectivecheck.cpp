/*
 * Checks the helpers that judge how far a size can be relied on: how precisely a mark can be
 * placed at a given zoom, whether the fitted view is what limits the marks, and whether the plain
 * formula's size departs from the perspective one by more than the error. The first two are
 * linked, as the precision a zoom yields is what the marks of the second are compared with. The
 * last test follows a departure on into its sentence, so number and wording are checked together.
 */
#include "core/perspectivecheck.h"

#include <QTest>

#include <cmath>
#include <optional>

using Precision = std::array<double, 4>;
Q_DECLARE_METATYPE(Precision)

class TestPerspectiveCheck : public QObject {
    Q_OBJECT

private slots:
    void placementPrecisionFollowsZoom_data();
    void placementPrecisionFollowsZoom();
    void fittedViewLimits_data();
    void fittedViewLimits();
    void formulaDepartsBeyondError_data();
    void formulaDepartsBeyondError();
};

void TestPerspectiveCheck::placementPrecisionFollowsZoom_data()
{
    QTest::addColumn<double>("zoom");  // paint-area pixels per image pixel
    QTest::addColumn<double>("precision");
    // Half a paint-area pixel, converted to image pixels: the zoom is 0.125, so 0.5 / 0.125 = 4.
    // From 5x on the result stays at 0.1, although 0.5 / 32 would be 0.016.
    QTest::newRow("24 MP fitted into 750 pixels") << 750.0 / 6000 << 4.0;
    QTest::newRow("one to one") << 1.0 << 0.5;
    QTest::newRow("4x") << 4.0 << 0.125;
    QTest::newRow("5x: the finest a hand places") << 5.0 << 0.1;
    QTest::newRow("32x: no finer than 0.1") << 32.0 << 0.1;
    // A zoom of 0 would divide by zero, so it falls back to 1 pixel. That 1 is no upper limit, as
    // the fitted photo above gets 4.
    QTest::newRow("no view yet: as a record's") << 0.0 << 1.0;
    QTest::newRow("zoom not a number: as a record's") << qQNaN() << 1.0;
}

void TestPerspectiveCheck::placementPrecisionFollowsZoom()
{
    QFETCH(double, zoom);
    QFETCH(double, precision);
    QCOMPARE(markPlacementPrecision(zoom), precision);
}

void TestPerspectiveCheck::fittedViewLimits_data()
{
    QTest::addColumn<Precision>("marks");
    QTest::addColumn<double>("fitZoom");
    QTest::addColumn<bool>("limits");
    const double fit24MP = 750.0 / 6000;  // a mark placed there: 4 px
    QTest::newRow("all dragged at the fitted view") << Precision{4, 4, 4, 4} << fit24MP << true;
    // One coarse mark is enough. The answer is true when a mark has the fitted view's precision
    // and that is coarser than a record's 1 pixel; at zoom 0.8 it is 0.5 / 0.8 = 0.625, hence
    // false in the last row.
    QTest::newRow("one dragged there, three from the record") << Precision{1, 4, 1, 1} << fit24MP << true;
    QTest::newRow("all from the record") << Precision{1, 1, 1, 1} << fit24MP << false;
    QTest::newRow("all placed zoomed in") << Precision{0.5, 0.125, 0.1, 0.25} << fit24MP << false;
    // A small photo shown nearly whole: the fitted view places marks as well as a record's.
    QTest::newRow("small photo at its fitted view") << Precision{0.625, 0.625, 0.625, 0.625} << 0.8 << false;
}

void TestPerspectiveCheck::fittedViewLimits()
{
    QFETCH(Precision, marks);
    QFETCH(double, fitZoom);
    QFETCH(bool, limits);
    QCOMPARE(fittedViewLimitsPrecision(marks, fitZoom), limits);
}

void TestPerspectiveCheck::formulaDepartsBeyondError_data()
{
    QTest::addColumn<double>("formula");
    QTest::addColumn<double>("perspective");
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");  // empty: no departure
    // The sizes differ by 31.75, more than the error of 6.5, and -31.75 / 240 = -0.132 reads as 13
    // % below. The share is taken of the perspective size, not of the formula's.
    QTest::newRow("oblique wall: 208.25 for 240") << 208.25 << 240.0 << 6.5 << "."
                                                   << "The width on the right is 13 % below the size in perspective";
    QTest::newRow("above") << 80.0 << 70.0 << 0.4 << "." << "The height on the right is 14 % above the size in perspective";
    QTest::newRow("within the error") << 236.0 << 240.0 << 6.5 << "." << "";
    // The difference of 6.6 just exceeds 6.5, while the 4 of the row before stays within it. 6.6 /
    // 240 = 2.75 % is shown as 3 %; below 1 % the text keeps one decimal.
    QTest::newRow("just outside") << 246.6 << 240.0 << 6.5 << "." << "The width on the right is 3 % above the size in perspective";
    QTest::newRow("under 1 %, comma") << 100.5 << 100.0 << 0.2 << ","
                                       << "The width on the right is 0,5 % above the size in perspective";
    // No difference exceeds an infinite error, so an unknown error yields no departure. A
    // perspective size of 0 must yield none either, as the share would divide by it.
    QTest::newRow("error unknown") << 80.0 << 70.0 << qInf() << "." << "";
    QTest::newRow("no size in perspective") << 80.0 << 0.0 << 0.1 << "." << "";
}

void TestPerspectiveCheck::formulaDepartsBeyondError()
{
    QFETCH(double, formula);
    QFETCH(double, perspective);
    QFETCH(double, error);
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    const std::optional<double> departure = formulaDeparture(formula, perspective, error);
    // An empty text in the row stands for no departure; the early return below then avoids reading
    // an empty optional.
    QCOMPARE(departure.has_value(), !text.isEmpty());
    if (!departure)
        return;
    QVERIFY(std::fabs(*departure - (formula - perspective) / perspective) < 1e-15);
    const NumberFormat format{decimal.toStdString(), decimal == "," ? "." : ","};
    // The side's name comes from the row's tag, so renaming the row "above" breaks its expected
    // text. The QByteArray makes this a comparison of contents, not of two pointers.
    const QString side = QTest::currentDataTag() == QByteArray("above") ? "height" : "width";
    QCOMPARE(QString::fromStdString(formulaDepartureText(side.toStdString(), *departure, format)), text);
}

QTEST_APPLESS_MAIN(TestPerspectiveCheck)
#include "tst_perspectivecheck.moc"
