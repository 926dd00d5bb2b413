#include "app/calibrationengine.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {


cv::Size gridSize(int columns, int rows) { return {columns, rows}; }

// The nearest distance between two found points: the scale of the pattern in the picture.
double nearestSpacing(const std::vector<cv::Point2f>& points)
{
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            best = std::min(best, double(cv::norm(points[i] - points[j])));
    return best;
}

// A circle's centre at full size as findCirclesGrid itself gives it: its blob detector, with
// its own thresholds and filters, run on a window about the reduced search's guess, and the
// blob nearest the guess. A centroid of darkness within a disc is no substitute: perspective
// makes the circle an ellipse, and with the paper's light uneven across the disc that
// centroid drifts off the centre by a tenth of a pixel and more.
class CircleCentres {
public:
    explicit CircleCentres(double spacing) : spacing_(spacing)
    {
        cv::SimpleBlobDetector::Params params;  // findCirclesGrid's default detector
        // At full size a circle may cover more than the default's 5000 pixels, but never
        // more than a disc of half the nearest spacing: what is larger is paper or background
        // cut by the window, which would pull the circle's centre towards it.
        params.maxArea = float(CV_PI * 0.25 * spacing * spacing);
        detector_ = cv::SimpleBlobDetector::create(params);
    }

    bool refine(const cv::Mat& gray, cv::Point2f& centre) const
    {
        // The circle's radius is under half the nearest spacing: a window that much each
        // way, with a margin for the reduced search's error, holds it whole and little else.
        const int r = std::max(4, int(std::ceil(0.55 * spacing_)));
        const cv::Rect box = cv::Rect(int(std::lround(centre.x)) - r, int(std::lround(centre.y)) - r, 2 * r + 1, 2 * r + 1)
                             & cv::Rect(0, 0, gray.cols, gray.rows);
        if (box.width < 5 || box.height < 5)
            return false;
        std::vector<cv::KeyPoint> blobs;
        detector_->detect(gray(box), blobs);
        const cv::Point2f guess(centre.x - float(box.x), centre.y - float(box.y));
        double nearest = 0.3 * spacing_;
        bool found = false;
        for (const cv::KeyPoint& blob : blobs) {
            const double d = cv::norm(blob.pt - guess);
            if (d < nearest) {
                nearest = d;
                centre = {blob.pt.x + float(box.x), blob.pt.y + float(box.y)};
                found = true;
            }
        }
        return found;
    }

private:
    double spacing_;
    cv::Ptr<cv::SimpleBlobDetector> detector_;
};

std::vector<cv::Point2f> searchReduced(const cv::Mat& gray, CalibrationPattern pattern, cv::Size grid, double& scale)
{
    const int side = std::max(gray.cols, gray.rows);
    scale = side > SearchSide ? double(SearchSide) / side : 1.0;
    cv::Mat small;
    if (scale < 1.0)
        cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        small = gray;
    std::vector<cv::Point2f> points;
    bool found = false;
    switch (pattern) {
    case CalibrationPattern::Chessboard:
        // A photo searched at its own size gets the corners OpenCV's calibration sample
        // takes: findChessboardCorners, refined by cornerSubPix in the sample's window (a
        // smaller one fits with a higher rms); the sector search takes the boards it misses.
        if (scale == 1.0) {
            found = cv::findChessboardCorners(small, grid, points, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE)
                    || cv::findChessboardCornersSB(small, grid, points, cv::CALIB_CB_NORMALIZE_IMAGE);
            // The sample's window, 23 pixels square; on a board so small that it would reach
            // past the next corner, within one square.
            const double spacing = found ? nearestSpacing(points) : 0.0;
            const int half = spacing > 12 ? 11 : std::max(2, int(0.5 * spacing));
            if (found)
                cv::cornerSubPix(small, points, cv::Size(half, half), cv::Size(-1, -1),
                                 cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 30, 0.0001));
            return found ? points : std::vector<cv::Point2f>();
        }
        found = cv::findChessboardCornersSB(small, grid, points, cv::CALIB_CB_NORMALIZE_IMAGE);
        break;
    case CalibrationPattern::Circles:
        found = cv::findCirclesGrid(small, grid, points, cv::CALIB_CB_SYMMETRIC_GRID);
        break;
    case CalibrationPattern::AsymmetricCircles:
        found = cv::findCirclesGrid(small, grid, points, cv::CALIB_CB_ASYMMETRIC_GRID);
        break;
    }
    if (!found)
        return {};
    // Pixel centres: the reduced copy's pixel i covers the picture's [i / scale, (i + 1) / scale).
    for (cv::Point2f& p : points)
        p = {float((p.x + 0.5) / scale - 0.5), float((p.y + 0.5) / scale - 0.5)};
    return points;
}

