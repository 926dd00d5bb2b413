/*
 * Checks how a JSON record is turned into the texts, marks and rectangle held in RecordFields, and
 * how much of it is applied when the file is damaged, odd or absent. Most tests start from
 * initialFields(), pass text to applyRecordText() or a path to readRecordFile(), and compare the
 * result as short strings made by marksText() and rectText(). The rows show a fixed reading order:
 * kValue, distance, vAngle, description, markPoints, measureRect. A value that cannot be used ends
 * the reading there, what came before stays, and the rectangle is derived from the marks. The last
 * two tests join reading with writing.
 */
#include "files/recordfile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace testsupport;

// Makes the enum known to Qt's meta-type system, through which test columns and QFETCH pass their
// values. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(RecordReadStatus)

namespace {

// The marks that loadPhoto places on a 4000 x 3000 photo before reading, and the rectangle
// derived from them.
const std::array<MarkPoint, 4> DefaultMarks{MarkPoint{1000, 750}, MarkPoint{3000, 750},
                                            MarkPoint{3000, 2250}, MarkPoint{1000, 2250}};
const QString DefaultMarksText = "1000,750 3000,750 3000,2250 1000,2250";
// Each side is the mean of two neighbouring marks: left from the first and fourth x, top from the
// first and second y, right from the second and third x, bottom from the third and fourth y. With
// marks 1,2 3,4 3000,2250 1000,2250 that gives (1+1000)/2 = 500.5, (2+4)/2 = 3, (3+3000)/2 =
// 1501.5 and 2250.
const QString DerivedDefaultRect = "1000,750,3000,2250";
// Set before each read so that a rectangle left alone can be told from a derived one.
const MeasureRect UntouchedRect{-1, -1, -1, -1};
const QString UntouchedRectText = "-1,-1,-1,-1";

// Copied from a string rather than assigned from a literal, which GCC 12 at -O3 misreads
// as an overlapping copy.
const std::string ZeroText = "0";

// Stands for the state before a photo's record is read. The boxes hold "0", so a vAngle that was
// read as zero, shown as "0.00", can be told from one never reached.
RecordFields initialFields()
{
    RecordFields f;
    f.kValueText = ZeroText;
    f.distanceText = ZeroText;
    f.vAngleText = ZeroText;
    f.marks = DefaultMarks;
    f.measureRect = UntouchedRect;
    return f;
}

// QString::number() keeps six significant digits of a double by default, so expected values in the
// rows must fit in that, as 1501.5 does.
QString marksText(const RecordFields& f)
{
    QStringList points;
    for (const MarkPoint& m : f.marks)
        points << QString::number(m.x) + "," + QString::number(m.y);
    return points.join(' ');
}

QString rectText(const RecordFields& f)
{
    const MeasureRect& r = f.measureRect;
    return QStringList{QString::number(r.left), QString::number(r.top), QString::number(r.right),
                       QString::number(r.bottom)}
        .join(',');
}

// Any separator other than a comma gives the point format; the second member always gets the other
// of the two characters.
NumberFormat formatWithSeparator(const QString& decimalSeparator)
{
    return decimalSeparator == "," ? NumberFormat{",", "."} : NumberFormat{".", ","};
}

// The stored rectangle equals the one these marks would give, so this text alone cannot show which
// of the two was used; a later row with disagreeing values does.
const QByteArray Full = R"({"kValue" : 5.0000000000000001E-004, "width" : 2.0E+003, "distance" : 2.0000000000000000E+001,
  "vAngle" : 0.0000000000000000E+000, "latitude" : 0,
  "markPoints" : [{"x" : 1100, "y" : 800}, {"x" : 2900, "y" : 800}, {"x" : 2900, "y" : 2200}, {"x" : 1100, "y" : 2200}],
  "measureRect" : {"left" : 1100, "top" : 800, "right" : 2900, "bottom" : 2200},
  "description" : "North wall\\bay 3/4, façade"})";

