#include "core/edgefit.h"
#include "core/markerror.h"

#include "perspectivescene.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Samples across a side from (0, 0) along x: the edge at offset a + b * along with Gaussian
// noise, a share of lines seeing something else anywhere in the band instead, and
// optionally a second parallel edge.
struct SideSpec {
    double a = 0.5;
    double b = 0.004;
    double strength = 40;
    double noise = 0.1;
    double outliers = 0;
    double secondOffset = 0;  // 0: none
    double secondStrength = 0;
    double gradientNoise = 1;
};

// The lines run from 50 to length - 50 in steps of 1, so the default side has 401 of them and none
// near its corners. Offsets are measured from the line through origin along (dirX, dirY), and the
// same seed gives the same side.
SideSamples makeSide(const SideSpec& spec, std::uint32_t seed = 1, MarkPoint origin = {}, double dirX = 1,
                     double dirY = 0, double length = 500)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    SideSamples s;
    s.origin = origin;
    s.dirX = dirX;
    s.dirY = dirY;
    s.length = length;
    s.gradientNoise = spec.gradientNoise;
    for (double along = 50; along <= length - 50; along += 1) {
        EdgeSampleLine line;
        line.along = along;
        // A strength of 0 leaves out the main edge altogether, and no random number is drawn.
        if (spec.strength > 0) {
            const bool outlier = uniform(rng) < spec.outliers;
            // An outlier lands anywhere from -10 to 10 and is 1.5 times as strong, so picking the
            // strongest candidate on each line is not enough to find the edge.
            const double offset = outlier ? -10 + 20 * uniform(rng) : spec.a + spec.b * along + spec.noise * gauss(rng);
            line.candidates[std::size_t(line.count++)] = {offset, spec.strength * (outlier ? 1.5 : 1.0)};
        }
        // The second edge depends on secondStrength alone. It shares the slope b, so it stays
        // parallel, and it gets no noise.
        if (spec.secondStrength > 0)
            line.candidates[std::size_t(line.count++)] = {spec.secondOffset + spec.b * along, spec.secondStrength};
        s.lines.push_back(line);
    }
    // Counts every line as inside the photo, so no row here is refused for leaving it.
    s.linesInPhoto = int(s.lines.size());
    return s;
}


// Profiles across a side 400 px long, seen in full: each line's colour at offset t (outwards
// positive) from a scene of straight edges parallel to the marks' line, the side's edge at
// edgeAt from it, blurred over sigma px, with noise.
struct ProfileEdge {
    double at = 0;             // offset from the marks' line, px, at the side's middle
    double slope = 0;          // px per px along the side
    std::array<double, 3> step{};  // colour change outwards
    double sigma = 1.0;        // its blur, px
};

struct ProfileSpec {
    std::array<double, 3> inside{180, 170, 160};
    std::vector<ProfileEdge> edges;
    double noise = 1.5;
    bool inPhoto = true;
};

SideProfiles makeProfiles(const ProfileSpec& spec, std::uint32_t seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, 1);
    SideProfiles p;
    p.length = 400;
    p.reach = 24 + 15;
    for (double along = 40; along <= 360; along += 2) {
        p.along.push_back(along);
        p.inside.push_back(spec.inPhoto ? 1 : 0);
        for (int t = -p.reach; t <= p.reach; ++t)
            for (int ch = 0; ch < 3; ++ch) {
                double v = spec.inside[std::size_t(ch)];
                for (const ProfileEdge& e : spec.edges) {
                    const double centre = e.at + e.slope * (along - 200);
                    v += e.step[std::size_t(ch)] * 0.5 * std::erfc(-(t - centre) / (e.sigma * std::sqrt(2.0)));
                }
                p.colour.push_back(float(v + spec.noise * gauss(rng)));
            }
    }
    p.linesInPhoto = spec.inPhoto ? int(p.along.size()) : 0;
    return p;
}

}  // namespace

Q_DECLARE_METATYPE(SideSpec)
Q_DECLARE_METATYPE(ProfileSpec)
Q_DECLARE_METATYPE(EdgeFitStatus)

class TestEdgeFit : public QObject {
    Q_OBJECT

private slots:
    void fitsSide_data();
    void fitsSide();
    void refusesSide_data();
    void refusesSide();
    void failureNamesSide_data();
    void failureNamesSide();
    void cornerErrorMatchesMonteCarlo();
    void cornersInCorrectedGeometry();
    void sizeErrorFromMarkCovariance_data();
    void sizeErrorFromMarkCovariance();
    void searchFindsSide_data();
    void searchFindsSide();
};

