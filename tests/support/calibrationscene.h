#pragma once

// Photos of calibration patterns rendered by hand: a printed chessboard or circle grid in a
// known pose in front of a known lens, each pixel averaged over a grid of samples traced back
// through the lens (undistorted) and the pinhole onto the board. Written independently of the
// calibration, which must find the lens again from them.

#include "core/cameramodel.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

enum class RenderedPattern { Chessboard, Circles, AsymmetricCircles };

struct BoardPose {
    double tiltDeg = 0;   // about the camera's x axis
    double turnDeg = 0;   // about its y axis
    double rollDeg = 0;   // about its z axis
    double centreX = 0;   // the board's centre, camera coordinates, cm
    double centreY = 0;
    double centreZ = 50;
};

struct PatternSpec {
    RenderedPattern kind = RenderedPattern::Chessboard;
    int columns = 9;
    int rows = 6;
    double spacingCm = 3;
};

// Pattern coordinates (cm) of the pattern's own first point and of its far corner, as OpenCV's
// calibration sample lays out the points.
inline std::array<double, 2> patternExtent(const PatternSpec& p)
{
    if (p.kind == RenderedPattern::AsymmetricCircles)
        return {(2 * (p.columns - 1) + 1) * p.spacingCm, (p.rows - 1) * p.spacingCm};
    return {(p.columns - 1) * p.spacingCm, (p.rows - 1) * p.spacingCm};
}

// Darkness of the board at pattern coordinates (X, Y): 0 white paper, 1 black ink; -1 off the board.
inline double boardInk(const PatternSpec& p, double X, double Y)
{
    const double s = p.spacingCm;
    const auto extent = patternExtent(p);
    const double margin = p.kind == RenderedPattern::Chessboard ? 2 * s : 1.5 * s;
    if (X < -margin || Y < -margin || X > extent[0] + margin || Y > extent[1] + margin)
        return -1;
    if (p.kind == RenderedPattern::Chessboard) {
        if (X < -s || Y < -s || X >= extent[0] + s || Y >= extent[1] + s)
            return 0;
        const long a = long(std::floor(X / s)) + 1;
        const long b = long(std::floor(Y / s)) + 1;
        return (a + b) % 2 == 0 ? 1 : 0;
    }
    // The circle of the nearest grid point.
    const double radius = (p.kind == RenderedPattern::Circles ? 0.3 : 0.35) * s;
    const long i = std::lround(Y / s);
    if (i < 0 || i >= p.rows)
        return 0;
    double cx = 0;
    if (p.kind == RenderedPattern::Circles) {
        const long j = std::lround(X / s);
        if (j < 0 || j >= p.columns)
            return 0;
        cx = j * s;
    } else {
        const long j = std::lround((X / s - i % 2) / 2);
        if (j < 0 || j >= p.columns)
            return 0;
        cx = (2 * j + i % 2) * s;
    }
    return std::hypot(X - cx, Y - i * s) <= radius ? 1 : 0;
}

// sRGB levels (0-255) to linear light (0-1) and back.
inline double toLinear(double level)
{
    const double c = level / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double fromLinear(double light)
{
    const double c = std::clamp(light, 0.0, 1.0);
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

// A rendered grey picture as a camera gives it: the lens's blur (a Gaussian of blurSigma
// pixels, in linear light) and the sensor's noise (noiseSigma levels), before its JPEG.
inline QImage photographed(const QImage& rendered, double blurSigma, double noiseSigma, std::uint32_t seed)
{
    const int w = rendered.width(), h = rendered.height();
    std::vector<double> light(std::size_t(w) * h), pass(light.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            light[std::size_t(y) * w + x] = toLinear(qGray(rendered.pixel(x, y)));
    const int reach = std::max(1, int(std::ceil(3 * blurSigma)));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double total = 0;
    for (int k = -reach; k <= reach; ++k)
        total += kernel[std::size_t(k + reach)] = std::exp(-0.5 * k * k / (blurSigma * blurSigma));
    for (double& k : kernel)
        k /= total;
    const auto run = [&](const std::vector<double>& in, std::vector<double>& out, bool across) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int xx = across ? std::clamp(x + k, 0, w - 1) : x, yy = across ? y : std::clamp(y + k, 0, h - 1);
                    sum += kernel[std::size_t(k + reach)] * in[std::size_t(yy) * w + xx];
                }
                out[std::size_t(y) * w + x] = sum;
            }
    };
    if (blurSigma > 0) {
        run(light, pass, true);
        run(pass, light, false);
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    QImage photo(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::clamp(std::lround(fromLinear(light[std::size_t(y) * w + x]) + noiseSigma * noise(rng)), 0L, 255L));
    }
    return photo;
}

