// The main window's three number boxes: K, distance and vertical angle typed in, each with its
// unit, refused in place with the reason when the number cannot be used, carried numbers told
// apart from the photo's own, and the K that the photo's Exif data gives offered beside K.

#include "ui/uMain.h"

#include "core/typedinput.h"
#include "files/recordfile.h"
#include "ui/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

MeasurementInput inputOf(int index)
{
    return index == 0 ? MeasurementInput::KValue : index == 1 ? MeasurementInput::Distance : MeasurementInput::VAngle;
}

TypedQuantity quantityOf(MeasurementInput input)
{
    return input == MeasurementInput::KValue     ? TypedQuantity::KValue
           : input == MeasurementInput::Distance ? TypedQuantity::Distance
                                                 : TypedQuantity::VAngle;
}

}  // namespace

QString TfrmMain::inputRefusalWords(TypedRefusal refusal, bool longForm) const
{
    const QString dec = QString::fromStdString(document_->numberFormat().decimalSeparator);
    switch (refusal) {
    case TypedRefusal::None:
        break;
    case TypedRefusal::Empty:
        return longForm ? tr("The box is empty: type a number.") : tr("empty");
    case TypedRefusal::NotANumber:
        return longForm ? tr("Not a number: type digits with \u201C%1\u201D as the decimal separator, without "
                             "thousands separators.")
                              .arg(dec)
                        : tr("not a number");
    case TypedRefusal::Ambiguous:
        return longForm ? tr("\u201C.\u201D groups thousands here, so this could be read two ways: type \u201C%1\u201D "
                             "for a decimal point, or leave the \u201C.\u201D out.")
                              .arg(dec)
                        : tr("ambiguous: use \u201C%1\u201D").arg(dec);
    case TypedRefusal::NotAboveZero:
        return longForm ? tr("Must be above zero: every size is in proportion to it.") : tr("must be above 0");
    case TypedRefusal::AngleOutOfRange:
        return longForm ? tr("Must lie between \u221290\u00B0 and 90\u00B0: the height is divided by the "
                             "angle's cosine.")
                        : tr("only \u221290\u00B0 to 90\u00B0");
    }
    return {};
}

void TfrmMain::buildInputs()
{
    const std::array<QLineEdit*, 3> boxes{edtK, edtDist, edtVAngle};
    // Each box's unit, at its right end; a refusal takes its place in red.
    const std::array<QString, 3> units{tr("m/px at 1 m"), tr("m"), tr("\u00B0")};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        QLineEdit* box = boxes[i];
        box->setReadOnly(false);
        inputUnits_[i] = units[i];
        auto* unit = new QLabel(units[i], box);
        unit->setObjectName(box->objectName() + QStringLiteral("Unit"));
        unit->setTextFormat(Qt::PlainText);
        unit->setAttribute(Qt::WA_TransparentForMouseEvents);
        unit->setForegroundRole(QPalette::PlaceholderText);
        lblInputUnits_[i] = unit;
        const MeasurementInput input = inputOf(int(i));
        connect(box, &QLineEdit::textChanged, this, [this, input](const QString& text) {
            try {
                document_->typeInput(input, text.toStdString());
            } catch (const std::exception& e) {
                showMessage(this, QString::fromUtf8(e.what()));
            }
        });
    }

    btnExifK = new QPushButton(PanelRight);
    btnExifK->setObjectName(QStringLiteral("btnExifK"));
    btnExifK->hide();
    connect(btnExifK, &QPushButton::clicked, this, [this] {
        document_->takeExifK();
        edtK->setFocus();
    });
    // The figures on the right are the plain formula's; the size in perspective is the result.
    lblFormulaNote = new QLabel(tr("plain formula: K \u00D7 distance \u00D7 pixels"), PanelRight);
    lblFormulaNote->setObjectName(QStringLiteral("lblFormulaNote"));
    lblFormulaNote->setTextFormat(Qt::PlainText);
    lblFormulaNote->setForegroundRole(QPalette::PlaceholderText);
    lblFormulaNote->adjustSize();
    {
        const QRect width = lblWidth->geometry();
        lblFormulaNote->move(width.right() + scaled(10), width.top() + (width.height() - lblFormulaNote->height()) / 2);
    }
    const QString formulaTip = tr("The plain formula: K \u00D7 distance \u00D7 pixels across the marks' "
                                  "rectangle, the height divided by the cosine of the vertical angle; right for a "
                                  "small target in the middle of the photo. The size to trust is the true size in "
                                  "perspective, with its \u00B1, below the photo.");
    for (QWidget* w : {static_cast<QWidget*>(lblFormulaNote), static_cast<QWidget*>(lblWidthVal),
                       static_cast<QWidget*>(lblHeightVal)})
        w->setToolTip(formulaTip);

    connect(document_, &MeasurementDocument::lensChanged, this, &TfrmMain::showInputs);
    // The lens line tells whether the K comes from the Exif data: a K typed takes its place.
    connect(document_, &MeasurementDocument::inputsChanged, this, [this] {
        if (lblPerspLens)  // built after the boxes
            showLens();
    });
    connect(document_, &MeasurementDocument::photoChanged, this, &TfrmMain::showInputs);
    // Reachable from the keyboard right after K, while it is offered.
    setTabOrder(edtK, btnExifK);
    setTabOrder(btnExifK, edtDist);
}

