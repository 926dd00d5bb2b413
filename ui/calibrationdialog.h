#pragma once

#include "app/calibration.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;

// "" when name (already trimmed) can name a profile file in the profiles folder; else why not,
// for the user. A name is a file name and nothing more: no folder, no hidden file.
QString cameraProfileNameError(const QString& name);

// A photo fitted into the widget with the pattern's points found in it drawn over it.
class CalibrationPreview : public QWidget {
    Q_OBJECT
public:
    explicit CalibrationPreview(QWidget* parent = nullptr);
    // photo may be reduced; points are in the pixels of the upright photo of fullSize, row
    // by row, columns to a row.
    void showPhoto(const QImage& photo, QSize fullSize, std::vector<MarkPoint> points, int columns);
    void clear();
    // Instead of a photo, why it cannot be shown.
    void showProblem(const QString& text);
    QString problem() const { return problem_; }
    int pointCount() const { return int(points_.size()); }
    // Where point i is drawn, widget coordinates.
    QPointF widgetPoint(int i) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF photoRect() const;  // where the photo is drawn, widget coordinates

    QImage photo_;
    QString problem_;
    QSize fullSize_;
    std::vector<MarkPoint> points_;
    int columns_ = 1;
};

// Tools > Calibrate Camera...: photos of a printed pattern in, a camera profile out. The
// search and the fit run on a worker; the window stays responsive and Cancel stops the run
// between two photos.
class CalibrationDialog : public QDialog {
    Q_OBJECT
public:
    // Profiles are saved in profileFolder (cameraProfileFolder() in the window).
    explicit CalibrationDialog(const QString& profileFolder, QWidget* parent = nullptr);
    ~CalibrationDialog() override;

    // The settings file that remembers the pattern, grid and spacing between runs: what it
    // holds is shown at once, and each run stores what it was run with.
    void setSettingsPath(const QString& path);
    void addPhotos(const QStringList& paths);
    QStringList photos() const { return photos_; }
    bool isRunning() const { return running_; }
    // Closes the dialog; a run still going is stopped first and the dialog closes when it has.
    void reject() override;
    // The last run's outcome; empty before the first run ends.
    const CalibrationResult& result() const { return result_; }

    QTreeWidget* photoList = nullptr;  // photo, pattern found or not, its error
    QPushButton* btnAddPhotos = nullptr;
    QPushButton* btnRemovePhotos = nullptr;
    QComboBox* cbPattern = nullptr;
    QSpinBox* spColumns = nullptr;
    QSpinBox* spRows = nullptr;
    QDoubleSpinBox* spSpacing = nullptr;  // cm
    QProgressBar* progressBar = nullptr;
    QPushButton* btnCalibrate = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnRefit = nullptr;  // fits again without the photos unticked in photoList
    QLabel* lblResult = nullptr;  // the rms and the lens found, or why there is none
    QLineEdit* edProfileName = nullptr;
    QPushButton* btnSave = nullptr;
    QLabel* lblSaved = nullptr;  // where the profile went, or why it did not
    CalibrationPreview* preview = nullptr;

signals:
    void runFinished();
    void profileSaved(const QString& path);

protected:
    // The photos the user picks; a file dialog (tests answer instead).
    virtual QStringList choosePhotos();
    // Whether to replace the profile at path; a question box (tests answer instead).
    virtual bool confirmReplace(const QString& name);

private:
    void startCalibration();
    void startRefit();
    void rememberGrid();
    void updateRefit();
    void cancelCalibration();
    void calibrationDone();
    void saveProfile();
    void removeSelectedPhotos();
    void showSelectedPhoto();
    void setRunning(bool running);
    void listPhotos();

    QString profileFolder_;
    QStringList photos_;
    QString photoFolder_;  // where the file dialog starts
    CalibrationResult result_;
    CalibrationInput lastInput_;  // the last run's pattern, grid and spacing, for fitting again
    QString settingsPath_;
    bool running_ = false;
    bool closeWhenDone_ = false;
    int runColumns_ = 1;  // the last run's grid, for drawing its points
    std::shared_ptr<std::atomic<bool>> cancel_;
    QFutureWatcher<CalibrationResult> watcher_;
};
