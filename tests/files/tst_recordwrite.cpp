/*
 * Checks how a measurement record is turned into bytes, read back and put on disk. Most tests
 * start from exampleValues() and ExampleListing, two descriptions of the same record that have to
 * change together. Optional members are checked by cutting the closing brace off a record without
 * them and comparing what follows from there; the reading tests then pass the text to
 * applyRecordText and readRecordMembers, which have to agree on what is usable. The last tests
 * write real files in temporary folders and check that the old file is either replaced whole or
 * left exactly as it was.
 */
#include "files/fileerror.h"
#include "files/recordfile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Joins listing lines the way the file stores them: CR LF after each, the last one included.
QByteArray crlfLines(const QByteArray& listing)
{
    // The split leaves an empty piece after the last line feed, which is dropped: "a\nb\n" gives
    // "a", "b" and "", and so "a\r\nb\r\n". Blank lines inside a listing would vanish the same
    // way, so a listing cannot hold one.
    QByteArray out;
    for (const QByteArray& line : listing.split('\n'))
        if (!line.isEmpty())
            out += line + "\r\n";
    return out;
}

// The expected text of the example record, in the order the members are written. Being a raw
// literal, its two backslashes are two characters in the record, the JSON form of one. Floats
// carry 17 significant digits, which is why 0.0005 ends in 01, while latitude and longitude are a
// bare 0. The opening brace follows the delimiter directly, so that no blank line comes first.
const QByteArray ExampleListing = R"({
  "kValue" : 5.0000000000000001E-004,
  "width" : 2.0000000000000000E+003,
  "height" : 1.5000000000000000E+003,
  "distance" : 2.0000000000000000E+001,
  "vAngle" : 0.0000000000000000E+000,
  "latitude" : 0,
  "longitude" : 0,
  "markPoints" : [
    {
      "x" : 1.0000000000000000E+003,
      "y" : 7.5000000000000000E+002
    },
    {
      "x" : 3.0000000000000000E+003,
      "y" : 7.5000000000000000E+002
    },
    {
      "x" : 3.0000000000000000E+003,
      "y" : 2.2500000000000000E+003
    },
    {
      "x" : 1.0000000000000000E+003,
      "y" : 2.2500000000000000E+003
    }
  ],
  "measureRect" : {
    "left" : 1.0000000000000000E+003,
    "top" : 7.5000000000000000E+002,
    "right" : 3.0000000000000000E+003,
    "bottom" : 2.2500000000000000E+003
  },
  "description" : "North wall\\bay 3/4, façade"
}
)";

// The window as in the example: a 4000 x 3000 photo with the default marks, the boxes and
// labels as the user sees them.
RecordValues exampleValues()
{
    // The numbers start as text and go through the same conversions a window's contents would, so
    // "2000.00 cm" has to lose its unit before it becomes 2000.
    const NumberFormat format;
    RecordValues v;
    v.kValue = textToNumber("0.0005", format);
    v.width = resultLabelNumber("2000.00 cm", format);
    v.height = resultLabelNumber("1500.00 cm", format);
    v.distance = textToNumber("20", format);
    v.vAngle = textToNumber("0", format);
    // The marks lie a quarter of the photo in from its edges: 4000 / 4 = 1000 and 3000 / 4 = 750,
    // then 3000 and 2250 on the far sides. They run from the top left to the top right, the bottom
    // right and the bottom left, and the rectangle below has the same corners.
    v.marks = {MarkPoint{1000, 750}, MarkPoint{3000, 750}, MarkPoint{3000, 2250}, MarkPoint{1000, 2250}};
    v.measureRect = {1000, 750, 3000, 2250};
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and "a", "d" and "e" are hex digits.
    v.description = "North wall\\bay 3/4, fa\xC3\xA7" "ade";
    return v;
}

// Passes the length along, so a NUL byte in the text would not cut the comparison short.
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// There are no fields and no init or cleanup slots: each test builds its own values and folders
// and can be run alone or in any order.
class TestRecordWrite : public QObject {
    Q_OBJECT

private slots:
    void exampleByteForByte();
    void noCalculationYet();
    void perspectiveFollowsDescription();
    void perspectiveNeverReadBack();
    void measurementsFollowEverything();
    void measurementsRoundTrip();
    void unusableMeasurements_data();
    void unusableMeasurements();
    void errorsFollowEverything();
    void errorsRoundTrip_data();
    void errorsRoundTrip();
    void unusableErrors_data();
    void unusableErrors();
    void referenceFollowsEverything();
    void referenceRoundTrip_data();
    void referenceRoundTrip();
    void unusableReference_data();
    void unusableReference();
    void descriptionEscapes_data();
    void descriptionEscapes();
    void floatForm_data();
    void floatForm();
    void resultLabel_data();
    void resultLabel();
    void writesNewFile();
    void replacesOtherProgramsFileWhole();
    void keepsPermissionsOfReplacedFile();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void failureHalfwayKeepsOldFile();
};

void TestRecordWrite::exampleByteForByte()
{
    const QByteArray expected = crlfLines(ExampleListing);
    // Pins the expected bytes themselves. An edit to the listing that alters its length, or a
    // change in how line ends are added, has to be made here as well.
    QCOMPARE(expected.size(), 860);
    const QByteArray composed = toBytes(composeRecord(exampleValues()));
    QCOMPARE(composed, expected);
    QVERIFY(!composed.startsWith("\xEF\xBB\xBF"));
}

