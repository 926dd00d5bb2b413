/*
 * Draws a panel in perspective, so that its true corners are known exactly, and checks that
 * fitMarksToEdges moves rough marks onto them. The helpers form a chain: panelScene gives the
 * geometry, panel the picture with its true corners, photoOf the noisy and perhaps JPEG-coded
 * image, and roughMarks the starting points. The tests then compare the fitted marks with the
 * truth, or expect a refusal with a definite reason. Marks and sides count from 0 in the code but
 * from 1 in messages: side k joins marks k and (k + 1) % 4, so side 3 reads "side 4–1".
 */
#include "image/markfit.h"

#include "core/perspective.h"
#include "edgescene.h"
#include "jpegencode.h"
#include "perspectivescene.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using testsupport::PanelPicture;

// Lets the test tables carry a PanelPicture in a column. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(PanelPicture)

namespace {

// A 100 x 70 cm panel at 1.6 m, tilted and turned, about 450 px across in a 900 x 700 photo.
testsupport::PerspectiveScene panelScene(double distance = 1.6)
{
    testsupport::PerspectiveScene s;
    s.imageWidth = 900;
    s.imageHeight = 700;
    s.kValue = 0.0002 * 6000 / 900;
    s.distance = distance;
    s.vAngleDeg = 20;
    s.hAngleDeg = -25;
    s.rollDeg = 4;
    return s;
}

// The distance used here must also be passed to widthCm, which solves the geometry for it; both
// default to 1.6.
PanelPicture panel(double distance = 1.6)
{
    PanelPicture p;
    p.corners = testsupport::sceneMarks(panelScene(distance));
    return p;
}

// Marks 6 px off the true corners, each in another direction.
std::array<MarkPoint, 4> roughMarks(const std::array<MarkPoint, 4>& corners)
{
    std::array<MarkPoint, 4> marks;
    for (std::size_t k = 0; k < 4; ++k) {
        // The angles 0.7, 2.4, 4.1 and 5.8 rad lie in four different quadrants, so the errors are
        // no common shift of the whole panel. Mark 0, for example, moves by about (4.6, 3.9) px.
        const double angle = 0.7 + 1.7 * double(k);
        marks[k] = {corners[k].x + 6 * std::cos(angle), corners[k].y + 6 * std::sin(angle)};
    }
    return marks;
}

// The seed is fixed by default, so a test sees the same noise on each run. A jpegQuality of 0 or
// less skips the JPEG step and returns the picture uncompressed.
QImage photoOf(const PanelPicture& p, double noise, int jpegQuality, std::uint32_t seed = 1)
{
    const QImage image = testsupport::noisyPicture(testsupport::renderPanel(p), p.width, p.height, noise, seed);
    if (jpegQuality <= 0)
        return image;
    return QImage::fromData(jpegencode::encode(image, {jpegencode::Layout::Ycc420, jpegQuality}), "JPEG");
}

// Solves the width from the marks with the image size, kValue and distance of the scene that was
// drawn, so that an error in the result comes from the marks.
double widthCm(const std::array<MarkPoint, 4>& marks, double distance = 1.6)
{
    const auto s = panelScene(distance);
    return solvePerspectiveGeometry({marks, double(s.imageWidth), double(s.imageHeight), s.kValue, s.distance}).widthCm;
}

// The largest straight-line distance of the four, not a mean: one bad corner fails a test even
// when the other three are exact.
double worstCornerError(const EdgeFitResult& r, const std::array<MarkPoint, 4>& truth)
{
    double worst = 0;
    for (std::size_t k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot(r.marks[k].x - truth[k].x, r.marks[k].y - truth[k].y));
    return worst;
}

}  // namespace

// QTest runs the slots in the order declared. A slot named with _data runs ahead of its namesake
// and fills a table; the namesake then runs once for each row.
class TestMarkFit : public QObject {
    Q_OBJECT

private slots:
    void findsCorners_data();
    void findsCorners();
    void refusesSide_data();
    void refusesSide();
    void secondEdgeChosenOrRefused_data();
    void secondEdgeChosenOrRefused();
    void errorMatchesMonteCarlo();
    void fitsInCorrectedGeometry();
    void readsEveryPixelLayout_data();
    void readsEveryPixelLayout();
    void fitsPhotoFile();
    void marksAnywhereRefusedCleanly_data();
    void marksAnywhereRefusedCleanly();
};

