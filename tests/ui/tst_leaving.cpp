// Every number the window shows belongs to the photo shown, and a changed measurement is not
// lost without a question.
#include "answerbox.h"
#include "files/recordfile.h"
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using testsupport::readFile;
using testsupport::answerBoxWhenShown;
using testsupport::writeFile;

namespace {

// Writes a plain 400 x 300 photo; false when the file cannot be written. Marks used with it have
// to lie inside those 400 x 300 pixels.
bool makePhoto(const QString& path)
{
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
    // The marks run clockwise from the top left corner and cover the same area as measureRect: 340
    // - 60 = 280 pixels wide, 250 - 50 = 200 high. Change one and the other has to follow.
    v.marks = {MarkPoint{60, 50}, MarkPoint{340, 50}, MarkPoint{340, 250}, MarkPoint{60, 250}};
    v.measureRect = {60, 50, 340, 250};
    v.description = description;
    return QByteArray::fromStdString(composeRecord(v));
}

// Gives -1 for a record without a width, so a caller can test for "> 0" without a separate check
// for presence.
double storedWidth(const QByteArray& record)
{
    const RecordMembers members = readRecordMembers(std::string_view(record.constData(), std::size_t(record.size())), {});
    return members.width.value_or(-1);
}

// Answers the question and the file dialog in their place.
class AnsweringWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Cancel by default, so a question no test expected leaves the photo where it is and shows up
    // in the count.
    int answer = QMessageBox::Cancel;
    int asked = 0;
    QString chosenFile;

protected:
    // Counts each question before answering it. Tests can then tell "not asked" from "asked and
    // answered", which the outcome alone would not show.
    int askSaveChanges() override
    {
        ++asked;
        return answer;
    }
    // Returns the prepared path without running the dialog, which would otherwise wait for a user.
    QString execDialog(QFileDialog&) override { return chosenFile; }
};

}  // namespace

// Qt Test runs init() and cleanup() around each data row, so every row starts with new files and
// makes its own window. The functions ending in _data only supply rows to the test of the same
// name.
class TestLeaving : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void photosInSequenceShowOnlyTheirOwn_data();
    void photosInSequenceShowOnlyTheirOwn();
    void changedMeasurementIsAskedFor_data();
    void changedMeasurementIsAskedFor();
    void recordChangedOnDiskIsAskedFor_data();
    void undoneToTheOpenedMarksAsksNothing_data();
    void undoneToTheOpenedMarksAsksNothing();
    void recordChangedOnDiskIsAskedFor();

private:
    // Works only between init() and cleanup(), while dir_ holds a directory.
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<AnsweringWindow> makeWindow();

    // Replaced for each row, so a record saved by one row is never found by the next.
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList messages_;
};

// Lays out two photos of which only a.png has a record. A test that needs b.json writes it itself.
void TestLeaving::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The test object lives through all rows, so texts of an earlier row would still be here.
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    QVERIFY(makePhoto(path("a.png")));
    QVERIFY(makePhoto(path("b.png")));
    QVERIFY(writeFile(path("a.json"), fullRecord("First wall", 20)));
}

// The sink captures this object and is dropped here. The tests keep their windows in local
// variables, so these are gone before the directory is removed.
void TestLeaving::cleanup()
{
    setMessageSink({});
    dir_.reset();
}