void TestRecordWrite::noCalculationYet()
{
    // Before a calculation the result labels are empty. An empty label counts as 0, and the
    // members are still written, as zeros, instead of being left out.
    RecordValues v = exampleValues();
    v.width = resultLabelNumber("", NumberFormat{});
    v.height = resultLabelNumber("", NumberFormat{});
    v.description.clear();
    const QByteArray text = toBytes(composeRecord(v));
    QVERIFY(text.contains("\r\n  \"width\" : 0.0000000000000000E+000,\r\n"));
    QVERIFY(text.contains("\r\n  \"height\" : 0.0000000000000000E+000,\r\n"));
    // With no optional member set the description closes the record, so no comma follows it, and
    // an empty one is still written as "".
    QVERIFY(text.endsWith("\r\n  \"description\" : \"\"\r\n}\r\n"));
}

void TestRecordWrite::perspectiveFollowsDescription()
{
    RecordValues v = exampleValues();
    // The five values are, in order, the width and its error, the height and its error, and the
    // squareness, as the expected text below shows.
    v.perspective = RecordPerspective{240.5, 0.25, 150.0, 0.3, -1.5};
    const QByteArray composed = toBytes(composeRecord(v));
    const QByteArray plain = crlfLines(ExampleListing);
    // Everything up to the description's value as without it, then the five members.
    const qsizetype head = plain.size() - QByteArray("\r\n}\r\n").size();
    QCOMPARE(composed.left(head), plain.left(head));
    // The comma comes first because the description is no longer the last member; the closing
    // brace moves behind the new ones.
    QCOMPARE(composed.mid(head), QByteArray(",\r\n"
                                            "  \"perspectiveWidth\" : 2.4050000000000000E+002,\r\n"
                                            "  \"perspectiveWidthError\" : 2.5000000000000000E-001,\r\n"
                                            "  \"perspectiveHeight\" : 1.5000000000000000E+002,\r\n"
                                            "  \"perspectiveHeightError\" : 2.9999999999999999E-001,\r\n"
                                            "  \"squareness\" : -1.5000000000000000E+000\r\n"
                                            "}\r\n"));
}

void TestRecordWrite::perspectiveNeverReadBack()
{
    RecordValues v = exampleValues();
    v.perspective = RecordPerspective{240.5, 0.25, 150.0, 0.3, -1.5};
    const NumberFormat format;
    // Both sets of fields start with the same old contents, so a member applied in one read but
    // not in the other shows up as a difference.
    RecordFields with{"1", "2", "3", "old", {}, {}, {}};
    RecordFields without = with;
    const RecordReadResult read = applyRecordText(composeRecord(v), with, format);
    QCOMPARE(int(read.status), int(RecordReadStatus::Complete));
    // Members that are skipped on purpose are no fault: the read is complete and gives no reason.
    QVERIFY(read.reason.empty());
    v.perspective.reset();
    applyRecordText(composeRecord(v), without, format);
    QCOMPARE(with.kValueText, without.kValueText);
    QCOMPARE(with.distanceText, without.distanceText);
    QCOMPARE(with.vAngleText, without.vAngleText);
    QCOMPARE(with.description, without.description);
    QCOMPARE(with.marks[2].x, without.marks[2].x);
    QCOMPARE(with.measureRect.bottom, without.measureRect.bottom);
}

// The further measurements come last, after the perspective's members; the bytes before them
// stay those of a record without them.
void TestRecordWrite::measurementsFollowEverything()
{
    RecordValues v = exampleValues();
    v.perspective = RecordPerspective{240.5, 0.25, 150.0, 0.3, -1.5};
    const QByteArray without = toBytes(composeRecord(v));
    // The quotes in the label show that labels are escaped as the description is.
    MeasurementItem door{ItemKind::Segment, "Door \"west\"", {MarkPoint{10, 20.5}, MarkPoint{30, 40}}, {}};
    v.measurements = {door};
    ItemResult length;
    length.status = ItemStatus::Ok;
    length.lengthCm = 92.5;
    length.lengthErrorCm = 0.25;
    // Results belong to measurements by position, the first result to the first item. It is
    // written into that item's entry after the points, here as the length and its error.
    v.measurementResults = {length};
    const QByteArray composed = toBytes(composeRecord(v));
    const qsizetype head = without.size() - QByteArray("\r\n}\r\n").size();
    QCOMPARE(composed.left(head), without.left(head));
    QCOMPARE(composed.mid(head), QByteArray(",\r\n"
                                            "  \"measurements\" : [\r\n"
                                            "    {\r\n"
                                            "      \"label\" : \"Door \\\"west\\\"\",\r\n"
                                            "      \"kind\" : \"segment\",\r\n"
                                            "      \"points\" : [\r\n"
                                            "        {\r\n"
                                            "          \"x\" : 1.0000000000000000E+001,\r\n"
                                            "          \"y\" : 2.0500000000000000E+001\r\n"
                                            "        },\r\n"
                                            "        {\r\n"
                                            "          \"x\" : 3.0000000000000000E+001,\r\n"
                                            "          \"y\" : 4.0000000000000000E+001\r\n"
                                            "        }\r\n"
                                            "      ],\r\n"
                                            "      \"length\" : 9.2500000000000000E+001,\r\n"
                                            "      \"lengthError\" : 2.5000000000000000E-001\r\n"
                                            "    }\r\n"
                                            "  ]\r\n"
                                            "}\r\n"));
}

