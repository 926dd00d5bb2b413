/*
 * Checks the main window as a user meets it: its start state, control names, tab order, scaled
 * layout, menu, dialogs and the calculation. Each test gets a newly built window from init(),
 * shown and exposed, and works it through its public widgets, by keyboard and mouse, or through
 * document(). Messages go to a sink that gathers them in messages_, so no box waits for an answer
 * and a test can compare the exact texts. The calculation tests write straight into the document's
 * state and need no photo file.
 */
#include "ui/messagebox.h"
#include "ui/uMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsEmpty();
    void controlsCarryTheirNames();
    void tabOrderPutsSaveBeforeCalculate();
    void numberBoxesTakeTyping();
    void layoutIsScaledFromTheDesignDensity_data();
    void layoutIsScaledFromTheDesignDensity();
    void checkBoxShowsItsWholeCaption();
    void menuHasItsCaptionsAndShortcuts_data();
    void menuHasItsCaptionsAndShortcuts();
    void dialogsHaveTheirTitles();
    void calculateWithoutPhotoAsksForOne();
    void calculateWritesBothLabels();
    void refusedCalculationKeepsLabels();

private:
    // One directory serves the whole run, while window_ is rebuilt for each row. It is declared
    // before window_ and so is destroyed after it.
    QTemporaryDir dir_;
    std::unique_ptr<TfrmMain> window_;
    QStringList messages_;
};

void TestMainWindow::init()
{
    messages_.clear();
    // Set before the window is built, so that messages from its construction are gathered too;
    // startsEmpty() relies on this to show that there are none.
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
    window_ = std::make_unique<TfrmMain>(dir_.filePath(QStringLiteral("mirelta.ini")));
    window_->show();
    // Focus and mouse tests need the window on screen, not merely asked to show.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestMainWindow::cleanup()
{
    // The window goes first, while the sink is still in place for anything it says on its way out.
    window_.reset();
    setMessageSink({});
}

void TestMainWindow::startsEmpty()
{
    TfrmMain& w = *window_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Mirelta - PC"));
    QCOMPARE(w.lblWidthVal->text(), QString());
    QCOMPARE(w.lblHeightVal->text(), QString());
    QCOMPARE(w.lblCoord->text(), QString());
    QVERIFY(w.chkAutoCalc->isChecked());
    QCOMPARE(w.edtK->text(), QStringLiteral("0"));
    QCOMPARE(w.edtDist->text(), QStringLiteral("0"));
    QCOMPARE(w.edtVAngle->text(), QStringLiteral("0"));
    QCOMPARE(w.edtDesc->text(), QString());
    QVERIFY(!w.document().state().imageLoaded);
    // -1 means that no mark is selected, as 0 would be the first one.
    QCOMPARE(w.document().state().selectedMark, -1);
    QVERIFY(w.document().photo().isNull());
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(w.windowIcon().availableSizes().contains(QSize(115, 115)));
    QVERIFY(messages_.isEmpty());
}

// Other code and tests look controls up by object name, so a renamed one is found here.
// findChild() gives null when there is none.
void TestMainWindow::controlsCarryTheirNames()
{
    const char* names[] = {"PanelLeft", "paintBox", "Splitter1", "PanelRight", "lblK", "edtK", "lblDist",
                           "edtDist", "lblVAngle", "edtVAngle", "lblDesc", "edtDesc", "chkAutoCalc", "btnCalc",
                           "btnSave", "lblWidth", "lblWidthVal", "lblHeight", "lblHeightVal", "lblCoord",
                           "MainMenu1", "miFile", "OpenDlg", "SelectDirDlg"};
    // Has to come before the search: OpenDlg and SelectDirDlg do not exist until then.
    window_->buildDialogs();  // made on first use
    for (const char* name : names)
        QVERIFY2(window_->findChild<QObject*>(QString::fromLatin1(name)), name);
}

// The order differs from the layout: btnSave lies below btnCalc but takes the focus before it.
void TestMainWindow::tabOrderPutsSaveBeforeCalculate()
{
    TfrmMain& w = *window_;
    QWidget* expected[] = {w.edtK, w.edtDist, w.edtVAngle, w.edtDesc, w.chkAutoCalc, w.btnSave, w.btnCalc};
    // Follows the focus chain to the next widget that Tab would really stop at. Labels, hidden and
    // disabled widgets are in the chain too and are passed over. Coming back to the start ends the
    // walk, so it cannot run for ever.
    auto nextTabStop = [](QWidget* from) {
        QWidget* w = from->nextInFocusChain();
        while (w != from && !((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()))
            w = w->nextInFocusChain();
        return w;
    };
    // Compares neighbours, hence i + 1: seven controls give six pairs.
    for (std::size_t i = 0; i + 1 < std::size(expected); ++i)
        QCOMPARE(nextTabStop(expected[i]), expected[i + 1]);

    // The chain was only read so far; here real key presses go through the step that differs from
    // the layout.
    w.chkAutoCalc->setFocus();
    QTest::keyClick(w.chkAutoCalc, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.btnSave));
    QTest::keyClick(w.btnSave, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.btnCalc));
}

