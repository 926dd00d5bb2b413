/*
 * Drives a PlaneState by itself, with hand-made items and no document around it. Each _data slot
 * fills the rows for the test slot of the same name. A row names its reference by a plain int,
 * which referenceOn() turns into what PlaneState takes and itemOf() turns back for the comparison.
 * The tests follow that int through erased and inserted items, through the check against a list of
 * items, through reading from a record, and into the input of a solve.
 */
#include "app/planestate.h"

#include <QStringList>
#include <QTest>

namespace {

// Must differ from -1, which the rows use for the target, and from item indices, which start at 0.
// It never gets into a PlaneReference: referenceOn() gives an empty optional for it.
constexpr int NoReference = -2;

// The label and size are the same for each x, so two of these differ in their points alone.
MeasurementItem rectangle(double x)
{
    return MeasurementItem{ItemKind::Rectangle, "r", {{x, 10}, {x + 50, 10}, {x + 50, 40}, {x, 40}}, {}};
}

std::optional<PlaneReference> referenceOn(int item)
{
    if (item == NoReference)
        return std::nullopt;
    return PlaneReference{item, 29.7, 21.0, 0.2};
}

// Undoes referenceOn() as far as the item goes, so a missing reference compares as -2 and needs no
// check of its own in the tests.
int itemOf(const std::optional<PlaneReference>& reference)
{
    return reference ? reference->item : NoReference;
}

}  // namespace

class TestPlaneState : public QObject {
    Q_OBJECT

private slots:
    void referenceFollowsItsItem_data();
    void referenceFollowsItsItem();
    void checkedReference_data();
    void checkedReference();
    void readReference_data();
    void readReference();
    void itemsGivenToTheSolve_data();
    void itemsGivenToTheSolve();
};

// Steps: "erase N" (the item at N goes), "insert N same|moved|segment|other" (the item erased
// last and not yet back comes back at N, as an undo brings it, or it with a point moved, or
// a segment on its first side, or another rectangle).
// solved: per step, 1 where the step says the reference came or went.
void TestPlaneState::referenceFollowsItsItem_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("solved");

    QTest::newRow("an item after it goes") << 1 << "erase 2" << 1 << "0";
    QTest::newRow("an item before it goes") << 1 << "erase 0" << 0 << "0";
    QTest::newRow("its own item goes") << 1 << "erase 1" << NoReference << "1";
    QTest::newRow("an item inserted before it") << 1 << "insert 0 other" << 2 << "0";
    QTest::newRow("an item inserted in its place") << 1 << "insert 1 other" << 2 << "0";
    QTest::newRow("an item inserted after it") << 1 << "insert 2 other" << 1 << "0";
    // Shifting indices must leave -1 alone, as it is no place in the list.
    QTest::newRow("the target's stays the target's") << -1 << "erase 0; insert 0 other" << -1 << "00";
    QTest::newRow("no reference stays none") << NoReference << "erase 0; insert 0 same" << NoReference << "00";
    QTest::newRow("its removal undone") << 1 << "erase 1; insert 1 same" << 1 << "11";
    // The erased items come back last first: the steps erase 2, then 0, and "same" brings back 0,
    // then 2. The reference goes at the first step and returns at the last, hence 1001, though the
    // list was one shorter in between.
    QTest::newRow("undone after the others moved") << 2 << "erase 2; erase 0; insert 0 same; insert 2 same" << 2
                                                   << "1001";
    // The same item is not enough, it has to return to the index it left: erased at 1 and inserted
    // at 0, it stays an ordinary item.
    QTest::newRow("back at another place") << 1 << "erase 1; insert 0 same" << NoReference << "10";
    QTest::newRow("a moved item in its place") << 1 << "erase 1; insert 1 moved" << NoReference << "10";
    QTest::newRow("another kind in its place") << 1 << "erase 1; insert 1 segment" << NoReference << "10";
}

