#pragma once

// What a step of the history did, told by its kind. Its name in the Edit menu ("Move Mark 2",
// "Add segment") is made by the window from it, through the words it sets here: app/ makes
// no words.

#include "core/planeitem.h"

#include <QString>
#include <QUndoCommand>

#include <functional>

struct UndoStep {
    enum class Kind { MoveMark, FitMarks, AddItem, DeleteItem, RenameItem, MovePoint, FitItem, TypeInput, UseExifK, SetReference, ClearReference };
    Kind kind = Kind::MoveMark;
    int mark = -1;                     // MoveMark: the mark, 0..3
    ItemKind item = ItemKind::Target;  // the item steps: the item's kind
    int input = -1;                    // TypeInput: the box, as MeasurementInput (0 K, 1 distance, 2 angle)
    bool operator==(const UndoStep&) const = default;
};

using UndoStepWords = std::function<QString(const UndoStep&)>;
// Names the steps made from now on; without words a step has no name.
void setUndoStepWords(UndoStepWords words);

// A command of the history that carries its step, named by the words set when it is made.
class StepCommand : public QUndoCommand {
public:
    explicit StepCommand(const UndoStep& step);
    const UndoStep& step() const { return step_; }

private:
    UndoStep step_;
};

// The step of command, or null for none or a command that carries none.
const UndoStep* undoStepOf(const QUndoCommand* command);
