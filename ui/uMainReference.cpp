// The main window's reference of known size: Edit > Set as Reference... and Clear Reference
// (also in the items' table), and what the perspective group and the status bar say of it.

#include "ui/uMain.h"

#include "core/reference.h"
#include "files/settingsfile.h"
#include "ui/itemtools.h"
#include "ui/measurementtable.h"
#include "ui/referencedialog.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include <exception>

namespace {

// Two actions write the reference to the document, and nothing here updates the window directly
// after that. The document's signals lead back to two lambdas, one enabling the actions and one
// comparing the new agreement with shownAgreement_, the state last handled. Both warnings and
// permanent wording come from referenceNote, which reads the document afresh at each call.
// buildReference needs miEdit, which buildViewControls creates, and the document to exist before
// it runs.
constexpr int ReferenceMessageMs = 10000;

}  // namespace

void TfrmMain::buildReference()
{
    miEdit->addSeparator();
    miSetReference = miEdit->addAction(tr("Set as Refere&nce..."));
    miSetReference->setObjectName(QStringLiteral("miSetReference"));
    miClearReference = miEdit->addAction(tr("Clear Re&ference"));
    miClearReference->setObjectName(QStringLiteral("miClearReference"));
    connect(miSetReference, &QAction::triggered, this, &TfrmMain::miSetReferenceClick);
    connect(miClearReference, &QAction::triggered, this, [this] { document_->setReference(std::nullopt); });
    // The table gets the same QAction objects as the menu, so one setEnabled serves both places.
    // Without a table at this moment, only the Edit menu has them.
    if (measuringTools && measuringTools->table) {
        measuringTools->table->setContextMenuPolicy(Qt::ActionsContextMenu);
        measuringTools->table->addAction(miSetReference);
        measuringTools->table->addAction(miClearReference);
    }
    const auto enable = [this] {
        miSetReference->setEnabled(document_->hasPhoto());
        miClearReference->setEnabled(document_->reference().has_value());
    };
    connect(document_, &MeasurementDocument::photoChanged, this, enable);
    connect(document_, &MeasurementDocument::perspectiveChanged, this, enable);
    // No signal has come yet, so the first state is set by hand.
    enable();
    // A change of how the reference and K × distance agree shows once in the status bar.
    const auto tell = [this] {
        const ReferenceAgreement now = document_->referenceCheck().agreement;
        if (now == shownAgreement_)
            return;
        // Stored before the wording is chosen, so silent states count too: Disagrees, Agrees,
        // Disagrees warns twice, while Disagrees followed by Disagrees with other sizes warns
        // once.
        shownAgreement_ = now;
        const QString words = referenceNote();
        if (!words.isEmpty() && now != ReferenceAgreement::Alone && now != ReferenceAgreement::Agrees)
            StatusBar1->showMessage(words, ReferenceMessageMs);
    };
    connect(document_, &MeasurementDocument::perspectiveChanged, this, tell);
    // Opening a photo clears the status bar after its record was read: a disagreement its
    // record holds is told once the photo shows.
    connect(document_, &MeasurementDocument::photoOpened, this, [this, tell] {
        // Without this reset, a photo with the same disagreement as the one before would pass as
        // already told.
        shownAgreement_ = ReferenceAgreement::None;
        tell();
    });
}

void TfrmMain::miSetReferenceClick()
{
    try {
        MeasurementDocument& doc = *document_;
        std::vector<std::pair<int, QString>> candidates{{-1, tr("The target (its four marks)")}};
        const std::vector<MeasurementItem>& items = doc.measurements();
        // The number stored is the index among all items, not among rectangles: with a rectangle
        // only at index 1, the entry is 1 and reads "Rectangle 2". The label is filled in last, so
        // a "%1" inside it stays plain text.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == ItemKind::Rectangle)
                candidates.emplace_back(int(i), items[i].label.empty()
                                                    ? tr("Rectangle %1").arg(i + 1)
                                                    : tr("Rectangle %1: %2").arg(i + 1).arg(QString::fromStdString(items[i].label)));
        // The active rectangle, else the present reference, else the target.
        int chosen = doc.reference() ? doc.reference()->item : -1;
        const int active = doc.measurementList().active();
        // The index is checked before at() uses it; an active item of another kind leaves the
        // choice as it was.
        if (doc.measurementList().isValid(active) && doc.measurementList().at(active).kind == ItemKind::Rectangle)
            chosen = active;
        double typedTolerance = DefaultReferenceToleranceCm;
        try {
            typedTolerance = readDefaultInputErrors(settingsPath_).referenceCm;
        } catch (const std::exception&) {
            // An unreadable settings file leaves the built-in tolerance.
        }
        ReferenceDialog dialog(candidates, chosen, measuringTools ? measuringTools->unit() : LengthUnit::Centimetre,
                               typedTolerance, doc.reference(), this);
        dialog.setObjectName(QStringLiteral("dlgReference"));
        // Cancelling leaves the document's reference untouched.
        if (dialog.exec() != QDialog::Accepted)
            return;
        doc.setReference(dialog.reference());
    } catch (const std::exception& e) {
        // Caught here because an exception must not pass through Qt's event loop; the text of the
        // failure is shown instead.
        StatusBar1->showMessage(QString::fromUtf8(e.what()), ReferenceMessageMs);
    }
}

QString TfrmMain::referenceNote() const
{
    const MeasurementDocument& doc = *document_;
    const ReferenceCheck& check = doc.referenceCheck();
    if (!doc.reference())
        return {};
    const PlaneReference& r = *doc.reference();
    const LengthUnit unit = measuringTools ? measuringTools->unit() : LengthUnit::Centimetre;
    // Entered sides are formatted with twice the tolerance, measured ones below with the error of
    // their difference, so the two may show different precision.
    const auto length = [&](double cm) { return QString::fromStdString(formatLength(cm, r.toleranceCm * 2, unit, doc.numberFormat())); };
    // Counted from one as in the dialog's list: item 1 is "rectangle 2", and a negative item is
    // the target.
    const QString which = r.item < 0 ? tr("the target") : tr("rectangle %1").arg(r.item + 1);
    const QString size = tr("%1 × %2").arg(length(r.widthCm), length(r.heightCm));
    const auto measured = [&] {
        return tr("%1 × %2").arg(QString::fromStdString(formatLength(check.measuredWidthCm, check.widthDifferenceErrorCm, unit, doc.numberFormat())),
                                 QString::fromStdString(formatLength(check.measuredHeightCm, check.heightDifferenceErrorCm, unit, doc.numberFormat())));
    };
    switch (check.agreement) {
    case ReferenceAgreement::None:
        // The empty text is what keeps the status bar quiet for this state.
        return {};
    case ReferenceAgreement::Unusable:
        return tr("The reference (%1) gives no plane: its corners cannot be a rectangle's.").arg(which);
    case ReferenceAgreement::Alone:
        return tr("Measured from the reference: %1 is %2.").arg(which, size);
    case ReferenceAgreement::Agrees:
        return tr("Measured from the reference (%1 is %2) and K × distance together: they agree.").arg(which, size);
    case ReferenceAgreement::Disagrees:
        return tr("Warning: K × distance make the reference %1, not %2: measured from the reference alone "
                  "\u2014 check K, the distance and the reference's size.")
            .arg(measured(), size);
    case ReferenceAgreement::Swapped:
        return tr("Warning: the reference fits K × distance only with width and height swapped (%1): "
                  "measured from the reference as entered \u2014 swap its sides if it stands the other way.")
            .arg(measured());
    }
    return {};
}
