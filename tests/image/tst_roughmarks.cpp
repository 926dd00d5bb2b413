// The edge fit from marks as users place them at the fitted view: up to 16 px off in any
// direction, on panels seen head-on and obliquely, beside soft shadows and on signs with a
// border, in colour photos made as a camera makes them; and refusals that name their cause.
#include "image/markfit.h"

#include "perspectivescene.h"
#include "signscene.h"

#include <QTest>

#include <cmath>
#include <map>

using testsupport::SignPicture;

namespace {

// A 100 x 70 cm panel at 1.6 m in a 900 x 700 photo, about 450 px across.
testsupport::PerspectiveScene panelScene(double hAngle, double vAngle, double roll)
{
    testsupport::PerspectiveScene s;
    s.imageWidth = 900;
    s.imageHeight = 700;
    s.kValue = 0.0002 * 6000 / 900;
    s.distance = 1.6;
    s.vAngleDeg = vAngle;
    s.hAngleDeg = hAngle;
    s.rollDeg = roll;
    return s;
}

SignPicture headOn()
{
    SignPicture p;
    p.corners = testsupport::sceneMarks(panelScene(0, 3, 2));
    p.lightRight = 0.7;
    p.jpegQuality = 90;
    return p;
}

SignPicture oblique()
{
    SignPicture p;
    p.corners = testsupport::sceneMarks(panelScene(-48, 22, 5));
    p.lightRight = 0.6;
    p.jpegQuality = 90;
    p.seed = 2;
    return p;
}

// A dark blue panel on a beige wall in the sun; the shadow it casts on the wall beside its
// right side is as dark as the panel itself and fades out softly.
SignPicture besideShadow()
{
    SignPicture p = headOn();
    p.face = {0.05, 0.08, 0.22};
    p.wall = {0.50, 0.42, 0.30};
    p.shadow.side = 1;
    p.shadow.inner = 0;
    p.shadow.outer = 14;
    p.shadow.outerSoftness = 5;
    p.shadow.depth = 0.22;
    p.seed = 3;
    return p;
}

// A soft shadow falling across the bottom side from above: the panel's edge lies in it,
// with a soft boundary on the panel 12 px inside.
SignPicture shadowAcrossEdge()
{
    SignPicture p = oblique();
    p.face = {0.30, 0.32, 0.30};
    p.wall = {0.12, 0.10, 0.09};
    p.shadow.side = 2;
    p.shadow.inner = -12;
    p.shadow.innerSoftness = 4;
    p.shadow.outer = 60;
    p.shadow.outerSoftness = 8;
    p.shadow.depth = 0.3;
    p.shadow.onWall = false;
    p.seed = 4;
    return p;
}

// A white sign with a red frame 14 px wide inside its outline, on a grey wall.
SignPicture borderedSign()
{
    SignPicture p = headOn();
    p.face = {0.80, 0.80, 0.76};
    p.border = {0.50, 0.03, 0.03};
    p.wall = {0.22, 0.22, 0.21};
    p.borderPx = 14;
    p.seed = 5;
    return p;
}

// The same sign seen obliquely, its frame dark green on a light wall.
SignPicture borderedSignOblique()
{
    SignPicture p = oblique();
    p.face = {0.75, 0.72, 0.60};
    p.border = {0.02, 0.15, 0.06};
    p.wall = {0.45, 0.45, 0.45};
    p.borderPx = 12;
    p.seed = 6;
    return p;
}

const QImage& photoOf(const QString& name, const SignPicture& p)
{
    static std::map<QString, QImage> made;
    auto it = made.find(name);
    if (it == made.end())
        it = made.emplace(name, testsupport::renderSign(p)).first;
    return it->second;
}

double worstCornerError(const std::array<MarkPoint, 4>& marks, const std::array<MarkPoint, 4>& truth)
{
    double worst = 0;
    for (std::size_t k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot(marks[k].x - truth[k].x, marks[k].y - truth[k].y));
    return worst;
}

// Marks on or just outside a sign's outline: each moved out from its corner along the
// corner's bisector by out px, and along the sides a little.
std::array<MarkPoint, 4> marksOutside(const std::array<MarkPoint, 4>& c, double out, double slide)
{
    std::array<MarkPoint, 4> marks;
    MarkPoint centre{0, 0};
    for (const MarkPoint& m : c)
        centre = {centre.x + m.x / 4, centre.y + m.y / 4};
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = c[k].x - centre.x, dy = c[k].y - centre.y, len = std::hypot(dx, dy);
        const MarkPoint next = c[(k + 1) % 4];
        const double sx = next.x - c[k].x, sy = next.y - c[k].y, sl = std::hypot(sx, sy);
        const double turn = (k % 2 ? -1 : 1) * slide;
        marks[k] = {c[k].x + out * dx / len + turn * sx / sl, c[k].y + out * dy / len + turn * sy / sl};
    }
    return marks;
}

}  // namespace

