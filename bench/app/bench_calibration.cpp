// Calibrating from 25 photos of 24 MP (6000 x 4000) of a 9 x 6 chessboard: the job's search on a
// reduced copy refined at full size, against the same OpenCV calls (findChessboardCornersSB,
// cornerSubPix) run on the full-size photos, each followed by the same calibrateCamera. The
// photos are rendered one at a time into one reused 24 MB buffer (decoding is left out of both
// sides); the reduced copy is the job's own (1.4 MB, made afresh per photo).
// Then the fit alone on VIEWS views already found (points projected through a known lens in
// poses spread over the picture, with 0.2 px of noise): the job's fit, which fits a spread
// subset and places the others, against calibrateCamera on all of them, as the job did.
//   bench_app_calibration [PHOTOS [VIEWS]]   (defaults 25 and 200; PHOTOS 0 for the fit alone)
#include "app/calibration.h"

#include "benchsupport.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Columns = 9;
constexpr int Rows = 6;
constexpr double Spacing = 3.0;  // cm

// The board (its inner corners 3 cm apart, a white margin) through a pinhole of 4800 px focal
// length, tilted and turned by the pose's angles, then softened as a lens and sensor would.
void render(cv::Mat& photo, int pose)
{
    const double tilt = (pose % 5 - 2) * 12.0 * CV_PI / 180, turn = (pose / 5 % 5 - 2) * 12.0 * CV_PI / 180;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt));
    const cv::Matx33d ry(std::cos(turn), 0, std::sin(turn), 0, 1, 0, -std::sin(turn), 0, std::cos(turn));
    const cv::Matx33d r = rx * ry;
    const cv::Vec3d centre((pose % 3 - 1) * 6.0, (pose % 2 - 0.5) * 6.0, 60.0);
    const cv::Vec3d t = centre - r * cv::Vec3d(Columns - 1, Rows - 1, 0) * (Spacing / 2);
    const cv::Matx33d k(4800, 0, Width / 2.0, 0, 4800, Height / 2.0, 0, 0, 1);
    const cv::Matx33d h = k * cv::Matx33d(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    const cv::Matx33d toBoard = h.inv();
    for (int y = 0; y < Height; ++y) {
        uchar* row = photo.ptr<uchar>(y);
        for (int x = 0; x < Width; ++x) {
            const cv::Vec3d b = toBoard * cv::Vec3d(x, y, 1);
            const double bx = b[0] / b[2] / Spacing, by = b[1] / b[2] / Spacing;
            uchar value = 90;
            if (bx >= -2 && by >= -2 && bx <= Columns + 1 && by <= Rows + 1) {
                value = 235;
                if (bx >= -1 && by >= -1 && bx < Columns && by < Rows)
                    value = (long(std::floor(bx)) + long(std::floor(by))) % 2 == 0 ? 25 : 235;
            }
            row[x] = value;
        }
    }
    cv::GaussianBlur(photo, photo, cv::Size(0, 0), 1.2);
}

std::vector<cv::Point3f> boardPoints()
{
    std::vector<cv::Point3f> points;
    for (int i = 0; i < Rows; ++i)
        for (int j = 0; j < Columns; ++j)
            points.emplace_back(float(j * Spacing), float(i * Spacing), 0.0f);
    return points;
}

double calibrate(const std::vector<std::vector<cv::Point2f>>& images, double& rms, double& focal)
{
    if (images.size() < 3)
        return 0;
    const std::vector<std::vector<cv::Point3f>> objects(images.size(), boardPoints());
    cv::Matx33d camera = cv::Matx33d::eye();
    cv::Mat distortion;
    std::vector<cv::Mat> rv, tv;
    const double start = benchsupport::nowMs();
    rms = cv::calibrateCamera(objects, images, cv::Size(Width, Height), camera, distortion, rv, tv, cv::CALIB_FIX_ASPECT_RATIO);
    focal = camera(1, 1);
    return benchsupport::nowMs() - start;
}

// views found views of the board through a lens of 4800 px with some distortion, each in a
// pose of its own, the same every run.
std::vector<std::vector<cv::Point2f>> projectedViews(int views)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(-0.6, 0.6), roll(-0.3, 0.3), shift(-12, 12), depth(50, 80);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    const cv::Matx33d k(4800, 0, Width / 2.0 + 17, 0, 4800, Height / 2.0 - 11, 0, 0, 1);
    const cv::Mat distortion = (cv::Mat_<double>(1, 5) << -0.12, 0.08, 0.0004, -0.0003, 0.0);
    std::vector<std::vector<cv::Point2f>> found;
    while (int(found.size()) < views) {
        const cv::Vec3d rotation(angle(rng), angle(rng), roll(rng));
        const cv::Vec3d translation(shift(rng) - (Columns - 1) * Spacing / 2, shift(rng) * 0.6 - (Rows - 1) * Spacing / 2, depth(rng));
        std::vector<cv::Point2f> points;
        cv::projectPoints(boardPoints(), rotation, translation, k, distortion, points);
        bool inside = true;
        for (cv::Point2f& p : points) {
            p += cv::Point2f(noise(rng), noise(rng));
            inside = inside && p.x >= 0 && p.y >= 0 && p.x < Width && p.y < Height;
        }
        if (inside)
            found.push_back(std::move(points));
    }
    return found;
}

