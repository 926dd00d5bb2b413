// Every number the window shows belongs to the photo shown, and a changed measurement is not
// lost without a question.
#include "files/recordfile.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "testfiles.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

bool makePhoto(const QString& path)
{
    // The marks of the test records run from x 60 to 340 and from y 50 to 250, so the photo has to
    // stay larger than that for them to lie on it.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image.save(path, "PNG");
}

// A measured photo's record: usable inputs, its own four marks and a description.
QByteArray fullRecord(const char* description, double distance)
{
    RecordValues v;
    v.kValue = 0.0005;
    v.distance = distance;
    v.vAngle = 3;
    v.marks = {MarkPoint{60, 50}, MarkPoint{340, 50}, MarkPoint{340, 250}, MarkPoint{60, 250}};
    v.measureRect = {60, 50, 340, 250};
    v.description = description;
    return QByteArray::fromStdString(composeRecord(v));
}

double storedWidth(const QByteArray& record)
{
    // The view borrows the array's bytes, so the record must outlive the call. The length is
    // passed because a view made from the bare pointer would end at the first zero byte.
    const RecordMembers members = readRecordMembers(std::string_view(record.constData(), std::size_t(record.size())), {});
    // -1 stands for a record without a width, so a caller's test for a value above zero covers
    // both a missing and a useless one.
    return members.width.value_or(-1);
}

// Answers the question and the file dialog in their place.
class AnsweringWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Returned for the question until a test sets another button; Cancel keeps the current photo.
    int answer = QMessageBox::Cancel;
    int asked = 0;
    QString chosenFile;

protected:
    int askSaveChanges() override
    {
        // Counting tells a question that was never put from one that was put and answered.
        ++asked;
        return answer;
    }
    QString execDialog(QFileDialog&) override { return chosenFile; }
};

}  // namespace

// Each test gets its own folder with two equal photos, a.png with a full record and b.png without
// one. Tests that need b.json write it themselves before the window loads b.png.
class TestLeaving : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void photosInSequenceShowOnlyTheirOwn_data();
    void photosInSequenceShowOnlyTheirOwn();
    void changedMeasurementIsAskedFor_data();
    void changedMeasurementIsAskedFor();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<AnsweringWindow> makeWindow();

    std::unique_ptr<QTemporaryDir> dir_;
    QStringList messages_;
};

void TestLeaving::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    messages_.clear();
    // The sink captures this object and collects message texts in place of boxes that would wait
    // for a click. cleanup() has to take it out again.
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    QVERIFY(makePhoto(path("a.png")));
    QVERIFY(makePhoto(path("b.png")));
    QVERIFY(writeFile(path("a.json"), fullRecord("First wall", 20)));
}

void TestLeaving::cleanup()
{
    setMessageSink({});
    // Deletes the folder with its photos and records. The test's window is a local of the test
    // function and is already gone by now.
    dir_.reset();
}

std::unique_ptr<AnsweringWindow> TestLeaving::makeWindow()
{
    auto w = std::make_unique<AnsweringWindow>(path("cfg/mirelta.ini"));
    // Set explicitly so that the texts typed and compared, such as "20", do not hang on the number
    // format of the machine.
    w->document().setNumberFormat(NumberFormat{".", ","});
    w->resize(1200, 900);
    return w;
}

void TestLeaving::photosInSequenceShowOnlyTheirOwn_data()
{
    QTest::addColumn<QByteArray>("record");  // b.json; null: none
    QTest::addColumn<QString>("distText");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("measured");
    QTest::addColumn<QString>("notice");

    // A complete record owes nothing to the photo before it: its own distance 10 replaces a.png's
    // 20, and the notice stays empty.
    QTest::newRow("full record") << fullRecord("Second wall", 10) << "10" << "Second wall" << true << "";
    // The notice names just the inputs the record lacks. K is in the record here, so only distance
    // and angle come from a.png, and 20 is a.png's distance.
    QTest::newRow("K only") << QByteArray(R"({"kValue" : 0.0005})") << "20" << "" << false
                            << "Distance and vertical angle carried over from a.png";
    QTest::newRow("empty record") << QByteArray("{}") << "20" << "" << false
                                  << "K value, distance and vertical angle carried over from a.png";
    QTest::newRow("no record") << QByteArray() << "20" << "" << false
                               << "K value, distance and vertical angle carried over from a.png";
    // The record's own marks with carried inputs still do not count as measured: the plain width
    // and height stay empty, although a size in perspective is kept on saving.
    QTest::newRow("marks without inputs")
        << QByteArray(R"({"markPoints" : [{"x":60,"y":50},{"x":340,"y":50},{"x":340,"y":250},{"x":60,"y":250}]})")
        << "20" << "" << false << "K value, distance and vertical angle carried over from a.png";
}

