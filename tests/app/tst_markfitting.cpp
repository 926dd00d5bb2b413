// The document's fit of its marks to the photo's edges: one step of the history, marks
// moved only where both their sides were found, and the +/- from the fit's covariance.

#include "app/measurementdocument.h"
#include "app/undostep.h"
#include "core/perspectivecheck.h"

#include "panelphoto.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

bool sameCovariance(const PointCovariance& a, const PointCovariance& b)
{
    return a.xx == b.xx && a.xy == b.xy && a.yy == b.yy;
}

bool handPlaced(const PointCovariance& c)
{
    return sameCovariance(c, HandPlacedMark);
}

}  // namespace

class TestMarkFitting : public QObject {
    Q_OBJECT

private slots:
    void fitIsOneStep_data();
    void fitIsOneStep();
    void errorFollowsHowMarksWerePlaced();
    void nothingFittedIsNoStep();
};

void TestMarkFitting::fitIsOneStep_data()
{
    QTest::addColumn<int>("lowSide");
    QTest::addColumn<double>("off");  // px, the record's marks from the corners
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QList<bool>>("fitted");
    QTest::newRow("all sides found") << -1 << 3.0 << QString() << QList<bool>{true, true, true, true};
    // As a drag at the fitted view of a large photo leaves them.
    QTest::newRow("marks 16 px off") << -1 << 16.0 << QString() << QList<bool>{true, true, true, true};
    // Side 2-3 joins marks 2 and 3 (indices 1 and 2): both stay, the other two are fitted.
    QTest::newRow("faint right side") << 1 << 3.0 << QString("side 2–3: too little contrast")
                                      << QList<bool>{true, false, false, true};
}

void TestMarkFitting::fitIsOneStep()
{
    QFETCH(int, lowSide);
    QFETCH(double, off);
    QFETCH(QString, failure);
    QFETCH(QList<bool>, fitted);
    QTemporaryDir dir;
    const auto panel = testsupport::writePanelPhoto(dir.path(), "panel", off, lowSide);
    QVERIFY(!panel.photoPath.isEmpty());
    MeasurementDocument doc;
    QVERIFY(doc.open(panel.photoPath));
    const MarkSnapshot opened = takeSnapshot(doc.state());
    const double openedError = doc.perspective().widthErrorCm;

    const EdgeFitResult fit = doc.fitMarksToEdges();
    QCOMPARE(QString::fromStdString(fit.firstFailure()), failure);
    QCOMPARE(doc.undoStack()->count(), 1);
    const UndoStep* step = undoStepOf(doc.undoStack()->command(0));
    QVERIFY(step);
    QCOMPARE(step->kind, UndoStep::Kind::FitMarks);
    QVERIFY(doc.isModified());
    const MarkSnapshot after = takeSnapshot(doc.state());
    for (std::size_t k = 0; k < 4; ++k) {
        const MarkPoint m = doc.state().marks[k];
        if (fitted[qsizetype(k)]) {
            QVERIFY2(std::hypot(m.x - panel.truth[k].x, m.y - panel.truth[k].y) < 0.1, qPrintable(QString::number(k)));
            QVERIFY(!handPlaced(doc.markCovariance()[k]));
            QVERIFY(sameCovariance(doc.markCovariance()[k], fit.cornerCovariance[k]));
        } else {
            QCOMPARE(m.x, opened.marks[k].x);
            QCOMPARE(m.y, opened.marks[k].y);
            QVERIFY(handPlaced(doc.markCovariance()[k]));
        }
    }
    // The rectangle follows the marks.
    QCOMPARE(doc.state().measureRect.left, (doc.state().marks[0].x + doc.state().marks[3].x) / 2);
    QCOMPARE(doc.state().measureRect.bottom, (doc.state().marks[2].y + doc.state().marks[3].y) / 2);
    QVERIFY(doc.perspective().widthErrorCm < openedError);

    QVERIFY(doc.undo());
    QVERIFY(sameSnapshot(opened, takeSnapshot(doc.state())));
    for (const PointCovariance& c : doc.markCovariance())
        QVERIFY(handPlaced(c));
    QCOMPARE(doc.perspective().widthErrorCm, openedError);
    QVERIFY(!doc.isModified());

    QVERIFY(doc.redo());
    QVERIFY(sameSnapshot(after, takeSnapshot(doc.state())));
    for (std::size_t k = 0; k < 4; ++k)
        QCOMPARE(handPlaced(doc.markCovariance()[k]), !fitted[qsizetype(k)]);
}

