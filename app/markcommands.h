#pragma once

#include "app/undostep.h"
#include "core/markhistory.h"

class MeasurementDocument;

// One step of the marks' history: a drag, or a run of nudges of one mark. It is pushed when
// the change is done already; its redo puts the marks where the change left them, which
// changes nothing then.
class MoveMarkCommand : public StepCommand {
public:
    enum class Kind { Drag, Nudge };

    MoveMarkCommand(MeasurementDocument& document, Kind kind, MarkEdit edit, int nudgeRun = 0);

    void undo() override;
    void redo() override;
    // Nudges share an id so that QUndoStack offers each to the one before; drags merge with nothing.
    int id() const override;
    // Takes in a nudge of the same mark in the same run: the step then ends where it does.
    bool mergeWith(const QUndoCommand* other) override;

    const MarkEdit& edit() const { return edit_; }

private:
    MeasurementDocument& document_;
    Kind kind_;
    MarkEdit edit_;
    int nudgeRun_;
};