void TestPlaneState::referenceFollowsItsItem()
{
    QFETCH(int, reference);
    QFETCH(QString, steps);
    QFETCH(int, after);
    QFETCH(QString, solved);

    std::vector<MeasurementItem> items{rectangle(0), rectangle(100), rectangle(200), rectangle(300)};
    PlaneState plane;
    plane.setReference(referenceOn(reference));
    std::vector<MeasurementItem> erased;
    QString told;
    for (const QString& step : steps.split(QStringLiteral("; "))) {
        const QStringList words = step.split(QLatin1Char(' '));
        // Index and name are there in each step, but words[2] is there for inserts alone, so the
        // erase branch has to continue before it is read.
        const int index = words[1].toInt();
        if (words[0] == QLatin1String("erase")) {
            // Copied before the erase destroys it, since the plane is told of the item after the
            // list has changed.
            erased.push_back(items[std::size_t(index)]);
            items.erase(items.begin() + index);
            told += plane.itemErased(index, erased.back()) ? QLatin1Char('1') : QLatin1Char('0');
            continue;
        }
        // At x = 1000 it equals none of the four starting items. The other kinds replace it by the
        // item erased last, so such a step needs an erase before it.
        MeasurementItem item = rectangle(1000);
        if (words[2] != QLatin1String("other")) {
            item = erased.back();
            erased.pop_back();
        }
        // One corner a single pixel off is enough to make it another item, and so is the first
        // side alone as a segment.
        if (words[2] == QLatin1String("moved"))
            item.points[2].x += 1;
        else if (words[2] == QLatin1String("segment"))
            item = MeasurementItem{ItemKind::Segment, "s", {item.points[0], item.points[1]}, {}};
        items.insert(items.begin() + index, item);
        told += plane.itemInserted(index, item) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(itemOf(plane.reference()), after);
    // The final index cannot show a reference that left and came back: "its removal undone" starts
    // and ends at 1, and just the 11 tells it from a row where nothing happened.
    QCOMPARE(told, solved);
    if (plane.reference())
        QCOMPARE(plane.reference()->widthCm, 29.7);  // its sides come back with it
}

void TestPlaneState::checkedReference_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("kept");

    // The list checked against is rectangle, segment, rectangle, so 1 falls out by its kind and 3
    // by being one past the last index.
    QTest::newRow("none") << NoReference << NoReference;
    QTest::newRow("the target") << -1 << -1;
    QTest::newRow("a rectangle") << 0 << 0;
    QTest::newRow("a segment") << 1 << NoReference;
    QTest::newRow("the last rectangle") << 2 << 2;
    QTest::newRow("beyond the items") << 3 << NoReference;
}

void TestPlaneState::checkedReference()
{
    QFETCH(int, reference);
    QFETCH(int, kept);
    const std::vector<MeasurementItem> items{rectangle(0), MeasurementItem{ItemKind::Segment, "s", {{0, 0}, {9, 9}}, {}},
                                             rectangle(200)};
    QCOMPARE(itemOf(PlaneState::checked(referenceOn(reference), items)), kept);
}

void TestPlaneState::readReference_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<int>("kept");

    // Only a count is passed here, no items, so these rows test the range: with 2 items, 1 is kept
    // and 2 is dropped, while -1 holds even with 0.
    QTest::newRow("the target, no items") << -1 << 0 << -1;
    QTest::newRow("the last item read") << 1 << 2 << 1;
    QTest::newRow("an item the record lacks") << 2 << 2 << NoReference;
    QTest::newRow("none") << NoReference << 2 << NoReference;
}

void TestPlaneState::readReference()
{
    QFETCH(int, reference);
    QFETCH(int, itemCount);
    QFETCH(int, kept);
    PlaneState plane;
    // A reference removed with its item on the photo before never comes back on this one.
    plane.setReference(referenceOn(0));
    const MeasurementItem erased = rectangle(0);
    // Makes sure there is a removed reference to forget; without it the last check below would
    // prove nothing.
    QVERIFY(plane.itemErased(0, erased));
    plane.readReference(referenceOn(reference), itemCount);
    QCOMPARE(itemOf(plane.reference()), kept);
    // The same item at the same index is what would bring the reference back, had its removal
    // outlived readReference().
    if (!plane.reference())
        QVERIFY(!plane.itemInserted(0, erased));
}

void TestPlaneState::itemsGivenToTheSolve_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<bool>("marksPlaced");
    QTest::addColumn<bool>("withItems");
    QTest::addColumn<bool>("itemsGiven");
    QTest::addColumn<bool>("forReferenceOnly");

    // In these rows a reference item gets the items handed over whatever the marks. Without one,
    // they go along if the marks are placed and withItems is set. The last flag is true where
    // withItems is false and the items go for the reference's sake.
    QTest::newRow("placed marks") << NoReference << true << true << true << false;
    QTest::newRow("default marks") << NoReference << false << true << false << false;
    QTest::newRow("placed marks, dragged") << NoReference << true << false << false << false;
    QTest::newRow("the target as reference, default marks") << -1 << false << true << false << false;
    QTest::newRow("a reference item, default marks") << 0 << false << true << true << false;
    QTest::newRow("a reference item, dragged") << 0 << true << false << true << true;
    QTest::newRow("a reference item, placed marks") << 0 << true << true << true << false;
}

void TestPlaneState::itemsGivenToTheSolve()
{
    QFETCH(int, reference);
    QFETCH(bool, marksPlaced);
    QFETCH(bool, withItems);
    QFETCH(bool, itemsGiven);
    QFETCH(bool, forReferenceOnly);
    PlaneState plane;
    plane.setReference(referenceOn(reference));
    PlaneSolveInput input;
    plane.fillSolveInput(input, {rectangle(0), rectangle(100)}, marksPlaced, withItems);
    // Both items or none: with item 0 as the reference, the whole list still goes, so the index
    // stays right in the input.
    QCOMPARE(input.items.size(), itemsGiven ? std::size_t(2) : std::size_t(0));
    QCOMPARE(input.itemsForReferenceOnly, forReferenceOnly);
    QCOMPARE(itemOf(input.reference), reference);
}

QTEST_APPLESS_MAIN(TestPlaneState)
#include "tst_planestate.moc"