// Where each photo pixel's centre lies in the ideal pinhole's picture: computed once per lens.
struct UndistortMap {
    int width = 0;
    int height = 0;
    std::vector<float> xy;  // 2 per pixel; NaN where none
};

inline UndistortMap undistortMap(const CameraModel& lens, int width, int height)
{
    UndistortMap map{width, height, std::vector<float>(std::size_t(width) * height * 2)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto ideal = undistortPoint(lens, {double(x), double(y)});
            float* out = &map.xy[(std::size_t(y) * width + x) * 2];
            out[0] = ideal ? float(ideal->x) : NAN;
            out[1] = ideal ? float(ideal->y) : NAN;
        }
    return map;
}

// How a real print lit in a room differs from the ideal board: the paper's and the ink's fibre
// and toner texture (a relative variation of their reflectance, in cells of textureCm), light
// falling off across the board from a lamp at one side (lightSlope: the relative change from
// its left edge to its right, and half that from top to bottom), and the lens's vignetting
// (the relative loss of light in the photo's corners).
struct PrintLook {
    double texture = 0.0;
    double textureCm = 0.05;
    double lightSlope = 0.0;
    double vignetting = 0.0;
    std::uint32_t seed = 1;
};

// Smooth noise of about unit range at board coordinates, in cells of one unit.
inline double valueNoise(double x, double y, std::uint32_t seed)
{
    const auto lattice = [seed](long i, long j) {
        std::uint32_t h = std::uint32_t(i) * 73856093u ^ std::uint32_t(j) * 19349663u ^ seed * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h & 0xffff) / 32767.5 - 1.0;
    };
    const double fx = std::floor(x), fy = std::floor(y);
    const double u = x - fx, v = y - fy;
    const double su = u * u * (3 - 2 * u), sv = v * v * (3 - 2 * v);
    const long i = long(fx), j = long(fy);
    const double top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * su;
    const double bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * su;
    return top + (bottom - top) * sv;
}