Q_DECLARE_METATYPE(SignPicture)

class TestRoughMarks : public QObject {
    Q_OBJECT

private slots:
    void fitsFromRoughMarks_data();
    void fitsFromRoughMarks();
    void fitsBorderedSignOutline_data();
    void fitsBorderedSignOutline();
    void refusalNamesCause_data();
    void refusalNamesCause();
};

void TestRoughMarks::fitsFromRoughMarks_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<SignPicture>("picture");
    QTest::addColumn<double>("off");    // px
    QTest::addColumn<double>("start");  // the first mark's direction, radians
    QTest::addColumn<double>("tolerance");
    const std::pair<const char*, SignPicture> scenes[] = {
        {"head-on", headOn()},
        {"oblique", oblique()},
        {"beside a soft shadow", besideShadow()},
        {"shadow across the edge", shadowAcrossEdge()},
    };
    // Grey scenes to a few hundredths of a pixel; where the edge shows mostly in its colour,
    // JPEG's halved chroma costs a few tenths.
    for (const auto& [name, picture] : scenes)
        for (double start : {0.0, 0.8, 1.6, 2.4, 3.2, 4.0, 4.8, 5.6})
            QTest::addRow("%s, 16 px off towards %.1f", name, start)
                << QString(name) << picture << 16.0 << start << (picture.shadow.onWall && picture.shadow.side >= 0 ? 0.35 : 0.1);
    QTest::addRow("oblique, 20 px off") << "oblique" << oblique() << 20.0 << 1.0 << 0.1;
}

void TestRoughMarks::fitsFromRoughMarks()
{
    QFETCH(QString, scene);
    QFETCH(SignPicture, picture);
    QFETCH(double, off);
    QFETCH(double, start);
    QFETCH(double, tolerance);
    const auto rough = testsupport::marksOffBy(picture.corners, off, start);
    const EdgeFitResult r = fitMarksToEdges(photoOf(scene, picture), rough, markFitOptions(std::nullopt, nullptr));
    qInfo("fit: %s | %s | worst corner %.3f px", qPrintable(scene), r.ok() ? "ok" : r.firstFailure().c_str(),
          worstCornerError(r.marks, picture.corners));
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    const double worst = worstCornerError(r.marks, picture.corners);
    QVERIFY2(worst < tolerance, qPrintable(QString("worst corner %1 px off").arg(worst)));
}

void TestRoughMarks::fitsBorderedSignOutline_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<SignPicture>("picture");
    QTest::addColumn<double>("out");    // px outside the outline
    QTest::addColumn<double>("slide");  // px along the sides
    for (const auto& [name, picture] : {std::pair{"red frame", borderedSign()}, std::pair{"green frame, oblique", borderedSignOblique()}})
        for (const auto& [out, slide] : {std::pair{0.0, 0.0}, std::pair{2.0, 6.0}, std::pair{5.0, -8.0}, std::pair{8.0, 12.0}})
            QTest::addRow("%s, marks %.0f px out", name, out) << QString(name) << picture << out << slide;
}

