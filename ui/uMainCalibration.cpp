// The Tools menu's calibration entries: calibrating the camera from photos of a pattern, and
// the pattern itself as a PDF to print.

#include "ui/uMain.h"

#include "app/measurementdocument.h"
#include "files/cameraprofile.h"
#include "ui/calibrationdialog.h"
#include "ui/patternsheetdialog.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

void TfrmMain::buildCalibrationTools()
{
    if (!miTools) {
        miTools = menuBar()->addMenu(QStringLiteral("&Tools"));
        miTools->setObjectName(QStringLiteral("miTools"));
    }
    miCalibrateCamera = miTools->addAction(QStringLiteral("&Calibrate Camera..."));
    miCalibrateCamera->setObjectName(QStringLiteral("miCalibrateCamera"));
    miSavePattern = miTools->addAction(QStringLiteral("Save Calibration &Pattern..."));
    miSavePattern->setObjectName(QStringLiteral("miSavePattern"));
    connect(miCalibrateCamera, &QAction::triggered, this, &TfrmMain::miCalibrateCameraClick);
    connect(miSavePattern, &QAction::triggered, this, &TfrmMain::miSavePatternClick);
}

void TfrmMain::miCalibrateCameraClick()
{
    // One dialog at a time, left open beside the window while its photos are searched.
    if (auto* open = findChild<CalibrationDialog*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new CalibrationDialog(QString::fromStdString(cameraProfileFolder()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setSettingsPath(QString::fromStdString(settingsPath_));
    // A profile just saved can be chosen at once, and applies at once where it fits the photo.
    connect(dialog, &CalibrationDialog::profileSaved, document_, &MeasurementDocument::reloadLensProfiles);
    dialog->show();
}

void TfrmMain::miSavePatternClick()
{
    PatternSheetDialog dialog(this);
    dialog.exec();
}