void TestRecordWrite::measurementsRoundTrip()
{
    RecordValues v = exampleValues();
    // One item of each further kind. A negative coordinate, a fractional one and an empty label
    // are all valid and have to survive the trip.
    v.measurements = {
        MeasurementItem{ItemKind::Segment, "door", {MarkPoint{1, 2}, MarkPoint{3, 4}}, {}},
        MeasurementItem{ItemKind::Polyline, "pipe run", {MarkPoint{1, 2}, MarkPoint{3, 4}, MarkPoint{-5, 6.25}}, {}},
        MeasurementItem{ItemKind::Polygon, "wall, façade", {MarkPoint{0, 0}, MarkPoint{100, 0}, MarkPoint{50, 80}}, {}},
        MeasurementItem{ItemKind::Rectangle, "", {MarkPoint{0, 0}, MarkPoint{9, 0}, MarkPoint{9, 7}, MarkPoint{0, 7}}, {}},
    };
    // A result for the rectangle alone: results are for other programs and never read.
    ItemResult r;
    r.status = ItemStatus::Ok;
    r.widthCm = 1;
    // The empty results hold the first three places, so that the filled one falls to the
    // rectangle.
    v.measurementResults = {ItemResult{}, ItemResult{}, ItemResult{}, r};
    RecordFields fields;
    const RecordReadResult read = applyRecordText(composeRecord(v), fields, NumberFormat{});
    QCOMPARE(int(read.status), int(RecordReadStatus::Complete));
    // The sizes are compared before anything is indexed: a failed QCOMPARE leaves the test, so the
    // loop cannot run past the end of a shorter list. The points further down are handled the same
    // way.
    QCOMPARE(fields.measurements.size(), v.measurements.size());
    for (std::size_t i = 0; i < v.measurements.size(); ++i) {
        const MeasurementItem& in = v.measurements[i];
        const MeasurementItem& out = fields.measurements[i];
        QCOMPARE(int(out.kind), int(in.kind));
        QCOMPARE(out.label, in.label);
        QCOMPARE(out.points.size(), in.points.size());
        for (std::size_t k = 0; k < in.points.size(); ++k) {
            QCOMPARE(out.points[k].x, in.points[k].x);
            QCOMPARE(out.points[k].y, in.points[k].y);
        }
    }
    // The second reader returns the members as optionals and lists the names of those it could not
    // use; it has to accept what the first one accepted.
    const RecordMembers members = readRecordMembers(composeRecord(v), NumberFormat{});
    QVERIFY(members.measurements);
    QCOMPARE(members.measurements->size(), v.measurements.size());
    QVERIFY(members.unusable.empty());
}

void TestRecordWrite::unusableMeasurements_data()
{
    // Each row is the value of one "measurements" member with a single defect, so that no other
    // fault can explain a refusal.
    QTest::addColumn<QByteArray>("member");

    QTest::newRow("not an array") << QByteArray(R"({"label": "a", "kind": "segment"})");
    QTest::newRow("unknown kind") << QByteArray(R"([{"label": "a", "kind": "circle", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]}])");
    QTest::newRow("the target's kind is not a further item")
        << QByteArray(R"([{"label": "a", "kind": "", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]}])");
    // The number of points has to fit the kind: a segment with three is refused, and so is a
    // polygon with two, while the round trip above has a polygon of three.
    QTest::newRow("segment of three points")
        << QByteArray(R"([{"label": "a", "kind": "segment", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}, {"x": 5, "y": 6}]}])");
    QTest::newRow("polygon of two points")
        << QByteArray(R"([{"label": "a", "kind": "polygon", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]}])");
    QTest::newRow("a coordinate as text") << QByteArray(R"([{"label": "a", "kind": "segment", "points": [{"x": "1", "y": 2}, {"x": 3, "y": 4}]}])");
    QTest::newRow("a coordinate missing") << QByteArray(R"([{"label": "a", "kind": "segment", "points": [{"y": 2}, {"x": 3, "y": 4}]}])");
    // 1e999 is well-formed JSON, but the largest double is about 1.8e308.
    QTest::newRow("a coordinate beyond a double")
        << QByteArray(R"([{"label": "a", "kind": "segment", "points": [{"x": 1e999, "y": 2}, {"x": 3, "y": 4}]}])");
    // A label that is absent is refused, though an empty one is accepted.
    QTest::newRow("no label") << QByteArray(R"([{"kind": "segment", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]}])");
}

