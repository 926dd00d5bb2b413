#pragma once

// The further measurements as a table in the window's right column: label, kind and value.
// Selecting a row makes its item the active one, editing a label renames the item (one step
// of the photo's history).

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <vector>

class MeasurementList;

class MeasurementTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { LabelColumn, KindColumn, ValueColumn, ColumnCount };

    explicit MeasurementTableModel(MeasurementList& list, QObject* parent = nullptr);

    // The value of each item as the window shows it, one per item; the table follows the list.
    void setValues(std::vector<QString> values);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    // The list goes with its document, which a closing window may delete before the table
    // (whose open editor then still commits).
    QPointer<MeasurementList> list_;
    std::vector<QString> values_;
    int rows_ = 0;
};

class MeasurementTable : public QTableView {
    Q_OBJECT

public:
    explicit MeasurementTable(MeasurementList& list, QWidget* parent = nullptr);

    MeasurementTableModel& tableModel() { return model_; }
    void setValues(std::vector<QString> values);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showActive(int index);

    QPointer<MeasurementList> list_;
    MeasurementTableModel model_;
    bool showing_ = false;  // the selection follows the list: it must not set it back
};