void TestEdgeFit::fitsSide_data()
{
    QTest::addColumn<SideSpec>("spec");
    QTest::addColumn<double>("keptShare");
    SideSpec clean;
    clean.noise = 0;
    QTest::newRow("exact") << clean << 1.0;
    QTest::newRow("noisy") << SideSpec{} << 1.0;
    SideSpec blocked;
    blocked.outliers = 0.3;
    QTest::newRow("a third on something else, stronger") << blocked << 0.7;
    // Strength 15 against 40: the weaker edge must neither pull the fit nor make it ambiguous, and
    // no line may be lost to it.
    SideSpec weakerSecond;
    weakerSecond.secondOffset = -5;
    weakerSecond.secondStrength = 15;
    QTest::newRow("a weaker parallel edge") << weakerSecond << 1.0;
}

void TestEdgeFit::fitsSide()
{
    QFETCH(SideSpec, spec);
    QFETCH(double, keptShare);
    const SideFit fit = fitSide(makeSide(spec));
    QCOMPARE(fit.status, EdgeFitStatus::Ok);
    QVERIFY2(std::fabs(fit.a - spec.a) < 0.05, qPrintable(QString::number(fit.a)));
    QVERIFY(std::fabs(fit.b - spec.b) < 2e-4);
    QVERIFY2(std::fabs(fit.keptShare - keptShare) < 0.05, qPrintable(QString::number(fit.keptShare)));
    // The scatter left after the fit may exceed the noise put in by a fifth, 0.12 px for 0.1. The
    // 1e-9 leaves room for rounding in the row without noise.
    QVERIFY(fit.residualPx < spec.noise * 1.2 + 1e-9);
    QVERIFY(fit.caa > 0 || spec.noise == 0);
}

void TestEdgeFit::refusesSide_data()
{
    QTest::addColumn<SideSpec>("spec");
    QTest::addColumn<EdgeFitStatus>("status");
    SideSpec none;
    none.strength = 0;
    QTest::newRow("no edge") << none << EdgeFitStatus::TooLittleContrast;
    // The strength is ten times the gradient noise, so the refusal comes from the absolute
    // contrast. In the next row the strength is 10 but only 2.5 times the noise, so there the
    // ratio decides.
    SideSpec faint;
    faint.strength = 2;
    faint.gradientNoise = 0.2;
    QTest::newRow("below the least contrast") << faint << EdgeFitStatus::TooLittleContrast;
    SideSpec drowned;
    drowned.strength = 10;
    drowned.gradientNoise = 4;
    QTest::newRow("drowned in noise") << drowned << EdgeFitStatus::TooLittleContrast;
    // 38 against 40 is too close to say which edge is meant, unlike the 15 that fitsSide accepts.
    SideSpec twin;
    twin.secondOffset = -4;
    twin.secondStrength = 38;
    QTest::newRow("two edges alike") << twin << EdgeFitStatus::Ambiguous;
    // Only about 35 % of the lines see the edge, although those that do are quieter than the
    // default.
    SideSpec scattered;
    scattered.outliers = 0.65;
    scattered.noise = 0.05;
    QTest::newRow("mostly something else") << scattered << EdgeFitStatus::TooFewKept;
}

void TestEdgeFit::refusesSide()
{
    QFETCH(SideSpec, spec);
    QFETCH(EdgeFitStatus, status);
    QCOMPARE(fitSide(makeSide(spec)).status, status);
}

void TestEdgeFit::failureNamesSide_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<EdgeFitStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 0 << EdgeFitStatus::TooFewKept << QString("side 1–2: too few samples kept");
    QTest::newRow("second") << 1 << EdgeFitStatus::TooLittleContrast << QString("side 2–3: too little contrast");
    QTest::newRow("last") << 3 << EdgeFitStatus::Ambiguous << QString("side 4–1: two edges of similar strength");
}

// Sides are numbered from 0 in the code and named by their corners from 1, so index 3 closes the
// loop as side 4–1.
void TestEdgeFit::failureNamesSide()
{
    QFETCH(int, side);
    QFETCH(EdgeFitStatus, status);
    QFETCH(QString, text);
    EdgeFitResult result;
    // Sets all four sides to Ok first, so that only the failures placed below can be reported.
    for (SideFit& s : result.sides)
        s.status = EdgeFitStatus::Ok;
    result.sides[std::size_t(side)].status = status;
    // A later side's failure does not hide an earlier one's.
    if (side < 3)
        result.sides[3].status = EdgeFitStatus::TooFewKept;
    QCOMPARE(QString::fromStdString(result.firstFailure()), text);
}

