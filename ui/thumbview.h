#pragma once

#include "core/thumbgrid.h"
#include "files/recordstatus.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

// The browser's photos as a list: one row per file, with what is known of each. Pictures are
// kept only in a cache bounded by bytes; a cell whose picture is not there asks for it again.
class ThumbModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        PictureRole = Qt::UserRole + 1,  // QImage; null until it arrives or after it was let go
        FittedRole,                      // QSize: the fitted thumbnail size; invalid until known
        RecordRole,                      // int: RecordState
        FailedRole,                      // bool: the file cannot be shown; its position stays empty
        IncompleteRole,                  // bool: the photo was decoded only in part (cut short, damaged)
    };

    explicit ThumbModel(QObject* parent = nullptr);

    // One row per path, nothing known yet.
    void reset(const QStringList& paths);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The first result of a file: its fitted size and record, and its picture when held.
    void setFirst(int row, ThumbSize fitted, const RecordStatus& record);
    void setFailed(int row);
    // The decoder met missing or damaged data in the photo: its picture shows only part of it.
    void setIncomplete(int row);
    // Holds picture for row in the cache, replacing an earlier one. The rows shownFirst to
    // shownLast are in view: a picture of one of them goes in even when the cache is full,
    // pushing out pictures out of view (the least recently used first) before any in view;
    // a picture of any other row goes in only where there is room, and otherwise waits.
    // True when it went in.
    bool setPicture(int row, const QImage& picture, int shownFirst, int shownLast);
    void dropPicture(int row);

    bool known(int row) const;  // its first result has come
    bool failed(int row) const;
    bool hasPicture(int row) const { return pictures_.contains(row); }
    int heldPictures() const { return int(pictures_.count()); }
    qint64 heldBytes() const { return pictures_.totalCost() * 1024; }

    // The cache's bound in bytes; pictures beyond it go, the least recently used first.
    void setPictureBudget(qint64 bytes);

private:
    struct Row {
        QString name;
        ThumbSize fitted{-1, -1};
        RecordStatus record;
        bool failed = false;
        bool incomplete = false;
    };
    std::vector<Row> rows_;
    mutable QCache<int, QImage> pictures_;  // costs in KiB
};

// Paints one cell: the picture centred in the top 160 x 155 (a grey placeholder until it
// comes), the badge in its top-right corner, the file name below. The selected cell gets a
// background tinted with the palette's highlight and a thick frame in it; the cell the keys
// are at, while the grid has the focus, a dashed focus rectangle inside.
class ThumbDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The grid: cells at fixed places, as many columns as its width holds (re-flowed when it is
// resized), keys to move among them and to search by name, a click that selects on release,
// a double click that opens.
class ThumbView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit ThumbView(QWidget* parent = nullptr);

    void setColumns(int columns);
    int columns() const { return columns_; }

    // The grid's size: columns * pitch across, the scroll extent down.
    QSize contentSize() const;

    // A cell's place in the grid (content coordinates); empty for a failed or missing row.
    QRect cellRect(int row) const;
    // The picture's place in the grid, from the fitted size (the full box before it is known).
    QRect pictureRect(int row) const;

    // Rows whose cells the viewport shows, and those within `margin` pixels above or below.
    void rowsInView(int margin, int& first, int& last) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    void cellDoubleClicked(int row);
    void viewMoved();  // scrolled or resized: other cells may be in view

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowAtContent(QPoint content) const;
    int usableRow(int row, int step) const;  // row, or the next one in step's direction that can be shown

    int columns_ = 1;
    int pressedRow_ = -1;
};