std::unique_ptr<AnsweringWindow> TestLeaving::makeWindow()
{
    // The settings file lies in the temporary directory too, so no row sees the user's settings or
    // those of another row.
    auto w = std::make_unique<AnsweringWindow>(path("cfg/mirelta.ini"));
    // A fixed decimal point keeps the compared texts the same under every system locale.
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

    // This record differs from a.json in distance (10, not 20) and in description, so a value left
    // over from a.png cannot pass for its own.
    QTest::newRow("full record") << fullRecord("Second wall", 10) << "10" << "Second wall" << true << "";
    // The record brings its own K value, so the notice names just the two inputs that came from
    // a.png.
    QTest::newRow("K only") << QByteArray(R"({"kValue" : 0.0005})") << "20" << "" << false
                            << "Distance and vertical angle carried over from a.png";
    QTest::newRow("empty record") << QByteArray("{}") << "20" << "" << false
                                  << "K value, distance and vertical angle carried over from a.png";
    QTest::newRow("no record") << QByteArray() << "20" << "" << false
                               << "K value, distance and vertical angle carried over from a.png";
    // Own marks but no own inputs: the photo counts as not measured, though its marks still give a
    // size in perspective.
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
    // A null array means that no b.json is written at all. An empty record, "{}", is a different
    // case and does get its file.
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

    w->loadPhoto(path("b.png"));
    QCOMPARE(w->edtDist->text(), distText);
    QCOMPARE(w->edtDesc->text(), description);
    QCOMPARE(w->lblNotice->text(), notice);
    // The labels must be empty exactly when the row is not measured. Carried inputs alone must not
    // bring up a size.
    QCOMPARE(w->lblWidthVal->text().isEmpty(), !measured);
    QCOMPARE(w->lblHeightVal->text().isEmpty(), !measured);
    if (!record.contains("markPoints")) {
        // Marks the tool placed give no size in perspective and no warning.
        QCOMPARE(w->lblPerspWidth->text(), QString());
        QCOMPARE(w->lblPerspStatus->text(), QString("Place the four marks on the target's corners"));
    }
    QVERIFY(!w->isWindowModified());

    // Numbers carried over are saved as the photo's own only when the user says so: here yes.
    auto asked = std::make_shared<QString>();
    // Without a notice no question is due, so the helper is told to stop from the start. A failed
    // check leaves the test at once, and shared ownership lets the flag and the text outlive it.
    auto stop = std::make_shared<bool>(notice.isEmpty());
    answerBoxWhenShown(QStringLiteral("btnSaveCarried"), asked, stop);
    // The answer is arranged before this call because the question comes up inside it.
    w->miSave->trigger();
    *stop = true;
    // A question must have come up exactly when there was a notice; asked holds its text, or stays
    // empty.
    QCOMPARE(asked->isEmpty(), notice.isEmpty());
    QCOMPARE(w->lblNotice->text().contains(QStringLiteral("carried over")), false);
    const QByteArray saved = readFile(path("b.json"));
    // In the rows with carried inputs the save goes through but stores no width: storedWidth()
    // gives -1 and measured is false.
    QCOMPARE(storedWidth(saved) > 0, measured);
    // The size in perspective is kept wherever the record's own marks give one, carried inputs
    // or not.
    QCOMPARE(saved.contains("perspectiveWidth"), record.contains("markPoints"));
    // The description is never carried over, so a.png's must not turn up in b.json.
    QCOMPARE(saved.contains("First wall"), false);
}