// The photo of the board in pose through the lens whose map is given, samples x samples per pixel.
// Background grey 90, paper 235, ink 25, as sRGB levels; a pixel's samples averaged in linear light.
inline void renderPattern(const PatternSpec& pattern, const BoardPose& pose, const CameraModel& lens,
                          const UndistortMap& map, int samples, QImage& photo, const PrintLook& look = {})
{
    constexpr double Rad = 3.14159265358979323846 / 180;
    const double cx = std::cos(pose.tiltDeg * Rad), sx = std::sin(pose.tiltDeg * Rad);
    const double cy = std::cos(pose.turnDeg * Rad), sy = std::sin(pose.turnDeg * Rad);
    const double cz = std::cos(pose.rollDeg * Rad), sz = std::sin(pose.rollDeg * Rad);
    // R = Rx * Ry * Rz; its first two columns span the board.
    const double R[3][3] = {{cy * cz, -cy * sz, sy},
                            {sx * sy * cz + cx * sz, -sx * sy * sz + cx * cz, -sx * cy},
                            {-cx * sy * cz + sx * sz, cx * sy * sz + sx * cz, cx * cy}};
    const auto extent = patternExtent(pattern);
    const double mid[2] = {extent[0] / 2, extent[1] / 2};
    const double t[3] = {pose.centreX - R[0][0] * mid[0] - R[0][1] * mid[1], pose.centreY - R[1][0] * mid[0] - R[1][1] * mid[1],
                         pose.centreZ - R[2][0] * mid[0] - R[2][1] * mid[1]};
    // The ray through normalised (a, b, 1) meets X r1 + Y r2 + t where [r1 r2 -d] (X Y s) = -t.
    const auto onBoard = [&](double a, double b, double& X, double& Y) {
        const double m[3][3] = {{R[0][0], R[0][1], -a}, {R[1][0], R[1][1], -b}, {R[2][0], R[2][1], -1}};
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::fabs(det) < 1e-12)
            return false;
        const double r[3] = {-t[0], -t[1], -t[2]};
        const auto col = [&](int c, const double v[3]) {
            double n[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    n[i][j] = j == c ? v[i] : m[i][j];
            return n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) - n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0])
                   + n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
        };
        X = col(0, r) / det;
        Y = col(1, r) / det;
        return col(2, r) / det > 0;
    };
    photo = QImage(map.width, map.height, QImage::Format_Grayscale8);
    const double f = lens.focalLength;
    // Light adds up in linear light: a pixel half on ink and half on paper is not mid-grey.
    const double background = toLinear(90), paper = toLinear(235), ink = toLinear(25);
    for (int y = 0; y < map.height; ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < map.width; ++x) {
            const float* c = &map.xy[(std::size_t(y) * map.width + x) * 2];
            const int xn = std::min(x + 1, map.width - 1), xp = std::max(x - 1, 0);
            const int yn = std::min(y + 1, map.height - 1), yp = std::max(y - 1, 0);
            const float* px = &map.xy[(std::size_t(y) * map.width + xn) * 2];
            const float* mx = &map.xy[(std::size_t(y) * map.width + xp) * 2];
            const float* py = &map.xy[(std::size_t(yn) * map.width + x) * 2];
            const float* my = &map.xy[(std::size_t(yp) * map.width + x) * 2];
            // The map's local slope carries each sample's offset into the ideal picture.
            const double jxx = (px[0] - mx[0]) / double(xn - xp), jyx = (px[1] - mx[1]) / double(xn - xp);
            const double jxy = (py[0] - my[0]) / double(yn - yp), jyy = (py[1] - my[1]) / double(yn - yp);
            double sum = 0;
            for (int sy2 = 0; sy2 < samples; ++sy2)
                for (int sx2 = 0; sx2 < samples; ++sx2) {
                    const double ox = (sx2 + 0.5) / samples - 0.5, oy = (sy2 + 0.5) / samples - 0.5;
                    const double u = c[0] + jxx * ox + jxy * oy, v = c[1] + jyx * ox + jyy * oy;
                    double X = 0, Y = 0;
                    double inked = -1;
                    if (std::isfinite(u) && onBoard((u - lens.principalX) / f, (v - lens.principalY) / f, X, Y))
                        inked = boardInk(pattern, X, Y);
                    if (inked < 0) {
                        sum += background;
                        continue;
                    }
                    double reflected = paper + (ink - paper) * inked;
                    if (look.texture > 0)
                        reflected *= 1 + look.texture * valueNoise(X / look.textureCm, Y / look.textureCm, look.seed + (inked > 0.5 ? 7 : 0));
                    if (look.lightSlope != 0)
                        reflected *= 1 + look.lightSlope * ((X - mid[0]) / std::max(1e-9, extent[0]) + 0.5 * (Y - mid[1]) / std::max(1e-9, extent[1]));
                    sum += reflected;
                }
            double light = sum / (samples * samples);
            if (look.vignetting > 0) {
                const double dx = (x - map.width / 2.0) / (map.width / 2.0), dy = (y - map.height / 2.0) / (map.height / 2.0);
                light *= 1 - look.vignetting * (dx * dx + dy * dy) / 2;
            }
            row[x] = uchar(std::lround(fromLinear(light)));
        }
    }
}

}  // namespace testsupport