// The arguments follow the column order of apply_data(). Their declared types turn literals into
// QByteArray or QString, which matters because a cell must have the type of its column.
void addRow(const char* name, const QByteArray& file, const QString& separator, const QString& k,
            const QString& distance, const QString& angle, const QString& description,
            const QString& marks, const QString& rect)
{
    QTest::newRow(name) << file << separator << k << distance << angle << description << marks << rect;
}

// A row where the file leaves the boxes alone.
void addBoxesUnchangedRow(const char* name, const QByteArray& file, const QString& marks, const QString& rect)
{
    // The three zeros and the empty description are what initialFields() sets, so such a row also
    // proves that no box was written.
    addRow(name, file, ".", "0", "0", "0", "", marks, rect);
}

}  // namespace

class TestRecordRead : public QObject {
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void deepNestingDoesNotCrash_data();
    void deepNestingDoesNotCrash();
    void missingFileChangesNothing_data();
    void missingFileChangesNothing();
    void unreadableFileOnlyDerivesRect_data();
    void unreadableFileOnlyDerivesRect();
    void resultTellsHowFarReadingGot_data();
    void resultTellsHowFarReadingGot();
    void writtenFileReadsBack();
    void readThenSaveRoundsAsShown();
};

void TestRecordRead::apply_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("decimalSeparator");
    QTest::addColumn<QString>("kText");
    QTest::addColumn<QString>("distanceText");
    QTest::addColumn<QString>("vAngleText");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("rect");

    const QString fullMarks = "1100,800 2900,800 2900,2200 1100,2200";
    const QString fullRect = "1100,800,2900,2200";
    const QString fullDescription = "North wall\\bay 3/4, façade";
    // Shows the display forms: 5.0000000000000001E-004 becomes 0.0005, 2.0000000000000000E+001
    // becomes 20, and vAngle has two decimals even for zero.
    addRow("complete file", Full, ".", "0.0005", "20", "0.00", fullDescription, fullMarks, fullRect);
    addRow("UTF-8 byte-order mark", "\xEF\xBB\xBF" + Full, ".", "0.0005", "20", "0.00", fullDescription,
           fullMarks, fullRect);
    addRow("UTF-16 LE byte-order mark", utf16(Full, false), ".", "0.0005", "20", "0.00", fullDescription,
           fullMarks, fullRect);
    addRow("UTF-16 BE byte-order mark", utf16(Full, true), ".", "0.0005", "20", "0.00", fullDescription,
           fullMarks, fullRect);
    // Reading ends at the brace that closes the object, so neither the extra brace nor the open
    // bracket counts as an error.
    addRow("text after the closing brace is ignored", Full + "\r\n} trailing [ not json", ".", "0.0005", "20",
           "0.00", fullDescription, fullMarks, fullRect);
    addRow("comma locale shows comma", Full, ",", "0,0005", "20", "0,00", fullDescription, fullMarks, fullRect);

    // Numeric members.
    addRow("kValue as a decimal string", R"({"kValue" : "0.0005"})", ".", "0.0005", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("kValue as letters stops the reading", R"({"kValue" : "abc", "distance" : 20, "description" : "d"})", ".",
           "0", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    addRow("true shows 1, false 0", R"({"kValue" : true, "distance" : false})", ".", "1", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("null distance keeps kValue and stops",
           R"({"kValue" : 2, "distance" : null, "vAngle" : 3, "description" : "d"})", ".", "2", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    // kValue is an array and is read first although it stands last in the file, so the description
    // and the mark ahead of it are never applied.
    addRow("members read in fixed order, not file order",
           R"({"description" : "d", "markPoints" : [{"x" : 1, "y" : 2}], "kValue" : [1]})", ".", "0", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("vAngle 12.345678 shows two decimals", R"({"vAngle" : 12.345678})", ".", "0", "0", "12.35", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("kValue 12.5 in comma locale", R"({"kValue" : 12.5})", ",", "12,5", "0", "0", "", DefaultMarksText,
           DerivedDefaultRect);
    // A string is accepted in plain decimal form whatever the locale; only the display uses the
    // comma. The next row has the locale's own form, which is accepted as well.
    addRow("string with point reads as plain decimal in comma locale", R"({"kValue" : "0.0005"})", ",", "0,0005",
           "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    addRow("string with comma reads in comma locale", R"({"vAngle" : "2,5"})", ",", "0", "0", "2,50", "",
           DefaultMarksText, DerivedDefaultRect);
    // The comma form is tied to the locale: what reads as 2.5 in the row above is unusable here,
    // and distance is not reached.
    addRow("string with comma in point locale stops the reading", R"({"kValue" : "0,0005", "distance" : 1})", ".",
           "0", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    addRow("string with blanks reads through the box conversion", R"({"kValue" : " 5 "})", ".", "5", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("one third shows 15 digits", R"({"kValue" : 0.33333333333333331})", ".", "0.333333333333333", "0", "0",
           "", DefaultMarksText, DerivedDefaultRect);
    // 2.9999999999999999E-001 is the same double as 0.3. Fifteen digits give back 0.3, where
    // seventeen would show 0.29999999999999999.
    addRow("0.3 as written shows 0.3", R"({"distance" : 2.9999999999999999E-001})", ".", "0", "0.3", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("integral value without separator", R"({"kValue" : 20, "distance" : 2.0E+001})", ".", "20", "20", "0",
           "", DefaultMarksText, DerivedDefaultRect);
    // Fifteen digits would round up to 1.79769313486232E+308, which is more than a double can
    // hold, so the text must carry seventeen to be readable again.
    addRow("largest double shown so that it reads back", R"({"kValue" : 1.7976931348623157E+308})", ".",
           "1.7976931348623157e+308", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    // Negative zero must show as "0", without its sign.
    addRow("zero written with many digits", R"({"kValue" : 0.0000000000000000000000000000E+003, "distance" : -0})",
           ".", "0", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    // The smallest subnormal is about 4.94E-324; -2e-324 is less than half of that and rounds to
    // zero. Too small is thus accepted, while too large ends the reading.
    addRow("number below the smallest double reads as 0", R"({"kValue" : 1e-400, "distance" : -2e-324})", ".",
           "0", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    addRow("subnormal number kept", R"({"description" : 4.9406564584124654E-324})", ".", "0", "0", "0",
           "4.9406564584124654E-324", DefaultMarksText, DerivedDefaultRect);
    // A number beyond the range of a double cannot be used where it is read, and does not
    // matter where it is not.
    addRow("number beyond the largest double in a point stops there",
           R"({"kValue" : 2, "markPoints" : [{"x" : 1.8e308}]})", ".", "2", "0", "0", "", DefaultMarksText,
           DerivedDefaultRect);
    // The fifth point and the member z lie outside what is read, so their 1e400 does no harm.
    // Empty points count as 0,0, which gives left (1+0)/2 = 0.5 and top (2+0)/2 = 1.
    addRow("1e400 in members never read does not matter",
           R"({"kValue" : 2, "latitude" : 1e400, "longitude" : -1e400, "width" : 1e400, "other" : [1e400, {"a" : -1e999}],
               "distance" : 3, "markPoints" : [{"x" : 1, "y" : 2, "z" : 1e400}, {}, {}, {}, {"x" : 1e400}]})",
           ".", "2", "3", "0", "", "1,2 0,0 0,0 0,0", "0.5,1,0,0");
    // A one and 399 zeros is 1e399, beyond the largest double of about 1.8e308. The distance
    // stands earlier in the file but is read later, so it stays "0".
    addRow("400-digit integer in kValue stops at once",
           "{\"distance\" : 3, \"kValue\" : 1" + QByteArray(399, '0') + "}", ".", "0", "0", "0", "", DefaultMarksText,
           DerivedDefaultRect);
    // The mantissa decides for zero: 0e400 is usable despite its exponent. The half is not, so
    // vAngle stays "0" instead of becoming "1.00".
    addRow("zero with a huge exponent is zero, a half with one stops", R"({"kValue" : 0e400, "distance" : 0.5e+999999999, "vAngle" : 1})",
           ".", "0", "0", "0", "", DefaultMarksText, DerivedDefaultRect);
    addRow("-1e400 in vAngle keeps what came before",
           R"({"kValue" : 2, "distance" : 3, "vAngle" : -1e400, "description" : "d"})", ".", "2", "3", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    addRow("1e400 as the description stops before the marks",
           R"({"kValue" : 2, "description" : 1e400, "markPoints" : [{"x" : 1, "y" : 2}]})", ".", "2", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    // A point is set whole or not at all: the second mark keeps 3000,750 although its x of 3 was
    // usable. The rectangle then follows from the mixed marks, left (1+1000)/2 = 500.5 and top
    // (2+750)/2 = 376.
    addBoxesUnchangedRow("1e400 as a later y keeps the marks before it, stored rectangle not read",
                         R"({"markPoints" : [{"x" : 1, "y" : 2}, {"x" : 3, "y" : -1e400}],
                             "measureRect" : {"left" : 9, "top" : 9, "right" : 9, "bottom" : 9}})",
                         "1,2 3000,750 3000,2250 1000,2250", "500.5,376,3000,2250");
    // The stored rectangle is also taken whole or not at all, so the usable left of 9 is dropped
    // together with the bottom.
    addBoxesUnchangedRow("1e400 in the stored rectangle derives it from the marks",
                         R"({"markPoints" : [{"x" : 1, "y" : 2}], "measureRect" : {"left" : 9, "bottom" : 1e400}})",
                         "1,2 3000,750 3000,2250 1000,2250", "500.5,376,3000,2250");
    // This is the lowest signed 64-bit value; passing it through a double would change its text to
    // the exponent form.
    addRow("64-bit integers stay integers", R"({"description" : -9223372036854775808})", ".", "0", "0", "0",
           "-9223372036854775808", DefaultMarksText, DerivedDefaultRect);
    // This is 2 to the power 64, one more than an unsigned 64-bit integer holds, so it appears in
    // the float form with sixteen decimals and a three-digit exponent.
    addRow("larger integers become floats", R"({"description" : 18446744073709551616})", ".", "0", "0", "0",
           "1.8446744073709552E+019", DefaultMarksText, DerivedDefaultRect);
    addRow("capital K is another member", R"({"KValue" : 5, "Distance" : 3, "DESCRIPTION" : "x"})", ".", "0", "0",
           "0", "", DefaultMarksText, DerivedDefaultRect);

    // The description's text value.
    addRow("description integer in plain decimal", R"({"description" : -42})", ".", "0", "0", "0", "-42",
           DefaultMarksText, DerivedDefaultRect);
    addRow("description float in float form", R"({"description" : 2.5})", ".", "0", "0", "0",
           "2.5000000000000000E+000", DefaultMarksText, DerivedDefaultRect);
    // As text a boolean becomes a capitalised word, whereas in a number box true shows 1.
    addRow("description true", R"({"description" : true})", ".", "0", "0", "0", "True", DefaultMarksText,
           DerivedDefaultRect);
    addRow("description false", R"({"description" : false})", ".", "0", "0", "0", "False", DefaultMarksText,
           DerivedDefaultRect);
    addRow("description escapes decoded", R"({"description" : "tab\there \u00e9 \\ \"q\""})", ".", "0", "0", "0",
           "tab\there é \\ \"q\"", DefaultMarksText, DerivedDefaultRect);
    // A high surrogate must be followed by a low one. Here b follows, so only the surrogate is
    // replaced, and kValue shows that the rest of the file is still read.
    addRow("lone high surrogate reads as U+FFFD", R"({"description" : "a\ud800b", "kValue" : 2})", ".", "2", "0",
           "0", "a\uFFFDb", DefaultMarksText, DerivedDefaultRect);
    addRow("lone low surrogate reads as U+FFFD", R"({"description" : "\uDC00x"})", ".", "0", "0", "0",
           "\uFFFDx", DefaultMarksText, DerivedDefaultRect);
    addRow("high surrogate before another escape", R"({"description" : "\ud800\u0041\ud800"})", ".", "0", "0",
           "0", "\uFFFDA\uFFFD", DefaultMarksText, DerivedDefaultRect);
    addRow("pair in the wrong order gives two", R"({"description" : "\udc00\ud800"})", ".", "0", "0", "0",
           "\uFFFD\uFFFD", DefaultMarksText, DerivedDefaultRect);
    // D83D and DE00 combine to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The escaped quote before
    // the last surrogate must not be taken for the end of the string.
    addRow("proper pair kept", R"({"description" : "\ud83d\ude00 \"\ud800"})", ".", "0", "0", "0",
           "\U0001F600 \"\uFFFD", DefaultMarksText, DerivedDefaultRect);
    addRow("escaped backslash before u is no escape", R"({"description" : "\\ud800"})", ".", "0", "0", "0",
           "\\ud800", DefaultMarksText, DerivedDefaultRect);
    addRow("lone surrogate in a member name", R"({"x\ud800" : 1, "kValue" : 2})", ".", "2", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);
    // A null description is an unusable value and ends the reading; a missing one, as in the rows
    // for marks, does not.
    addRow("description null stops before the marks",
           R"({"kValue" : 3, "description" : null, "markPoints" : [{"x" : 1, "y" : 2}]})", ".", "3", "0", "0", "",
           DefaultMarksText, DerivedDefaultRect);

    // Marks and rectangle.
    addBoxesUnchangedRow("two marks set, the others stay", R"({"markPoints" : [{"x" : 1, "y" : 2}, {"x" : 3, "y" : 4}]})",
                         "1,2 3,4 3000,2250 1000,2250", "500.5,3,1501.5,2250");
    // Marks five and six are ignored. The sides are (1+4)/2 = 2.5, (1+2)/2 = 1.5, (2+3)/2 = 2.5
    // and (3+4)/2 = 3.5.
    addBoxesUnchangedRow("six marks, the first four used",
                         R"({"markPoints" : [{"x" : 1, "y" : 1}, {"x" : 2, "y" : 2}, {"x" : 3, "y" : 3},
                                             {"x" : 4, "y" : 4}, {"x" : 5, "y" : 5}, {"x" : 6, "y" : 6}]})",
                         "1,1 2,2 3,3 4,4", "2.5,1.5,2.5,3.5");
    addBoxesUnchangedRow("empty markPoints changes no mark", R"({"markPoints" : []})", DefaultMarksText,
                         DerivedDefaultRect);
    addBoxesUnchangedRow("point with only x has y 0", R"({"markPoints" : [{"x" : 100}]})",
                         "100,0 3000,750 3000,2250 1000,2250", "550,375,3000,2250");
    // Inside a point a string is not converted, unlike in kValue, and does not end the reading: x
    // becomes 0 and y is still set to 50.
    addBoxesUnchangedRow("x as a string counts as 0", R"({"markPoints" : [{"x" : "100", "y" : 50}]})",
                         "0,50 3000,750 3000,2250 1000,2250", "500,400,3000,2250");
    // The third point is usable but comes after the null, so it is not applied; reading does not
    // skip over a bad element.
    addRow("null point stops: marks before it stay, stored rectangle not read",
           R"({"kValue" : 2, "markPoints" : [{"x" : 1, "y" : 2}, null, {"x" : 5, "y" : 5}],
               "measureRect" : {"left" : 9, "top" : 9, "right" : 9, "bottom" : 9}})",
           ".", "2", "0", "0", "", "1,2 3000,750 3000,2250 1000,2250", "500.5,376,3000,2250");
    addBoxesUnchangedRow("number as a point stops", R"({"markPoints" : [5], "measureRect" : {"left" : 9}})",
                         DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("markPoints as an object stops",
                         R"({"markPoints" : {"x" : 1}, "measureRect" : {"left" : 9}})", DefaultMarksText,
                         DerivedDefaultRect);
    // Derived from these marks the rectangle would be 4,3,4,7. A usable stored one takes
    // precedence.
    addBoxesUnchangedRow("stored rectangle kept although the marks disagree",
                         R"({"markPoints" : [{"x" : 1, "y" : 2}, {"x" : 3, "y" : 4}, {"x" : 5, "y" : 6}, {"x" : 7, "y" : 8}],
                             "measureRect" : {"left" : 10, "top" : 20, "right" : 30, "bottom" : 40}})",
                         "1,2 3,4 5,6 7,8", "10,20,30,40");
    // A missing, string or null side becomes 0 and the rectangle still counts as stored, in
    // contrast to a number beyond the range of a double.
    addBoxesUnchangedRow("rectangle members missing or strings are 0",
                         R"({"measureRect" : {"left" : "10", "right" : 30, "bottom" : null}})", DefaultMarksText,
                         "0,0,30,0");
    addBoxesUnchangedRow("rectangle as an array stops", R"({"measureRect" : [1, 2, 3, 4]})", DefaultMarksText,
                         DerivedDefaultRect);

    // Files that apply nothing.
    addBoxesUnchangedRow("top-level array", "[1, 2]", DefaultMarksText, DerivedDefaultRect);
    // JSON inside a JSON string is not unwrapped; the top level itself has to be an object.
    addBoxesUnchangedRow("top-level string", R"("{\"kValue\" : 5}")", DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("top-level number", "5", DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("top-level null", "null", DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("not JSON", "kValue=5", DefaultMarksText, DerivedDefaultRect);
    // The object must be complete before anything is applied, so not even the kValue of 5 ahead of
    // the break reaches its box.
    addBoxesUnchangedRow("truncated object applies nothing", R"({"kValue" : 5, "distance" : )", DefaultMarksText,
                         DerivedDefaultRect);
    addBoxesUnchangedRow("empty file", "", DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("only whitespace", " \r\n\t ", DefaultMarksText, DerivedDefaultRect);
    addBoxesUnchangedRow("only a byte-order mark", "\xEF\xBB\xBF", DefaultMarksText, DerivedDefaultRect);
    // The length is given because the literal holds a zero byte. The result has five bytes: the
    // mark, one whole unit for the opening brace and half a unit for the closing one.
    addBoxesUnchangedRow("UTF-16 with an odd byte", QByteArray("\xFF\xFE{\0", 4) + "}", DefaultMarksText,
                         DerivedDefaultRect);
}

void TestRecordRead::apply()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, decimalSeparator);
    QFETCH(QString, kText);
    QFETCH(QString, distanceText);
    QFETCH(QString, vAngleText);
    QFETCH(QString, description);
    QFETCH(QString, marks);
    QFETCH(QString, rect);

    RecordFields fields = initialFields();
    // The size is passed along because the UTF-16 rows contain zero bytes, at which a C string
    // would end. The view borrows from file, which outlives the call.
    applyRecordText(std::string_view(file.constData(), static_cast<std::size_t>(file.size())), fields,
                    formatWithSeparator(decimalSeparator));
    QCOMPARE(QString::fromStdString(fields.kValueText), kText);
    QCOMPARE(QString::fromStdString(fields.distanceText), distanceText);
    QCOMPARE(QString::fromStdString(fields.vAngleText), vAngleText);
    QCOMPARE(QString::fromStdString(fields.description), description);
    QCOMPARE(marksText(fields), marks);
    QCOMPARE(rectText(fields), rect);
}

