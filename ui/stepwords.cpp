/*
 * Builds the translated name of a history step from its kind, putting in the mark's number or the
 * item's word where the name has a place for one.
 */
#include "ui/stepwords.h"

#include "app/measurementdocument.h"

namespace {

// The item's kind inside a step's name: lower case, as in "Add segment".
QString kindWord(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Segment: return StepWords::tr("segment");
    case ItemKind::Polyline: return StepWords::tr("polyline");
    case ItemKind::Polygon: return StepWords::tr("polygon");
    case ItemKind::Rectangle: return StepWords::tr("rectangle");
    // Leaves for the return after the switch, so that every path gives a word.
    case ItemKind::Target: break;
    }
    return StepWords::tr("target");
}

}  // namespace

QString StepWords::name(const UndoStep& step)
{
    switch (step.kind) {
    // step.mark counts from 0 and the name from 1: a mark of 1 reads "Move Mark 2".
    case UndoStep::Kind::MoveMark: return tr("Move Mark %1").arg(step.mark + 1);
    case UndoStep::Kind::FitMarks: return tr("Fit Marks to Edges");
    case UndoStep::Kind::AddItem: return tr("Add %1").arg(kindWord(step.item));
    case UndoStep::Kind::DeleteItem: return tr("Delete %1").arg(kindWord(step.item));
    case UndoStep::Kind::RenameItem: return tr("Rename %1").arg(kindWord(step.item));
    case UndoStep::Kind::MovePoint: return tr("Move a point of %1").arg(kindWord(step.item));
    case UndoStep::Kind::FitItem: return tr("Fit %1 to Edges").arg(kindWord(step.item));
    case UndoStep::Kind::TypeInput:
        // The step keeps the input as another type, hence the cast. The break for VAngle leaves
        // this inner switch only, and the return below it keeps the outer one from falling through
        // to Use Exif K.
        switch (MeasurementInput(step.input)) {
        case MeasurementInput::KValue: return tr("Type K Value");
        case MeasurementInput::Distance: return tr("Type Distance");
        case MeasurementInput::VAngle: break;
        }
        return tr("Type V. Angle");
    case UndoStep::Kind::UseExifK: return tr("Use Exif K");
    case UndoStep::Kind::SetReference: return tr("Set Reference");
    case UndoStep::Kind::ClearReference: return tr("Clear Reference");
    }
    return {};
}
