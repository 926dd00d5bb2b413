// The window's care for record files: a record it cannot read in full is told of and kept
// before a save, a photo named like a record gets none, a description survives byte for byte,
// and names show exactly in titles and messages.
#include "files/recordfile.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "answerbox.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

bool makePhoto(const QString& path)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    // The format is named because some tests save photos under names such as p.json, whose suffix
    // tells Qt no image format.
    return image.save(path, "PNG");
}

// The description a record file holds, as the reader takes it.
std::string descriptionIn(const QByteArray& record)
{
    RecordFields fields;
    applyRecordText(std::string_view(record.constData(), static_cast<std::size_t>(record.size())), fields, {});
    // A std::string carries its own length, so a description with a NUL inside comes back whole.
    return fields.description;
}

}  // namespace

// Tests put photos and records into a folder, load them through the main window, trigger Save, and
// then check both the files and what the window showed. A photo's record has the same base name
// with the suffix .json, so a.png goes with a.json.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unreadableRecordIsToldOfAndKept_data();
    void unreadableRecordIsToldOfAndKept();
    void carriedNumbersAreAskedForOnSave_data();
    void carriedNumbersAreAskedForOnSave();
    void copyThatCannotBeWrittenStopsTheSave();
    void photoNamedLikeARecordGetsNone_data();
    void photoNamedLikeARecordGetsNone();
    void descriptionWrittenBackUnchanged_data();
    void descriptionWrittenBackUnchanged();
    void descriptionOfTheNextRecordReplacesKeptBytes();
    void editedDescriptionIsSaved();
    void titleShowsNameExactly_data();
    void titleShowsNameExactly();
    void messageShowsTextAsWritten();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TfrmMain> makeWindow();

    // Held by pointer so that init() can replace it; otherwise files left by one data row would
    // still be there in the next.
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList messages_;
};

void TestRecords::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestRecords::cleanup()
{
    setMessageSink({});
    dir_.reset();
}

std::unique_ptr<TfrmMain> TestRecords::makeWindow()
{
    // The settings file has a subfolder of its own, which keeps it out of the file listing that
    // photoNamedLikeARecordGetsNone() compares.
    auto w = std::make_unique<TfrmMain>(path("cfg/mirelta.ini"));
    // Fixed here, so that number texts such as 0.0005 do not depend on the settings of the
    // machine.
    w->document().setNumberFormat(NumberFormat{".", ","});
    return w;
}

void TestRecords::carriedNumbersAreAskedForOnSave_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("written");  // b.json was written
    QTest::addColumn<bool>("own");      // with the carried numbers as its own

    QTest::newRow("yes: saved as b.png's own") << "btnSaveCarried" << true << true;
    QTest::newRow("no: saved without them") << "btnLeaveOutCarried" << true << false;
    // Cancel leaves b.json as it was, with marks but no numbers, so the last column is false as
    // well.
    QTest::newRow("cancel: nothing saved") << "btnCancelSave" << false << false;
}

// K and distance carried from a.png to b.png show so in their boxes and under the size, and a
// save asks before it writes them as b.png's own.
void TestRecords::carriedNumbersAreAskedForOnSave()
{
    QFETCH(QString, button);
    QFETCH(bool, written);
    QFETCH(bool, own);
    QVERIFY(makePhoto(path("a.png")));
    QVERIFY(makePhoto(path("b.png")));
    // a.json gives K and distance but no angle, and b.json below gives only marks, so exactly
    // these two numbers are there to be carried.
    QVERIFY(writeFile(path("a.json"), R"({"kValue" : 0.0005, "distance" : 3})"));
    const QByteArray record = R"({"markPoints" : [{"x":5,"y":5},{"x":35,"y":5},{"x":35,"y":25},{"x":5,"y":25}]})";
    QVERIFY(writeFile(path("b.json"), record));
    auto w = makeWindow();
    w->loadPhoto(path("a.png"));
    // Numbers read from the photo's own record show in plain type and without a tooltip.
    QVERIFY(!w->edtK->font().italic());
    QCOMPARE(w->edtK->toolTip(), QString());
    w->loadPhoto(path("b.png"));
    QCOMPARE(w->edtK->text(), QStringLiteral("0.0005"));
    for (QLineEdit* box : {w->edtK, w->edtDist}) {
        QVERIFY(box->font().italic());
        QCOMPARE(box->toolTip(), QStringLiteral("carried over from a.png"));
    }
    QVERIFY(!w->edtVAngle->font().italic());  // a.png had none to carry
    const QString parts = w->lblPerspParts->text();
    QVERIFY2(parts.startsWith(QStringLiteral("Width \u00B1 ")) && parts.contains(QStringLiteral("distance "))
                 && parts.contains(QStringLiteral("marks ")) && parts.contains(QStringLiteral("; height \u00B1 ")),
             qPrintable(parts));
    QVERIFY2(parts.endsWith(QStringLiteral("Made with numbers carried over from a.png.")), qPrintable(parts));

    const testsupport::BoxAnswer answer;
    // Armed before the trigger, because the question opens during the save and has to be answered
    // before trigger() returns.
    testsupport::answerBoxWhenShown(button, answer);
    w->miSave->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(*answer.asked, QStringLiteral("K value and distance were carried over from a.png: save them for b.png?"));
    const QByteArray saved = readFile(path("b.json"));
    // After Cancel the file must equal the old record byte for byte; the other two answers rewrite
    // it, with or without both numbers.
    QCOMPARE(saved != record, written);
    QCOMPARE(saved.contains("\"kValue\" :"), own);
    QCOMPARE(saved.contains("\"distance\" :"), own);
    QCOMPARE(saved.contains("\"markPoints\""), true);
    // A save that wrote the file reports it in a message; a cancelled one says nothing.
    QCOMPARE(messages_.isEmpty(), !written);
    // Only numbers saved as b.png's own stop being carried; the others still show so.
    QCOMPARE(w->edtK->font().italic(), !own);
    QCOMPARE(w->lblPerspParts->text().contains(QStringLiteral("carried over")), !own);
    QCOMPARE(w->lblNotice->text().contains(QStringLiteral("carried over from a.png")), !own);
}