// Crosses four ways of leaving a photo with four outcomes, 16 rows in all.
void TestLeaving::changedMeasurementIsAskedFor_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("failingSave");
    QTest::addColumn<bool>("left");   // the photo went (or the window closed)
    QTest::addColumn<bool>("saved");  // the change reached a.json

    for (const char* way : {"open", "next photo", "close", "maySwitchPhoto"}) {
        const QString w = QString::fromLatin1(way);
        const QByteArray n(way);
        QTest::newRow(n + ", cancel") << w << int(QMessageBox::Cancel) << false << false << false;
        QTest::newRow(n + ", discard") << w << int(QMessageBox::Discard) << false << true << false;
        QTest::newRow(n + ", save") << w << int(QMessageBox::Save) << false << true << true;
        // The user chose Save, yet the photo must stay: going on after a save that failed would
        // lose the change.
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
    // Qt shows its mark for a modified window at this placeholder; without it setWindowModified()
    // would change nothing in the title.
    QVERIFY(w->windowTitle().endsWith("[*]"));

    // Unchanged: nothing to ask.
    QVERIFY(w->maySwitchPhoto());
    // Still zero here, so the count of 1 checked further down belongs to the one attempt to leave.
    QCOMPARE(w->asked, 0);

    w->edtDesc->setText("Changed wall");
    QVERIFY(w->isWindowModified());
    // Typed back: unchanged again.
    w->edtDesc->setText("First wall");
    // The state depends on comparing with what was opened, not on whether an edit ever took place.
    QVERIFY(!w->isWindowModified());
    w->edtDesc->setText("Changed wall");
    if (failingSave) {
        QVERIFY(QFile::remove(path("a.json")));
        // A directory in the place of a.json makes the save fail, since no file can be written
        // under that name.
        QVERIFY(QDir(dir_->path()).mkdir("a.json"));
    }

    bool wentOn = false;
    if (way == "open") {
        w->miOpen->trigger();
        wentOn = w->document().imagePath() == path("b.png");
    } else if (way == "next photo") {
        w->miNextPhoto->trigger();
        // The folder holds a.png and b.png, so b.png is the next one.
        wentOn = w->document().imagePath() == path("b.png");
    } else if (way == "close") {
        wentOn = w->close();
    } else {
        wentOn = w->maySwitchPhoto();
    }
    // Exactly one question, whichever way was taken; a second one would mean that two steps of the
    // same way both ask.
    QCOMPARE(w->asked, 1);
    QCOMPARE(wentOn, left);
    if (!left) {
        // Everything as it was.
        QCOMPARE(w->document().imagePath(), path("a.png"));
        QCOMPARE(w->edtDesc->text(), QString("Changed wall"));
        QVERIFY(w->isWindowModified());
    }
    // In the failing rows a.json is a directory, so there is no record to read.
    if (!failingSave)
        QCOMPARE(readFile(path("a.json")).contains("Changed wall"), saved);
}

void TestLeaving::recordChangedOnDiskIsAskedFor_data()
{
    QTest::addColumn<QString>("way");     // "save", or "close" answering Save to the first question
    QTest::addColumn<QString>("change");  // what another program does to a.json: "rewrite", "delete", ""
    QTest::addColumn<QString>("button");  // the answer to the question of the changed record
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("replaced");

    const QString changed = QStringLiteral("Another program has changed the record a.json since the photo was opened or "
                                           "last saved. Replace it with this measurement?");
    // An empty button name stands for "no question may come up", and the save is expected to go
    // straight through.
    QTest::newRow("untouched: no question") << "save" << "" << "" << "" << true;
    QTest::newRow("changed, kept") << "save" << "rewrite" << "btnKeepRecord" << changed << false;
    QTest::newRow("changed, replaced") << "save" << "rewrite" << "btnReplaceRecord" << changed << true;
    QTest::newRow("deleted, saved anew")
        << "save" << "delete" << "btnReplaceRecord"
        << "The record a.json has been deleted since the photo was opened or last saved. Save the measurement as a "
           "new record?"
        << true;
    // Two questions in a row: whether to save, then whether to replace the record. Keeping the
    // record must also stop the window from closing, or the measurement would be lost.
    QTest::newRow("exit, changed, kept") << "close" << "rewrite" << "btnKeepRecord" << changed << false;
    QTest::newRow("exit, changed, replaced") << "close" << "rewrite" << "btnReplaceRecord" << changed << true;
}

