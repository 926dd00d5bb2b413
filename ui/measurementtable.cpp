/*
 * Shows a measurement list as table rows and passes two acts of the user back to it: picking a row
 * and editing a label. Labels and kinds are read from the list whenever a view asks, while the
 * values are strings handed in. Rows appear or go only when setValues runs, so it has to follow a
 * change of the list's length. The selection goes both ways, and showing_ keeps one direction from
 * setting off the other.
 */
#include "ui/measurementtable.h"

#include "app/measurementlist.h"
#include "ui/itemoverlay.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <utility>

MeasurementTableModel::MeasurementTableModel(MeasurementList& list, QObject* parent)
    : QAbstractTableModel(parent)
    , list_(&list)
{
}

// rows_ is the row count the views were told of, and it changes here alone, inside a reset. With 2
// rows shown and 3 items listed the model resets; with 3 and 3 it reports every cell as changed,
// which keeps the selection.
void MeasurementTableModel::setValues(std::vector<QString> values)
{
    values_ = std::move(values);
    if (!list_)
        return;
    if (rows_ != list_->count()) {
        // Rows came or went: the views start afresh.
        beginResetModel();
        rows_ = list_->count();
        endResetModel();
        return;
    }
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
}

int MeasurementTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children. The count is rows_, not the list's own, so that views never meet a
    // row that was not announced.
    return parent.isValid() ? 0 : rows_;
}

int MeasurementTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MeasurementTableModel::data(const QModelIndex& index, int role) const
{
    // The list's length may differ from rows_ until the next setValues: isValid catches a row
    // already removed, the last test one not yet announced.
    if (!list_ || !index.isValid() || !list_->isValid(index.row()) || index.row() >= rows_)
        return {};
    const MeasurementItem& item = list_->at(index.row());
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case LabelColumn: return QString::fromStdString(item.label);
    case KindColumn: return ItemOverlay::kindName(item.kind);
    case ValueColumn:
        return std::size_t(index.row()) < values_.size() ? values_[std::size_t(index.row())] : QString();
    default: return {};
    }
}

QVariant MeasurementTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case LabelColumn: return tr("Label");
    case KindColumn: return tr("Kind");
    case ValueColumn: return tr("Value");
    default: return {};
    }
}

Qt::ItemFlags MeasurementTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == LabelColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

bool MeasurementTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!list_ || role != Qt::EditRole || !index.isValid() || index.column() != LabelColumn
        || !list_->isValid(index.row()))
        return false;
    // Outer blanks are dropped first: "  Door " arrives as "Door", and blanks alone as an empty
    // string.
    list_->rename(index.row(), value.toString().trimmed().toStdString());
    return true;
}

MeasurementTable::MeasurementTable(MeasurementList& list, QWidget* parent)
    : QTableView(parent)
    , list_(&list)
    , model_(list)
{
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    verticalHeader()->hide();
    // Compact rows, so that the column's foot shows several items.
    verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 2);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("Kind")) + 12);
    horizontalHeader()->setHighlightSections(false);
    // Connected after setModel, which installs the selection model used here. An invalid current
    // index, as after clear(), is not passed to the list.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!showing_ && current.isValid() && list_)
            list_->setActive(current.row());
    });
    connect(&list, &MeasurementList::activeChanged, this, &MeasurementTable::showActive);
}

void MeasurementTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The value takes what the label and the kind leave; the whole value shows as a tooltip.
    const int width = viewport()->width();
    // In a viewport 300 wide the label gets 75 and the kind at most 100, so at least 125 stay for
    // the value.
    const int kind = std::min(width / 3, fontMetrics().horizontalAdvance(ItemOverlay::kindName(ItemKind::Rectangle)) + 12);
    setColumnWidth(MeasurementTableModel::LabelColumn, width / 4);
    setColumnWidth(MeasurementTableModel::KindColumn, kind);
}

void MeasurementTable::setValues(std::vector<QString> values)
{
    model_.setValues(std::move(values));
    // A model reset drops the selection, so the active row is selected again.
    if (list_)
        showActive(list_->active());
}

void MeasurementTable::showActive(int index)
{
    showing_ = true;
    if (list_ && list_->isValid(index) && index < model_.rowCount()) {
        const QModelIndex at = model_.index(index, 0);
        // A row can be current without being selected, so both are tested. When both hold, nothing
        // is set, and the current cell stays in its column instead of jumping to the first.
        if (selectionModel()->currentIndex().row() != index || !selectionModel()->isRowSelected(index))
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selectionModel()->clear();
    }
    showing_ = false;
}
