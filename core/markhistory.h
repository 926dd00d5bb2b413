#pragma once

#include "core/measurement.h"

#include <array>
#include <optional>
#include <string>

// The history of the marks: each step is one drag or one burst of nudges of one mark, kept as
// where the marks and the rectangle stood before and after. The rectangle is kept with them
// because the record file may have stored one that the marks do not give.
struct MarkSnapshot {
    std::array<MarkPoint, 4> marks{};
    MeasureRect measureRect;
};

struct MarkEdit {
    int mark = -1;  // index 0..3 of the mark that moved
    MarkSnapshot before;
    MarkSnapshot after;
};

// An edit between its start (a grab, the first nudge) and its end (the release, the last
// key of the burst).
struct PendingMarkEdit {
    bool open = false;
    int mark = -1;
    MarkSnapshot before;
};

MarkSnapshot takeSnapshot(const MeasurementState& state);
// Puts marks and rectangle back as they were; the rectangle is not recomputed.
void restoreSnapshot(MeasurementState& state, const MarkSnapshot& snapshot);
bool sameSnapshot(const MarkSnapshot& a, const MarkSnapshot& b);

// Starts an edit of mark unless one is open already.
void beginMarkEdit(PendingMarkEdit& pending, const MeasurementState& state, int mark);
// Closes the open edit: the step to keep, or nothing when no edit was open or nothing moved.
std::optional<MarkEdit> endMarkEdit(PendingMarkEdit& pending, const MeasurementState& state);
