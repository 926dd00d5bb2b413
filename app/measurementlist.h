#pragma once

#include "core/planeitem.h"

#include <QObject>

#include <string>
#include <vector>

class QUndoStack;

// The further measurements on the open photo's target plane (the target's own four marks
// are the document's), the active one among them, and their edits as steps of the photo's
// one history.
class MeasurementList : public QObject {
    Q_OBJECT

public:
    explicit MeasurementList(QUndoStack& history, QObject* parent = nullptr);

    const std::vector<MeasurementItem>& items() const { return items_; }
    int count() const { return int(items_.size()); }
    bool isValid(int index) const { return index >= 0 && index < count(); }
    const MeasurementItem& at(int index) const { return items_[std::size_t(index)]; }

    // The item the user works on, -1 for none. Not part of the history.
    int active() const { return active_; }
    void setActive(int index);

    // A photo's items as its record gives them, or none: no step, nothing active.
    void replaceAll(std::vector<MeasurementItem> items);

    // The user's edits, each one step of the history. add makes the new item active and
    // returns its index; movePoint is pushed once a drag has ended, with the point already
    // at `to` (dragPoint moved it there without a step).
    int add(MeasurementItem item);
    void remove(int index);
    void rename(int index, const std::string& label);
    void movePoint(int index, int point, MarkPoint from, MarkPoint to);
    void dragPoint(int index, int point, MarkPoint to);
    // All of an item's points and their errors at once, as a fit to the photo's edges left them.
    void fitPoints(int index, std::vector<MarkPoint> points, std::vector<PointCovariance> errors);

    // What the steps apply; nothing else calls them.
    void insertAt(int index, MeasurementItem item);
    void eraseAt(int index);
    void setLabel(int index, const std::string& label);
    void setPoint(int index, int point, MarkPoint at);
    void setItem(int index, MeasurementItem item);

signals:
    // An item came in at index, or the one there went, just before itemsChanged: for what
    // keeps an item's index.
    void itemInserted(int index);
    void itemErased(int index, const MeasurementItem& erased);
    // Any item added, removed, renamed or moved.
    void itemsChanged();
    void activeChanged(int index);

private:
    QUndoStack& history_;
    std::vector<MeasurementItem> items_;
    int active_ = -1;
};
