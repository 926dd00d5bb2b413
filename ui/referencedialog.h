#pragma once

// Edit > Set as Reference...: the size of a rectangle the user knows, from a list of common
// ones or typed in the shown unit, and which rectangle it is (the target or a rectangle item).

#include "core/planeitem.h"
#include "core/units.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

class ReferenceDialog : public QDialog {
    Q_OBJECT

public:
    // candidates: each rectangle's item index (-1 the target) and its name; chosen the one
    // preselected. typedToleranceCm: the tolerance a typed size starts with.
    ReferenceDialog(const std::vector<std::pair<int, QString>>& candidates, int chosen, LengthUnit unit,
                    double typedToleranceCm, const std::optional<PlaneReference>& current, QWidget* parent = nullptr);

    PlaneReference reference() const;

private:
    void presetChosen(int index);

    LengthUnit unit_;
    double typedToleranceCm_;
    QComboBox* item_ = nullptr;
    QComboBox* preset_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QDoubleSpinBox* tolerance_ = nullptr;
    QCheckBox* upright_ = nullptr;  // a preset's sides the other way: its width the shorter
};