void TfrmMain::placeInputUnit(std::size_t index)
{
    const std::array<QLineEdit*, 3> boxes{edtK, edtDist, edtVAngle};
    QLineEdit* box = boxes[index];
    QLabel* unit = lblInputUnits_[index];
    unit->adjustSize();
    const int pad = scaled(6);
    unit->move(box->width() - unit->width() - pad, (box->height() - unit->height()) / 2);
    // The typed text never runs under the unit or the reason.
    box->setTextMargins(0, 0, unit->width() + pad, 0);
}

void TfrmMain::showInputs()
{
    const MeasurementDocument& doc = *document_;
    const MeasurementInputs& inputs = doc.inputs();
    const std::array<QLineEdit*, 3> boxes{edtK, edtDist, edtVAngle};
    const std::array<const std::string*, 3> texts{&inputs.kValueText, &inputs.distanceText, &inputs.vAngleText};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        QLineEdit* edit = boxes[i];
        const MeasurementInput input = inputOf(int(i));
        const QString shown = QString::fromStdString(*texts[i]);
        // The user's own typing stays as typed ("0.5" where the document keeps "0,5"): only a
        // number that came from elsewhere replaces the box's text.
        const TypedNumber typed = readTypedNumber(edit->text().toStdString(), quantityOf(input), doc.numberFormat());
        const bool sameNumber = typed.refusal == TypedRefusal::None && QString::fromStdString(typed.text) == shown;
        if (edit->text() != shown && !sameNumber) {
            const QSignalBlocker quiet(edit);
            edit->setText(shown);
        }

        // A number carried over from another photo reads in italics on a tinted box, and says
        // where it came from; a refused one is framed in red, with the reason at its end.
        const InputSource source = doc.inputSource(input);
        const bool carried = source.origin == InputOrigin::Carried;
        const TypedRefusal refusal = doc.inputRefusal(input);
        QFont font = edit->font();
        if (font.italic() != carried) {
            font.setItalic(carried);
            edit->setFont(font);
        }
        QString tip = carried ? tr("carried over from %1").arg(source.carriedFrom) : QString();
        if (refusal != TypedRefusal::None)
            tip = inputRefusalWords(refusal, true);
        if (edit->toolTip() != tip)
            edit->setToolTip(tip);
        QString sheet;
        if (refusal != TypedRefusal::None)
            sheet = QStringLiteral("QLineEdit { border: 2px solid #C00000; background-color: #FFF0F0; }");
        else if (carried)
            sheet = QStringLiteral("QLineEdit { background-color: #FFF4D6; }");
        if (edit->styleSheet() != sheet)
            edit->setStyleSheet(sheet);

        QLabel* unit = lblInputUnits_[i];
        const QString unitText = refusal != TypedRefusal::None ? inputRefusalWords(refusal, false) : inputUnits_[i];
        unit->setText(unitText);
        // The unit is greyed like a placeholder; the reason reads in full red.
        unit->setForegroundRole(refusal != TypedRefusal::None ? QPalette::WindowText : QPalette::PlaceholderText);
        unit->setStyleSheet(refusal != TypedRefusal::None ? QStringLiteral("color: #C00000;") : QString());
        placeInputUnit(i);
    }

    // The photo's Exif K, offered while the K box holds another number; taking it is the
    // user's choice.
    const std::optional<double> exifK = doc.exifKOffer();
    const bool offer = exifK && !(std::fabs(doc.kValue() - *exifK) <= 1e-12 * *exifK);
    if (offer) {
        // Four digits tell it apart; the box takes all of them.
        const QString number = QString::number(*exifK, 'g', 4)
                                   .replace(QLatin1Char('.'), QString::fromStdString(doc.numberFormat().decimalSeparator));
        btnExifK->setText(tr("Use Exif K %1").arg(number));
        btnExifK->setToolTip(tr("The photo's Exif data gives K %1 (from its focal length and sensor): put it "
                                "in the K box.")
                                 .arg(number));
        btnExifK->adjustSize();
        const QRect box = edtK->geometry();
        const int height = std::min(btnExifK->sizeHint().height(), box.top() - scaled(2));
        btnExifK->setGeometry(box.right() + 1 - btnExifK->width(), box.top() - height - scaled(1), btnExifK->width(),
                              height);
    }
    btnExifK->setVisible(offer);
}
