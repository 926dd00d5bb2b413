#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QKeyEvent;
class ThumbnailQueue;
struct BrowserThumbnail;
class QPushButton;
class QResizeEvent;
class QScrollArea;

// The image browser: the photos of one folder as a grid of thumbnails, one of which the user
// opens. A dialog is run once and destroyed by its caller.
class TfrmBrowser : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBrowser(QWidget* owner);
    ~TfrmBrowser() override;

    // Controls, named as in the layout; each also carries its name as objectName.
    QScrollArea* sbThumbs = nullptr;
    QWidget* thumbGrid = nullptr;  // the plain widget inside sbThumbs that holds the cells
    QFrame* pnlBottom = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;

    // Shows the folder's photos modally; true when the user opened one (its path is in selectedPath).
    bool browseFolder(const QString& folder);

    // Lists the folder's photos as listPhotoFiles does, and titles the dialog with the folder.
    void scanFolder(const QString& folder);

    // Replaces the grid with one cell per file of imageFiles(), each with a placeholder, and
    // starts filling in the thumbnails on worker threads, the visible cells first. A file that
    // turns out undecodable loses its cell, leaving its grid position empty.
    void buildThumbnails();

    // Worker threads for the thumbnails of the next buildThumbnails(); 0 holds them back.
    int thumbnailThreads = 2;

    // Starts more worker threads for the current grid (after thumbnailThreads 0 held them back).
    void resumeThumbnails(int threads);

    // Cells still waiting for their first picture.
    int thumbnailsPending() const { return thumbnailsPending_; }

    // True when no thumbnail work is left or running, the background pass included, and
    // every result has reached its cell.
    bool thumbnailsIdle() const;

    // Highlights cell (one of the grid's cells) and remembers it as the one Open takes.
    void selectCell(QFrame* cell);

    void btnOpenClick();
    void btnCancelClick();

    // Every way of closing ends here; see FormClose.
    void done(int result) override;

    // Full paths in scan order; a cell's tag is its index here.
    const QStringList& imageFiles() const { return imageFiles_; }
    QFrame* selectedCell() const { return selectedCell_; }

    // The cell showing imageFiles()[index]; nullptr for an empty position or an index out of range.
    QFrame* cellAt(int index) const;

    // The width of sbThumbs inside its border, which sets the number of columns.
    int thumbsClientWidth() const;

    // Layout scale: the screen's logical density over the design density of 120 dpi.
    double layoutScale() const { return layoutScale_; }

    QString selectedPath;

signals:
    // The first result for imageFiles()[index] reached its cell: a picture, or the cell's
    // removal when the file cannot be decoded.
    void thumbnailReady(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void placeControls();
    int scaled(int designPixels) const;
    QFrame* cellOf(QObject* element) const;
    void stopThumbnails();
    void wantVisibleThumbnails();
    void thumbnailArrived(int generation, int index, int pass, const BrowserThumbnail& result);

    double layoutScale_ = 1.0;
    QStringList imageFiles_;
    QPointer<QFrame> selectedCell_;
    QPointer<QObject> pressedElement_;  // where the left button went down, for click detection

    std::vector<QPointer<QFrame>> cells_;  // by index; null for a failed file
    int columns_ = 1;
    int generation_ = 0;                   // tells results of an earlier build apart
    int thumbnailsPending_ = 0;
    std::atomic<int> resultsInFlight_{0};  // posted by a worker, not yet applied
    std::unique_ptr<ThumbnailQueue> queue_;
};
