/*
 * Asks which rectangle of the photo has a known size and what that size is, and hands the answer
 * back in centimetres. The boxes hold lengths in the display unit and are converted on the way in
 * and out. The size list, the upright box and the two side boxes drive one another: a chosen
 * preset fills the boxes, and typing a side moves the list to its last entry. Signal blockers keep
 * one such change from setting off the opposite one. The list's row doubles as the index into
 * referencePresets(), so both must keep the same order.
 */
#include "ui/referencedialog.h"

#include "core/reference.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

namespace {

// Centimetres per shown unit; feet and inches are typed in inches.
double cmPerUnit(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return 0.1;
    case LengthUnit::Centimetre: return 1.0;
    case LengthUnit::Metre: return 100.0;
    case LengthUnit::Inch:
    case LengthUnit::FootInch: return 2.54;
    }
    // Callers divide by this factor, so the fallback must not be zero.
    return 1.0;
}

// The metric units all resolve 0.001 cm: 2 places of a millimetre, 3 of a centimetre, 5 of a
// metre. Three places of an inch are 0.00254 cm.
int decimalsFor(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Millimetre: return 2;
    case LengthUnit::Centimetre: return 3;
    case LengthUnit::Metre: return 5;
    case LengthUnit::Inch:
    case LengthUnit::FootInch: return 3;
    }
    return 3;
}

// The sizes are named with the longer side first, which is how they lie with the upright box off.
QString presetName(ReferencePresetId id)
{
    switch (id) {
    case ReferencePresetId::A4: return ReferenceDialog::tr("A4 sheet (297 × 210 mm)");
    case ReferencePresetId::A3: return ReferenceDialog::tr("A3 sheet (420 × 297 mm)");
    case ReferencePresetId::USLetter: return ReferenceDialog::tr("US Letter sheet (279.4 × 215.9 mm)");
    case ReferencePresetId::BankCard: return ReferenceDialog::tr("Bank card (85.60 × 53.98 mm)");
    }
    return {};
}

}  // namespace

