#pragma once

#include "core/edgefit.h"
#include "core/perspective.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <string>

// The upright pixel size of a photo; the report's caller reads it from the photo's header.
struct PhotoSize {
    int width = 0;
    int height = 0;
};

// Throws std::exception when the photo's header cannot be read.
using PhotoSizeReader = std::function<PhotoSize(const std::string& photoPath)>;

// Fits a record's marks, in upright photo pixels, to the edges of the photo at photoPath
// (fitPhotoMarksToEdges in image/markfit does). Throws std::exception when the photo cannot
// be decoded.
using EdgeFitter = std::function<EdgeFitResult(const std::string& photoPath, const std::array<MarkPoint, 4>& marks)>;

struct ReportOptions {
    // Fits each record's marks to the photo's edges before solving; the record is not
    // changed. Off, the rows are what they always were.
    bool fitEdges = false;
    EdgeFitter edgeFitter;
};

// The short reasons of the report's status column.
inline constexpr std::string_view StatusNoRecord = "no record";
inline constexpr std::string_view StatusUnreadableRecord = "unreadable record";
inline constexpr std::string_view StatusInputsNotPositive = "K or distance not above zero";
inline constexpr std::string_view StatusUnreadablePhoto = "unreadable photo";
inline constexpr std::string_view StatusNotRectangle = "marks not a rectangle";

// One photo of the report: what its record holds, as the window would show it, and the
// perspective result.
struct ReportRow {
    std::string file;             // the photo's path, UTF-8
    bool recordRead = false;      // the record's columns below are filled
    std::string description;
    double kValue = 0.0;          // as the number boxes show them: 15 digits, vAngle 2 decimals
    double distance = 0.0;
    double vAngle = 0.0;
    std::optional<double> width;  // the stored results, where they are numbers
    std::optional<double> height;
    bool solved = false;          // perspective below is filled
    PerspectiveResult perspective;
    std::string status;           // empty when all went well
    // With fitEdges, for a row whose marks were solved: "ok" or the first failure of the fit
    // ("side 2–3: too little contrast"), and the worst fitted side's residual.
    std::string edgeFit;
    std::optional<double> edgeResidual;  // px
};

// The photos that a report of paths covers, in order: each folder's photos as the browser
// lists them, each file as it is. Paths naming nothing go to missing.
QStringList reportPhotoPaths(const QStringList& paths, QStringList& missing);

// Reads the record beside the photo and solves its marks in perspective. The photo's size is
// asked for only where a record exists. Never throws for a bad record or photo: the status
// says what went wrong.
// With options.fitEdges the marks are fitted to the photo's edges first: each mark whose
// two sides were found moves, the others stay.
ReportRow reportRow(const std::string& photoPath, const PhotoSizeReader& photoSize, const ReportOptions& options = {});
