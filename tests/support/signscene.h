#pragma once

// Colour photos of a flat panel or sign whose corners are known exactly, made as a camera
// makes them: the scene's colours in linear light, each pixel the share of it that the
// panel, its border and the wall cover (4 x 4 samples), lit unevenly and by a soft shadow,
// blurred by the lens in linear light, encoded to sRGB with noise and, if asked, JPEG.
// Written independently of the edge fitting so that its answers can be checked against it.

#include "core/measurement.h"
#include "jpegencode.h"
#include "linearblur.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

using LinearRgb = std::array<double, 3>;  // 0..1, linear light

struct ShadowBand {
    // The shadow lies along side `side` (-1: none) between inner and outer, px from the
    // side's line, positive outwards; each boundary is soft over a Gaussian of its own
    // sigma. Light in it is `depth` of the rest. onWall: only the wall is shaded (a shadow
    // the panel casts), else everything in the band (a shadow cast across the panel's edge).
    int side = -1;
    double inner = 0;
    double outer = 0;
    double innerSoftness = 0.01;
    double outerSoftness = 6;
    double depth = 0.35;
    bool onWall = true;
};

struct SignPicture {
    std::array<MarkPoint, 4> corners{};  // 0 top-left, clockwise
    int width = 900;
    int height = 700;
    LinearRgb wall{0.20, 0.18, 0.15};
    LinearRgb face{0.55, 0.55, 0.52};
    // A frame of another colour inside the outline, borderPx wide (0: none).
    LinearRgb border{0.45, 0.03, 0.03};
    double borderPx = 0;
    ShadowBand shadow;
    // A stripe of the face's colour on the wall beside side stripeSide (-1: none), stripeGap
    // px out from it and stripeWidth px wide.
    int stripeSide = -1;
    double stripeGap = 0;
    double stripeWidth = 0;
    // Side bowSide (-1: none) bulges outwards by bow px at its middle.
    int bowSide = -1;
    double bow = 0;
    // Beyond side lowSide (-1: none) the wall is lowWall.
    int lowSide = -1;
    LinearRgb lowWall{};
    // Light falls off across the photo: lit by 1 at the left, by this at the right.
    double lightRight = 1.0;
    double blurSigma = 1.2;  // the lens, px, in linear light
    double noise = 2.0;      // levels of the 8-bit sRGB values
    int jpegQuality = 0;     // 0: none
    std::uint32_t seed = 1;
};

namespace signmath {

// Signed distance of (x, y) from side k, positive outside a clockwise quadrilateral.
inline double outside(const std::array<MarkPoint, 4>& c, int k, double x, double y)
{
    const MarkPoint a = c[std::size_t(k)];
    const MarkPoint b = c[std::size_t((k + 1) % 4)];
    const double dx = b.x - a.x, dy = b.y - a.y;
    return ((x - a.x) * dy - (y - a.y) * dx) / std::hypot(dx, dy);
}

inline double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// How far along side k (0 at its first corner, 1 at its second) (x, y) lies.
inline double alongSide(const std::array<MarkPoint, 4>& c, int k, double x, double y)
{
    const MarkPoint a = c[std::size_t(k)];
    const MarkPoint b = c[std::size_t((k + 1) % 4)];
    const double dx = b.x - a.x, dy = b.y - a.y;
    return ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
}

inline double sideDistance(const SignPicture& p, int k, double x, double y)
{
    double d = outside(p.corners, k, x, y);
    if (k == p.bowSide) {
        const double u = std::clamp(alongSide(p.corners, k, x, y), 0.0, 1.0);
        d -= 4 * p.bow * u * (1 - u);
    }
    return d;
}

inline LinearRgb surface(const SignPicture& p, double x, double y, bool& wall)
{
    double nearest = -1e300;  // the largest signed distance: > 0 outside
    for (int k = 0; k < 4; ++k)
        nearest = std::max(nearest, sideDistance(p, k, x, y));
    wall = nearest > 0;
    if (wall) {
        if (p.stripeSide >= 0) {
            const double d = outside(p.corners, p.stripeSide, x, y);
            if (d >= p.stripeGap && d < p.stripeGap + p.stripeWidth)
                return p.face;
        }
        if (p.lowSide >= 0 && outside(p.corners, p.lowSide, x, y) > 0)
            return p.lowWall;
        return p.wall;
    }
    return p.borderPx > 0 && nearest > -p.borderPx ? p.border : p.face;
}

inline double light(const SignPicture& p, double x, double y, bool wall)
{
    double l = 1.0 + (p.lightRight - 1.0) * x / p.width;
    const ShadowBand& s = p.shadow;
    if (s.side >= 0 && (wall || !s.onWall)) {
        const double d = outside(p.corners, s.side, x, y);
        const double in = phi((d - s.inner) / s.innerSoftness) - phi((d - s.outer) / s.outerSoftness);
        l *= 1.0 - (1.0 - s.depth) * std::clamp(in, 0.0, 1.0);
    }
    return l;
}

inline double toSrgb(double linear)
{
    const double c = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

}  // namespace signmath

inline QImage renderSign(const SignPicture& p)
{
    const std::size_t n = std::size_t(p.width) * std::size_t(p.height);
    std::array<std::vector<float>, 3> rgb{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
            LinearRgb sum{};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double x = i - 0.375 + 0.25 * sx, y = j - 0.375 + 0.25 * sy;
                    bool wall = false;
                    const LinearRgb c = signmath::surface(p, x, y, wall);
                    const double l = signmath::light(p, x, y, wall);
                    for (int ch = 0; ch < 3; ++ch)
                        sum[std::size_t(ch)] += c[std::size_t(ch)] * l;
                }
            for (int ch = 0; ch < 3; ++ch)
                rgb[std::size_t(ch)][std::size_t(j * p.width + i)] = float(sum[std::size_t(ch)] / 16);
        }
    if (p.blurSigma > 0)
        for (auto& channel : rgb)
            blurLinear(channel, p.width, p.height, p.blurSigma);
    std::mt19937 rng(p.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < p.width; ++x) {
            int v[3];
            for (int ch = 0; ch < 3; ++ch)
                v[ch] = std::clamp(int(std::lround(signmath::toSrgb(rgb[std::size_t(ch)][std::size_t(y * p.width + x)])
                                                   + p.noise * noise(rng))),
                                   0, 255);
            row[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    if (p.jpegQuality <= 0)
        return image;
    return QImage::fromData(jpegencode::encode(image, {jpegencode::Layout::Ycc420, p.jpegQuality}), "JPEG");
}

// Marks off the true corners by off px in directions that turn by `turn` radians from one
// mark to the next, starting at `start`: each side's marks then lie off its line by
// different amounts, at an angle to it.
inline std::array<MarkPoint, 4> marksOffBy(const std::array<MarkPoint, 4>& corners, double off, double start,
                                           double turn = 1.7)
{
    std::array<MarkPoint, 4> marks;
    for (std::size_t k = 0; k < 4; ++k) {
        const double angle = start + turn * double(k);
        marks[k] = {corners[k].x + off * std::cos(angle), corners[k].y + off * std::sin(angle)};
    }
    return marks;
}

}  // namespace testsupport
