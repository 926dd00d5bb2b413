#include "app/calibrationengine.h"

#include <opencv2/calib3d.hpp>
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

// A circle's centre at full size: the centroid of its darkness within a disc around the
// reduced search's guess, the anti-aliased rim weighted by how dark it is.
bool refineCircle(const cv::Mat& gray, cv::Point2f& centre, double radius)
{
    const int r = std::max(2, int(std::ceil(radius)));
    const cv::Rect box = cv::Rect(int(centre.x) - r, int(centre.y) - r, 2 * r + 1, 2 * r + 1) & cv::Rect(0, 0, gray.cols, gray.rows);
    if (box.width < 3 || box.height < 3)
        return false;
    const cv::Mat roi = gray(box);
    double dark = 0, light = 0;
    cv::minMaxLoc(roi, &dark, &light);
    if (light - dark < 10)
        return false;
    cv::Mat weight;
    roi.convertTo(weight, CV_32F, -1.0 / (light - dark), light / (light - dark));  // 1 dark, 0 light
    cv::Mat disc = cv::Mat::zeros(box.size(), CV_8U);
    cv::circle(disc, cv::Point(int(centre.x) - box.x, int(centre.y) - box.y), r, cv::Scalar(255), cv::FILLED);
    weight.setTo(0, disc == 0);
    const cv::Moments m = cv::moments(weight);
    if (!(m.m00 > 0))
        return false;
    centre = {float(box.x + m.m10 / m.m00), float(box.y + m.m01 / m.m00)};
    return true;
}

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

std::vector<MarkPoint> findPattern(const GrayView& picture, CalibrationPattern pattern, int columns, int rows)
{
    if (!picture.pixels || picture.width < 8 || picture.height < 8 || columns < 2 || rows < 2 || columns > 1000 || rows > 1000)
        return {};
    const cv::Mat gray(picture.height, picture.width, CV_8UC1, const_cast<unsigned char*>(picture.pixels), std::size_t(picture.stride));
    double scale = 1.0;
    std::vector<cv::Point2f> points = searchReduced(gray, pattern, gridSize(columns, rows), scale);
    if (points.empty())
        return {};

    const double spacing = nearestSpacing(points);
    if (pattern == CalibrationPattern::Chessboard) {
        // The window reaches well past the reduced search's error (about a reduced pixel)
        // yet stays inside one square.
        const int half = std::clamp(int(spacing * 0.3), 2, 40);
        cv::cornerSubPix(gray, points, cv::Size(half, half), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 50, 0.001));
    } else {
        // Half the nearest spacing holds one whole circle and none of its neighbours.
        for (cv::Point2f& p : points)
            if (!refineCircle(gray, p, 0.5 * spacing))
                return {};
    }
    std::vector<MarkPoint> result;
    result.reserve(points.size());
    for (const cv::Point2f& p : points)
        result.push_back({p.x, p.y});
    return result;
}

CameraFit fitCamera(const std::vector<std::vector<MarkPoint>>& found, CalibrationPattern pattern, int columns, int rows,
                    double spacing, int width, int height)
{
    const std::vector<cv::Point3f> objectPoints = patternPoints(pattern, gridSize(columns, rows), spacing);
    std::vector<std::vector<cv::Point3f>> objects(found.size(), objectPoints);
    std::vector<std::vector<cv::Point2f>> images;
    for (const std::vector<MarkPoint>& photo : found) {
        std::vector<cv::Point2f> points;
        for (const MarkPoint& p : photo)
            points.emplace_back(float(p.x), float(p.y));
        images.push_back(std::move(points));
    }
    // One focal length for both axes: the profile, and every camera it is meant for, has
    // square pixels.
    cv::Matx33d camera = cv::Matx33d::eye();
    cv::Mat distortion;
    std::vector<cv::Mat> rotations, translations;
    cv::Mat intrinsicDeviations, extrinsicDeviations, perViewErrors;
    CameraFit fit;
    try {
        fit.rms = cv::calibrateCamera(objects, images, cv::Size(width, height), camera, distortion, rotations,
                                      translations, intrinsicDeviations, extrinsicDeviations, perViewErrors,
                                      cv::CALIB_FIX_ASPECT_RATIO);
    } catch (const cv::Exception& e) {
        fit.error = e.msg;
        return fit;
    }
    const double* d = distortion.ptr<double>();
    fit.focalLength = camera(1, 1);
    fit.principalX = camera(0, 2);
    fit.principalY = camera(1, 2);
    fit.k1 = d[0];
    fit.k2 = d[1];
    fit.p1 = d[2];
    fit.p2 = d[3];
    fit.k3 = d[4];
    for (std::size_t v = 0; v < found.size(); ++v)
        fit.perPhotoRms.push_back(perViewErrors.at<double>(int(v)));
    fit.fitted = true;
    return fit;
}

}  // namespace

extern "C" const CalibrationEngine* mirelta_calibration_engine()
{
    static const CalibrationEngine engine{findPattern, fitCamera};
    return &engine;
}
