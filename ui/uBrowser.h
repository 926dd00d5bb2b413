#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

// The image browser: the photos of one folder as a grid of thumbnails.
class TfrmBrowser : public QDialog {
    Q_OBJECT

public:
    explicit TfrmBrowser(QWidget* owner);

    // Shows the folder's photos modally; true when the user opened one (its path is in selectedPath).
    bool browseFolder(const QString& folder);

    QString selectedPath;
};