// A record whose measurements cannot be used is read as far as they, and told of: the save
// then keeps its bytes aside, as for any member that cannot be used.
void TestRecordWrite::unusableMeasurements()
{
    QFETCH(QByteArray, member);
    QByteArray text = crlfLines(ExampleListing);
    // Takes off the last five bytes, the line end, the brace and its line end, so that another
    // member can be appended where the writer would put it.
    text.chop(QByteArray("\r\n}\r\n").size());
    text += ",\r\n  \"measurements\" : " + member + "\r\n}\r\n";
    RecordFields fields;
    const RecordReadResult read = applyRecordText(text.toStdString(), fields, NumberFormat{});
    QCOMPARE(int(read.status), int(RecordReadStatus::Partial));
    QCOMPARE(read.reason, std::string("\"measurements\" holds a value that cannot be used"));
    // One bad item makes the whole member unusable; no part of the array is kept.
    QVERIFY(fields.measurements.empty());
    // Everything before it was applied, the record's own rectangle included.
    QCOMPARE(fields.kValueText, std::string("0.0005"));
    QCOMPARE(fields.measureRect.right, 3000.0);
    const RecordMembers members = readRecordMembers(text.toStdString(), NumberFormat{});
    // This reader leaves the member unset and names it by its key, where the other reader gives a
    // sentence as its reason.
    QVERIFY(!members.measurements);
    QCOMPARE(members.unusable, std::vector<std::string>{"measurements"});
}

// The inputs' and marks' errors come last, after the further measurements, and a record
// without them keeps its bytes.
void TestRecordWrite::errorsFollowEverything()
{
    RecordValues v = exampleValues();
    v.measurements = {MeasurementItem{ItemKind::Segment, "door", {MarkPoint{1, 2}, MarkPoint{3, 4}}, {}}};
    const QByteArray without = toBytes(composeRecord(v));
    v.distanceError = 0.02;
    v.kValueError = 2.5e-6;
    // One covariance per mark, in the order xx, xy, yy. The second has a negative xy, which is
    // valid: -0.001 / sqrt(0.0025 * 0.0016) = -0.001 / 0.002, a correlation of -0.5.
    v.markErrors = std::array<PointCovariance, 4>{PointCovariance{1, 0, 1}, PointCovariance{0.0025, -0.001, 0.0016},
                                                  PointCovariance{16, 0, 16}, PointCovariance{1, 0, 1}};
    const QByteArray composed = toBytes(composeRecord(v));
    const qsizetype head = without.size() - QByteArray("\r\n}\r\n").size();
    QCOMPARE(composed.left(head), without.left(head));
    QByteArray tail = ",\r\n"
                      "  \"distanceError\" : 2.0000000000000000E-002,\r\n"
                      "  \"kValueError\" : 2.5000000000000002E-006,\r\n"
                      "  \"markErrors\" : [\r\n";
    // The digits are spelled out instead of being made with formatRecordFloat, so that the writer
    // is not checked against its own output.
    const char* const cells[4][3] = {{"1.0000000000000000E+000", "0.0000000000000000E+000", "1.0000000000000000E+000"},
                                     {"2.5000000000000001E-003", "-1.0000000000000000E-003", "1.6000000000000001E-003"},
                                     {"1.6000000000000000E+001", "0.0000000000000000E+000", "1.6000000000000000E+001"},
                                     {"1.0000000000000000E+000", "0.0000000000000000E+000", "1.0000000000000000E+000"}};
    for (int i = 0; i < 4; ++i) {
        // A comma follows the first three entries but not the fourth, which JSON would reject.
        tail += QByteArray("    {\r\n      \"xx\" : ") + cells[i][0] + ",\r\n      \"xy\" : " + cells[i][1]
                + ",\r\n      \"yy\" : " + cells[i][2] + "\r\n    }" + (i < 3 ? ",\r\n" : "\r\n");
    }
    tail += "  ]\r\n}\r\n";
    QCOMPARE(composed.mid(head), tail);
}

void TestRecordWrite::errorsRoundTrip_data()
{
    // The three errors are independent of each other: each may be present alone, and a record with
    // none of them is complete too.
    QTest::addColumn<bool>("distance");
    QTest::addColumn<bool>("k");
    QTest::addColumn<bool>("marks");
    QTest::newRow("distance error alone") << true << false << false;
    QTest::newRow("K error alone") << false << true << false;
    QTest::newRow("mark errors alone") << false << false << true;
    QTest::newRow("all three") << true << true << true;
    QTest::newRow("none") << false << false << false;
}

void TestRecordWrite::errorsRoundTrip()
{
    QFETCH(bool, distance);
    QFETCH(bool, k);
    QFETCH(bool, marks);
    RecordValues v = exampleValues();
    if (distance)
        v.distanceError = 0.015;
    if (k)
        v.kValueError = 3e-6;
    const std::array<PointCovariance, 4> covariance{PointCovariance{0.3, 0.1, 0.2}, PointCovariance{16, 0, 16},
                                                    PointCovariance{0.0001, 0, 0.0004}, PointCovariance{1, 0, 1}};
    if (marks)
        v.markErrors = covariance;
    const std::string text = composeRecord(v);
    RecordFields fields;
    QCOMPARE(int(applyRecordText(text, fields, NumberFormat{}).status), int(RecordReadStatus::Complete));
    // Compares optionals, so an error that was never set has to come back unset and not as 0.
    QCOMPARE(fields.distanceError, v.distanceError);
    QCOMPARE(fields.kValueError, v.kValueError);
    QCOMPARE(fields.markErrors.has_value(), marks);
    // Without mark errors the loop does not run, which keeps the empty optional from being
    // accessed.
    for (std::size_t i = 0; marks && i < 4; ++i) {
        QCOMPARE(fields.markErrors->at(i).xx, covariance[i].xx);
        QCOMPARE(fields.markErrors->at(i).xy, covariance[i].xy);
        QCOMPARE(fields.markErrors->at(i).yy, covariance[i].yy);
    }
    // Written again from what was read, the record is the same bytes.
    RecordValues again = exampleValues();
    again.distanceError = fields.distanceError;
    again.kValueError = fields.kValueError;
    again.markErrors = fields.markErrors;
    // Seventeen significant digits tell any two doubles apart, so equal bytes mean that no value
    // shifted even in its last place on the way through the text.
    QCOMPARE(composeRecord(again), text);
    const RecordMembers members = readRecordMembers(text, NumberFormat{});
    QCOMPARE(members.distanceError, v.distanceError);
    QCOMPARE(members.markErrors.has_value(), marks);
    QVERIFY(members.unusable.empty());
}

