#include "ui/messagebox.h"
#include "ui/uMain.h"

#include "jpegbytes.h"
#include "testfiles.h"
#include "testimages.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// A photo of four quadrants with orientation 6, cut off halfway through its scan data.
QByteArray cutPhoto()
{
    const QByteArray jpeg = jpegbytes::jpegOf(quadrants(160, 120), 6);
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return jpeg.left(sos + (jpeg.size() - sos) / 2);
}

}  // namespace

class TestPhotoNotice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cutPhotoOpensWithNotice();
    void nextLoadClearsNotice_data();
    void nextLoadClearsNotice();

private:
    QTemporaryDir dir_;
    QStringList messages_;
};

void TestPhotoNotice::init()
{
    messages_.clear();
    setMessageSink([this](const QString& text, MessageKind) { messages_ << text; });
}

void TestPhotoNotice::cleanup()
{
    setMessageSink({});
}

void TestPhotoNotice::cutPhotoOpensWithNotice()
{
    TfrmMain w(dir_.filePath(QStringLiteral("mirelta.ini")));
    w.loadPhoto(writeFileIn(dir_, QStringLiteral("cut.jpg"), cutPhoto()));
    QVERIFY(messages_.isEmpty());
    QVERIFY(w.document().state().imageLoaded);
    QCOMPARE(w.document().photo().size(), QSize(120, 160));
    // Upright, the stored rows run right to left: the stored top (red, then green) is
    // decoded on the right, the stored bottom was never reached and is grey on the left.
    QVERIFY(near(w.document().photo().pixel(115, 5), Red));
    QVERIFY(near(w.document().photo().pixel(115, 155), Green));
    QVERIFY(near(w.document().photo().pixel(5, 5), qRgb(128, 128, 128)));
    QVERIFY2(w.lblNotice->text().contains(QStringLiteral("incomplete")), qPrintable(w.lblNotice->text()));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestPhotoNotice::nextLoadClearsNotice_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");

    QTest::newRow("a whole photo") << jpegbytes::jpegOf(quadrants(), 6) << true;
    QTest::newRow("a file that is no photo") << QByteArray("site notes\n") << false;
}

void TestPhotoNotice::nextLoadClearsNotice()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    TfrmMain w(dir_.filePath(QStringLiteral("mirelta.ini")));
    w.loadPhoto(writeFileIn(dir_, QStringLiteral("cut.jpg"), cutPhoto()));
    QVERIFY(!w.lblNotice->text().isEmpty());

    w.loadPhoto(writeFileIn(dir_, QStringLiteral("next.jpg"), content));
    QCOMPARE(w.document().state().imageLoaded, loads);
    QCOMPARE(messages_.size(), loads ? 0 : 1);
    QVERIFY(!w.lblNotice->text().contains(QStringLiteral("incomplete")));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);  // the busy cursor went with the load
}

QTEST_MAIN(TestPhotoNotice)
#include "tst_photonotice.moc"