void TestRecordRead::deepNestingDoesNotCrash_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("kText");

    // Deep enough that a parser using a stack frame or more for each level would be likely to run
    // out of stack.
    const int depth = 100000;
    const QByteArray open(depth, '['), close(depth, ']');
    QTest::newRow("100,000 nested arrays at the top") << open + close << "0";
    // Deep nesting is no reason to refuse a file: the unknown member is passed over and kValue is
    // still applied.
    QTest::newRow("100,000 nested arrays in a member") << "{\"kValue\" : 7, \"deep\" : " + open + close + "}" << "7";
    QTest::newRow("100,000 unclosed brackets") << open << "0";
    QByteArray objects;
    for (int i = 0; i < depth; ++i)
        objects += "{\"a\":";
    // Here kValue stays "0" although it stands before the deep part, since the object never
    // closes.
    QTest::newRow("100,000 unclosed objects") << "{\"kValue\" : 7, \"deep\" : " + objects << "0";
}

void TestRecordRead::deepNestingDoesNotCrash()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, kText);
    RecordFields fields = initialFields();
    applyRecordText(std::string_view(file.constData(), static_cast<std::size_t>(file.size())), fields, {});
    QCOMPARE(QString::fromStdString(fields.kValueText), kText);
    QCOMPARE(rectText(fields), DerivedDefaultRect);
}