// A square of 500 px with noisy edges on every side; the corners' spread over many runs
// against the covariance each run reports.
void TestEdgeFit::cornerErrorMatchesMonteCarlo()
{
    const std::array<MarkPoint, 4> marks{{{0, 0}, {500, 0}, {500, 500}, {0, 500}}};
    // Side k starts at mark k and runs towards the next mark, the last one back to mark 0. The
    // same order is used for the origins.
    const double dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    SideSpec spec;
    spec.a = 0;
    spec.b = 0;
    spec.noise = 0.3;
    constexpr int Runs = 300;
    double sx = 0, sxx = 0, reported = 0;
    for (int run = 0; run < Runs; ++run) {
        std::array<SideSamples, 4> sides;
        // Seeds run * 4 + k + 1 cover 1 to 1200 without repeats, so no two sides share their
        // noise.
        for (std::size_t k = 0; k < 4; ++k)
            sides[k] = makeSide(spec, std::uint32_t(run * 4 + k + 1), marks[k], dirs[k][0], dirs[k][1]);
        const EdgeFitResult r = fitCorners(marks, sides);
        QVERIFY(r.ok());
        // The x of corner 2 comes from the vertical side that ends there, read 50 px past its last
        // sample. An ordinary least-squares line through these 401 samples would scatter there by
        // about 0.036 px.
        sx += r.marks[2].x - 500;
        sxx += (r.marks[2].x - 500) * (r.marks[2].x - 500);
        reported += r.cornerCovariance[2].xx;
    }
    const double spread = std::sqrt(sxx / Runs - (sx / Runs) * (sx / Runs));
    // Variances are averaged before the root is taken, to match the standard deviation above, from
    // which the mean offset has been removed.
    const double claimed = std::sqrt(reported / Runs);
    QVERIFY2(claimed > 0.85 * spread && claimed < 1.25 * spread,
             qPrintable(QString("Monte-Carlo %1 px, reported %2 px").arg(spread).arg(claimed)));
}

// Sides straight only after a radial correction: fitted there, the corners come back in
// photo pixels exactly where the correction puts them.
void TestEdgeFit::cornersInCorrectedGeometry()
{
    PointMapping lens;
    const double k1 = 2e-7;
    lens.toCorrected = [k1](MarkPoint p) {
        const double r2 = p.x * p.x + p.y * p.y;
        return MarkPoint{p.x * (1 + k1 * r2), p.y * (1 + k1 * r2)};
    };
    lens.toPhoto = [k1](MarkPoint p) {
        MarkPoint q = p;
        // Solves q * (1 + k1 * |q|^2) = p by repeated substitution. At the farthest corner, (600,
        // 600), each pass shrinks the error to about a fifth, so 20 passes leave only rounding.
        for (int i = 0; i < 20; ++i) {
            const double r2 = q.x * q.x + q.y * q.y;
            q = {p.x / (1 + k1 * r2), p.y / (1 + k1 * r2)};
        }
        return q;
    };
    const std::array<MarkPoint, 4> corrected{{{100, 100}, {600, 100}, {600, 600}, {100, 600}}};
    std::array<MarkPoint, 4> marks;
    for (std::size_t k = 0; k < 4; ++k)
        marks[k] = lens.photo(corrected[k]);
    const double dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    SideSpec spec;
    spec.a = 0;
    spec.b = 0;
    spec.noise = 0;
    std::array<SideSamples, 4> sides;
    for (std::size_t k = 0; k < 4; ++k)
        sides[k] = makeSide(spec, 1, corrected[k], dirs[k][0], dirs[k][1]);
    // The marks are given in photo pixels but the samples lie in the corrected geometry, so the
    // fit has to go through the mapping both ways.
    const EdgeFitResult r = fitCorners(marks, sides, lens);
    QVERIFY(r.ok());
    for (std::size_t k = 0; k < 4; ++k)
        QVERIFY(std::hypot(r.marks[k].x - marks[k].x, r.marks[k].y - marks[k].y) < 1e-6);
    // Keeps the test meaningful: the corner at (600, 600) sits near (537.8, 537.8) in the photo,
    // about 88 px away, so skipping the mapping could not pass.
    QVERIFY(std::hypot(marks[2].x - corrected[2].x, marks[2].y - corrected[2].y) > 20);
}

void TestEdgeFit::sizeErrorFromMarkCovariance_data()
{
    QTest::addColumn<double>("sigma");  // px, in each coordinate of every mark
    QTest::newRow("placed by hand") << 1.0;
    QTest::newRow("fitted") << 0.05;
}

// Marks of 1 px give solvePerspective's own errors; marks twenty times surer, errors twenty
// times smaller.
void TestEdgeFit::sizeErrorFromMarkCovariance()
{
    QFETCH(double, sigma);
    testsupport::PerspectiveScene s;
    s.vAngleDeg = 25;
    s.hAngleDeg = -15;
    const PerspectiveInput input{testsupport::sceneMarks(s), double(s.imageWidth), double(s.imageHeight), s.kValue,
                                 s.distance};
    const PerspectiveResult byHand = solvePerspective(input);
    // Holds variances, so 0.05 px goes in as 0.0025, with no correlation between x and y.
    const PointCovariance c{sigma * sigma, 0.0, sigma * sigma};
    const PerspectiveResult r = solvePerspectiveWithMarkErrors(input, {c, c, c, c});
    QVERIFY(r.ok());
    // The mark errors may change the error estimates but not the size itself.
    QCOMPARE(r.widthCm, byHand.widthCm);
    QVERIFY(std::fabs(r.widthErrorCm - sigma * byHand.widthErrorCm) < 1e-6 * byHand.widthErrorCm);
    QVERIFY(std::fabs(r.heightErrorCm - sigma * byHand.heightErrorCm) < 1e-6 * byHand.heightErrorCm);
}

