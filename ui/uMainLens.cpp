// The lens correction in the perspective group: which correction the solve uses, and the
// user's choice of another profile or none for the open photo's folder.

#include "ui/uMain.h"

#include "app/measurementdocument.h"
#include "files/cameraprofile.h"
#include "ui/messagebox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>

#include <exception>

namespace {

// The combo's data: the choice as the document takes it.
QString choiceText(const std::string& choice) { return QString::fromStdString(choice); }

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
    grid->addLayout(row, 2, 0, 1, 6);
    cbPerspLens = new QComboBox(grpPerspective);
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

    document_->setLensSources(cameraProfileFolder(), settingsPath_);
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
    QString tip = text;
    // A profile that cannot be read is left out of the choice: the user is told, not left to
    // wonder why it is not offered.
    if (const std::vector<std::string>& unreadable = doc.unreadableProfiles(); !unreadable.empty()) {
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
    for (const std::string& name : doc.lensProfileNames())
        cbPerspLens->addItem(QStringLiteral("Camera profile: ") + QString::fromStdString(name),
                             choiceText("profile:" + name));
    const int current = cbPerspLens->findData(choiceText(doc.lensChoice()));
    cbPerspLens->setCurrentIndex(current < 0 ? 0 : current);
}

void TfrmMain::cbPerspLensActivated(int index)
{
    try {
        document_->setLensChoice(cbPerspLens->itemData(index).toString().toStdString());
    } catch (const std::exception& e) {
        showMessage(this, QString::fromUtf8(e.what()));
    }
}