void TestMarkFit::findsCorners_data()
{
    QTest::addColumn<PanelPicture>("picture");
    QTest::addColumn<double>("noise");
    QTest::addColumn<int>("jpegQuality");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("cornerTolerance");  // px
    QTest::addColumn<double>("sizeTolerance");    // relative
    QTest::newRow("sharp, clean") << panel() << 0.0 << 0 << 1.6 << 0.1 << 0.001;
    PanelPicture soft = panel();
    soft.blurSigma = 1.6;
    // Noise of 5 levels on a step blurred over 1.6 px in linear light scatters the corners
    // by some 0.05 px: the worst of the four lies within 0.15 px.
    QTest::newRow("blurred, noisy") << soft << 5.0 << 0 << 1.6 << 0.15 << 0.001;
    QTest::newRow("noisy, JPEG") << panel() << 3.0 << 85 << 1.6 << 0.1 << 0.001;
    // cornerRadius changes the picture but not the corners stored in it, so the truth stays the
    // point where the straight sides would meet.
    PanelPicture rounded = panel();
    rounded.cornerRadius = 25;
    QTest::newRow("rounded corners") << rounded << 3.0 << 90 << 1.6 << 0.1 << 0.001;
    // The blob covers corner 2 itself. Its mark can only come out right if the lines of sides 1
    // and 2 are fitted where they are visible and extended until they meet.
    PanelPicture hidden = panel();
    hidden.blobCorner = 2;
    hidden.blobRadius = 90;
    QTest::newRow("corner hidden by a blob") << hidden << 3.0 << 90 << 1.6 << 0.1 << 0.001;
    PanelPicture glare = panel();
    glare.glareSide = 0;
    glare.glareAlong = 0.4;
    glare.glareRadius = 30;
    QTest::newRow("reflection across a side") << glare << 3.0 << 90 << 1.6 << 0.1 << 0.001;
    PanelPicture darkPanel = panel();
    darkPanel.panel = 40;
    darkPanel.background = 150;
    QTest::newRow("dark on light") << darkPanel << 3.0 << 90 << 1.6 << 0.1 << 0.001;
    // About 120 x 80 px: few lines per side, and far to extrapolate to the corners.
    QTest::newRow("small and distant") << panel(6) << 3.0 << 90 << 6.0 << 0.25 << 0.01;
}

void TestMarkFit::findsCorners()
{
    QFETCH(PanelPicture, picture);
    QFETCH(double, noise);
    QFETCH(int, jpegQuality);
    QFETCH(double, distance);
    QFETCH(double, cornerTolerance);
    QFETCH(double, sizeTolerance);
    const QImage photo = photoOf(picture, noise, jpegQuality);
    const auto rough = roughMarks(picture.corners);
    const EdgeFitResult r = fitMarksToEdges(photo, rough);
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    QVERIFY(r.firstFailure().empty());
    const double worst = worstCornerError(r, picture.corners);
    QVERIFY2(worst < cornerTolerance, qPrintable(QString("worst corner %1 px off").arg(worst)));
    // Both variances and the determinant must be positive, which makes the matrix a proper error
    // ellipse with no collapsed axis. The reported error in x must also keep within the tolerance
    // that the real error is held to.
    for (const PointCovariance& c : r.cornerCovariance)
        QVERIFY(c.xx > 0 && c.yy > 0 && c.xx * c.yy > c.xy * c.xy && std::sqrt(c.xx) < cornerTolerance);
    // The size follows: rough marks miss it by far more than the fitted ones.
    const double truth = panelScene().widthCm;
    // With a true width of 100 cm and a tolerance of 0.001, the fitted marks must give the width
    // to 0.1 cm while the rough ones miss it by over 0.5 cm. The second check shows that the fit
    // did the work.
    QVERIFY(std::fabs(widthCm(r.marks, distance) - truth) < sizeTolerance * truth);
    QVERIFY(std::fabs(widthCm(rough, distance) - truth) > 5 * sizeTolerance * truth);
    QVERIFY(r.worstResidualPx() < 0.5);
}

