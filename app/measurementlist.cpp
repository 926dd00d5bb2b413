/*
 * Keeps the further measurements and the active one, and makes their edits steps of a shared undo
 * history. An edit is checked first and then pushed as a command; QUndoStack runs redo() at once
 * on push, so it is the command that changes the list, through the low-level setters at the end.
 * Those setters record nothing and emit the change signals. Commands find their item by index,
 * which holds because the stack undoes and redoes them strictly in order.
 */
#include "app/measurementlist.h"

#include "app/undostep.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace {

// Adding and deleting are one command read both ways: redo of an add is undo of a delete.
class InsertItemCommand : public StepCommand {
public:
    // The base class is initialised before the members, so item.kind is read before item is moved
    // into item_.
    InsertItemCommand(MeasurementList& list, int index, MeasurementItem item, bool inserts)
        : StepCommand(UndoStep{inserts ? UndoStep::Kind::AddItem : UndoStep::Kind::DeleteItem, -1, item.kind})
        , list_(list)
        , index_(index)
        , item_(std::move(item))
        , inserts_(inserts)
    {
    }

    void redo() override { inserts_ ? insert() : erase(); }
    void undo() override { inserts_ ? erase() : insert(); }

private:
    // Passes a copy, so item_ is still there for the next redo or undo. An added item and a
    // deleted one brought back both become active.
    void insert()
    {
        list_.insertAt(index_, item_);
        list_.setActive(index_);
    }
    void erase() { list_.eraseAt(index_); }

    MeasurementList& list_;
    int index_;
    MeasurementItem item_;
    bool inserts_;
};

class RenameItemCommand : public StepCommand {
public:
    RenameItemCommand(MeasurementList& list, int index, std::string before, std::string after)
        : StepCommand(UndoStep{UndoStep::Kind::RenameItem, -1, list.at(index).kind})
        , list_(list)
        , index_(index)
        , before_(std::move(before))
        , after_(std::move(after))
    {
    }

    void redo() override { list_.setLabel(index_, after_); }
    void undo() override { list_.setLabel(index_, before_); }

private:
    MeasurementList& list_;
    int index_;
    std::string before_;
    std::string after_;
};

// Pushed once the point is where the user left it: the first redo changes nothing.
class MovePointCommand : public StepCommand {
public:
    // The caller gives from, because after a drag the list already holds the new position.
    MovePointCommand(MeasurementList& list, int index, int point, MarkPoint from, MarkPoint to)
        : StepCommand(UndoStep{UndoStep::Kind::MovePoint, -1, list.at(index).kind})
        , list_(list)
        , index_(index)
        , point_(point)
        , from_(from)
        , to_(to)
    {
    }

    void redo() override
    {
        list_.setPoint(index_, point_, to_);
        list_.setActive(index_);
    }
    void undo() override
    {
        list_.setPoint(index_, point_, from_);
        list_.setActive(index_);
    }

private:
    MeasurementList& list_;
    int index_;
    int point_;
    MarkPoint from_;
    MarkPoint to_;
};

// An item before and after a change of all its points: a fit to the photo's edges.
class ReplaceItemCommand : public StepCommand {
public:
    // before_ is copied from the list here, before the push runs redo() and overwrites the item.
    ReplaceItemCommand(MeasurementList& list, int index, MeasurementItem after, UndoStep::Kind kind)
        : StepCommand(UndoStep{kind, -1, list.at(index).kind})
        , list_(list)
        , index_(index)
        , before_(list.at(index))
        , after_(std::move(after))
    {
    }

    void redo() override
    {
        list_.setItem(index_, after_);
        list_.setActive(index_);
    }
    void undo() override
    {
        list_.setItem(index_, before_);
        list_.setActive(index_);
    }

private:
    MeasurementList& list_;
    int index_;
    MeasurementItem before_;
    MeasurementItem after_;
};

}  // namespace

MeasurementList::MeasurementList(QUndoStack& history, QObject* parent)
    : QObject(parent)
    , history_(history)
{
}

// An index that is not valid means no active item, -1. The signal goes out only when the index
// really changes.
void MeasurementList::setActive(int index)
{
    if (!isValid(index))
        index = -1;
    if (index == active_)
        return;
    active_ = index;
    emit activeChanged(active_);
}

// Not a step of the history. Steps already on the stack address items by index, so they fit only
// the items they were made on.
void MeasurementList::replaceAll(std::vector<MeasurementItem> items)
{
    items_ = std::move(items);
    setActive(-1);
    emit itemsChanged();
}

// The new item goes at the end: with 3 items it gets index 3, already in the list and active on
// return.
int MeasurementList::add(MeasurementItem item)
{
    const int index = count();
    history_.push(new InsertItemCommand(*this, index, std::move(item), true));
    return index;
}

void MeasurementList::remove(int index)
{
    if (isValid(index))
        history_.push(new InsertItemCommand(*this, index, at(index), false));
}

void MeasurementList::rename(int index, const std::string& label)
{
    if (isValid(index) && at(index).label != label)
        history_.push(new RenameItemCommand(*this, index, at(index).label, label));
}

// Ends a drag as one step; a point back where it started adds none.
void MeasurementList::movePoint(int index, int point, MarkPoint from, MarkPoint to)
{
    if (!isValid(index) || point < 0 || point >= int(at(index).points.size()))
        return;
    if (from.x == to.x && from.y == to.y)
        return;
    history_.push(new MovePointCommand(*this, index, point, from, to));
}

// Moves the point without a step, so that a drag does not fill the history; movePoint records the
// whole way afterwards.
void MeasurementList::dragPoint(int index, int point, MarkPoint to) { setPoint(index, point, to); }

void MeasurementList::fitPoints(int index, std::vector<MarkPoint> points, std::vector<PointCovariance> errors)
{
    if (!isValid(index) || points.size() != at(index).points.size())
        return;
    // Starting from a copy keeps the item's other fields, such as its label.
    MeasurementItem after = at(index);
    after.points = std::move(points);
    after.pointErrors = std::move(errors);
    history_.push(new ReplaceItemCommand(*this, index, std::move(after), UndoStep::Kind::FitItem));
}

void MeasurementList::insertAt(int index, MeasurementItem item)
{
    items_.insert(items_.begin() + index, std::move(item));
    // Keeps the same item active as it shifts: with 2 active, an insert at 1 makes it 3. No
    // activeChanged is emitted for this.
    if (active_ >= index)
        ++active_;
    emit itemInserted(index);
    emit itemsChanged();
}

void MeasurementList::eraseAt(int index)
{
    // Moved out before the erase, so that itemErased can still hand the item to its listeners.
    const MeasurementItem erased = std::move(items_[std::size_t(index)]);
    items_.erase(items_.begin() + index);
    emit itemErased(index, erased);
    emit itemsChanged();
    // Erasing the active item leaves none active. One further down only shifts: with 3 active,
    // erasing 1 makes it 2, still the same item.
    if (active_ == index)
        setActive(-1);
    else if (active_ > index)
        --active_;
}

void MeasurementList::setLabel(int index, const std::string& label)
{
    items_[std::size_t(index)].label = label;
    emit itemsChanged();
}

void MeasurementList::setPoint(int index, int point, MarkPoint at)
{
    if (!isValid(index) || point < 0 || point >= int(items_[std::size_t(index)].points.size()))
        return;
    items_[std::size_t(index)].points[std::size_t(point)] = at;
    emit itemsChanged();
}

void MeasurementList::setItem(int index, MeasurementItem item)
{
    if (!isValid(index))
        return;
    items_[std::size_t(index)] = std::move(item);
    emit itemsChanged();
}