void TestEdgeFit::searchFindsSide_data()
{
    QTest::addColumn<ProfileSpec>("spec");
    QTest::addColumn<EdgeFitStatus>("status");
    QTest::addColumn<double>("at");  // where the side is found at the middle, px
    QTest::addColumn<double>("placed");  // px, how closely the marks were placed (0: not known)

    const std::array<double, 3> darker{-120, -110, -100};
    ProfileSpec plain;
    plain.edges = {{14, 0.03, darker, 1.2}};
    QTest::newRow("14 px off and turned") << plain << EdgeFitStatus::Ok << 14.0 << 0.0;
    ProfileSpec far;
    far.edges = {{-21, -0.02, darker, 1.2}};
    QTest::newRow("21 px inside") << far << EdgeFitStatus::Ok << -21.0 << 0.0;
    // The same brightness on both sides of it: the step is in its colour alone.
    ProfileSpec colour;
    colour.edges = {{6, 0, {60, -40, -20}, 1.2}};
    QTest::newRow("a change of colour alone") << colour << EdgeFitStatus::Ok << 6.0 << 0.0;
    // A shadow beyond the edge, its own step far stronger, its gradient too, but soft.
    ProfileSpec shadow;
    shadow.inside = {220, 215, 200};
    shadow.edges = {{-9, 0, {-35, -30, -30}, 1.2}, {3, 0, {-170, -165, -150}, 5.0}};
    QTest::newRow("beside a stronger soft shadow, nearer the marks") << shadow << EdgeFitStatus::Ok << -9.0 << 0.0;
    // A sign's red frame 12 px wide inside its outline, the marks 2 px outside it: the inner
    // edge of the frame is the stronger.
    ProfileSpec sign;
    sign.inside = {230, 230, 225};
    sign.edges = {{-14, 0, {-50, -200, -195}, 1.2}, {-2, 0, {-60, 60, 60}, 1.2}};
    QTest::newRow("the outline of a framed sign") << sign << EdgeFitStatus::Ok << -2.0 << 0.0;
    ProfileSpec twin;
    twin.edges = {{-5, 0, darker, 1.2}, {5, 0, {120, 110, 100}, 1.2}, {12, 0, darker, 1.2}};
    QTest::newRow("two edges alike either side") << twin << EdgeFitStatus::Ambiguous << 0.0 << 0.0;
    // A weaker edge where the marks were placed closely, zoomed in, a stronger one 15 px
    // beyond it.
    ProfileSpec precise;
    precise.edges = {{-1, 0, {-30, -28, -25}, 1.2}, {15, 0, {-120, -110, -100}, 1.2}};
    QTest::newRow("placed closely at a weaker edge") << precise << EdgeFitStatus::Ok << -1.0 << 0.5;
    QTest::newRow("the same, placed roughly") << precise << EdgeFitStatus::Ok << 15.0 << 3.0;
    QTest::newRow("nothing in the band") << ProfileSpec{} << EdgeFitStatus::NoEdge << 0.0 << 0.0;
    ProfileSpec beyond = plain;
    beyond.inPhoto = false;
    QTest::newRow("beyond the photo") << beyond << EdgeFitStatus::LeavesPhoto << 0.0 << 0.0;
}

void TestEdgeFit::searchFindsSide()
{
    QFETCH(ProfileSpec, spec);
    QFETCH(EdgeFitStatus, status);
    QFETCH(double, at);
    QFETCH(double, placed);
    SideSearchOptions options;
    if (placed > 0)  // as the window's fit asks for marks placed so closely
        options.preferWithinPx = std::max(4.0, 16.0 * placed);
    const SideSearch found = searchSide(makeProfiles(spec), options);
    QCOMPARE(found.status, status);
    if (!found.ok())
        return;
    // Near enough for the fine fit, which looks 5 px either side.
    const double middle = found.a + found.b * 200;
    QVERIFY2(std::fabs(middle - at) < 1.0, qPrintable(QString::number(middle)));
    QVERIFY(std::fabs(found.b - spec.edges.front().slope) < 0.01);
}

QTEST_APPLESS_MAIN(TestEdgeFit)
#include "tst_edgefit.moc"