void TestMarkFit::refusesSide_data()
{
    QTest::addColumn<PanelPicture>("picture");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("side");
    PanelPicture faint = panel();
    faint.lowSide = 1;
    faint.lowContrast = 3;
    QTest::newRow("faint right side") << faint << QString("side 2–3: too little contrast") << 1;
    // The blob sits on corner 3, where sides 2 and 3 meet, yet only side 3 may fail: the test goes
    // on to need side 2 for mark 2.
    PanelPicture blocked = panel();
    blocked.blobCorner = 3;
    blocked.blobRadius = 200;
    QTest::newRow("left side mostly hidden") << blocked << QString("side 4–1: too few samples kept") << 3;
}

void TestMarkFit::refusesSide()
{
    QFETCH(PanelPicture, picture);
    QFETCH(QString, failure);
    QFETCH(int, side);
    const auto rough = roughMarks(picture.corners);
    const EdgeFitResult r = fitMarksToEdges(photoOf(picture, 3.0, 90), rough);
    QVERIFY(!r.ok());
    QCOMPARE(QString::fromStdString(r.firstFailure()), failure);
    // The failed side's marks stay where they were; the mark between two found sides moves.
    for (int mark : {side, (side + 1) % 4}) {
        // A mark is the crossing of two sides, so losing side 1 leaves both marks 1 and 2 without
        // a crossing.
        QVERIFY(!r.cornerFitted[std::size_t(mark)]);
        QCOMPARE(r.marks[std::size_t(mark)].x, rough[std::size_t(mark)].x);
        QCOMPARE(r.marks[std::size_t(mark)].y, rough[std::size_t(mark)].y);
    }
    // For side 1 this is mark 0, where sides 3 and 0 meet; for side 3 it is mark 2, between sides
    // 1 and 2. Neither touches the failed side, so one refusal must not hold back the rest.
    const std::size_t opposite = std::size_t(side + 3) % 4;
    QVERIFY(r.cornerFitted[opposite]);
    QVERIFY(std::hypot(r.marks[opposite].x - picture.corners[opposite].x,
                       r.marks[opposite].y - picture.corners[opposite].y) < 0.1);
}

void TestMarkFit::secondEdgeChosenOrRefused_data()
{
    QTest::addColumn<double>("stripe");
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("mayRefuse");
    // A light stripe outside the bottom side: its far edge has the panel edge's sign.
    QTest::newRow("faint stripe") << 110.0 << 4.0 << false;
    // From here on the rows may be refused, because the wrong edge can look as good as the right
    // one. The faint stripe above gives no such excuse and must be fitted.
    QTest::newRow("stripe as strong as the panel, near") << 200.0 << 4.0 << true;
    QTest::newRow("stripe as strong as the panel, farther") << 200.0 << 7.0 << true;
    QTest::newRow("dark stripe") << 10.0 << 5.0 << true;
}

void TestMarkFit::secondEdgeChosenOrRefused()
{
    QFETCH(double, stripe);
    QFETCH(double, gap);
    QFETCH(bool, mayRefuse);
    PanelPicture p = panel();
    p.stripeSide = 2;
    p.stripeGap = gap;
    p.stripeWidth = 3;
    p.stripe = stripe;
    const EdgeFitResult r = fitMarksToEdges(photoOf(p, 3.0, 90), roughMarks(p.corners));
    // A refusal passes only in rows that allow it, and only for the reason of two similar edges.
    // An accepted fit falls through to the same 0.1 px limit in all rows.
    if (!r.ok()) {
        QVERIFY2(mayRefuse, r.firstFailure().c_str());
        QCOMPARE(QString::fromStdString(r.firstFailure()), QString("side 3–4: two edges of similar strength"));
        return;
    }
    // Never a line between the two edges or across from one to the other.
    const double worst = worstCornerError(r, p.corners);
    QVERIFY2(worst < 0.1, qPrintable(QString("worst corner %1 px off").arg(worst)));
}

