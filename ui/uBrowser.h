#pragma once

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QKeyEvent;
class QLabel;
class ThumbnailQueue;
class ThumbModel;
class ThumbView;
struct BrowserThumbnail;
struct BrowserMailbox;
class QPushButton;
class QResizeEvent;

// The image browser: the photos of one folder as a grid of thumbnails, one of which the user
// opens. A dialog is run once and destroyed by its caller.
class TfrmBrowser : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBrowser(QWidget* owner);
    ~TfrmBrowser() override;

    // Controls, named as in the layout; each also carries its name as objectName.
    ThumbView* sbThumbs = nullptr;  // the grid: a list of cells at fixed places
    QLabel* lblEmpty = nullptr;     // the notice for a folder without photos, inside sbThumbs
    QLabel* lblUnnamed = nullptr;   // in pnlBottom: how many photos have names Qt cannot represent
    QFrame* pnlBottom = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;

    // Shows the folder's photos modally; true when the user opened one (its path is in selectedPath).
    bool browseFolder(const QString& folder);

    // Lists the folder's photos as listPhotoFiles does, and titles the dialog with the folder.
    void scanFolder(const QString& folder);

    // Fills the grid with one cell per file of imageFiles(), each with a placeholder, and
    // starts filling in the thumbnails on worker threads, the visible cells first. A file that
    // turns out undecodable loses its cell, leaving its grid position empty.
    void buildThumbnails();

    // Worker threads for the thumbnails of the next buildThumbnails(); 0 holds them back.
    int thumbnailThreads = 2;

    // Bytes of cell pictures kept at most; the cells in view get theirs back when they were let go.
    void setPictureBudget(qint64 bytes);

    // Starts more worker threads for the current grid (after thumbnailThreads 0 held them back).
    void resumeThumbnails(int threads);

    // Cells still waiting for their first picture.
    int thumbnailsPending() const { return thumbnailsPending_; }

    // True when no thumbnail work is left or running, the background pass included, and
    // every result has reached its cell.
    bool thumbnailsIdle() const;

    // Highlights the cell of imageFiles()[index] and remembers it as the one Open takes.
    void selectCell(int index);

    void btnOpenClick();
    void btnCancelClick();

    // Every way of closing ends here; see FormClose.
    void done(int result) override;

    // Full paths in scan order; a cell's tag is its index here.
    const QStringList& imageFiles() const { return imageFiles_; }

    // The selected cell's index; -1 when none.
    int selectedCell() const;

    // The place of imageFiles()[index]'s cell in the grid; a null rect for an empty position
    // or an index out of range.
    QRect cellRect(int index) const;
    // Its picture's place in the grid.
    QRect pictureRect(int index) const;
    // The cell as the grid paints it, 160 x 185, selection and focus included (null for an
    // empty position).
    QImage cellImage(int index) const;
    // How many cells hold a picture now.
    int heldPictures() const;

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

private:
    void FormClose();
    void placeControls();
    int scaled(int designPixels) const;
    void stopThumbnails();
    void viewMoved();
    bool nearView(int index) const;
    void thumbnailArrived(int generation, int index, int pass, const BrowserThumbnail& result);

    double layoutScale_ = 1.0;
    QStringList imageFiles_;
    ThumbModel* model_ = nullptr;

    int generation_ = 0;  // tells results of an earlier build apart
    int thumbnailsPending_ = 0;
    std::vector<bool> asked_;  // a picture let go has been asked for again
    std::shared_ptr<BrowserMailbox> mailbox_;
    std::unique_ptr<ThumbnailQueue> queue_;
};
