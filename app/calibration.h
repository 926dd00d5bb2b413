#pragma once

#include "core/camerainfo.h"
#include "core/measurement.h"
#include "files/cameraprofile.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Calibrating a camera from photos of a printed pattern: the pattern found in each photo, then
// the camera's focal length, principal point and distortion fitted to all of them.

enum class CalibrationPattern { Chessboard, Circles, AsymmetricCircles };

// "chessboard", "circles", "asymmetric-circles"; empty for a name that is none of them.
std::optional<CalibrationPattern> calibrationPatternFromName(const std::string& name);

inline constexpr int MaxCalibrationGrid = 1000;

// Why OpenCV cannot search for such a grid, for the user; "" where it can. Its chessboard
// search wants at least three inner corners each way, the circle grids two.
inline std::string calibrationGridError(CalibrationPattern pattern, int columns, int rows)
{
    const int least = pattern == CalibrationPattern::Chessboard ? 3 : 2;
    if (columns >= least && rows >= least && columns <= MaxCalibrationGrid && rows <= MaxCalibrationGrid)
        return {};
    return std::string(pattern == CalibrationPattern::Chessboard ? "a chessboard's grid" : "a circle grid") + " counts from "
           + std::to_string(least) + " to " + std::to_string(MaxCalibrationGrid) + " "
           + (pattern == CalibrationPattern::Chessboard ? "inner corners" : "circles") + " each way, not "
           + std::to_string(columns) + "x" + std::to_string(rows);
}

struct CalibrationInput {
    std::vector<std::string> photos;
    CalibrationPattern pattern = CalibrationPattern::Chessboard;
    // Inner corners of a chessboard, or circles, along a row and down a column. An asymmetric
    // grid counts the circles of one row as columns and all rows (both offsets) as rows.
    int columns = 0;
    int rows = 0;
    // Between neighbouring corners or circles of a row; between neighbouring rows of an
    // asymmetric grid, whose circles in one row are twice as far apart.
    double spacingCm = 0.0;
    // What the photos' Exif data says about the camera, copied into the profile.
    CameraInfo exif;
    // Fit once, then again without the photos found to be outliers.
    bool leaveOutOutliers = false;
};

struct PhotoCalibration {
    std::string path;
    bool found = false;
    bool fitted = false;           // among the views the camera was fitted to
    double rms = 0.0;              // pixels, once calibrated; 0 where not found
    // Its error well above the others' (isOutlierRms): a blurred photo, a bent print, a
    // pattern found wrongly. The user may leave it out and fit again.
    bool outlier = false;
    bool leftOut = false;          // found, but left out of the fit by the user; rms is its last
    std::string error;             // why the photo could not be read, else empty
    std::vector<MarkPoint> points;  // the pattern's points in the upright photo
    int imageWidth = 0;
    int imageHeight = 0;
};

struct CalibrationResult {
    std::vector<PhotoCalibration> photos;
    bool cancelled = false;
    bool calibrated = false;
    std::string message;  // why not calibrated, for the user
    double rms = 0.0;
    CameraProfile profile;
};

// A grey picture in memory: width x height bytes, rows stride bytes apart.
struct GrayView {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    long stride = 0;
};

// The pattern's points in the picture, row by row as OpenCV orders them; empty when the
// pattern is not there whole. Searches a copy reduced to at most SearchSide pixels on its
// long side, then refines each point on the picture itself.
inline constexpr int SearchSide = 1200;
std::vector<MarkPoint> findCalibrationPattern(const GrayView& picture, CalibrationPattern pattern, int columns, int rows);

// The camera data that all the readable photos share, from their Exif data, for
// CalibrationInput::exif: a member on which they differ is left empty (0), so that the profile
// never claims a lens or focal length that some of its photos were not taken with.
CameraInfo sharedCameraInfo(const std::vector<std::string>& photos);

// Called after each photo with the number done and the total, on the calling thread.
using CalibrationProgress = std::function<void(int done, int total)>;
// Called after each photo with what was found in it, on the calling thread.
using PhotoSearched = std::function<void(const PhotoCalibration& photo, int done, int total)>;

// The fewest photos with the pattern that the fit accepts.
inline constexpr int MinCalibrationPhotos = 5;
// The most views the camera is fitted to: the fit's cost grows much faster than the views,
// and past a few dozen well-spread views it learns nothing more. The others are placed with
// the fitted camera for their own error.
inline constexpr std::size_t MaxFittedViews = 40;
// The least tilt between two of the views, and the loosest focal length, that a profile is
// written with: frontal or repeated shots cannot tell the focal length from the distance.
inline constexpr double MinViewSpreadDeg = 10.0;
inline constexpr double MaxFocalDeviation = 0.01;  // of the focal length

// At most count of the views (each the pattern's points, in OpenCV's order, in a picture of
// width x height), well spread over where the pattern lay, how large and how tilted: the same
// ones every time for the same views, in their order. All of them when there are no more.
std::vector<std::size_t> spreadViews(const std::vector<std::vector<MarkPoint>>& views, int columns, int rows,
                                     int width, int height, std::size_t count);

// The camera fitted to views already found (each the pattern's points in a picture of
// width x height), as calibrateCamera fits it: at most MaxFittedViews of them, well spread,
// then every view placed with the camera for its own error; refused, with the reason in
// message, where the views cannot fix the focal length.
struct ViewsFit {
    bool calibrated = false;
    std::string message;
    double rms = 0.0;
    CameraModel camera;
    std::vector<double> perViewRms;    // each view's, in their order
    std::vector<std::size_t> fitted;   // the views the camera was fitted to
};
ViewsFit fitCalibrationViews(const std::vector<std::vector<MarkPoint>>& views, CalibrationPattern pattern, int columns,
                             int rows, double spacingCm, int width, int height);

// A photo's error counts as an outlier beyond this many times the median of the photos
// fitted, and beyond MinOutlierRms: below that, differences among good photos are noise.
inline constexpr double OutlierFactor = 3.0;
inline constexpr double MinOutlierRms = 0.1;  // pixels
bool isOutlierRms(double rms, double medianRms);
// The median of the fitted photos' errors; 0 where none was fitted.
double medianFittedRms(const CalibrationResult& result);

// Fits the camera again to the photos of a finished search, without those whose leaveOut is
// set (one per photo of result; missing ones count as kept); the pattern is not searched
// again. The photos left out keep their last error and are marked leftOut.
CalibrationResult refitCalibration(const CalibrationResult& result, const CalibrationInput& input,
                                   const std::vector<bool>& leaveOut);

// Finds the pattern in each photo (a reduced copy first, then refined at full size) and
// calibrates. Stops between photos once cancel is set. The photos fitted are those of the
// size most of them share; one of another size is told of in its error. Never throws for a
// bad photo: it shows in that photo's error.
CalibrationResult calibrateCamera(const CalibrationInput& input, const CalibrationProgress& progress = {},
                                  const std::atomic<bool>* cancel = nullptr, const PhotoSearched& searched = {});