void TestRecordWrite::unusableErrors_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("distance error below 0") << QByteArray("distanceError") << QByteArray("-0.01");
    QTest::newRow("distance error as text") << QByteArray("distanceError") << QByteArray(R"("0.01")");
    QTest::newRow("K error beyond a double") << QByteArray("kValueError") << QByteArray("1e999");
    // A valid covariance. The rows with four entries put three of these before a defective one, so
    // the last entry has to be checked as well.
    const QByteArray one = R"({"xx": 1, "xy": 0, "yy": 1})";
    QTest::newRow("three mark errors") << QByteArray("markErrors") << "[" + one + "," + one + "," + one + "]";
    QTest::newRow("a negative variance")
        << QByteArray("markErrors") << "[" + one + "," + one + "," + one + R"(, {"xx": -1, "xy": 0, "yy": 1}])";
    // With xx = yy = 1 an xy of 2 would be a correlation of 2 / sqrt(1 * 1) = 2, which no pair of
    // coordinates can have.
    QTest::newRow("a correlation beyond 1")
        << QByteArray("markErrors") << "[" + one + "," + one + "," + one + R"(, {"xx": 1, "xy": 2, "yy": 1}])";
    // An absent xy is not taken as 0.
    QTest::newRow("a member missing")
        << QByteArray("markErrors") << "[" + one + "," + one + "," + one + R"(, {"xx": 1, "yy": 1}])";
}

// A record whose errors cannot be used is read up to them and told of, as for any member.
void TestRecordWrite::unusableErrors()
{
    QFETCH(QByteArray, member);
    QFETCH(QByteArray, value);
    QByteArray text = crlfLines(ExampleListing);
    text.chop(QByteArray("\r\n}\r\n").size());
    text += ",\r\n  \"" + member + "\" : " + value + "\r\n}\r\n";
    RecordFields fields;
    const RecordReadResult read = applyRecordText(text.toStdString(), fields, NumberFormat{});
    QCOMPARE(int(read.status), int(RecordReadStatus::Partial));
    QCOMPARE(read.reason, "\"" + member.toStdString() + "\" holds a value that cannot be used");
    // Each row appends one error member, so after the refusal none of the three may be set.
    QVERIFY(!fields.distanceError && !fields.kValueError && !fields.markErrors);
    // The K value itself was read even in the row where its error is refused, since it stands
    // earlier in the record.
    QCOMPARE(fields.kValueText, std::string("0.0005"));
    const RecordMembers members = readRecordMembers(text.toStdString(), NumberFormat{});
    QCOMPARE(members.unusable, std::vector<std::string>{member.toStdString()});
}

// A reference is the record's last member, and a reference item's entry ends with a flag;
// everything before them keeps its bytes.
void TestRecordWrite::referenceFollowsEverything()
{
    RecordValues v = exampleValues();
    v.measurements = {MeasurementItem{ItemKind::Segment, "door", {MarkPoint{1, 2}, MarkPoint{3, 4}}, {}},
                      MeasurementItem{ItemKind::Rectangle, "A4", {MarkPoint{0, 0}, MarkPoint{9, 0}, MarkPoint{9, 7}, MarkPoint{0, 7}}, {}}};
    v.distanceError = 0.02;
    const QByteArray without = toBytes(composeRecord(v));
    // Without a reference neither the member nor the flag is written; this also makes the count of
    // flags below meaningful.
    QVERIFY(!without.contains("reference"));
    // Item -1 stands for the target itself, which has no entry among the measurements, so no flag
    // is written for it.
    v.reference = PlaneReference{-1, 29.7, 21.0, 0.2};
    const QByteArray onTarget = toBytes(composeRecord(v));
    const qsizetype head = without.size() - QByteArray("\r\n}\r\n").size();
    QCOMPARE(onTarget.left(head), without.left(head));
    QCOMPARE(onTarget.mid(head), QByteArray(",\r\n"
                                            "  \"reference\" : {\r\n"
                                            "    \"width\" : 2.9699999999999999E+001,\r\n"
                                            "    \"height\" : 2.1000000000000000E+001,\r\n"
                                            "    \"tolerance\" : 2.0000000000000001E-001\r\n"
                                            "  }\r\n"
                                            "}\r\n"));
    // Items count from 0, so 1 is the second measurement, the rectangle labelled A4.
    v.reference->item = 1;
    const QByteArray onItem = toBytes(composeRecord(v));
    QCOMPARE(onItem.count("\"reference\" : true"), 1);
    QByteArray unflagged = onItem;
    // The item's number appears nowhere in the "reference" member. Once the flag is taken out, the
    // bytes equal those for the target, so the flag alone tells which item is meant.
    unflagged.replace(",\r\n      \"reference\" : true", "");
    QCOMPARE(unflagged, onTarget);
    // The flag is the second item's, after its points.
    QVERIFY(onItem.indexOf("\"reference\" : true") > onItem.indexOf("\"A4\""));
}