void TestLeaving::photosInSequenceShowOnlyTheirOwn()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, distText);
    QFETCH(QString, description);
    QFETCH(bool, measured);
    QFETCH(QString, notice);
    // A null array means no file at all, whereas "{}" is not null and is written as an empty
    // record. Both rows expect the same outcome.
    if (!record.isNull())
        QVERIFY(writeFile(path("b.json"), record));
    auto w = makeWindow();
    w->show();

    // The first photo reopens measured, at once.
    w->loadPhoto(path("a.png"));
    QVERIFY(!w->lblWidthVal->text().isEmpty());
    QVERIFY(!w->lblPerspWidth->text().isEmpty());
    QCOMPARE(w->edtDesc->text(), QString("First wall"));
    QVERIFY(!w->isWindowModified());

    // The same window takes the second photo, so a description, size or notice left from a.png
    // would show up below.
    w->loadPhoto(path("b.png"));
    QCOMPARE(w->edtDist->text(), distText);
    QCOMPARE(w->edtDesc->text(), description);
    QCOMPARE(w->lblNotice->text(), notice);
    QCOMPARE(w->lblWidthVal->text().isEmpty(), !measured);
    QCOMPARE(w->lblHeightVal->text().isEmpty(), !measured);
    if (!record.contains("markPoints")) {
        // Marks the tool placed give no size in perspective and no warning.
        QCOMPARE(w->lblPerspWidth->text(), QString());
        QCOMPARE(w->lblPerspStatus->text(), QString("Place the four marks on the target's corners"));
    }
    QVERIFY(!w->isWindowModified());

    // Saving must work for the unmeasured rows too: b.json is written even where there was none,
    // but without a plain width, so storedWidth() gives -1 for them.
    w->miSave->trigger();
    const QByteArray saved = readFile(path("b.json"));
    QCOMPARE(storedWidth(saved) > 0, measured);
    // The size in perspective is kept wherever the record's own marks give one, carried inputs
    // or not.
    QCOMPARE(saved.contains("perspectiveWidth"), record.contains("markPoints"));
    QCOMPARE(saved.contains("First wall"), false);
}

void TestLeaving::changedMeasurementIsAskedFor_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("failingSave");
    QTest::addColumn<bool>("left");   // the photo went (or the window closed)
    QTest::addColumn<bool>("saved");  // the change reached a.json

    // Four ways of leaving times four outcomes make 16 rows. A failing save expects the same as
    // Cancel: the photo stays and the change is still pending.
    for (const char* way : {"open", "next photo", "close", "maySwitchPhoto"}) {
        const QString w = QString::fromLatin1(way);
        const QByteArray n(way);
        QTest::newRow(n + ", cancel") << w << int(QMessageBox::Cancel) << false << false << false;
        QTest::newRow(n + ", discard") << w << int(QMessageBox::Discard) << false << true << false;
        QTest::newRow(n + ", save") << w << int(QMessageBox::Save) << false << true << true;
        QTest::newRow(n + ", failing save") << w << int(QMessageBox::Save) << true << false << false;
    }
}

void TestLeaving::changedMeasurementIsAskedFor()
{
    QFETCH(QString, way);
    QFETCH(int, answer);
    QFETCH(bool, failingSave);
    QFETCH(bool, left);
    QFETCH(bool, saved);
    auto w = makeWindow();
    w->show();
    w->answer = answer;
    w->chosenFile = path("b.png");
    w->loadPhoto(path("a.png"));
    QVERIFY(!w->isWindowModified());
    QVERIFY(w->windowTitle().endsWith("[*]"));

    // Unchanged: nothing to ask.
    QVERIFY(w->maySwitchPhoto());
    // With nothing changed, maySwitchPhoto() lets the photo go without putting the question, so
    // the count below starts from zero.
    QCOMPARE(w->asked, 0);

    w->edtDesc->setText("Changed wall");
    QVERIFY(w->isWindowModified());
    // Typed back: unchanged again.
    w->edtDesc->setText("First wall");
    QVERIFY(!w->isWindowModified());
    w->edtDesc->setText("Changed wall");
    // A folder named a.json in place of the file makes the save fail, because a file cannot be
    // written over a folder.
    if (failingSave) {
        QVERIFY(QFile::remove(path("a.json")));
        QVERIFY(QDir(dir_->path()).mkdir("a.json"));
    }

    bool wentOn = false;
    // The open dialog is answered with chosenFile, which is b.png. The next photo after a.png is
    // b.png as well, so both ways are checked against the same path.
    if (way == "open") {
        w->miOpen->trigger();
        wentOn = w->document().imagePath() == path("b.png");
    } else if (way == "next photo") {
        w->miNextPhoto->trigger();
        wentOn = w->document().imagePath() == path("b.png");
    } else if (way == "close") {
        wentOn = w->close();
    } else {
        wentOn = w->maySwitchPhoto();
    }
    // Exactly one question for each way: none skipped, and none put twice when one step of leaving
    // calls another.
    QCOMPARE(w->asked, 1);
    QCOMPARE(wentOn, left);
    if (!left) {
        // Everything as it was.
        QCOMPARE(w->document().imagePath(), path("a.png"));
        QCOMPARE(w->edtDesc->text(), QString("Changed wall"));
        QVERIFY(w->isWindowModified());
    }
    // After a failing save a.json is a folder, so there is no content to compare.
    if (!failingSave)
        QCOMPARE(readFile(path("a.json")).contains("Changed wall"), saved);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestLeaving)
#include "tst_leaving.moc"
