/*
 * Undo and redo each hand the document a whole set of marks, before or after the edit, so neither
 * computes a movement. Merging lengthens a step by replacing its end.
 */
#include "app/markcommands.h"

#include "app/measurementdocument.h"

namespace {

constexpr int NudgeCommandId = 1;

}  // namespace

MoveMarkCommand::MoveMarkCommand(MeasurementDocument& document, Kind kind, MarkEdit edit, int nudgeRun)
    : StepCommand(UndoStep{UndoStep::Kind::MoveMark, edit.mark, ItemKind::Target})
    , document_(document)
    , kind_(kind)
    , edit_(std::move(edit))
    , nudgeRun_(nudgeRun)
{
}

void MoveMarkCommand::undo()
{
    document_.applyMarks(edit_.before, edit_.mark);
}

void MoveMarkCommand::redo()
{
    document_.applyMarks(edit_.after, edit_.mark);
}

// QUndoStack tries no merge for an id of -1.
int MoveMarkCommand::id() const
{
    return kind_ == Kind::Nudge ? NudgeCommandId : -1;
}

bool MoveMarkCommand::mergeWith(const QUndoCommand* other)
{
    const auto* next = dynamic_cast<const MoveMarkCommand*>(other);
    if (!next || next->kind_ != Kind::Nudge || kind_ != Kind::Nudge || next->edit_.mark != edit_.mark
        || next->nudgeRun_ != nudgeRun_)
        return false;
    // The older before stays: A to B, then B to C, becomes A to C.
    edit_.after = next->edit_.after;
    // Nudged back to where the run began: the step is dropped.
    setObsolete(sameSnapshot(edit_.before, edit_.after));
    return true;
}
