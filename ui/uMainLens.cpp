// The lens correction in the perspective group: which correction the solve uses, and the
// user's choice of another profile or none for the open photo's folder.

#include "ui/uMain.h"

#include "app/measurementdocument.h"
#include "files/cameraprofile.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWheelEvent>

#include <exception>

namespace {

// The combo's data: the choice as the document takes it.
QString choiceText(const std::string& choice) { return QString::fromStdString(choice); }

// The lens list changes only through its open list: the choice is kept for the whole folder,
// so a Tab that lands on it and an arrow key, a letter or a wheel notch over it on the way
// elsewhere must not switch it unseen. Space, F4 and Alt+Down open it as usual.
class LensComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool alt = event->modifiers() & Qt::AltModifier;
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_F4:
        case Qt::Key_Select:
            QComboBox::keyPressEvent(event);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (alt) {
                QComboBox::keyPressEvent(event);
                return;
            }
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            QComboBox::keyPressEvent(event);
            return;
        default:
            break;
        }
        event->ignore();
    }
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

void TfrmMain::buildLens()
{
    auto* grid = qobject_cast<QGridLayout*>(grpPerspective->layout());
    lblPerspLens = new QLabel(grpPerspective);
    lblPerspLens->setObjectName(QStringLiteral("lblPerspLens"));
    lblPerspLens->setTextFormat(Qt::PlainText);
    lblPerspLens->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A row of its own: the columns above follow the size labels, which are empty until the
    // marks are placed, and must not squeeze the lens's name.
    auto* row = new QHBoxLayout;
    row->addWidget(lblPerspLens, 1);
    // Beside the lens, the K its corners imply: the check of the K that lens and record give.
    lblPerspFocal = new QLabel(grpPerspective);
    lblPerspFocal->setObjectName(QStringLiteral("lblPerspFocal"));
    lblPerspFocal->setTextFormat(Qt::PlainText);
    lblPerspFocal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPerspFocal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(lblPerspFocal, 1);
    grid->addLayout(row, 2, 0, 1, 6);
    cbPerspLens = new LensComboBox(grpPerspective);
    cbPerspLens->setObjectName(QStringLiteral("cbPerspLens"));
    cbPerspLens->setToolTip(QStringLiteral("The lens correction for the photos of this folder"));
    cbPerspLens->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Hidden while no photo is open, its row keeps its height, so the photo's area does not
    // change size when the first photo opens.
    QSizePolicy keep = cbPerspLens->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    cbPerspLens->setSizePolicy(keep);
    row->addWidget(cbPerspLens);
    connect(cbPerspLens, &QComboBox::activated, this, &TfrmMain::cbPerspLensActivated);

    document_->lensState().setSources(cameraProfileFolder(), settingsPath_);
    connect(document_, &MeasurementDocument::lensChanged, this, &TfrmMain::showLens);
    showLens();
}

void TfrmMain::showLens()
{
    const MeasurementDocument& doc = *document_;
    cbPerspLens->setEnabled(doc.hasPhoto());
    cbPerspLens->setVisible(doc.hasPhoto());
    if (!doc.hasPhoto()) {
        lblPerspLens->clear();
        cbPerspLens->clear();
        return;
    }
    const PhotoLens& lens = doc.lens();
    QString text = QStringLiteral("Lens: ") + QString::fromStdString(lens.displayName);
    if (!(doc.kValue() > 0) && lens.kSource == KSource::Exif)
        text += QStringLiteral("; K from the photo's Exif data");
    else if (lens.kSource == KSource::Profile)
        text += QStringLiteral("; K from the camera profile");
    else if (!(doc.kValue() > 0) && lens.exifKRefusal == ExifKRefusal::ShapeDiffers)
        text += tr("; no K from the photo's Exif data: the photo is cut from the camera's image, whose "
                   "sensor resolution does not fit it");
    else if (!(doc.kValue() > 0) && lens.exifKRefusal == ExifKRefusal::SmallerThanSensor)
        text += tr("; no K from the photo's Exif data: the photo is much smaller than the camera's sensor, "
                   "scaled down or cut by an unknown amount");
    text += lensJudgementText(doc);
    QString tip = text;
    // A profile that cannot be read is left out of the choice: the user is told, not left to
    // wonder why it is not offered.
    if (const std::vector<std::string>& unreadable = doc.lensState().unreadableProfiles(); !unreadable.empty()) {
        text += tr("; %n camera profile(s) could not be read", "", int(unreadable.size()));
        tip = text;
        for (const std::string& why : unreadable)
            tip += QLatin1Char('\n') + QString::fromStdString(why);
    }
    lblPerspLens->setText(text);
    lblPerspLens->setToolTip(tip);

    cbPerspLens->clear();
    cbPerspLens->addItem(QStringLiteral("Automatic"), QString());
    cbPerspLens->addItem(QStringLiteral("No lens correction"), QStringLiteral("none"));
    cbPerspLens->addItem(tr("Lens database"), QStringLiteral("lensfun"));
    for (const std::string& name : doc.lensState().profileNames())
        cbPerspLens->addItem(QStringLiteral("Camera profile: ") + QString::fromStdString(name),
                             choiceText("profile:" + name));
    const int current = cbPerspLens->findData(choiceText(doc.lensState().choice()));
    cbPerspLens->setCurrentIndex(current < 0 ? 0 : current);
}

QString TfrmMain::lensJudgementText(const MeasurementDocument& doc)
{
    const PhotoLens& lens = doc.lens();
    const LensJudgement& judged = doc.lensState().judgement();
    QString text;
    const auto sourceName = [](const PhotoLens& c) {
        return c.source == LensCorrectionSource::Profile ? tr("camera profile") : tr("lens database");
    };
    switch (judged.verdict) {
    case LensVerdict::NotJudged:
        break;
    case LensVerdict::CorrectionStraighter:
        text += tr("; the target's sides are straighter with it");
        break;
    case LensVerdict::NoneStraighter:
        for (const PhotoLens& c : doc.lensState().candidates())
            if (c.source != LensCorrectionSource::None)
                text += tr("; %1 not used: the target's sides are straighter without it").arg(sourceName(c));
        break;
    }
    if (lens.databaseWithheld)
        text += tr("; lens database not offered: the camera corrects the distortion in its own JPEGs");
    return text;
}

void TfrmMain::cbPerspLensActivated(int index)
{
    const QString choice = cbPerspLens->itemData(index).toString();
    // Another camera's profile bends this photo by another lens: only when the user says so.
    if (choice.startsWith(QLatin1String("profile:"))
        && !document_->profileIsForOpenPhoto(choice.mid(8).toStdString())) {
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                        tr("The camera profile \"%1\" was made with another camera or for photos of another "
                           "shape than this one. Use it for the photos of this folder all the same?")
                            .arg(choice.mid(8)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setObjectName(QStringLiteral("btnUseOtherProfile"));
        box.button(QMessageBox::No)->setObjectName(QStringLiteral("btnKeepLens"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            showLens();  // the list shows the choice that stands
            return;
        }
    }
    try {
        document_->setLensChoice(choice.toStdString());
    } catch (const std::exception& e) {
        showMessage(this, QString::fromUtf8(e.what()));
    }
}
