#include "core/lensmapping.h"
#include "core/lensstraightness.h"

#include <QTest>

#include <cmath>
#include <random>

namespace {

// A barrel lens about the centre of a 1200 x 800 photo, computed in single precision as the
// lens database computes it.
CameraModel barrel(double k1)
{
    CameraModel c;
    c.focalLength = 1000;
    c.principalX = 600;
    c.principalY = 400;
    c.k1 = k1;
    return c;
}

// A correction computed in single precision throughout, as the lens database computes it: a
// pincushion stretch about the centre, normalised by the photo's half diagonal.
LensCorrection singlePrecision(float k)
{
    LensCorrection lens;
    lens.undistort = [k](MarkPoint& p) {
        const float scale = 1.0f / 721.11f;
        const float x = (float(p.x) - 600.0f) * scale, y = (float(p.y) - 400.0f) * scale;
        const float r2 = x * x + y * y;
        const float g = 1.0f + k * r2;
        p = {double(x * g / scale + 600.0f), double(y * g / scale + 400.0f)};
        return true;
    };
    return lens;
}

// The four sides of a rectangle in the corrected geometry, sampled every 4 px, put into the
// photo through camera (none: as they are), with Gaussian noise across.
std::vector<std::vector<MarkPoint>> sides(const CameraModel* camera, double noise, unsigned seed)
{
    const MarkPoint c[4] = {{650, 420}, {1100, 400}, {1120, 760}, {660, 740}};
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise);
    std::vector<std::vector<MarkPoint>> out;
    for (int k = 0; k < 4; ++k) {
        const MarkPoint a = c[k], b = c[(k + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double nx = (b.y - a.y) / len, ny = -(b.x - a.x) / len;
        std::vector<MarkPoint> side;
        for (double s = 20; s < len - 20; s += 4) {
            MarkPoint p{a.x + (b.x - a.x) * s / len, a.y + (b.y - a.y) * s / len};
            if (camera)
                p = distortPoint(*camera, p);
            const double e = noise > 0 ? n(rng) : 0.0;
            side.push_back({p.x + e * nx, p.y + e * ny});
        }
        out.push_back(side);
    }
    return out;
}

}  // namespace

class TestLensStraightness : public QObject {
    Q_OBJECT

private slots:
    void mapsBackThroughSinglePrecision();
    void choosesWhatStraightensTheSides_data();
    void choosesWhatStraightensTheSides();
};

// A correction in floats cannot be inverted to 1e-6 px near a thousand pixels: the way back
// must still land on the photo's point, not give up and leave it where the correction put it.
void TestLensStraightness::mapsBackThroughSinglePrecision()
{
    const LensCorrection lens = singlePrecision(0.03f);
    const PointMapping mapping = lensPointMapping(lens);
    double worst = 0;
    for (int i = 0; i <= 60; ++i)
        for (int j = 0; j <= 40; ++j) {
            const MarkPoint photo{24 + 1152 * i / 60.0 + 0.37 * j, 16 + 768 * j / 40.0 + 0.23 * i};
            const MarkPoint back = mapping.photo(mapping.corrected(photo));
            worst = std::max(worst, std::hypot(back.x - photo.x, back.y - photo.y));
        }
    QVERIFY2(worst < 1e-2, qPrintable(QStringLiteral("off by up to %1 px").arg(worst)));
}

void TestLensStraightness::choosesWhatStraightensTheSides_data()
{
    QTest::addColumn<double>("photoK1");   // the distortion in the photo's pixels; 0: corrected
    QTest::addColumn<double>("offeredK1"); // the candidate correction's
    QTest::addColumn<double>("noise");
    QTest::addColumn<int>("verdict");

    QTest::newRow("distorted photo, its lens offered") << -0.12 << -0.12 << 0.08 << int(LensVerdict::CorrectionStraighter);
    QTest::newRow("corrected photo, the lens offered") << 0.0 << -0.12 << 0.08 << int(LensVerdict::NoneStraighter);
    QTest::newRow("distorted photo, a lens bending the other way") << -0.12 << 0.1 << 0.08 << int(LensVerdict::NoneStraighter);
    // A correction too slight to tell from the edges' noise is not taken on trust.
    QTest::newRow("a bend within the noise") << -0.001 << -0.001 << 0.3 << int(LensVerdict::NoneStraighter);
}

void TestLensStraightness::choosesWhatStraightensTheSides()
{
    QFETCH(double, photoK1);
    QFETCH(double, offeredK1);
    QFETCH(double, noise);
    QFETCH(int, verdict);
    const CameraModel photo = barrel(photoK1);
    const LensCorrection offered = lensCorrectionFor(barrel(offeredK1));
    const LensJudgement j =
        judgeLensBySides(sides(photoK1 != 0 ? &photo : nullptr, noise, 3), {&offered, nullptr}, 0);
    const QString figures = QStringLiteral("rms %1 with, %2 without, margin %3")
                                .arg(j.rmsPx[0]).arg(j.rmsPx[1]).arg(j.marginPx);
    QVERIFY2(int(j.verdict) == verdict, qPrintable(figures));
    QCOMPARE(j.chosen, verdict == int(LensVerdict::CorrectionStraighter) ? 0 : 1);
    // Without none among them nothing is judged: the choice stands.
    QCOMPARE(judgeLensBySides(sides(nullptr, noise, 3), {&offered}, 0).verdict, LensVerdict::NotJudged);
}

QTEST_APPLESS_MAIN(TestLensStraightness)
#include "tst_lensstraightness.moc"