// Chosen is an index carried by a candidate, not a row of the list. The tolerance and the current
// reference come in centimetres whatever the unit.
ReferenceDialog::ReferenceDialog(const std::vector<std::pair<int, QString>>& candidates, int chosen, LengthUnit unit,
                                 double typedToleranceCm, const std::optional<PlaneReference>& current,
                                 QWidget* parent)
    : QDialog(parent)
    , unit_(unit)
    , typedToleranceCm_(typedToleranceCm)
{
    setWindowTitle(tr("Set as Reference"));
    auto* form = new QFormLayout(this);
    item_ = new QComboBox(this);
    item_->setObjectName(QStringLiteral("cmbReferenceItem"));
    for (const auto& [index, name] : candidates)
        item_->addItem(name, index);
    // findData gives -1 when the chosen item is no candidate; the first row is taken then.
    item_->setCurrentIndex(std::max(0, item_->findData(chosen)));
    form->addRow(tr("&Rectangle:"), item_);

    preset_ = new QComboBox(this);
    preset_->setObjectName(QStringLiteral("cmbReferencePreset"));
    for (const ReferencePreset& p : referencePresets())
        preset_->addItem(presetName(p.id));
    // Must stay last: typed() finds it as count() - 1, and an index past the presets reads as a
    // typed size.
    preset_->addItem(tr("Typed size"));
    form->addRow(tr("&Size:"), preset_);
    upright_ = new QCheckBox(tr("&Upright (the width is the shorter side)"), this);
    upright_->setObjectName(QStringLiteral("chkReferenceUpright"));
    form->addRow(QString(), upright_);

    const QString symbol = QString::fromUtf8(lengthSymbol(unit == LengthUnit::FootInch ? LengthUnit::Inch : unit).data());
    const auto box = [&](const char* name) {
        auto* b = new QDoubleSpinBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setDecimals(decimalsFor(unit));
        // Zero can be entered in all three boxes; allowOk refuses it for the sides, while a
        // tolerance of 0 passes.
        b->setRange(0, 1e6);
        b->setSuffix(QStringLiteral(" ") + symbol);
        return b;
    };
    width_ = box("spnReferenceWidth");
    height_ = box("spnReferenceHeight");
    tolerance_ = box("spnReferenceTolerance");
    form->addRow(tr("&Width (along the top side):"), width_);
    form->addRow(tr("&Height (along the left side):"), height_);
    form->addRow(tr("&Tolerance (each side, one standard deviation):"), tolerance_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto allowOk = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(width_->value() > 0 && height_->value() > 0);
    };
    connect(width_, &QDoubleSpinBox::valueChanged, this, allowOk);
    connect(height_, &QDoubleSpinBox::valueChanged, this, allowOk);

    // A typed size leaves the list on "Typed size", with a typed size's tolerance: the
    // preset's own was for that sheet or card alone.
    const auto typed = [this] {
        // Once the list is on the typed entry, further edits of the sides leave the tolerance
        // alone, so one entered by hand survives them.
        if (preset_->currentIndex() != preset_->count() - 1) {
            const QSignalBlocker block(preset_);
            preset_->setCurrentIndex(preset_->count() - 1);
            tolerance_->setValue(typedToleranceCm_ / cmPerUnit(unit_));
        }
    };
    connect(preset_, &QComboBox::currentIndexChanged, this, &ReferenceDialog::presetChosen);
    if (current) {
        const double u = cmPerUnit(unit_);
        width_->setValue(current->widthCm / u);
        height_->setValue(current->heightCm / u);
        tolerance_->setValue(current->toleranceCm / u);
        int match = preset_->count() - 1;
        bool upright = false;
        for (std::size_t i = 0; i < referencePresets().size(); ++i) {
            const ReferencePreset& p = referencePresets()[i];
            // Exact comparison finds a preset again because reference() returns the preset's own
            // numbers. A size that differs at all stays a typed one.
            if (p.widthCm == current->widthCm && p.heightCm == current->heightCm) {
                match = int(i);
            } else if (p.heightCm == current->widthCm && p.widthCm == current->heightCm) {
                // The sides match when swapped: 21.0 × 29.7 against a preset of 29.7 × 21.0 is
                // that preset turned upright.
                match = int(i);
                upright = true;
            }
        }
        // Unblocked, the change of row would run presetChosen and put the preset's tolerance over
        // the stored one.
        const QSignalBlocker block(preset_), turn(upright_);
        preset_->setCurrentIndex(match);
        upright_->setChecked(upright);
    } else {
        // The first addItem already selected row 0, before presetChosen was connected, so the
        // boxes are filled by a direct call.
        presetChosen(0);
    }
    // Connected after the boxes are filled, so that loading a stored reference does not count as
    // typing.
    connect(width_, &QDoubleSpinBox::valueChanged, this, typed);
    connect(height_, &QDoubleSpinBox::valueChanged, this, typed);
    // Turned upright, the sides change places, the list's choice stays.
    connect(upright_, &QCheckBox::toggled, this, [this] {
        // Without the blockers the swap would pass for typing and move the list off its preset. OK
        // needs no update, since its test treats both sides alike.
        const QSignalBlocker w(width_), h(height_);
        const double width = width_->value();
        width_->setValue(height_->value());
        height_->setValue(width);
    });
    // Sets the button's first state, as presetChosen fills the sides with their signals blocked.
    allowOk();
}

void ReferenceDialog::presetChosen(int index)
{
    const double u = cmPerUnit(unit_);
    // Keeps typed() from answering these values by moving the list straight to the typed entry.
    const QSignalBlocker w(width_), h(height_);
    if (index >= 0 && std::size_t(index) < referencePresets().size()) {
        const ReferencePreset& p = referencePresets()[std::size_t(index)];
        const bool upright = upright_->isChecked();
        width_->setValue((upright ? p.heightCm : p.widthCm) / u);
        height_->setValue((upright ? p.widthCm : p.heightCm) / u);
        tolerance_->setValue(p.toleranceCm / u);
    } else {
        // The sides stay as they were, a starting point for typing; the tolerance alone changes.
        tolerance_->setValue(typedToleranceCm_ / u);
    }
}

PlaneReference ReferenceDialog::reference() const
{
    const double u = cmPerUnit(unit_);
    PlaneReference r;
    r.item = item_->currentData().toInt();
    const int preset = preset_->currentIndex();
    if (preset >= 0 && std::size_t(preset) < referencePresets().size()) {
        // The preset's own numbers, unrounded by the boxes.
        const ReferencePreset& p = referencePresets()[std::size_t(preset)];
        // Going through the boxes would shift a preset: 29.7 cm shows as 11.693 in, which converts
        // back to 29.70022 cm.
        const bool upright = upright_->isChecked();
        r.widthCm = upright ? p.heightCm : p.widthCm;
        r.heightCm = upright ? p.widthCm : p.heightCm;
    } else {
        r.widthCm = width_->value() * u;
        r.heightCm = height_->value() * u;
    }
    // Read from the box even for a preset, since editing the tolerance does not move the list off
    // it.
    r.toleranceCm = tolerance_->value() * u;
    return r;
}
