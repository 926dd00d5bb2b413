#pragma once

// The names of the history's steps in the Edit menu ("Undo Move Mark 2"), made from the
// steps' kinds through tr().

#include "app/undostep.h"

#include <QCoreApplication>
#include <QString>

class StepWords {
    Q_DECLARE_TR_FUNCTIONS(StepWords)

public:
    // "Move Mark 2" (users number the marks 1 to 4, clockwise from the top-left, as the keys
    // that choose them), "Fit Marks to Edges", "Add segment", "Delete polygon", "Rename
    // rectangle", "Move a point of polyline", "Fit rectangle to Edges", "Type K Value",
    // "Type Distance", "Type V. Angle", "Use Exif K".
    static QString name(const UndoStep& step);
};