void TestRecordRead::missingFileChangesNothing_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("no such file") << "p1.json";
    QTest::newRow("no such folder") << "gone/p1.json";
    // A folder in the record's place counts as no record, not as an unreadable one.
    QTest::newRow("a folder with the record's name") << "folder.json";
}

void TestRecordRead::missingFileChangesNothing()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("folder.json"));
    RecordFields fields = initialFields();
    fields.kValueText = "0.0007";  // kept from the previous photo
    fields.description = "previous";
    const RecordReadResult result = readRecordFile(dir.filePath(relativePath).toStdString(), fields, {});
    QCOMPARE(result.status, RecordReadStatus::Missing);
    QCOMPARE(QString::fromStdString(fields.kValueText), "0.0007");
    QCOMPARE(QString::fromStdString(fields.description), "previous");
    QCOMPARE(marksText(fields), DefaultMarksText);
    // Unlike an unreadable file, a missing one does not even cause the rectangle to be derived, so
    // the caller finds all fields as they were.
    QCOMPARE(rectText(fields), UntouchedRectText);
}

void TestRecordRead::unreadableFileOnlyDerivesRect_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no read permission") << QStringLiteral("permission");
    QTest::newRow("a FIFO does not block") << QStringLiteral("fifo");
    QTest::newRow("a device is no record") << QStringLiteral("device");
}