void TestRecordWrite::referenceRoundTrip_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("the target") << -1 << 0.1;
    QTest::newRow("the first item") << 0 << 0.2;
    // A tolerance of 0 is valid; the rows of unusable references show that a negative one is not.
    QTest::newRow("the last item") << 2 << 0.0;
}

void TestRecordWrite::referenceRoundTrip()
{
    QFETCH(int, item);
    QFETCH(double, tolerance);
    RecordValues v = exampleValues();
    const MeasurementItem rectangle{ItemKind::Rectangle, "card", {MarkPoint{0, 0}, MarkPoint{9, 0}, MarkPoint{9, 7}, MarkPoint{0, 7}}, {}};
    // Rectangles stand at both ends, at 0 and 2, because a flagged segment is refused. The segment
    // between them makes the reader count entries and not just rectangles.
    v.measurements = {rectangle, MeasurementItem{ItemKind::Segment, "door", {MarkPoint{1, 2}, MarkPoint{3, 4}}, {}}, rectangle};
    v.reference = PlaneReference{item, 8.56, 5.398, tolerance};
    const std::string text = composeRecord(v);
    RecordFields fields;
    QCOMPARE(int(applyRecordText(text, fields, NumberFormat{}).status), int(RecordReadStatus::Complete));
    QVERIFY(fields.reference.has_value());
    // The comparison covers the item too, so the reader has to have worked the number out again
    // from the position of the flagged entry.
    QCOMPARE(*fields.reference, *v.reference);
    const RecordMembers members = readRecordMembers(text, NumberFormat{});
    QVERIFY(members.reference.has_value());
    QCOMPARE(*members.reference, *v.reference);
    QVERIFY(members.unusable.empty());
}

void TestRecordWrite::unusableReference_data()
{
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("flag");  // the door's entry's "reference" member, or none
    // Names the member that gets the blame. A bad flag sits inside an item's entry, so
    // "measurements" is reported and not "reference".
    QTest::addColumn<QByteArray>("unusable");
    // A usable reference without a tolerance: the rows that pair it with a bad flag expect no
    // complaint about "reference", so the tolerance may be left out.
    const QByteArray a4 = R"({"width": 29.7, "height": 21})";
    QTest::newRow("a width of 0") << QByteArray(R"({"width": 0, "height": 21})") << QByteArray() << QByteArray("reference");
    QTest::newRow("no height") << QByteArray(R"({"width": 29.7})") << QByteArray() << QByteArray("reference");
    QTest::newRow("a width as text") << QByteArray(R"({"width": "29.7", "height": 21})") << QByteArray() << QByteArray("reference");
    QTest::newRow("a negative tolerance") << QByteArray(R"({"width": 29.7, "height": 21, "tolerance": -1})") << QByteArray()
                                          << QByteArray("reference");
    QTest::newRow("a number") << QByteArray("29.7") << QByteArray() << QByteArray("reference");
    QTest::newRow("a segment flagged") << a4 << QByteArray("true") << QByteArray("measurements");
    QTest::newRow("a flag as text") << a4 << QByteArray(R"("yes")") << QByteArray("measurements");
}

// A reference that cannot be used is read up to it and told of, as any member.
void TestRecordWrite::unusableReference()
{
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, flag);
    QFETCH(QByteArray, unusable);
    QByteArray text = crlfLines(ExampleListing);
    text.chop(QByteArray("\r\n}\r\n").size());
    // Appended on one line with other spacing than the writer's, so the reader may not rely on the
    // layout. With a flag of true the text ends in "reference": true}], followed by the record's
    // own "reference" member.
    text += R"(, "measurements": [{"label": "door", "kind": "segment", "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}])";
    if (!flag.isEmpty())
        text += R"(, "reference": )" + flag;
    text += R"(}], "reference": )" + reference + "}\r\n";
    RecordFields fields;
    const RecordReadResult read = applyRecordText(text.toStdString(), fields, NumberFormat{});
    QCOMPARE(int(read.status), int(RecordReadStatus::Partial));
    QCOMPARE(read.reason, "\"" + unusable.toStdString() + "\" holds a value that cannot be used");
    // The reference comes after the measurements, so a refused flag keeps it from being applied
    // even when it is well formed.
    QVERIFY(!fields.reference);
    const RecordMembers members = readRecordMembers(text.toStdString(), NumberFormat{});
    QCOMPARE(members.unusable, std::vector<std::string>{unusable.toStdString()});
    // In the rows with a bad flag the reference member itself is sound, and the second reader may
    // return it; in the other rows it must not.
    QVERIFY(!members.reference || unusable == "measurements");
}