void TestRoughMarks::fitsBorderedSignOutline()
{
    QFETCH(QString, scene);
    QFETCH(SignPicture, picture);
    QFETCH(double, out);
    QFETCH(double, slide);
    const auto rough = marksOutside(picture.corners, out, slide);
    const EdgeFitResult r = fitMarksToEdges(photoOf(scene, picture), rough, markFitOptions(std::nullopt, nullptr));
    qInfo("sign: %s | %s | worst corner %.3f px", qPrintable(scene), r.ok() ? "ok" : r.firstFailure().c_str(),
          worstCornerError(r.marks, picture.corners));
    QVERIFY2(r.ok(), r.firstFailure().c_str());
    const double worst = worstCornerError(r.marks, picture.corners);
    QVERIFY2(worst < 0.35, qPrintable(QString("worst corner %1 px off").arg(worst)));
}

void TestRoughMarks::refusalNamesCause_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<SignPicture>("picture");
    QTest::addColumn<QString>("failure");

    // Marks well inside a plain face: nothing within reach.
    QTest::newRow("no edge within reach") << "no edge" << headOn() << "side 1–2: no edge in the search band";
    // A stripe of the face's colour on the wall 9 px beyond the bottom side: its near edge
    // as strong as the panel's, and the marks between the two.
    SignPicture stripe = headOn();
    stripe.stripeSide = 2;
    stripe.stripeGap = 9;
    stripe.stripeWidth = 9;
    QTest::newRow("two edges alike") << "stripe" << stripe << "side 3–4: two edges of similar strength";
    SignPicture bowed = headOn();
    bowed.bowSide = 1;
    bowed.bow = 7;
    QTest::newRow("a bowed side") << "bowed" << bowed << "side 2–3: side not straight";
    SignPicture faint = headOn();
    faint.lowSide = 3;
    faint.lowWall = {0.545, 0.545, 0.515};
    QTest::newRow("a wall like the panel") << "faint" << faint << "side 4–1: too little contrast";
    SignPicture past = headOn();
    for (MarkPoint& c : past.corners)
        c.x += 330;
    QTest::newRow("beyond the photo's edge") << "past" << past << "side 2–3: side leaves the photo";
}

void TestRoughMarks::refusalNamesCause()
{
    QFETCH(QString, scene);
    QFETCH(SignPicture, picture);
    QFETCH(QString, failure);
    std::array<MarkPoint, 4> marks = testsupport::marksOffBy(picture.corners, 6, 0.7);
    if (scene == QLatin1String("no edge")) {
        // A small quadrilateral in the face's middle, 60 px and more from its edges.
        MarkPoint centre{0, 0};
        for (const MarkPoint& m : picture.corners)
            centre = {centre.x + m.x / 4, centre.y + m.y / 4};
        for (std::size_t k = 0; k < 4; ++k)
            marks[k] = {centre.x + 0.5 * (picture.corners[k].x - centre.x), centre.y + 0.5 * (picture.corners[k].y - centre.y)};
    } else if (scene == QLatin1String("stripe")) {
        // The bottom marks halfway between the panel's edge and the stripe's near one.
        marks = picture.corners;
        for (std::size_t k : {std::size_t(2), std::size_t(3)})
            marks[k].y += 4.5;
    }
    const EdgeFitResult r = fitMarksToEdges(photoOf(scene, picture), marks, markFitOptions(std::nullopt, nullptr));
    qInfo("refusal: %s | %s", qPrintable(scene), r.ok() ? "ok" : r.firstFailure().c_str());
    QCOMPARE(QString::fromStdString(r.firstFailure()), failure);
}

QTEST_MAIN(TestRoughMarks)
#include "tst_roughmarks.moc"
