// Calibrating from 25 photos of 24 MP (6000 x 4000) of a 9 x 6 chessboard: the job's search on a
// reduced copy refined at full size, against the same OpenCV calls (findChessboardCornersSB,
// cornerSubPix) run on the full-size photos, each followed by the same calibrateCamera. The
// photos are rendered one at a time into one reused 24 MB buffer (decoding is left out of both
// sides); the reduced copy is the job's own (1.4 MB, made afresh per photo).
//   bench_app_calibration [PHOTOS]   (default 25)
#include "app/calibration.h"

#include "benchsupport.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv)
{
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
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
    return 0;
}
