/*
 * Records a mark edit by copying the marks and rectangle when it begins and again when it ends,
 * and yields a step only if the two differ.
 */
#include "core/markhistory.h"

MarkSnapshot takeSnapshot(const MeasurementState& state)
{
    return {state.marks, state.measureRect};
}

void restoreSnapshot(MeasurementState& state, const MarkSnapshot& snapshot)
{
    state.marks = snapshot.marks;
    state.measureRect = snapshot.measureRect;
}

bool sameSnapshot(const MarkSnapshot& a, const MarkSnapshot& b)
{
    // Comparison is exact, so the smallest move counts, and a NaN coordinate always counts as a
    // change.
    for (int i = 0; i < 4; ++i)
        if (a.marks[i].x != b.marks[i].x || a.marks[i].y != b.marks[i].y)
            return false;
    const MeasureRect& r = a.measureRect;
    const MeasureRect& s = b.measureRect;
    return r.left == s.left && r.top == s.top && r.right == s.right && r.bottom == s.bottom;
}

void beginMarkEdit(PendingMarkEdit& pending, const MeasurementState& state, int mark)
{
    // Later nudges of a burst land here and keep the first snapshot, so one step covers the whole
    // burst.
    if (pending.open)
        return;
    pending.open = true;
    pending.mark = mark;
    pending.before = takeSnapshot(state);
}

std::optional<MarkEdit> endMarkEdit(PendingMarkEdit& pending, const MeasurementState& state)
{
    if (!pending.open)
        return std::nullopt;
    // Closed before the comparison, so an edit that moved nothing ends too.
    pending.open = false;
    MarkEdit edit{pending.mark, pending.before, takeSnapshot(state)};
    if (sameSnapshot(edit.before, edit.after))
        return std::nullopt;
    return edit;
}