void TestRecords::unreadableRecordIsToldOfAndKept_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("kText");  // what the K box shows after reading it
    QTest::addColumn<QString>("notice");

    // What the record lacks and the previous photo had (its K alone) is carried over, and the
    // status bar says so.
    const QString all = "  K value carried over from a.png";
    // The expected notice is put together from the reason, this part and, if a number was carried,
    // the part above.
    const QString keptAs = "; saving keeps its old content as p1.json.unreadable.";
    // 0.0007 is the K of a.json, which the test loads first; p1.json has nothing usable to replace
    // it.
    QTest::newRow("not JSON") << QByteArray("kValue=5\r\n") << "0.0007"
                              << "The record p1.json could not be read (not valid JSON, line 1: Invalid value)" + keptAs + all;
    QTest::newRow("top-level array") << QByteArray("[0.0005]") << "0.0007"
                                     << "The record p1.json could not be read (it holds no JSON object)" + keptAs + all;
    // A value that cannot be used counts as absent, so "abc" gives way to the carried 0.0007.
    QTest::newRow("letters as kValue")
        << QByteArray(R"({"kValue" : "abc", "distance" : 20})") << "0.0007"
        << R"(The record p1.json was read only in part ("kValue" holds a value that cannot be used))" + keptAs + all;
    // 1e400 is beyond the range of a double, which ends near 1.8e308. K itself is read here, and
    // a.png had no distance to carry, so the notice ends without the carried part.
    QTest::newRow("1e400 as distance")
        << QByteArray(R"({"kValue" : 0.0005, "distance" : 1e400})") << "0.0005"
        << R"(The record p1.json was read only in part ("distance" holds a value that cannot be used))" + keptAs;
}

void TestRecords::unreadableRecordIsToldOfAndKept()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, kText);
    QFETCH(QString, notice);
    QVERIFY(makePhoto(path("a.png")));
    QVERIFY(writeFile(path("a.json"), R"({"kValue" : 0.0007})"));
    QVERIFY(makePhoto(path("p1.png")));
    QVERIFY(writeFile(path("p1.json"), record));
    // A copy of that name already exists, and the save must replace it with the record's present
    // content.
    QVERIFY(writeFile(path("p1.json.unreadable"), "an older copy"));
    auto w = makeWindow();

    w->loadPhoto(path("a.png"));
    QCOMPARE(w->lblNotice->text(), QString());
    // a.json was read in full, so saving over it must leave no copy behind.
    w->miSave->trigger();
    QVERIFY(!QFile::exists(path("a.json.unreadable")));

    w->loadPhoto(path("p1.png"));
    QVERIFY(w->document().state().imageLoaded);
    QCOMPARE(w->edtK->text(), kText);
    QCOMPARE(w->lblNotice->text(), notice);
    QCOMPARE(messages_, QStringList{"Saved: " + path("a.json")});  // reading itself shows no box

    // The K carried over from a.png is saved as p1.png's own.
    const testsupport::BoxAnswer carried;
    // Armed only if a question will come. In the row where p1.json supplies K there is none, and
    // answered() must stay false.
    if (!w->document().carriedInputs().empty())
        testsupport::answerBoxWhenShown(QStringLiteral("btnSaveCarried"), carried);
    w->miSave->trigger();
    QCOMPARE(carried.answered(), notice.contains(QStringLiteral("carried over")));
    QCOMPARE(messages_.last(), "Saved: " + path("p1.json"));
    QCOMPARE(readFile(path("p1.json.unreadable")), record);
    // The record has been rewritten in the tool's own layout, with CRLF line ends and kValue
    // first.
    QVERIFY(readFile(path("p1.json")).startsWith("{\r\n  \"kValue\" : "));
    QVERIFY(w->lblNotice->text().startsWith("Saved; the record's old content is kept as p1.json.unreadable."));
    // The record is the tool's own now: a second save leaves the copy alone.
    w->miSave->trigger();
    // A copy made by the second save would hold the new record in place of the old bytes. That
    // save has no answer armed either, since K became p1.png's own with the first one.
    QCOMPARE(readFile(path("p1.json.unreadable")), record);

    // The notice belongs to the photo being shown, so it goes once a photo with a readable record
    // is loaded.
    w->loadPhoto(path("a.png"));
    QCOMPARE(w->lblNotice->text(), QString());
}

