/*
 * Runs the K, distance and angle boxes' state through two paths: reading the next photo's record,
 * and typing into a box. stateBefore() prepares how the K box stood, then each data row gives one
 * case and the text and source expected for it. In both paths the state first only computes a
 * result; restore() is what applies a typed one. Index 0 of the sources, refusals and typed flags
 * is K, and sources 1 and 2 are the distance and the angle.
 */
#include "app/inputstate.h"

#include <QTest>

namespace {

const NumberFormat DotFormat{".", ","};

// How the K box stood before the next photo's record was read.
enum class Before { Unset, Own, Carried, TypedRefused };

InputState stateBefore(Before before)
{
    InputState s;
    // Value-initialised, so the distance and the angle keep a default source while the cases fill
    // in K's entry alone.
    std::array<InputSource, 3> sources{};
    switch (before) {
    case Before::Unset:
        return s;
    case Before::Own:
        s.setText(MeasurementInput::KValue, "0.0004");
        sources[0] = {InputOrigin::Own, {}};
        break;
    case Before::Carried:
        s.setText(MeasurementInput::KValue, "0.0004");
        sources[0] = {InputOrigin::Carried, QStringLiteral("first.jpg")};
        break;
    case Before::TypedRefused:
        // typedInto() only returns a snapshot, so it takes restore() to put the refused number
        // into s.
        s.restore(s.typedInto(MeasurementInput::KValue, "-0.0004", DotFormat));
        // Returns here because the snapshot brought its own sources; setSources() below would
        // overwrite them with the default ones.
        return s;
    }
    s.setSources(sources);
    return s;
}

}  // namespace

// Lets QVariant carry the enum, which addColumn() and QFETCH need. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Before)

class TestInputState : public QObject {
    Q_OBJECT

private slots:
    void readCarriesWhatTheRecordLacks_data();
    void readCarriesWhatTheRecordLacks();
    void typedNumbers_data();
    void typedNumbers();
};

void TestInputState::readCarriesWhatTheRecordLacks_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<QString>("recordK");  // empty: the record lacks it
    QTest::addColumn<bool>("carry");       // the same stand and camera
    QTest::addColumn<QString>("k");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("carriedFrom");

    const int unset = int(InputOrigin::Unset), own = int(InputOrigin::Own), carried = int(InputOrigin::Carried);
    QTest::newRow("the record's own") << Before::Own << "0.0005" << true << "0.0005" << own << "";
    QTest::newRow("another camera") << Before::Own << "" << false << "0" << unset << "";
    QTest::newRow("carried from the photo before") << Before::Own << "" << true << "0.0004" << carried << "previous.jpg";
    QTest::newRow("carried on from where it came") << Before::Carried << "" << true << "0.0004" << carried << "first.jpg";
    QTest::newRow("nothing to carry") << Before::Unset << "" << true << "0" << unset << "";
    // The box still holds "-0.0004" and carrying is allowed, yet K comes out as "0": a refused
    // text must not reach the next photo.
    QTest::newRow("a refused number is not carried") << Before::TypedRefused << "" << true << "0" << unset << "";
}

void TestInputState::readCarriesWhatTheRecordLacks()
{
    QFETCH(Before, before);
    QFETCH(QString, recordK);
    QFETCH(bool, carry);
    QFETCH(QString, k);
    QFETCH(int, origin);
    QFETCH(QString, carriedFrom);

    const InputState s = stateBefore(before);
    MeasurementInputs record;
    record.kValueText = recordK.toStdString();
    record.distanceText = "12.5";
    // Cleared so that the record surely lacks an angle, whatever text a new MeasurementInputs
    // starts with.
    record.vAngleText.clear();
    const InputState::Read read = s.readFrom(record, carry, QStringLiteral("previous.jpg"));
    QCOMPARE(QString::fromStdString(read.inputs.kValueText), k);
    QCOMPARE(int(read.sources[0].origin), origin);
    QCOMPARE(read.sources[0].carriedFrom, carriedFrom);
    // The others go their own ways: the record's distance, no angle before.
    QCOMPARE(read.inputs.distanceText, std::string("12.5"));
    QCOMPARE(read.sources[1].origin, InputOrigin::Own);
    QCOMPARE(read.inputs.vAngleText, std::string("0"));
    QCOMPARE(read.sources[2].origin, InputOrigin::Unset);
}

void TestInputState::typedNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");  // what the box then holds
    QTest::addColumn<int>("refusal");

    QTest::newRow("usable") << "0.0005" << "0.0005" << int(TypedRefusal::None);
    QTest::newRow("refused, kept as typed") << "-0.0005" << "-0.0005" << int(TypedRefusal::NotAboveZero);
    QTest::newRow("not a number, kept as typed") << "abc" << "abc" << int(TypedRefusal::NotANumber);
}

void TestInputState::typedNumbers()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, refusal);

    // Starts from a carried K, so that the change of source to the photo's own can be seen even
    // when the number is refused.
    InputState s = stateBefore(Before::Carried);
    const InputState::Snapshot before = s.snapshot();
    const InputState::Snapshot after = s.typedInto(MeasurementInput::KValue, typed.toStdString(), DotFormat);
    QCOMPARE(s.snapshot(), before);  // only what it would give
    QCOMPARE(QString::fromStdString(after.inputs.kValueText), text);
    QCOMPARE(int(after.refusals[0]), refusal);
    QVERIFY(after.typed[0]);
    // Typed over a carried number, it is the photo's own.
    QCOMPARE(after.sources[0].origin, InputOrigin::Own);

    QVERIFY(s.restore(after));  // its source changed
    QCOMPARE(s.refused(), refusal != int(TypedRefusal::None));
    QCOMPARE(s.typed(MeasurementInput::KValue), true);
    // Which boxes were typed in is no number of its own.
    InputState::Snapshot untyped = after;
    // Only the typed flags differ now: sameNumbers() must overlook them, while == must not.
    untyped.typed = {};
    QVERIFY(InputState::sameNumbers(after, untyped));
    QVERIFY(!(after == untyped));
    QVERIFY(s.restore(before));  // back to carried
    QCOMPARE(s.snapshot(), before);
}

QTEST_APPLESS_MAIN(TestInputState)
#include "tst_inputstate.moc"