void TestRecordWrite::descriptionEscapes_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("tab and backslash") << QByteArray("a\tb\\c") << QByteArray(R"("a\tb\\c")");
    // The hex escape in the input ends before "y", which is not a hex digit, so the description is
    // x, byte 1B, y.
    QTest::newRow("escape byte 1B as \\u001B") << QByteArray("x\x1By") << QByteArray(R"("x\u001By")");
    QTest::newRow("e acute stays two raw bytes") << QByteArray("\xC3\xA9") << QByteArray("\"\xC3\xA9\"");
    QTest::newRow("quote, slash not escaped") << QByteArray("say \"3/4\"") << QByteArray(R"("say \"3/4\"")");
    QTest::newRow("line breaks escaped, no raw ones")
        << QByteArray("one\r\ntwo\nthree") << QByteArray(R"("one\r\ntwo\nthree")");
    QTest::newRow("backspace and form feed") << QByteArray("\b\f") << QByteArray(R"("\b\f")");
    QTest::newRow("other control bytes in upper-case hex")
        << QByteArray("\x01\x1F\x0B", 3) << QByteArray(R"("\u0001\u001F\u000B")");
    // The length has to be given, because a QByteArray made from a plain literal would end at the
    // NUL and hold just "a".
    QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QByteArray(R"("a\u0000b")");
    // JSON requires escapes for the quote, the backslash and bytes below 20 hex. DEL is none of
    // these, and the writer copies bytes without checking that they are valid UTF-8.
    QTest::newRow("DEL and invalid UTF-8 copied") << QByteArray("\x7F\xFF") << QByteArray("\"\x7F\xFF\"");
}

void TestRecordWrite::descriptionEscapes()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, written);
    RecordValues v = exampleValues();
    // Assigned with its length for the same reason: assigning the bare pointer would stop at a NUL
    // byte.
    v.description.assign(description.constData(), static_cast<std::size_t>(description.size()));
    const QByteArray text = toBytes(composeRecord(v));
    QVERIFY2(text.endsWith("  \"description\" : " + written + "\r\n}\r\n"), text.right(80).constData());
    // A raw line feed from a description would raise the count above that of the example listing.
    QCOMPARE(text.count("\n"), crlfLines(ExampleListing).count("\n"));  // the layout's own lines only
}

void TestRecordWrite::floatForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("written");

    // The form is one digit, a point, 16 digits, E, a sign and at least three exponent digits. The
    // C library's own format pads the exponent to just two.
    QTest::newRow("1.5") << 1.5 << "1.5000000000000000E+000";
    QTest::newRow("250") << 250.0 << "2.5000000000000000E+002";
    QTest::newRow("-0.5") << -0.5 << "-5.0000000000000000E-001";
    QTest::newRow("0.0005 shows its 17th digit") << 0.0005 << "5.0000000000000001E-004";
    QTest::newRow("0.3 as the nearest double") << 0.3 << "2.9999999999999999E-001";
    // The nearest double lies about 3.6E-16 below 12.35. The 17th digit counts steps of 1E-15
    // here, and as the gap is less than half a step, the text rounds back up to 12.35.
    QTest::newRow("12.35 rounds up at the 17th digit") << 12.35 << "1.2350000000000000E+001";
    QTest::newRow("zero") << 0.0 << "0.0000000000000000E+000";
    // Ordinary formatting would keep the sign and write -0.
    QTest::newRow("negative zero without sign") << -0.0 << "0.0000000000000000E+000";
    QTest::newRow("three-digit exponent") << 1e300 << "1.0000000000000001E+300";
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << "4.9406564584124654E-324";
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.7976931348623157E+308";
    // JSON has no form for NaN or infinity, so they are replaced by finite numbers: NaN by 0, the
    // infinities by the largest double of their sign.
    QTest::newRow("NaN written as zero") << std::numeric_limits<double>::quiet_NaN() << "0.0000000000000000E+000";
    QTest::newRow("infinity saturates") << std::numeric_limits<double>::infinity() << "1.7976931348623157E+308";
    QTest::newRow("minus infinity saturates") << -std::numeric_limits<double>::infinity() << "-1.7976931348623157E+308";
}

void TestRecordWrite::floatForm()
{
    QFETCH(double, value);
    QFETCH(QString, written);
    QCOMPARE(QString::fromStdString(formatRecordFloat(value)), written);
}

void TestRecordWrite::resultLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("decimalSeparator");
    QTest::addColumn<QString>("thousandsSeparator");
    QTest::addColumn<double>("number");

    QTest::newRow("result with unit") << "2000.00 cm" << "." << "," << 2000.0;
    QTest::newRow("negative result") << "-3000.00 cm" << "." << "," << -3000.0;
    // The separators swap roles here: the comma marks the decimals, so "86,60 cm" is 86.6 and not
    // 8660.
    QTest::newRow("comma locale") << "86,60 cm" << "," << "." << 86.6;
    QTest::newRow("empty label") << "" << "." << "," << 0.0;
    QTest::newRow("number without unit") << "12.5" << "." << "," << 12.5;
    // Text that is no number gives 0, as an empty label does, so a caller cannot tell either from
    // a true result of 0.
    QTest::newRow("not a number") << "n/a cm" << "." << "," << 0.0;
}

void TestRecordWrite::resultLabel()
{
    QFETCH(QString, label);
    QFETCH(QString, decimalSeparator);
    QFETCH(QString, thousandsSeparator);
    QFETCH(double, number);
    const NumberFormat format{decimalSeparator.toStdString(), thousandsSeparator.toStdString()};
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0 is met by nothing
    // except 0.
    QCOMPARE(resultLabelNumber(label.toStdString(), format), number);
}

void TestRecordWrite::writesNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    writeRecordFile(path.toStdString(), exampleValues());
    QCOMPARE(readFile(path), crlfLines(ExampleListing));
    // Hidden entries are listed as well, so a temporary file left behind under a dotted name would
    // be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"p1.json"});
}