void TestRecords::copyThatCannotBeWrittenStopsTheSave()
{
    QVERIFY(makePhoto(path("p1.png")));
    QVERIFY(writeFile(path("p1.json"), "not json"));
    QVERIFY(QDir(dir_->path()).mkdir("p1.json.unreadable"));  // a folder cannot be replaced by the copy
    auto w = makeWindow();
    w->loadPhoto(path("p1.png"));
    w->miSave->trigger();
    // A single message means the error alone, with no report of a save after it. The copy must
    // come before the record is written, or the old content would already be gone when the copy
    // fails.
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith("Unable to create file \"" + path("p1.json.unreadable") + "\": "),
             qPrintable(messages_[0]));
    QCOMPARE(readFile(path("p1.json")), QByteArray("not json"));
}

void TestRecords::photoNamedLikeARecordGetsNone_data()
{
    QTest::addColumn<QString>("photoName");
    QTest::addColumn<QString>("recordName");  // a record that must not be read
    QTest::addColumn<bool>("hardLink");       // the record is a second name of the photo
    QTest::newRow("p.json") << "p.json" << "" << false;
    // Needs a file system that tells upper from lower case; elsewhere, writing P.json would
    // overwrite the photo P.JSON.
    QTest::newRow("P.JSON beside a P.json") << "P.JSON" << "P.json" << false;
    QTest::newRow("mixed case q.Json") << "q.Json" << "" << false;
    // The name h.png does not look like a record's; the clash is only that h.json leads to the
    // same file.
    QTest::newRow("record a hard link to the photo") << "h.png" << "h.json" << true;
}

void TestRecords::photoNamedLikeARecordGetsNone()
{
    QFETCH(QString, photoName);
    QFETCH(QString, recordName);
    QFETCH(bool, hardLink);
    const QString photo = path(photoName);
    QVERIFY(makePhoto(photo));
    // link() gives the photo's file a second name instead of copying it, so bytes written in place
    // through h.json would land in the photo.
    if (hardLink)
        QCOMPARE(::link(QFile::encodeName(photo).constData(), QFile::encodeName(path(recordName)).constData()), 0);
    else if (!recordName.isEmpty())
        QVERIFY(writeFile(path(recordName), R"({"kValue" : 5})"));
    const QByteArray photoBytes = readFile(photo);
    // Listed before the window loads anything, so a record or copy created by the load or the save
    // would show as a difference.
    const QStringList before = QDir(dir_->path()).entryList(QDir::Files);
    auto w = makeWindow();
    w->loadPhoto(photo);
    QVERIFY(w->document().state().imageLoaded);
    // Where a P.json with a kValue of 5 lies beside the photo, the 0 shows that it was not read.
    QCOMPARE(w->edtK->text(), QString("0"));
    QCOMPARE(w->lblNotice->text(),
             "The photo " + photoName + " is named like a record file: no record is read or saved for it.");

    w->miSave->trigger();
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].startsWith("Cannot save: the record file \"" + QString::fromStdString(w->document().state().recordPath)
                                     + "\" clashes with the photo \"" + photo + "\""),
             qPrintable(messages_[0]));
    QCOMPARE(readFile(photo), photoBytes);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), before);
}

void TestRecords::descriptionWrittenBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("jsonString");  // the description as the record spells it

    QByteArray longText;
    // Stops at the first length of 40000 or more, past the 32767 characters a QLineEdit takes by
    // default. Running numbers make a cut or repeated stretch show up in the comparison.
    for (int i = 0; longText.size() < 40000; ++i)
        longText += QByteArray::number(i) + ' ';
    QTest::newRow("40,000 characters, more than a line edit takes by default") << longText;
    // The raw literal leaves the backslashes to the JSON reader: the file holds the escapes, the
    // description the characters they stand for.
    QTest::newRow("line breaks of every kind") << QByteArray(R"(one\r\ntwo\nthree\rfour)");
    QTest::newRow("tab, escape and NUL") << QByteArray(R"(a\tb\u001Bc\u0000d)");
    // E9, FF and FE form no valid UTF-8 here, so a plain trip through QString would turn them into
    // U+FFFD.
    QTest::newRow("bytes that are not UTF-8") << QByteArray("caf\xE9 \xFF\xFE");
    QTest::newRow("line and paragraph separators") << QByteArray("x\xE2\x80\xA8y\xE2\x80\xA9z");
}