void TestMainWindow::numberBoxesTakeTyping()
{
    TfrmMain& w = *window_;
    for (QLineEdit* box : {w.edtK, w.edtDist, w.edtVAngle}) {
        QVERIFY(!box->isReadOnly());
        // The boxes start with "0". Selecting it lets the typing replace it, where otherwise the
        // zero would stay beside the 12.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("12"));
        QCOMPARE(box->text(), QStringLiteral("12"));
    }
    // The document has followed the typing by itself, and it holds the inputs as text.
    QCOMPARE(w.document().inputs(), (MeasurementInputs{"12", "12", "12"}));
    QTest::keyClicks(w.edtDesc, QStringLiteral("North wall"));
    QCOMPARE(w.edtDesc->text(), QStringLiteral("North wall"));
}

void TestMainWindow::layoutIsScaledFromTheDesignDensity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("design");  // at 120 dpi
    // The left pane ends at 875 and the right one begins at 883, which leaves 8 units for the
    // splitter handle. Together, 883 + 367 makes the full 1250.
    QTest::newRow("PanelLeft") << "PanelLeft" << QRect(0, 0, 875, 750);
    QTest::newRow("PanelRight") << "PanelRight" << QRect(883, 0, 367, 750);
    // Positions are relative to the parent widget, so the controls of the right pane start at 15
    // and not at 898.
    QTest::newRow("edtK") << "edtK" << QRect(15, 40, 338, 28);
    QTest::newRow("edtDesc") << "edtDesc" << QRect(15, 265, 338, 28);
    QTest::newRow("btnCalc") << "btnCalc" << QRect(15, 355, 338, 42);
    QTest::newRow("btnSave") << "btnSave" << QRect(15, 405, 338, 42);
    QTest::newRow("lblCoord") << "lblCoord" << QRect(15, 587, 338, 13);
}

void TestMainWindow::layoutIsScaledFromTheDesignDensity()
{
    QFETCH(QString, name);
    QFETCH(QRect, design);
    TfrmMain& w = *window_;
    // At 96 dpi the scale is 96 / 120 = 0.8, and the design size of 1250 x 750 becomes 1000 x 600
    // pixels.
    const double scale = w.screen()->logicalDotsPerInch() / 120.0;
    QCOMPARE(w.layoutScale(), scale);
    // Rounds to the nearest pixel: at a scale of 0.8 a width of 367 gives 293.6, so 294.
    auto px = [scale](int v) { return int(std::lround(v * scale)); };
    QCOMPARE(w.Splitter1->size(), QSize(px(1250), px(750)));
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY(widget);
    // Positions within one pixel: the splitter shares out rounding between its panes.
    const QRect actual = widget->geometry();
    const QRect expected(px(design.x()), px(design.y()), px(design.width()), px(design.height()));
    QVERIFY2(std::abs(actual.x() - expected.x()) <= 1 && std::abs(actual.y() - expected.y()) <= 1
                 && std::abs(actual.width() - expected.width()) <= 1
                 && std::abs(actual.height() - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1: got %2,%3 %4x%5, want %6,%7 %8x%9")
                            .arg(name).arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height())
                            .arg(expected.x()).arg(expected.y()).arg(expected.width()).arg(expected.height())));
}

void TestMainWindow::checkBoxShowsItsWholeCaption()
{
    const QCheckBox* box = window_->chkAutoCalc;
    QCOMPARE(box->text(), QStringLiteral("Auto-calculate on release"));
    QCOMPARE(box->x(), int(std::lround(15 * window_->layoutScale())));
    QCOMPARE(box->y(), int(std::lround(315 * window_->layoutScale())));
    // The box must be at least as wide as its text needs in the font in use, and never narrower
    // than the scaled design width. A wide font may therefore make it larger, which is why no
    // exact width is compared.
    QVERIFY(box->width() >= box->sizeHint().width());
    QVERIFY(box->width() >= int(std::lround(190 * window_->layoutScale())));
}

