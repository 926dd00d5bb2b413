#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

class QKeyEvent;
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

    // Replaces the grid with one cell per decodable file of imageFiles(); a file that fails
    // leaves its grid position empty.
    void buildThumbnails();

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

    // A folder whose thumbnails take longer than this shows a progress window meanwhile.
    int progressDelayMs = 400;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void placeControls();
    int scaled(int designPixels) const;
    QFrame* cellOf(QObject* element) const;

    double layoutScale_ = 1.0;
    QStringList imageFiles_;
    QPointer<QFrame> selectedCell_;
    QPointer<QObject> pressedElement_;  // where the left button went down, for click detection
};