void TestRecordWrite::replacesOtherProgramsFileWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    // The old file is over 5000 bytes and the new record 860. Writing over it without cutting it
    // short would leave its tail in place, and merging would keep the foreign members.
    QByteArray longer = "{\"kValue\": 1, \"camera\": \"other program\", \"notes\": \"";
    longer += QByteArray(5000, 'x') + "\"}";
    QVERIFY(writeFile(path, longer));
    writeRecordFile(path.toStdString(), exampleValues());
    QCOMPARE(readFile(path), crlfLines(ExampleListing));
}

void TestRecordWrite::keepsPermissionsOfReplacedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, "{}"));
    // 0640 differs from the 0600 usual for temporary files and the 0644 common for new ones, so it
    // can hardly come about by chance.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    writeRecordFile(path.toStdString(), exampleValues());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(readFile(path), crlfLines(ExampleListing));
}

void TestRecordWrite::failureKeepsOldFile_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("oldFile");  // relative path of a file that exists beforehand
    QTest::addColumn<QString>("lockedPath");  // made read-only before the write
    QTest::addColumn<bool>("needsPermissions");  // permission bits do not stop root

    // Replacing a file by renaming needs write permission on the folder alone and would succeed
    // here. The writer has to respect the file's own read-only bit as well.
    QTest::newRow("read-only record file") << "site/p1.json" << "site/p1.json" << "site/p1.json" << true;
    QTest::newRow("folder without write permission") << "site/p1.json" << "" << "site" << true;
    // The file itself could be written in place, but the write is expected to fail and leave it
    // alone.
    QTest::newRow("read-only folder, existing writable file")
        << "site/p1.json" << "site/p1.json" << "site" << true;
    QTest::newRow("folder no longer exists") << "gone/p1.json" << "" << "" << false;
    QTest::newRow("folder is a file") << "site/old.json/p1.json" << "site/old.json" << "" << false;
    // site/sub is created as a folder for each row; here it stands where the record should go.
    QTest::newRow("a folder where the file should be") << "site/sub" << "" << "" << false;
}

void TestRecordWrite::failureKeepsOldFile()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, oldFile);
    QFETCH(QString, lockedPath);
    QFETCH(bool, needsPermissions);
    if (needsPermissions && ::geteuid() == 0)
        QSKIP("running as root: permission bits do not stop root from writing");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("site/sub"));
    const QByteArray oldContent = "{\"kValue\" : 1}\r\n";
    if (!oldFile.isEmpty())
        QVERIFY(writeFile(dir.filePath(oldFile), oldContent));
    // The locking comes after the old file is written, since a folder without write permission
    // would no longer take it.
    if (!lockedPath.isEmpty())
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(lockedPath)).constData(), 0555), 0);
    // Taken once everything is set up, so that the listing after the failure can be compared with
    // it entry for entry.
    const QStringList before = QDir(dir.filePath("site")).entryList(QDir::AllEntries | QDir::Hidden);

    const std::string path = dir.filePath(relativePath).toStdString();
    QString message;
    // If nothing is thrown the message stays empty and the check of its beginning fails.
    try {
        writeRecordFile(path, exampleValues());
    } catch (const FileError& e) {
        message = QString::fromUtf8(e.what());
    }
    // Unlocks before the first check: a failed one leaves the test at once, and the temporary
    // folder could not then be emptied.
    if (!lockedPath.isEmpty())
        ::chmod(QFile::encodeName(dir.filePath(lockedPath)).constData(), 0755);

    const QString prefix = "Unable to create file \"" + QString::fromStdString(path) + "\": ";
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    QVERIFY2(message.size() > prefix.size(), "the system's cause follows the path");
    if (!oldFile.isEmpty())
        QCOMPARE(readFile(dir.filePath(oldFile)), oldContent);
    // Equal listings mean that the failed write left neither a new record nor a temporary file in
    // the folder.
    QCOMPARE(QDir(dir.filePath("site")).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestRecordWrite::failureHalfwayKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    const QByteArray oldContent = "{\"kValue\" : 1}\r\n";
    QVERIFY(writeFile(path, oldContent));

    std::size_t probed = 0;
    // The probe is told how many bytes have been written, and the error number it returns is
    // treated as a failure of the write. This imitates a full disk without filling one.
    const WriteProbe diskFull = [&probed](std::size_t written) {
        probed = written;
        return ENOSPC;
    };
    QString message;
    try {
        writeRecordFile(path.toStdString(), exampleValues(), diskFull);
    } catch (const FileError& e) {
        message = QString::fromUtf8(e.what());
    }
    // Shows that the failure came after some bytes had been written, and not before the writing
    // began.
    QVERIFY(probed > 0);
    // The cause is taken from the system's own text for the error number, so the test does not
    // depend on its wording.
    QCOMPARE(message, "Unable to create file \"" + path + "\": "
                          + QString::fromStdString(std::generic_category().message(ENOSPC)));
    // The old bytes are intact although new ones had been written, so those must have gone to
    // another file; the listing below shows that it was removed again.
    QCOMPARE(readFile(path), oldContent);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"p1.json"});
}

QTEST_APPLESS_MAIN(TestRecordWrite)
#include "tst_recordwrite.moc"