// The ± of each corner against the spread of the corners over photos that differ only in
// their noise.
void TestMarkFit::errorMatchesMonteCarlo()
{
    PanelPicture p = panel();
    p.blurSigma = 1.2;
    // Rendered once, so the runs share one picture and one set of rough marks, and differ only
    // through the seeds 1 to 40.
    const std::vector<float> clean = testsupport::renderPanel(p);
    const auto rough = roughMarks(p.corners);
    constexpr int Runs = 40;
    std::array<double, 4> sx{}, sxx{}, reported{};
    for (int run = 0; run < Runs; ++run) {
        const QImage photo = testsupport::noisyPicture(clean, p.width, p.height, 12.0, std::uint32_t(run + 1));
        const EdgeFitResult r = fitMarksToEdges(photo, rough);
        QVERIFY2(r.ok(), r.firstFailure().c_str());
        for (std::size_t k = 0; k < 4; ++k) {
            const double dx = r.marks[k].x - p.corners[k].x;
            const double dy = r.marks[k].y - p.corners[k].y;
            sx[k] += dx + dy;
            // The squared distance is taken from the true corner, not from the mean of the runs.
            // The matching reported value is the sum of the x and y variances, so both stand for
            // the error over the two axes together.
            sxx[k] += dx * dx + dy * dy;
            reported[k] += r.cornerCovariance[k].xx + r.cornerCovariance[k].yy;
        }
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const double spread = std::sqrt(sxx[k] / Runs);  // includes any bias, which must be small
        const double claimed = std::sqrt(reported[k] / Runs);
        // Forty runs give the spread itself only to roughly a tenth, so the band is wide: for a
        // spread of 0.10 px the reported error may lie between 0.06 and 0.18 px.
        QVERIFY2(claimed > 0.6 * spread && claimed < 1.8 * spread,
                 qPrintable(QString("corner %1: Monte-Carlo %2 px, reported %3 px").arg(k + 1).arg(spread).arg(claimed)));
    }
}

// A photo whose sides a lens has bent: fitted in the corrected geometry, the corners land
// where the lens put them.
void TestMarkFit::fitsInCorrectedGeometry()
{
    // The lens is centred on the 900 x 700 photo. At the photo's corner x * x + y * y is 325000,
    // so f is 0.935 and the point (0, 0) maps to (29.25, 22.75), a shift of about 37 px.
    const double cx = 450, cy = 350, k1 = -2e-7;
    PointMapping lens;
    lens.toCorrected = [=](MarkPoint p) {
        const double x = p.x - cx, y = p.y - cy, f = 1 + k1 * (x * x + y * y);
        return MarkPoint{cx + x * f, cy + y * f};
    };
    // The inverse has no simple closed form, so it is found by repeating q = p / f(q), starting
    // from the uncorrected offset. Near the photo's corner each round cuts the error to about 0.14
    // of what it was, so 30 rounds reach the limit of double.
    lens.toPhoto = [=](MarkPoint p) {
        MarkPoint q{p.x - cx, p.y - cy};
        for (int i = 0; i < 30; ++i) {
            const double f = 1 + k1 * (q.x * q.x + q.y * q.y);
            q = {(p.x - cx) / f, (p.y - cy) / f};
        }
        return MarkPoint{cx + q.x, cy + q.y};
    };
    const PanelPicture straight = panel();
    // Render in photo pixels: each photo pixel shows the straight scene where the lens maps it.
    PanelPicture bent = straight;
    std::vector<float> v(std::size_t(bent.width) * std::size_t(bent.height));
    for (int j = 0; j < bent.height; ++j)
        for (int i = 0; i < bent.width; ++i) {
            double s = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Sixteen samples at offsets of -0.375, -0.125, 0.125 and 0.375 cover the
                    // pixel evenly about its centre, which lies on whole coordinates. A shift here
                    // would move all edges against the truth.
                    const MarkPoint c = lens.toCorrected({i - 0.375 + 0.25 * sx, j - 0.375 + 0.25 * sy});
                    s += testsupport::edgemath::toLinear(testsupport::edgemath::luminance(straight, c.x, c.y));
                }
            v[std::size_t(j * bent.width + i)] = float(s / 16);
        }
    // The sampling and the blur add up light, so both work on linear values; the conversion to
    // levels has to come after them, or the edges would shift.
    testsupport::blurLinear(v, bent.width, bent.height, 1.0);
    for (float& x : v)
        x = float(testsupport::edgemath::toLevel(x));
    const QImage photo = testsupport::noisyPicture(v, bent.width, bent.height, 2.0, 3);
    // The straight corners are carried into photo pixels, since the marks go in and come back in
    // those even when the fit works in corrected geometry.
    std::array<MarkPoint, 4> truth;
    for (std::size_t k = 0; k < 4; ++k)
        truth[k] = lens.photo(straight.corners[k]);
    const auto rough = roughMarks(truth);

    MarkFitOptions options;
    options.mapping = lens;
    const EdgeFitResult r = fitMarksToEdges(photo, rough, options);
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    const double worst = worstCornerError(r, truth);
    QVERIFY2(worst < 0.1, qPrintable(QString("worst corner %1 px off").arg(worst)));
    // Fitted in the photo's own pixels the bent sides leave far larger residuals.
    const EdgeFitResult plain = fitMarksToEdges(photo, rough);
    // A refusal is also a fair outcome without the mapping, as a straight line cannot follow a
    // bent side.
    QVERIFY(!plain.ok() || plain.worstResidualPx() > 2 * r.worstResidualPx());
}