void TestLeaving::recordChangedOnDiskIsAskedFor()
{
    QFETCH(QString, way);
    QFETCH(QString, change);
    QFETCH(QString, button);
    QFETCH(QString, question);
    QFETCH(bool, replaced);
    auto w = makeWindow();
    w->show();
    // Only the rows that close the window get this question; a save from the menu does not ask it.
    w->answer = QMessageBox::Save;
    w->loadPhoto(path("a.png"));
    w->edtDesc->setText("Changed wall");
    QVERIFY(w->isWindowModified());

    // Differs from both a.json and the edited measurement, so the text found afterwards shows
    // whose record it is.
    const QByteArray others = fullRecord("Another program's wall", 30);
    // The change has to fall between loading and saving, since the window compares the record with
    // the one it opened.
    if (change == "rewrite")
        QVERIFY(writeFile(path("a.json"), others));
    else if (change == "delete")
        QVERIFY(QFile::remove(path("a.json")));
    // Used only by the rows that keep the record, and those all rewrite it, so these are the other
    // program's bytes.
    const QByteArray before = readFile(path("a.json"));

    auto asked = std::make_shared<QString>();
    auto stop = std::make_shared<bool>(button.isEmpty());
    if (!button.isEmpty())
        answerBoxWhenShown(button, asked, stop);
    bool wentOn = false;
    if (way == "save") {
        w->miSave->trigger();
    } else {
        wentOn = w->close();
        QCOMPARE(w->asked, 1);
        // The window closes only if the record was replaced.
        QCOMPARE(wentOn, replaced);
    }
    *stop = true;
    // In the untouched row both texts are empty, which proves that nothing was asked.
    QCOMPARE(*asked, question);
    if (replaced) {
        QVERIFY(readFile(path("a.json")).contains("Changed wall"));
        QVERIFY(!w->isWindowModified());
        // One message and no more: the whole list is compared, so an additional notice would fail
        // here as well.
        QCOMPARE(messages_, QStringList{"Saved: " + path("a.json")});
    } else {
        // The other program's record stays, and so does the measurement, unsaved.
        QCOMPARE(readFile(path("a.json")), before);
        QCOMPARE(w->edtDesc->text(), QString("Changed wall"));
        QVERIFY(w->isWindowModified());
        QVERIFY(messages_.isEmpty());
    }
}

void TestLeaving::undoneToTheOpenedMarksAsksNothing_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<bool>("measured");  // opened with a measurement of its own

    QTest::newRow("measured photo") << "a.png" << true;
    // Its width is empty on opening, so undo has to bring back the absence of a result, not an
    // earlier number.
    QTest::newRow("photo without a record") << "b.png" << false;
}

void TestLeaving::undoneToTheOpenedMarksAsksNothing()
{
    QFETCH(QString, photo);
    QFETCH(bool, measured);
    auto w = makeWindow();
    w->show();
    // The drag below needs a window that is really on screen, with its final layout.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Without this the mouse release would move the mark but calculate nothing.
    w->chkAutoCalc->setChecked(true);
    // a.png first: b.png takes its inputs, so its default marks could be measured.
    w->loadPhoto(path("a.png"));
    if (photo != "a.png")
        w->loadPhoto(path(photo));
    // Taken before the drag; undo must restore these very texts, empty ones included.
    const QString width = w->lblWidthVal->text();
    const QString perspective = w->lblPerspWidth->text();
    QCOMPARE(width.isEmpty(), !measured);
    QVERIFY(!w->isWindowModified());

    // Drag mark 3 a little with the mouse: the release calculates.
    MeasurementState& state = w->document().state();
    MarkView& stateView = w->paintBox->view();
    // Fits the view to the current size of the box first, since the next line turns image pixels
    // into screen positions with viewFit.
    fitToView(stateView, state, w->paintBox->width(), w->paintBox->height());
    // Index 2 is the third mark; in a.png it lies at 340, 250 in the image, the bottom right
    // corner.
    const ScreenPoint p = imageToScreen(stateView.viewFit, state.marks[2].x, state.marks[2].y);
    const QPoint start(int(std::lround(p.x)), int(std::lround(p.y)));
    QTest::mousePress(w->paintBox, Qt::LeftButton, Qt::NoModifier, start);
    // Moves 12 pixels left and 8 up, towards the middle of the photo.
    QTest::mouseMove(w->paintBox, start - QPoint(12, 8));
    QTest::mouseRelease(w->paintBox, Qt::LeftButton, Qt::NoModifier, start - QPoint(12, 8));
    // From here b.png has a width too, although it had none when opened.
    QVERIFY(!w->lblWidthVal->text().isEmpty());
    QVERIFY(w->isWindowModified());

    // A single undo takes back the whole drag together with the results calculated on release.
    w->miUndo->trigger();
    QCOMPARE(w->lblWidthVal->text(), width);
    QCOMPARE(w->lblPerspWidth->text(), perspective);
    QVERIFY(!w->isWindowModified());
    // Leaving asks nothing: nothing was changed.
    QVERIFY(w->close());
    QCOMPARE(w->asked, 0);
}

// The class is declared in this source file, so the moc output has to be included after it for the
// program to link.
QTEST_MAIN(TestLeaving)
#include "tst_leaving.moc"