void TestRecords::descriptionWrittenBackUnchanged()
{
    QFETCH(QByteArray, jsonString);
    QVERIFY(makePhoto(path("p1.png")));
    const QByteArray record = "{\"description\" : \"" + jsonString + "\"}";
    QVERIFY(writeFile(path("p1.json"), record));
    // The reference is what the reader makes of the record, not its raw text, so a save may escape
    // a character differently as long as it reads back the same.
    const std::string description = descriptionIn(record);
    // Without this, a reader that found no description at all would let the last comparison pass
    // on two empty strings.
    QVERIFY(!description.empty());
    auto w = makeWindow();
    w->loadPhoto(path("p1.png"));
    w->miSave->trigger();
    QCOMPARE(messages_, QStringList{"Saved: " + path("p1.json")});
    QVERIFY(descriptionIn(readFile(path("p1.json"))) == description);
}

void TestRecords::descriptionOfTheNextRecordReplacesKeptBytes()
{
    // The first record's bytes show as "café" with U+FFFD; the second spells that character
    // properly, and a save of the second photo must write its bytes, not the first one's.
    QVERIFY(makePhoto(path("p1.png")));
    QVERIFY(makePhoto(path("p2.png")));
    QVERIFY(writeFile(path("p1.json"), "{\"description\" : \"caf\xE9\"}"));
    // EF BF BD is U+FFFD in UTF-8, so both descriptions look alike in the box, and its text alone
    // cannot tell whose bytes are to be saved.
    QVERIFY(writeFile(path("p2.json"), "{\"description\" : \"caf\xEF\xBF\xBD\"}"));
    auto w = makeWindow();
    w->loadPhoto(path("p1.png"));
    w->loadPhoto(path("p2.png"));
    w->miSave->trigger();
    QCOMPARE(descriptionIn(readFile(path("p2.json"))), std::string("caf\xEF\xBF\xBD"));
}

void TestRecords::editedDescriptionIsSaved()
{
    QVERIFY(makePhoto(path("p1.png")));
    QVERIFY(writeFile(path("p1.json"), "{\"description\" : \"caf\xE9\"}"));
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->loadPhoto(path("p1.png"));
    w->edtDesc->setFocus();
    // Moves the cursor to the end without selecting, so that the typed "!" is added and replaces
    // nothing.
    w->edtDesc->end(false);
    QTest::keyClicks(w->edtDesc, "!");
    w->miSave->trigger();
    // An edit gives up the bytes kept from the record: the text of the box is saved, with the E9
    // now as U+FFFD and the "!" behind it.
    QCOMPARE(descriptionIn(readFile(path("p1.json"))), std::string("caf\xEF\xBF\xBD!"));
}

void TestRecords::titleShowsNameExactly_data()
{
    QTest::addColumn<QString>("name");
    // In a window title Qt reads a single [*] as the place for its modified marker and does not
    // show it as text.
    QTest::newRow("Qt's placeholder") << "site [*].png";
    // Qt shows a doubled [*] as one literal [*], so this name would lose one of its two if it were
    // set as it is.
    QTest::newRow("two placeholders in a row") << "a[*][*]b.png";
    QTest::newRow("markup") << "<b>c.png";
}

void TestRecords::titleShowsNameExactly()
{
    QFETCH(QString, name);
    QVERIFY(makePhoto(path(name)));
    auto w = makeWindow();
    // The native window behind windowHandle() has to exist before its title can be read.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->loadPhoto(path(name));
    QVERIFY(w->document().state().imageLoaded);
    // What the window system is given, after Qt has taken out its placeholders.
    QCOMPARE(w->windowHandle()->title(), "Mirelta - " + name);
}

void TestRecords::messageShowsTextAsWritten()
{
    // With the sink removed, showMessage() opens a real QMessageBox, which this test needs to look
    // into.
    setMessageSink({});
    const QString text = "Saved: /data/<b>c</b> & [*].json";
    // Starts with a value that the check below rejects, so a callback that never ran could not
    // pass.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // Queued first because showMessage() blocks until its box closes. The timer fires in the box's
    // event loop, copies what the box holds and accepts it, which lets the call return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    showMessage(nullptr, text);
    // Checked apart from the text: under AutoText the <b> could be drawn as markup while text()
    // still returned the full string.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