void TestRecordRead::unreadableFileOnlyDerivesRect()
{
    QFETCH(QString, kind);
    const bool permission = kind == QLatin1String("permission");
    if (permission && ::geteuid() == 0)
        QSKIP("running as root: permission bits do not stop root from reading");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    if (kind == QLatin1String("fifo")) {
        // Nobody opens the other end, so an ordinary blocking open for reading would wait here for
        // ever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == QLatin1String("device")) {
        // Endless zeros: read to its end, a device would never give the window back.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else {
        QVERIFY(writeFile(path, R"({"kValue" : 5})"));
        // The permissions go only after the content is written. The temporary folder can still be
        // removed, as deleting a file needs rights on its folder, not on the file.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
    }
    RecordFields fields = initialFields();
    const RecordReadResult result = readRecordFile(path.toStdString(), fields, {});
    QCOMPARE(result.status, RecordReadStatus::Unreadable);
    // The expected text comes from the same error category, so the test does not depend on the C
    // library's wording. The FIFO and the device both count as an invalid argument.
    QCOMPARE(QString::fromStdString(result.reason),
             QString::fromStdString(std::generic_category().message(permission ? EACCES : EINVAL)));
    QCOMPARE(QString::fromStdString(fields.kValueText), "0");
    QCOMPARE(rectText(fields), DerivedDefaultRect);
}