void TestMainWindow::menuHasItsCaptionsAndShortcuts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    // The ampersand marks the letter for keyboard access and is part of the text that QAction
    // returns.
    QTest::newRow("open") << "miOpen" << "&Open Image..." << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("open folder") << "miOpenFolder" << "Open Data &Folder..." << QKeySequence(Qt::CTRL | Qt::Key_F);
    QTest::newRow("save") << "miSave" << "&Save JSON" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("exit") << "miExit" << "E&xit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
}

void TestMainWindow::menuHasItsCaptionsAndShortcuts()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    auto* action = window_->findChild<QAction*>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    QVERIFY(action->isEnabled());
    // An action can exist in the window without being in a menu, so its place in the File menu is
    // checked separately.
    QVERIFY(window_->miFile->actions().contains(action));
    QCOMPARE(window_->miFile->title(), QStringLiteral("&File"));
}

void TestMainWindow::dialogsHaveTheirTitles()
{
    QVERIFY(!window_->OpenDlg);  // not at start-up
    window_->buildDialogs();
    QCOMPARE(window_->OpenDlg->windowTitle(), QStringLiteral("Open Image"));
    QCOMPARE(window_->SelectDirDlg->windowTitle(), QStringLiteral("Select Data Folder"));
    QCOMPARE(window_->SelectDirDlg->fileMode(), QFileDialog::Directory);
}

void TestMainWindow::calculateWithoutPhotoAsksForOne()
{
    QTest::mouseClick(window_->btnCalc, Qt::LeftButton);
    QCOMPARE(messages_, QStringList{QStringLiteral("Load an image first")});
    QCOMPARE(window_->lblWidthVal->text(), QString());
}

void TestMainWindow::calculateWritesBothLabels()
{
    TfrmMain& w = *window_;
    w.document().state().imageLoaded = true;
    // 3000 - 1000 = 2000 pixels wide and 2250 - 750 = 1500 high.
    w.document().state().measureRect = {1000, 750, 3000, 2250};
    w.edtK->setText(QStringLiteral("0.0005"));
    w.edtDist->setText(QStringLiteral("20"));
    w.edtVAngle->setText(QStringLiteral("60"));
    w.document().setNumberFormat(NumberFormat{".", ","});
    QTest::mouseClick(w.btnCalc, Qt::LeftButton);
    QVERIFY(messages_.isEmpty());
    // 2000 pixels x 0.0005 x 20 = 20, shown as 2000.00 cm. The vertical angle does not enter into
    // the width.
    QCOMPARE(w.lblWidthVal->text(), QStringLiteral("2000.00 cm"));
    // The height is divided by the cosine of the angle: 1500 x 0.0005 x 20 = 15, and 15 / cos 60°
    // = 30, so 3000.00 cm.
    QCOMPARE(w.lblHeightVal->text(), QStringLiteral("3000.00 cm"));

    // The first member is the decimal sign. It governs both directions: the K value is now read
    // with a comma and the result is written with one.
    w.document().setNumberFormat(NumberFormat{",", "."});
    w.edtK->setText(QStringLiteral("0,0005"));
    w.edtVAngle->setText(QStringLiteral("0"));
    QTest::mouseClick(w.btnCalc, Qt::LeftButton);
    // With an angle of 0 the cosine is 1, so the height is the plain 1500 cm.
    QCOMPARE(w.lblHeightVal->text(), QStringLiteral("1500,00 cm"));
}

void TestMainWindow::refusedCalculationKeepsLabels()
{
    TfrmMain& w = *window_;
    w.document().state().imageLoaded = true;
    // Stand for the results of an earlier calculation, so that their removal can be seen.
    w.lblWidthVal->setText(QStringLiteral("1.00 cm"));
    w.lblHeightVal->setText(QStringLiteral("2.00 cm"));
    // Left and right are both 1000, so the area has no width and the calculation must refuse it.
    w.document().state().measureRect = {1000, 750, 1000, 2250};
    w.edtK->setText(QStringLiteral("0.0005"));
    w.edtDist->setText(QStringLiteral("20"));
    QTest::mouseClick(w.btnCalc, Qt::LeftButton);
    QCOMPARE(messages_, QStringList{QStringLiteral("Adjust marks to define the target area")});
    // The inputs changed since those results: they went, and a refusal brings none.
    QCOMPARE(w.lblWidthVal->text(), QString());
    QCOMPARE(w.lblHeightVal->text(), QString());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
