#include "app/measurementlist.h"

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

namespace {

MeasurementItem segment(const char* label, double x)
{
    return {ItemKind::Segment, label, {MarkPoint{x, 0}, MarkPoint{x + 10, 0}}, {}};
}

// The list as "label@x0" per item, the first point's x: enough to tell every edit apart.
QString shape(const MeasurementList& list)
{
    QStringList parts;
    for (const MeasurementItem& item : list.items())
        parts << QStringLiteral("%1@%2").arg(QString::fromStdString(item.label)).arg(item.points[0].x);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestMeasurementList : public QObject {
    Q_OBJECT

private slots:
    void editsUndoAndRedo_data();
    void editsUndoAndRedo();
    void activeFollowsTheItem();
    void editsOfNothingMakeNoStep();
};

void TestMeasurementList::editsUndoAndRedo_data()
{
    // a (add), d1 (delete 1), r0 (rename 0), m1 (move point 0 of 1 by 5), f1 (all points of 1 by 3)
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("after");   // the list after every edit
    QTest::addColumn<QStringList>("undone");  // after each undo in turn, back to the start

    // Starts from "door@0 pipe@100".
    QTest::newRow("add, then undo it") << "a" << "door@0 pipe@100 new@50" << QStringList{"door@0 pipe@100"};
    QTest::newRow("delete the first, then undo: it comes back in its place")
        << "d0" << "pipe@100" << QStringList{"door@0 pipe@100"};
    QTest::newRow("move a point, then undo") << "m1" << "door@0 pipe@105" << QStringList{"door@0 pipe@100"};
    QTest::newRow("rename, move, delete, each undone in turn")
        << "r0 m0 d0" << "pipe@100" << QStringList{"renamed@5 pipe@100", "renamed@0 pipe@100", "door@0 pipe@100"};
    QTest::newRow("fit all the points at once, then undo") << "f1" << "door@0 pipe@103" << QStringList{"door@0 pipe@100"};
    QTest::newRow("move, then fit: two steps")
        << "m0 f0" << "door@8 pipe@100" << QStringList{"door@5 pipe@100", "door@0 pipe@100"};
    QTest::newRow("add, move the new one, delete the old ones")
        << "a m2 d0 d0" << "new@55" << QStringList{"pipe@100 new@55", "door@0 pipe@100 new@55", "door@0 pipe@100 new@50",
                                                   "door@0 pipe@100"};
}

// Every edit is one step: undone in turn back to the start, and redone to the end again.
void TestMeasurementList::editsUndoAndRedo()
{
    QFETCH(QString, edits);
    QFETCH(QString, after);
    QFETCH(QStringList, undone);
    QUndoStack history;
    MeasurementList list(history);
    list.replaceAll({segment("door", 0), segment("pipe", 100)});
    QCOMPARE(history.count(), 0);
    for (const QString& edit : edits.split(QLatin1Char(' '))) {
        const int index = edit.size() > 1 ? edit.mid(1).toInt() : -1;
        switch (edit[0].toLatin1()) {
        case 'a': {
            const int added = list.add(segment("new", 50));
            QCOMPARE(added, list.count() - 1);
            break;
        }
        case 'd': list.remove(index); break;
        case 'r': list.rename(index, "renamed"); break;
        case 'm': {
            const MarkPoint from = list.at(index).points[0];
            const MarkPoint to{from.x + 5, from.y};
            list.dragPoint(index, 0, to);  // the drag moves it; its end makes the step
            list.movePoint(index, 0, from, to);
            break;
        }
        case 'f': {
            std::vector<MarkPoint> points = list.at(index).points;
            for (MarkPoint& p : points)
                p.x += 3;
            list.fitPoints(index, points, std::vector<PointCovariance>(points.size(), PointCovariance{0.25, 0, 0.25}));
            QCOMPARE(list.at(index).pointError(1).xx, 0.25);
            break;
        }
        }
    }
    QCOMPARE(shape(list), after);
    QCOMPARE(history.count(), undone.size());
    for (const QString& expected : undone) {
        history.undo();
        QCOMPARE(shape(list), expected);
    }
    while (history.canRedo())
        history.redo();
    QCOMPARE(shape(list), after);
}

void TestMeasurementList::activeFollowsTheItem()
{
    QUndoStack history;
    MeasurementList list(history);
    list.replaceAll({segment("door", 0), segment("pipe", 100), segment("sign", 200)});
    QCOMPARE(list.active(), -1);
    QSignalSpy active(&list, &MeasurementList::activeChanged);
    list.setActive(2);
    QCOMPARE(active.count(), 1);
    // The item before it goes: the same item stays active at its new place.
    list.remove(0);
    QCOMPARE(list.active(), 1);
    QCOMPARE(list.at(list.active()).label, std::string("sign"));
    // Its deletion undone, it comes back active.
    list.remove(1);
    QCOMPARE(list.active(), -1);
    history.undo();
    QCOMPARE(list.at(list.active()).label, std::string("sign"));
    // A new item is the one worked on.
    list.add(segment("new", 50));
    QCOMPARE(list.at(list.active()).label, std::string("new"));
    list.setActive(7);
    QCOMPARE(list.active(), -1);
    // A photo's items as read: nothing active.
    list.setActive(0);
    list.replaceAll({segment("door", 0)});
    QCOMPARE(list.active(), -1);
}

void TestMeasurementList::editsOfNothingMakeNoStep()
{
    QUndoStack history;
    MeasurementList list(history);
    list.replaceAll({segment("door", 0)});
    list.remove(1);
    list.remove(-1);
    list.rename(0, "door");
    list.rename(3, "x");
    list.movePoint(0, 0, MarkPoint{0, 0}, MarkPoint{0, 0});
    list.movePoint(0, 2, MarkPoint{0, 0}, MarkPoint{1, 0});
    list.movePoint(1, 0, MarkPoint{0, 0}, MarkPoint{1, 0});
    // A fit must give every point of the item, and of an item there is.
    list.fitPoints(0, {MarkPoint{1, 0}}, {});
    list.fitPoints(1, {MarkPoint{1, 0}, MarkPoint{2, 0}}, {});
    QCOMPARE(history.count(), 0);
    QCOMPARE(shape(list), QStringLiteral("door@0"));
}

QTEST_MAIN(TestMeasurementList)
#include "tst_measurementlist.moc"
