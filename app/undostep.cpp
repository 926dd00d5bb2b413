#include "app/undostep.h"

#include <utility>

namespace {

// Set once by the window; commands are made on its thread only.
UndoStepWords& stepWords()
{
    static UndoStepWords words;
    return words;
}

}  // namespace

void setUndoStepWords(UndoStepWords words)
{
    stepWords() = std::move(words);
}

StepCommand::StepCommand(const UndoStep& step)
    : step_(step)
{
    if (const UndoStepWords& words = stepWords())
        setText(words(step_));
}

const UndoStep* undoStepOf(const QUndoCommand* command)
{
    const auto* named = dynamic_cast<const StepCommand*>(command);
    return named ? &named->step() : nullptr;
}
