/*
 * Opens a photo of a wall in the real main window, declares a measured rectangle on it a reference
 * of known size, and checks the document, the labels and the status bar against the scene the
 * photo was made from. Each test writes wall.jpg and wall.json into a temporary directory and
 * opens the photo through the menu action, with the file dialog's answer scripted. The photo loads
 * in the background, so waitForPhoto() has to come before any check. The reference dialog is
 * modal, so its answer is queued before the action that opens it is triggered.
 */
#include "core/reference.h"
#include "ui/itemtools.h"
#include "ui/messagebox.h"
#include "ui/referencedialog.h"
#include "ui/uMain.h"

#include "cameraexif.h"
#include "referencewall.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

// Lets the enum travel through a test data column, which stores its values by meta type. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(ReferenceAgreement)

using testsupport::writeFileIn;

namespace {

// Answers the window's file dialog without showing it, so that triggering miOpen cannot block the
// test. The dialog passed in is ignored: whatever it asks for, it gets imageAnswer.
class ScriptedWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Has to be set before miOpen is triggered; until then the answer is an empty string.
    QString imageAnswer;

protected:
    QString execDialog(QFileDialog&) override { return imageAnswer; }
};

// Writes the first n points as a JSON array; p must have at least n. Seventeen significant digits
// bring a double back exactly when read, so the marks lose nothing on the way through the record.
// The points (1, 2) and (3.5, 4) give [{"x": 1, "y": 2},{"x": 3.5, "y": 4}].
QByteArray points(const MarkPoint* p, int n)
{
    QByteArray s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + QByteArray("{\"x\": ") + QByteArray::number(p[i].x, 'g', 17) + ", \"y\": "
            + QByteArray::number(p[i].y, 'g', 17) + "}";
    return s + "]";
}

// The wall's marks, the sheet as the first item (active once added), the door and the tile;
// K and distance only where given (0: none).
QByteArray wallRecord(const testsupport::ReferenceWall& w, double k, double distance)
{
    QByteArray json = "{";
    // K decides for both members: with k at 0 the distance is left out too, whatever its value.
    if (k > 0)
        json += "\"kValue\": " + QByteArray::number(k, 'g', 17) + ", \"distance\": " + QByteArray::number(distance, 'g', 17) + ", ";
    // The order of the items fixes their indexes: the sheet is item 0, which the tests make active
    // and expect as the reference's item.
    return json + "\"markPoints\": " + points(w.wall.data(), 4) + ", \"measurements\": ["
        + "{\"label\": \"A4\", \"kind\": \"rectangle\", \"points\": " + points(w.sheet.data(), 4) + "},"
        + "{\"label\": \"door\", \"kind\": \"segment\", \"points\": " + points(w.door.data(), 2) + "},"
        + "{\"label\": \"tile\", \"kind\": \"rectangle\", \"points\": " + points(w.tile.data(), 4) + "}]}";
}

// Answers the Set as Reference dialog as soon as it shows.
void answerReferenceDialog(std::function<void(ReferenceDialog&)> answer)
{
    // The zero timer only fires once an event loop runs, which is the dialog's own loop inside
    // trigger(). The callback is copied into the timer, but whatever it captures by reference must
    // still exist when it runs.
    QTimer::singleShot(0, qApp, [answer] {
        auto* dialog = qobject_cast<ReferenceDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerReferenceDialog(answer);  // not shown yet: try on the next turn of its loop
            return;
        }
        // The callback has to accept or reject the dialog, since trigger() does not return before
        // that.
        answer(*dialog);
    });
}

}  // namespace

class TestReferenceWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // init() runs before each data row, so no row finds the photo, record or settings of the
        // one before.
        dir_ = std::make_unique<QTemporaryDir>();
        // Swallows the messages, so none of them waits for a click.
        setMessageSink([](const QString&, MessageKind) {});
    }
    void cleanup()
    {
        setMessageSink({});
        // Destroying the object deletes the directory with its files. The window is local to the
        // test function and is gone by now.
        dir_.reset();
    }

    // The sheet declared a reference through the dialog, from the list or typed in
    // millimetres, with and without K and distance: what the group and the status bar say.
    void setAsReference_data()
    {
        QTest::addColumn<double>("distanceFactor");  // 0: no K and no distance in the record
        QTest::addColumn<int>("preset");             // -1: typed; 10 on: preset - 10, upright
        QTest::addColumn<double>("typedWidthMm");
        QTest::addColumn<double>("typedHeightMm");
        QTest::addColumn<ReferenceAgreement>("agreement");
        QTest::addColumn<QString>("groupSays");
        QTest::addColumn<QString>("statusSays");  // empty: nothing in the status bar
        QTest::newRow("A4 from the list, no K")
            << 0.0 << 0 << 0.0 << 0.0 << ReferenceAgreement::Alone << "Measured from the reference: rectangle 1 is" << "";
        // 297.5 mm is half a millimetre more than A4 is wide, and still has to count as agreeing.
        QTest::newRow("A4 typed, with K and distance")
            << 1.0 << -1 << 297.5 << 210.0 << ReferenceAgreement::Agrees << "they agree" << "";
        // Sizes from K × distance grow with the distance: the sheet's 29.7 cm would come out near
        // 32.7 cm.
        QTest::newRow("distance 10 % long")
            << 1.1 << 0 << 0.0 << 0.0 << ReferenceAgreement::Disagrees << "Warning: K × distance make the reference"
            << "Warning: K × distance make the reference";
        // 10 stands for entry 0 with the upright box checked, so the size is 21 × 29.7 cm for a
        // sheet lying on its side.
        QTest::newRow("A4 upright, the sheet is not")
            << 1.0 << 10 << 0.0 << 0.0 << ReferenceAgreement::Swapped << "only with width and height swapped"
            << "only with width and height swapped";
        QTest::newRow("typed the other way round")
            << 1.0 << -1 << 210.0 << 297.0 << ReferenceAgreement::Swapped << "only with width and height swapped"
            << "only with width and height swapped";
    }
    void setAsReference()
    {
        QFETCH(double, distanceFactor);
        QFETCH(int, preset);
        QFETCH(double, typedWidthMm);
        QFETCH(double, typedHeightMm);
        QFETCH(ReferenceAgreement, agreement);
        QFETCH(QString, groupSays);
        QFETCH(QString, statusSays);
        const testsupport::ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir_->filePath(QStringLiteral("wall.jpg"));
        QVERIFY(testsupport::writeReferenceWallPhoto(wall, photo));
        // The record shares the photo's base name, and opening the photo reads it. A factor of 0
        // passes 0 for both numbers, so neither is written.
        writeFileIn(*dir_, QStringLiteral("wall.json"),
                    wallRecord(wall, distanceFactor > 0 ? wall.scene.kValue : 0, wall.scene.distance * distanceFactor));
        ScriptedWindow w(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.imageAnswer = photo;
        w.miOpen->trigger();
        MeasurementDocument& doc = w.document();
        doc.waitForPhoto();
        QVERIFY(doc.hasPhoto());
        QVERIFY(!w.miClearReference->isEnabled());
        // Set before the dialog opens, so that 297.5 in its width box means millimetres.
        w.measuringTools->setUnit(LengthUnit::Millimetre);
        doc.measurementList().setActive(0);

        bool asked = false;
        // Not a value the test expects, so a callback that never ran cannot pass the comparison
        // with 0 below.
        int offered = -2;
        bool shownAsTyped = false;
        answerReferenceDialog([&](ReferenceDialog& dialog) {
            // Nothing here may return before the answer: the dialog would stay open.
            asked = true;
            auto* item = dialog.findChild<QComboBox*>(QStringLiteral("cmbReferenceItem"));
            auto* presets = dialog.findChild<QComboBox*>(QStringLiteral("cmbReferencePreset"));
            offered = item->currentData().toInt();
            // Tested before the plain presets, because 10 also satisfies preset >= 0.
            if (preset >= 10) {  // the list's preset - 10, upright
                presets->setCurrentIndex(preset - 10);
                dialog.findChild<QCheckBox*>(QStringLiteral("chkReferenceUpright"))->setChecked(true);
            } else if (preset >= 0) {
                presets->setCurrentIndex(preset);
            } else {
                dialog.findChild<QDoubleSpinBox*>(QStringLiteral("spnReferenceWidth"))->setValue(typedWidthMm);
                dialog.findChild<QDoubleSpinBox*>(QStringLiteral("spnReferenceHeight"))->setValue(typedHeightMm);
                // Typing a size must move the list to its last entry, the one for sizes of one's
                // own.
                shownAsTyped = presets->currentIndex() == presets->count() - 1;
            }
            dialog.accept();
        });
        // Returns only when the dialog has closed, so the captured variables are filled by the
        // next line.
        w.miSetReference->trigger();
        QCOMPARE(offered, 0);  // the active rectangle is offered first
        QCOMPARE(shownAsTyped, preset < 0);
        QVERIFY(asked);
        QVERIFY(doc.reference().has_value());
        QCOMPARE(doc.reference()->item, 0);
        QCOMPARE(doc.referenceCheck().agreement, agreement);
        QVERIFY(doc.isModified());
        QVERIFY(w.miClearReference->isEnabled());
        QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Set Reference"));
        // Upright, the reference's width is the preset's height: 21 cm for A4 instead of 29.7.
        if (preset >= 10)
            QCOMPARE(doc.reference()->widthCm, referencePresets()[std::size_t(preset - 10)].heightCm);
        // A size from the list brings the tolerance for paper; a typed one takes the general
        // default.
        if (preset >= 0)
            QCOMPARE(doc.reference()->toleranceCm, PaperReferenceToleranceCm);
        else
            QCOMPARE(doc.reference()->toleranceCm, DefaultReferenceToleranceCm);  // the setting's default

        const auto* status = w.findChild<QLabel*>(QStringLiteral("lblPerspStatus"));
        const auto* parts = w.findChild<QLabel*>(QStringLiteral("lblPerspParts"));
        const auto* width = w.findChild<QLabel*>(QStringLiteral("lblPerspWidth"));
        QVERIFY2(status->text().contains(groupSays), qPrintable(status->text()));
        QVERIFY2(parts->text().contains(QStringLiteral("reference ")), qPrintable(parts->text()));
        // Swapped, the sizes are the reference's as entered: the wall comes out narrower.
        const bool swapped = agreement == ReferenceAgreement::Swapped;
        // The first digit is enough to tell the cases apart: 21 / 29.7 is about 0.71, so a width
        // of 1200 mm, say, would read about 849.
        QVERIFY2(width->text().startsWith(swapped ? QStringLiteral("Width: 8") : QStringLiteral("Width: 1")),
                 qPrintable(width->text()));
        // Needs its own branch, since every string contains the empty one and the check below
        // would always pass.
        if (statusSays.isEmpty())
            QVERIFY2(!w.StatusBar1->currentMessage().contains(QStringLiteral("reference")),
                     qPrintable(w.StatusBar1->currentMessage()));
        else
            QVERIFY2(w.StatusBar1->currentMessage().contains(statusSays), qPrintable(w.StatusBar1->currentMessage()));

        w.miClearReference->trigger();
        QVERIFY(!doc.reference().has_value());
        QCOMPARE(w.miUndo->text(), QStringLiteral("&Undo Clear Reference"));
        QVERIFY(!status->text().contains(QStringLiteral("reference")));
        // Without the reference only K × distance can give a size, so the row that has neither
        // must lose its result.
        QCOMPARE(doc.perspective().ok(), distanceFactor > 0);
    }

    // A record whose reference K × distance do not fit says so in the status bar once the
    // photo shows, and in the group.
    void openedRecordThatDisagreesSaysSo()
    {
        const testsupport::ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir_->filePath(QStringLiteral("wall.jpg"));
        QVERIFY(testsupport::writeReferenceWallPhoto(wall, photo));
        QByteArray record = wallRecord(wall, wall.scene.kValue, wall.scene.distance * 1.1);
        // Takes off the record's closing brace, so that another member can be appended; the text
        // added below brings it back.
        record.chop(1);
        // The sheet's points are part of the search text because the tile is a rectangle too. The
        // match depends on wallRecord() writing exactly this spacing; if it fails, replace()
        // changes nothing and reports nothing.
        record.replace("\"kind\": \"rectangle\", \"points\": " + points(wall.sheet.data(), 4),
                       "\"kind\": \"rectangle\", \"points\": " + points(wall.sheet.data(), 4) + ", \"reference\": true");
        // The size is in centimetres. The first brace closes the reference, the second the record.
        record += ", \"reference\": {\"width\": 29.7, \"height\": 21}}";
        writeFileIn(*dir_, QStringLiteral("wall.json"), record);
        ScriptedWindow w(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.imageAnswer = photo;
        w.miOpen->trigger();
        w.document().waitForPhoto();
        QCOMPARE(w.document().referenceCheck().agreement, ReferenceAgreement::Disagrees);
        QVERIFY2(w.StatusBar1->currentMessage().contains(QStringLiteral("K × distance make the reference")),
                 qPrintable(w.StatusBar1->currentMessage()));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("lblPerspStatus"))->text().contains(QStringLiteral("K × distance make")));
        QVERIFY(w.miClearReference->isEnabled());
    }

    // Cancelled, the dialog changes nothing.
    void cancelledDialogChangesNothing()
    {
        const testsupport::ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir_->filePath(QStringLiteral("wall.jpg"));
        QVERIFY(testsupport::writeReferenceWallPhoto(wall, photo));
        writeFileIn(*dir_, QStringLiteral("wall.json"), wallRecord(wall, 0, 0));
        ScriptedWindow w(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.imageAnswer = photo;
        w.miOpen->trigger();
        w.document().waitForPhoto();
        bool asked = false;
        answerReferenceDialog([&](ReferenceDialog& dialog) {
            asked = true;
            dialog.reject();
        });
        w.miSetReference->trigger();
        // Without this, a dialog that never opened would pass the two checks below.
        QVERIFY(asked);
        QVERIFY(!w.document().reference().has_value());
        QVERIFY(!w.document().isModified());
    }

    // A photo measured from the reference alone, with no distance: the plane's angles need
    // only the focal length, so a K from the photo's Exif data or typed in shows them; with
    // no K at all they say what they need.
    void anglesFromReferenceWithoutDistance_data()
    {
        QTest::addColumn<bool>("exifK");
        QTest::addColumn<QString>("typedK");  // empty: none typed
        QTest::newRow("K from the Exif data") << true << "";
        QTest::newRow("K typed") << false << "0.001";
        QTest::newRow("no K") << false << "";
    }
    void anglesFromReferenceWithoutDistance()
    {
        QFETCH(bool, exifK);
        QFETCH(QString, typedK);
        const testsupport::ReferenceWall wall = testsupport::referenceWall();
        const QString photo = dir_->filePath(QStringLiteral("wall.jpg"));
        const QImage image = testsupport::referenceWallImage(wall);
        // 25.4 / 0.024 expresses the pixel pitch as about 1058 pixels per inch, and 0.024 / 24
        // gives the K of 0.001.
        if (exifK) {
            // 24 mm over pixels of 0.024 mm: K = 0.001, the scene's.
            QVERIFY(testsupport::writeFile(photo, cameraexif::cameraJpeg(image, "Acme", "Acme One", "", 24,
                                                                         cameraexif::sensorTags(25.4 / 0.024, 1200, 900))));
        } else {
            // Saved this way the JPEG carries no camera data, so no K can come from the photo.
            QVERIFY(image.save(photo, "JPEG", 88));
        }
        writeFileIn(*dir_, QStringLiteral("wall.json"), wallRecord(wall, 0, 0));
        ScriptedWindow w(dir_->filePath(QStringLiteral("cfg/mirelta.ini")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.imageAnswer = photo;
        w.miOpen->trigger();
        MeasurementDocument& doc = w.document();
        doc.waitForPhoto();
        QVERIFY(doc.hasPhoto());
        // The Exif K serves the perspective without being typed or taken over. The limit of 1e-6
        // is a thousandth of the K of 0.001.
        if (exifK)
            QVERIFY2(std::fabs(doc.perspectiveKValue() - wall.scene.kValue) < 1e-6,
                     qPrintable(QString::number(doc.perspectiveKValue(), 'g', 17)));
        if (!typedK.isEmpty())
            doc.setInputText(MeasurementInput::KValue, typedK.toStdString());
        // Written as a negation so that a distance that is not a number passes as well as 0.
        QVERIFY(!(doc.distance() > 0));
        doc.measurementList().setActive(0);
        answerReferenceDialog([](ReferenceDialog& dialog) {
            dialog.findChild<QComboBox*>(QStringLiteral("cmbReferencePreset"))->setCurrentIndex(0);  // A4
            dialog.accept();
        });
        w.miSetReference->trigger();
        // Even with a K there is no K × distance to compare the reference with, so it stands alone
        // in all three rows.
        QCOMPARE(doc.referenceCheck().agreement, ReferenceAgreement::Alone);
        QVERIFY(doc.perspective().ok());

        const auto* vAngle = w.findChild<QLabel*>(QStringLiteral("lblPerspVAngle"));
        const auto* hAngle = w.findChild<QLabel*>(QStringLiteral("lblPerspHAngle"));
        // The size is still measured here, as the check of perspective() above shows; only the
        // angles are missing.
        if (!exifK && typedK.isEmpty()) {
            QCOMPARE(vAngle->text(), QStringLiteral("Implied V. angle: — (needs K)"));
            QCOMPARE(hAngle->text(), QStringLiteral("Implied H. angle: — (needs K)"));
            return;
        }
        // The marks are where the scene projects: only the K's rounding and the label's one
        // decimal part them from the scene's angles.
        const auto shown = [](const QLabel* label, const QString& prefix) {
            QString t = label->text();
            if (!t.startsWith(prefix) || !t.contains(QStringLiteral("\u00B0")))
                return std::nan("");
            t = t.mid(prefix.size());
            return t.left(t.indexOf(QStringLiteral("\u00B0"))).toDouble();
        };
        const double v = shown(vAngle, QStringLiteral("Implied V. angle: "));
        const double h = shown(hAngle, QStringLiteral("Implied H. angle: "));
        // Rounding to one decimal accounts for at most 0.05° of the 0.15° allowed.
        QVERIFY2(std::fabs(v - wall.scene.vAngleDeg) < 0.15, qPrintable(vAngle->text()));
        QVERIFY2(std::fabs(h - wall.scene.hAngleDeg) < 0.15, qPrintable(hAngle->text()));
    }

private:
    // Set only between init() and cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestReferenceWindow)
#include "tst_reference.moc"