void TestRecordRead::resultTellsHowFarReadingGot_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<RecordReadStatus>("status");
    QTest::addColumn<QString>("reason");

    QTest::newRow("complete file") << Full << RecordReadStatus::Complete << "";
    // Absent members are no failure: Complete means that nothing unusable was met, not that every
    // member was there.
    QTest::newRow("no members at all") << QByteArray("{}") << RecordReadStatus::Complete << "";
    QTest::newRow("1e400 only where it is not read")
        << QByteArray(R"({"kValue" : 2, "latitude" : 1e400})") << RecordReadStatus::Complete << "";
    // The reason for a partial reading names the member at which it stopped.
    QTest::newRow("letters as kValue") << QByteArray(R"({"kValue" : "abc"})") << RecordReadStatus::Partial
                                       << R"("kValue" holds a value that cannot be used)";
    QTest::newRow("1e400 in a point") << QByteArray(R"({"markPoints" : [{"y" : 1e400}]})")
                                      << RecordReadStatus::Partial
                                      << R"("markPoints" holds a value that cannot be used)";
    QTest::newRow("not JSON") << QByteArray("kValue=5") << RecordReadStatus::Unreadable
                              << "not valid JSON, line 1: Invalid value";
    QTest::newRow("error on the third line, CR LF or LF")
        << QByteArray("{\r\n\"kValue\" : 5,\n\"distance\" 3}") << RecordReadStatus::Unreadable
        << "not valid JSON, line 3: Missing a colon after a name of object member";
    // A file with nothing but white space is reported as empty and not as a JSON error.
    QTest::newRow("empty") << QByteArray(" \r\n") << RecordReadStatus::Unreadable << "the file is empty";
    QTest::newRow("top-level array") << QByteArray("[1, 2]") << RecordReadStatus::Unreadable
                                     << "it holds no JSON object";
}