void TestMarkFitting::errorFollowsHowMarksWerePlaced()
{
    QTemporaryDir dir;
    const auto panel = testsupport::writePanelPhoto(dir.path(), "panel", 3);
    QVERIFY(!panel.photoPath.isEmpty());
    MeasurementDocument doc;
    QVERIFY(doc.open(panel.photoPath));
    fitToView(doc.state(), 900, 700);
    const PerspectiveResult rough = doc.perspective();
    QVERIFY(rough.ok());
    QVERIFY(doc.fitMarksToEdges().ok());
    const PerspectiveResult fitted = doc.perspective();
    // Corners known to hundredths of a pixel: the marks' part of the +/- shrinks several times
    // over, the distance's and K's stay, and the size is the panel's.
    QVERIFY2(fitted.widthParts.marks < rough.widthParts.marks / 3,
             qPrintable(QStringLiteral("%1 vs %2").arg(fitted.widthParts.marks).arg(rough.widthParts.marks)));
    QVERIFY(fitted.heightParts.marks < rough.heightParts.marks / 3);
    QVERIFY(fitted.widthErrorCm < rough.widthErrorCm);
    QCOMPARE(fitted.widthParts.distance, rough.widthParts.distance * fitted.widthCm / rough.widthCm);
    QVERIFY2(std::abs(fitted.widthCm - 100) < 0.1, qPrintable(QString::number(fitted.widthCm)));
    QVERIFY2(std::abs(fitted.heightCm - 70) < 0.1, qPrintable(QString::number(fitted.heightCm)));

    // A fitted mark nudged by hand is known only as well as the hand places it at that zoom;
    // the others keep their fit.
    doc.setActiveMark(0);
    QVERIFY(doc.nudgeActiveMark(1, 0));
    const double sigma = markPlacementPrecision(1.0 / currentView(doc.state()).scaleX);
    QVERIFY(sameCovariance(doc.markCovariance()[0], PointCovariance{sigma * sigma, 0.0, sigma * sigma}));
    QVERIFY(!handPlaced(doc.markCovariance()[1]));
    QVERIFY(doc.perspective().widthParts.marks > fitted.widthParts.marks);
}

void TestMarkFitting::nothingFittedIsNoStep()
{
    QTemporaryDir dir;
    MeasurementDocument doc;
    // No photo: nothing to fit.
    QVERIFY(!doc.fitMarksToEdges().ok());
    QCOMPARE(doc.undoStack()->count(), 0);

    // A plain grey photo has no edges: every side is refused, and the marks stay.
    QImage grey(300, 200, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    const QString path = dir.filePath("grey.png");
    QVERIFY(grey.save(path));
    QVERIFY(doc.open(path));
    const MarkSnapshot opened = takeSnapshot(doc.state());
    const EdgeFitResult fit = doc.fitMarksToEdges();
    QCOMPARE(QString::fromStdString(fit.firstFailure()), QStringLiteral("side 1–2: no edge in the search band"));
    QCOMPARE(doc.undoStack()->count(), 0);
    QVERIFY(sameSnapshot(opened, takeSnapshot(doc.state())));
    QVERIFY(!doc.isModified());
}

QTEST_MAIN(TestMarkFitting)
#include "tst_markfitting.moc"