// The job's fit against calibrateCamera on every view.
void benchFit(int views)
{
    const std::vector<std::vector<cv::Point2f>> found = projectedViews(views);
    std::vector<std::vector<MarkPoint>> marks;
    for (const std::vector<cv::Point2f>& view : found) {
        marks.emplace_back();
        for (const cv::Point2f& p : view)
            marks.back().push_back({p.x, p.y});
    }
    double start = benchsupport::nowMs();
    const ViewsFit fit = fitCalibrationViews(marks, CalibrationPattern::Chessboard, Columns, Rows, Spacing, Width, Height);
    const double ours = benchsupport::nowMs() - start;
    double allRms = 0, allFocal = 0;
    const double all = calibrate(found, allRms, allFocal);
    std::printf("%d views found: the job's fit (%zu fitted, the rest placed) %8.0f ms, rms %.3f px, f %.1f px%s\n", views,
                fit.fitted.size(), ours, fit.rms, fit.camera.focalLength, fit.calibrated ? "" : " (refused)");
    std::printf("%d views found: calibrateCamera on all of them         %8.0f ms, rms %.3f px, f %.1f px (true 4800)\n",
                views, all, allRms, allFocal);
    std::printf("fit ratio: %.3f\n", ours / all);
}

}  // namespace

int main(int argc, char** argv)
{
    const int photos = argc > 1 ? std::max(0, std::atoi(argv[1])) : 25;
    const int views = argc > 2 ? std::max(MinCalibrationPhotos, std::atoi(argv[2])) : 200;
    if (photos == 0) {
        benchFit(views);
        return 0;
    }
    cv::Mat photo(Height, Width, CV_8UC1);
    double ours = 0, full = 0;
    std::vector<std::vector<cv::Point2f>> oursFound, fullFound;
    for (int i = 0; i < photos; ++i) {
        render(photo, i);
        double start = benchsupport::nowMs();
        const std::vector<MarkPoint> points =
            findCalibrationPattern({photo.data, Width, Height, long(photo.step)}, CalibrationPattern::Chessboard, Columns, Rows);
        ours += benchsupport::nowMs() - start;
        if (!points.empty()) {
            oursFound.emplace_back();
            for (const MarkPoint& p : points)
                oursFound.back().emplace_back(float(p.x), float(p.y));
        }

        start = benchsupport::nowMs();
        std::vector<cv::Point2f> corners;
        if (cv::findChessboardCornersSB(photo, cv::Size(Columns, Rows), corners, cv::CALIB_CB_NORMALIZE_IMAGE)) {
            cv::cornerSubPix(photo, corners, cv::Size(11, 11), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 50, 0.001));
            fullFound.push_back(corners);
        }
        full += benchsupport::nowMs() - start;
        std::fprintf(stderr, "photo %d/%d: reduced search %s, full-size search %s\n", i + 1, photos,
                     points.empty() ? "missed" : "found", corners.empty() ? "missed" : "found");
    }
    double oursRms = 0, fullRms = 0, oursFocal = 0, fullFocal = 0;
    const double oursCalibration = calibrate(oursFound, oursRms, oursFocal);
    const double fullCalibration = calibrate(fullFound, fullRms, fullFocal);
    std::printf("%d photos of %d x %d, chessboard %dx%d\n", photos, Width, Height, Columns, Rows);
    std::printf("reduced search + full-size refinement: found in %zu, %8.0f ms search + %6.0f ms calibrateCamera, rms %.3f px, f %.1f px\n",
                oursFound.size(), ours, oursCalibration, oursRms, oursFocal);
    std::printf("OpenCV's calls on the full-size photos: found in %zu, %8.0f ms search + %6.0f ms calibrateCamera, rms %.3f px, f %.1f px\n",
                fullFound.size(), full, fullCalibration, fullRms, fullFocal);
    std::printf("ratio: %.3f (budget 0.5)\n", (ours + oursCalibration) / (full + fullCalibration));
    benchFit(views);
    return 0;
}