// OpenCV's calibration sample lays out the points so: a grid of spacing s, or for an
// asymmetric grid rows s apart whose circles are 2 s apart, every other row shifted by s.
std::vector<cv::Point3f> patternPoints(CalibrationPattern pattern, cv::Size grid, double spacing)
{
    std::vector<cv::Point3f> points;
    for (int i = 0; i < grid.height; ++i)
        for (int j = 0; j < grid.width; ++j)
            points.emplace_back(float((pattern == CalibrationPattern::AsymmetricCircles ? 2 * j + i % 2 : j) * spacing),
                                float(i * spacing), 0.0f);
    return points;
}

std::vector<MarkPoint> searchPattern(const GrayView& picture, CalibrationPattern pattern, int columns, int rows)
{
    const cv::Mat gray(picture.height, picture.width, CV_8UC1, const_cast<unsigned char*>(picture.pixels), std::size_t(picture.stride));
    double scale = 1.0;
    std::vector<cv::Point2f> points = searchReduced(gray, pattern, gridSize(columns, rows), scale);
    if (points.empty())
        return {};

    const double spacing = nearestSpacing(points);
    if (pattern == CalibrationPattern::Chessboard && scale < 1.0) {
        // The window reaches well past the reduced search's error (about a reduced pixel)
        // yet stays inside one square: on photos above the search side it gives a lower rms
        // and a truer focal length than OpenCV's own search at full size.
        const int half = std::clamp(int(spacing * 0.4), 2, 40);
        cv::cornerSubPix(gray, points, cv::Size(half, half), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 50, 0.0001));
    } else if (scale < 1.0) {
        // Searched at full size already, the centres are OpenCV's own and stay as they are.
        const CircleCentres centres(spacing);
        for (cv::Point2f& p : points)
            if (!centres.refine(gray, p))
                return {};
    }
    std::vector<MarkPoint> result;
    result.reserve(points.size());
    for (const cv::Point2f& p : points)
        result.push_back({p.x, p.y});
    return result;
}

std::vector<MarkPoint> findPattern(const GrayView& picture, CalibrationPattern pattern, int columns, int rows, std::string& error)
{
    error.clear();
    if (const std::string gridError = calibrationGridError(pattern, columns, rows); !gridError.empty()) {
        error = gridError;
        return {};
    }
    if (!picture.pixels || picture.width < 8 || picture.height < 8 || picture.stride < picture.width)
        return {};
    try {
        return searchPattern(picture, pattern, columns, rows);
    } catch (const cv::Exception& e) {
        error = "OpenCV could not search the photo: " + e.msg;
    } catch (const std::exception& e) {
        error = std::string("OpenCV could not search the photo: ") + e.what();
    }
    return {};
}

// The board's normal in the camera's frame for a view's rotation.
cv::Vec3d boardNormal(const cv::Mat& rotation)
{
    cv::Matx33d r;
    cv::Rodrigues(rotation, r);
    return {r(0, 2), r(1, 2), r(2, 2)};
}

