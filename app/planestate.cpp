/*
 * Keeps the index in reference_ pointing at the same rectangle of an item list that is held
 * elsewhere, so insertions and erasures must be reported here as they happen. Erasing the
 * reference item moves the reference into erasedReference_, from where inserting an equal item at
 * the same index restores it. A negative index stands for the target and does not shift with the
 * items.
 */
#include "app/planestate.h"

#include <algorithm>

void PlaneState::readReference(const std::optional<PlaneReference>& reference, int itemCount)
{
    erasedReference_.reset();
    reference_.reset();
    // With an itemCount of 3, item 2 is kept and item 3 is dropped; the target's negative index
    // passes even when there are no items.
    if (reference && reference->item < itemCount)
        reference_ = reference;
}

std::optional<PlaneReference> PlaneState::checked(std::optional<PlaneReference> reference,
                                                  const std::vector<MeasurementItem>& items)
{
    // The bounds test comes before the lookup, so an index past the end is never read.
    if (reference && reference->item >= 0
        && (reference->item >= int(items.size()) || items[std::size_t(reference->item)].kind != ItemKind::Rectangle))
        reference.reset();
    return reference;
}

void PlaneState::setReference(const std::optional<PlaneReference>& reference)
{
    reference_ = reference;
    erasedReference_.reset();
}

bool PlaneState::itemInserted(int index, const MeasurementItem& item)
{
    // An insertion at 1 moves a reference on 2 to 3.
    if (reference_ && reference_->item >= index)
        ++reference_->item;
    // The index, the kind, the number of points and each coordinate must match exactly. Otherwise
    // the remembered reference stays stored for a later insertion.
    if (reference_ || !erasedReference_ || erasedReference_->second.item != index
        || item.kind != erasedReference_->first.kind
        || !std::equal(item.points.begin(), item.points.end(), erasedReference_->first.points.begin(),
                       erasedReference_->first.points.end(),
                       [](const MarkPoint& a, const MarkPoint& b) { return a.x == b.x && a.y == b.y; }))
        return false;
    reference_ = erasedReference_->second;
    erasedReference_.reset();
    return true;
}

bool PlaneState::itemErased(int index, const MeasurementItem& erased)
{
    if (!reference_ || reference_->item < index)
        return false;
    // Erasing item 1 moves a reference on 3 to 2; it is still the same rectangle, so the result is
    // false.
    if (reference_->item > index) {
        --reference_->item;
        return false;
    }
    erasedReference_.emplace(erased, *reference_);
    reference_.reset();
    return true;
}

void PlaneState::fillSolveInput(PlaneSolveInput& input, const std::vector<MeasurementItem>& items, bool marksPlaced,
                                bool withItems) const
{
    const bool referenceItem = referenceIsItem();
    const bool measured = withItems && (marksPlaced || referenceItem);
    if (measured || referenceItem)
        input.items = items;
    // During a drag with a reference item, withItems is false: the items are passed, but flagged
    // as serving the reference only. With the target as reference, input.items is left untouched.
    input.itemsForReferenceOnly = referenceItem && !measured;
    input.reference = reference_;
}

ItemResult PlaneState::result(std::size_t index) const
{
    return index < results_.size() ? results_[index] : ItemResult{};
}