void TestMarkFit::readsEveryPixelLayout_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("RGB32") << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("RGB888, converted") << int(QImage::Format_RGB888);
}

void TestMarkFit::readsEveryPixelLayout()
{
    QFETCH(int, format);
    const PanelPicture p = panel();
    // The rows start from the same pixels, noise included, and differ only in how these are
    // stored.
    const QImage photo = photoOf(p, 2.0, 0).convertToFormat(QImage::Format(format));
    const EdgeFitResult r = fitMarksToEdges(photo, roughMarks(p.corners));
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    QVERIFY(worstCornerError(r, p.corners) < 0.1);
}

// The report's road: a JPEG file decoded upright and fitted; a file that is no photo throws.
void TestMarkFit::fitsPhotoFile()
{
    const PanelPicture p = panel();
    QTemporaryDir dir;
    QFile file(dir.filePath("panel.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // photoOf gets quality 0 so that the picture is compressed just once, here.
    file.write(jpegencode::encode(photoOf(p, 3.0, 0), {jpegencode::Layout::Ycc420, 90}));
    // Closing flushes the buffered bytes to disk; the fit opens the file by its name and would
    // otherwise find it short.
    file.close();
    const EdgeFitResult r = fitPhotoMarksToEdges(file.fileName().toStdString(), roughMarks(p.corners));
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    QVERIFY(worstCornerError(r, p.corners) < 0.1);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             fitPhotoMarksToEdges(dir.filePath("missing.jpg").toStdString(), roughMarks(p.corners)));
}

void TestMarkFit::marksAnywhereRefusedCleanly_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("far off the photo") << 1e300 << -1e300;
    // Comparisons with NaN are false, so a range test that only asks whether x is below or above a
    // limit lets it through. Converting such a value, or 1e300, to an int is undefined.
    QTest::newRow("not a number") << std::nan("") << 10.0;
    QTest::newRow("infinite") << HUGE_VAL << 10.0;
}

// Marks are stored as they are, wherever a drag or a record puts them: the fit must refuse
// them with a reason, not read outside the photo.
void TestMarkFit::marksAnywhereRefusedCleanly()
{
    QFETCH(double, x);
    QFETCH(double, y);
    const PanelPicture p = panel();
    auto marks = roughMarks(p.corners);
    // Mark 1 belongs to sides 0 and 1, and the first failure named is that of side 0, "side 1–2".
    marks[1] = {x, y};
    const EdgeFitResult r = fitMarksToEdges(photoOf(p, 0, 0), marks);
    QVERIFY(!r.ok());
    QCOMPARE(QString::fromStdString(r.firstFailure()), QString("side 1–2: side leaves the photo"));
    QCOMPARE(r.sides[0].status, EdgeFitStatus::LeavesPhoto);
    QVERIFY(!r.cornerFitted[1]);
}

QTEST_MAIN(TestMarkFit)
#include "tst_markfit.moc"