void TestRecordRead::resultTellsHowFarReadingGot()
{
    QFETCH(QByteArray, file);
    QFETCH(RecordReadStatus, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("p1.json");
    QVERIFY(writeFile(path, file));
    RecordFields fields = initialFields();
    const RecordReadResult result = readRecordFile(path.toStdString(), fields, {});
    QCOMPARE(result.status, status);
    QCOMPARE(QString::fromStdString(result.reason), reason);
}

void TestRecordRead::writtenFileReadsBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("p1.json").toStdString();
    const NumberFormat format;
    RecordValues values;
    values.kValue = textToNumber("0.0005", format);
    values.distance = textToNumber("0.3", format);
    values.vAngle = textToNumber("2.50", format);
    values.marks = {MarkPoint{10.25, 20}, MarkPoint{30, 20}, MarkPoint{30, 40}, MarkPoint{10.25, 40}};
    // One off from the 10.25,20,30,40 that the marks would give, so the comparison below proves
    // that the stored rectangle was read back and not derived.
    values.measureRect = {11, 21, 31, 41};
    // Line ends, a tab, the control character 1B, quotes and a non-ASCII letter must all survive
    // the escaping. The space after \x1B also ends the hex escape in this literal.
    values.description = "line one\r\nline two\t\x1B \"quoted\" façade";
    writeRecordFile(path, values);

    RecordFields fields = initialFields();
    // The result is not looked at, because a failed or partial reading would leave initial values
    // that the comparisons below reject.
    readRecordFile(path, fields, format);
    QCOMPARE(QString::fromStdString(fields.kValueText), "0.0005");
    QCOMPARE(QString::fromStdString(fields.distanceText), "0.3");
    QCOMPARE(QString::fromStdString(fields.vAngleText), "2.50");
    QCOMPARE(fields.description, values.description);
    QCOMPARE(marksText(fields), "10.25,20 30,20 30,40 10.25,40");
    QCOMPARE(rectText(fields), "11,21,31,41");
}

// Saving takes its numbers from the box texts, so the precision lost for display is lost in the
// file too.
void TestRecordRead::readThenSaveRoundsAsShown()
{
    const NumberFormat format;
    RecordFields fields = initialFields();
    applyRecordText(R"({"kValue" : 0.00012345678901234567, "vAngle" : 12.345678})", fields, format);
    RecordValues values;
    values.kValue = textToNumber(fields.kValueText, format);
    values.vAngle = textToNumber(fields.vAngleText, format);
    const std::string text = composeRecord(values);
    // The fifteen digits shown end in 346 where the file had 34567, and the writer fills up with
    // zeros. In the same way 12.345678 was shown as 12.35 and is saved as that.
    QVERIFY(text.find("\"kValue\" : 1.2345678901234600E-004,") != std::string::npos);
    QVERIFY(text.find("\"vAngle\" : 1.2350000000000000E+001,") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestRecordRead)
#include "tst_recordread.moc"