CameraFit fitCameraToViews(const std::vector<std::vector<MarkPoint>>& found, const std::vector<std::size_t>& fitted,
                           CalibrationPattern pattern, int columns, int rows, double spacing, int width, int height)
{
    const std::vector<cv::Point3f> objectPoints = patternPoints(pattern, gridSize(columns, rows), spacing);
    std::vector<std::vector<cv::Point2f>> images;
    for (const std::vector<MarkPoint>& photo : found) {
        std::vector<cv::Point2f> points;
        for (const MarkPoint& p : photo)
            points.emplace_back(float(p.x), float(p.y));
        images.push_back(std::move(points));
    }
    std::vector<std::vector<cv::Point3f>> objects(fitted.size(), objectPoints);
    std::vector<std::vector<cv::Point2f>> fittedImages;
    for (const std::size_t v : fitted)
        fittedImages.push_back(images.at(v));
    // One focal length for both axes: the profile, and every camera it is meant for, has
    // square pixels.
    cv::Matx33d camera = cv::Matx33d::eye();
    cv::Mat distortion;
    std::vector<cv::Mat> rotations, translations;
    cv::Mat intrinsicDeviations, extrinsicDeviations, perViewErrors;
    CameraFit fit;
    cv::calibrateCamera(objects, fittedImages, cv::Size(width, height), camera, distortion, rotations, translations,
                        intrinsicDeviations, extrinsicDeviations, perViewErrors, cv::CALIB_FIX_ASPECT_RATIO);
    const double* d = distortion.ptr<double>();
    fit.focalLength = camera(1, 1);
    fit.principalX = camera(0, 2);
    fit.principalY = camera(1, 2);
    fit.k1 = d[0];
    fit.k2 = d[1];
    fit.p1 = d[2];
    fit.p2 = d[3];
    fit.k3 = d[4];
    fit.focalDeviation = intrinsicDeviations.empty() ? HUGE_VAL : intrinsicDeviations.at<double>(1);

    // Every view placed with the fitted camera: those left out of the fit get their error so.
    std::vector<cv::Mat> allRotations(found.size());
    fit.perPhotoRms.assign(found.size(), 0.0);
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        allRotations[fitted[i]] = rotations[i];
        fit.perPhotoRms[fitted[i]] = perViewErrors.at<double>(int(i));
    }
    double squares = 0;
    for (std::size_t v = 0; v < found.size(); ++v) {
        if (allRotations[v].empty()) {
            cv::Mat rotation, translation;
            cv::solvePnP(objectPoints, images[v], camera, distortion, rotation, translation);
            std::vector<cv::Point2f> projected;
            cv::projectPoints(objectPoints, rotation, translation, camera, distortion, projected);
            double sum = 0;
            for (std::size_t i = 0; i < projected.size(); ++i) {
                const cv::Point2f e = projected[i] - images[v][i];
                sum += double(e.x) * e.x + double(e.y) * e.y;
            }
            fit.perPhotoRms[v] = std::sqrt(sum / double(projected.size()));
            allRotations[v] = rotation;
        }
        squares += fit.perPhotoRms[v] * fit.perPhotoRms[v];
    }
    fit.rms = std::sqrt(squares / double(found.size()));

    std::vector<cv::Vec3d> normals;
    for (const cv::Mat& rotation : allRotations)
        normals.push_back(boardNormal(rotation));
    double widest = 1;  // the cosine of the widest angle: the smallest between two normals
    for (std::size_t i = 0; i < normals.size(); ++i)
        for (std::size_t j = i + 1; j < normals.size(); ++j)
            widest = std::min(widest, std::fabs(normals[i].dot(normals[j])));
    fit.normalSpreadDeg = std::acos(std::clamp(widest, 0.0, 1.0)) * 180 / CV_PI;
    fit.fitted = true;
    return fit;
}

CameraFit fitCamera(const std::vector<std::vector<MarkPoint>>& found, const std::vector<std::size_t>& fitted,
                    CalibrationPattern pattern, int columns, int rows, double spacing, int width, int height)
{
    CameraFit fit;
    if (const std::string gridError = calibrationGridError(pattern, columns, rows); !gridError.empty()) {
        fit.error = gridError;
        return fit;
    }
    if (fitted.empty() || width < 1 || height < 1 || !(spacing > 0)) {
        fit.error = "no views to fit";
        return fit;
    }
    const std::size_t points = std::size_t(columns) * std::size_t(rows);
    for (const std::size_t v : fitted)
        if (v >= found.size()) {
            fit.error = "no such view";
            return fit;
        }
    for (const std::vector<MarkPoint>& view : found)
        if (view.size() != points) {
            fit.error = "a view has another number of points than the grid";
            return fit;
        }
    try {
        return fitCameraToViews(found, fitted, pattern, columns, rows, spacing, width, height);
    } catch (const cv::Exception& e) {
        fit = {};
        fit.error = e.msg;
    } catch (const std::exception& e) {
        fit = {};
        fit.error = e.what();
    }
    return fit;
}

}  // namespace

extern "C" const CalibrationEngine* mirelta_calibration_engine()
{
    static const CalibrationEngine engine{findPattern, fitCamera};
    return &engine;
}
