#pragma once

#include "files/folderreport.h"

#include <QStringList>

#include <functional>
#include <string>

// The upright size of the photo at path and its camera data, from its headers alone. Throws std::exception when
// the header cannot be read.
PhotoSize readPhotoSize(const std::string& photoPath);

// The folder report of some photos, row by row, for the window's export and the command line.
struct FolderReportJob {
    // Takes the byte-order mark with the CSV header, then each row as it is made; false stops
    // the job.
    std::function<bool(const std::string& text)> write;
    // Asked with the number of photos done before each photo and once at the end; false
    // stops the job (a cancel).
    std::function<bool(int done)> proceed;
    // Told of each folder that vanished or could not be read while its photos were reported,
    // once per folder, as "<folder>: <cause>".
    std::function<void(const std::string& folderError)> folderFailed;
    // What each row does beyond reading its record: with fitEdges, the marks are fitted to
    // the photo's edges first (edgeFitter, when empty, decodes the photo) and the report has
    // the columns edgeFit and edgeResidual; with lens, each photo is solved through its lens correction
    // and K (see reportLensChooser).
    ReportOptions options;
    // A row per measurement (csvMeasurementRows) instead of one per photo.
    bool measurementRows = false;

    // True when every row was written and nothing stopped the job.
    bool run(const QStringList& photos) const;

    // One photo's row, as run makes it.
    ReportRow row(const std::string& photoPath) const;
};
