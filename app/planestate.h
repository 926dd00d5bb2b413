#pragma once

// The reference of known size and what the further items measure on the target's plane: the
// reference and the one its item's removal took, how it agreed with K × distance in the last
// solve, and each item's numbers. It keeps the reference on its item as items come and go,
// and says which items a solve is given. It tells of no change itself; the document does.

#include "core/planeitem.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class PlaneState {
public:
    const std::optional<PlaneReference>& reference() const { return reference_; }
    // True when the reference is a rectangle among the items, not the target.
    bool referenceIsItem() const { return reference_ && reference_->item >= 0; }
    // The reference a record gives, none where its item is not among the itemCount read; a
    // reference removed with its item before is forgotten.
    void readReference(const std::optional<PlaneReference>& reference, int itemCount);
    // The reference as setting it would leave it: none for an item that is no rectangle among
    // items.
    static std::optional<PlaneReference> checked(std::optional<PlaneReference> reference,
                                                 const std::vector<MeasurementItem>& items);
    // Sets the reference as a step of the history left it; a removed one is forgotten.
    void setReference(const std::optional<PlaneReference>& reference);

    // Keeps the reference on its item as items are inserted and erased. Each returns true when
    // the reference came or went with the item: the plane is then solved again.
    // item is the one now at index: where it is the reference item removed before, in its
    // place with its points, its removal was undone and the reference comes back.
    bool itemInserted(int index, const MeasurementItem& item);
    bool itemErased(int index, const MeasurementItem& erased);

    // The items a solve of the plane is given, and whether only for the reference among them.
    // Default marks are no target: nothing is measured on their plane, unless a reference item
    // gives the plane; that item is needed even while a mark is dragged (withItems false).
    void fillSolveInput(PlaneSolveInput& input, const std::vector<MeasurementItem>& items, bool marksPlaced,
                        bool withItems) const;

    // How the reference and K × distance agreed in the last solve.
    const ReferenceCheck& referenceCheck() const { return referenceCheck_; }
    void setReferenceCheck(const ReferenceCheck& check) { referenceCheck_ = check; }
    // Each item's numbers; NoPlane for an index beyond them.
    ItemResult result(std::size_t index) const;
    void setResults(std::vector<ItemResult> results) { results_ = std::move(results); }
    // True while a mark's drag has moved the plane under the items' numbers.
    bool resultsStale() const { return resultsStale_; }
    void setResultsStale(bool stale) { resultsStale_ = stale; }

    // The reference as the photo was opened or saved, for the modified state.
    void markClean() { cleanReference_ = reference_; }
    bool referenceChanged() const { return reference_ != cleanReference_; }

private:
    std::optional<PlaneReference> reference_;
    std::optional<PlaneReference> cleanReference_;
    // The reference item last removed, with its reference, while its removal may be undone.
    std::optional<std::pair<MeasurementItem, PlaneReference>> erasedReference_;
    ReferenceCheck referenceCheck_;
    std::vector<ItemResult> results_;
    bool resultsStale_ = false;
};
