#pragma once

// Rendered photos of a flat panel whose corners are known exactly: the panel is drawn from
// its four corners with 4 x 4 supersampling, then blurred, given noise and optionally
// JPEG-compressed, as a camera would. Written independently of the edge fitting so that its
// answers can be checked against the truth.

#include "core/measurement.h"
#include "linearblur.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

struct PanelPicture {
    std::array<MarkPoint, 4> corners{};  // 0 top-left, clockwise
    int width = 900;
    int height = 700;
    double panel = 200;       // luminance of the panel and of its background
    double background = 70;
    double cornerRadius = 0;  // rounded corners, px
    // A dark disc over corner blobCorner (-1: none).
    int blobCorner = -1;
    double blobRadius = 0;
    // A bright disc of glare centred glareAlong of the way along side glareSide (-1: none).
    int glareSide = -1;
    double glareAlong = 0.5;
    double glareRadius = 0;
    // A stripe parallel to side stripeSide (-1: none), outside the panel, stripeGap px from
    // its edge and stripeWidth px wide, of luminance stripe.
    int stripeSide = -1;
    double stripeGap = 0;
    double stripeWidth = 0;
    double stripe = 0;
    // Beyond side lowSide (-1: none) the background is this close to the panel.
    int lowSide = -1;
    double lowContrast = 0;
    double blurSigma = 1.0;
};

namespace edgemath {

// Signed distance of (x, y) from side k, positive outside a clockwise panel.
inline double outside(const std::array<MarkPoint, 4>& c, int k, double x, double y)
{
    const MarkPoint a = c[std::size_t(k)];
    const MarkPoint b = c[std::size_t((k + 1) % 4)];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    return ((x - a.x) * dy - (y - a.y) * dx) / len;
}

inline bool insidePanel(const PanelPicture& p, double x, double y)
{
    double d[4];
    for (int k = 0; k < 4; ++k) {
        d[k] = outside(p.corners, k, x, y);
        if (d[k] > 0)
            return false;
    }
    if (p.cornerRadius > 0) {
        // Corner k lies between side k - 1 and side k; its fillet cuts the points within the
        // radius of both sides that are outside the circle touching them.
        const double r = p.cornerRadius;
        for (int k = 0; k < 4; ++k) {
            const double d1 = -d[(k + 3) % 4], d2 = -d[k];
            if (d1 >= r || d2 >= r)
                continue;
            const MarkPoint c = p.corners[std::size_t(k)];
            const MarkPoint prev = p.corners[std::size_t((k + 3) % 4)];
            const MarkPoint next = p.corners[std::size_t((k + 1) % 4)];
            double ux = prev.x - c.x, uy = prev.y - c.y, vx = next.x - c.x, vy = next.y - c.y;
            const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
            ux /= lu, uy /= lu, vx /= lv, vy /= lv;
            double bx = ux + vx, by = uy + vy;
            const double lb = std::hypot(bx, by);
            bx /= lb, by /= lb;
            const double half = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0)) / 2;
            const double cx = c.x + bx * r / std::sin(half), cy = c.y + by * r / std::sin(half);
            // Only between the corner and the two points where the circle touches the sides.
            const double touch = r / std::tan(half);
            if ((x - c.x) * ux + (y - c.y) * uy < touch && (x - c.x) * vx + (y - c.y) * vy < touch
                && std::hypot(x - cx, y - cy) > r)
                return false;
        }
    }
    return true;
}

inline double luminance(const PanelPicture& p, double x, double y)
{
    if (p.blobCorner >= 0) {
        const MarkPoint c = p.corners[std::size_t(p.blobCorner)];
        if (std::hypot(x - c.x, y - c.y) < p.blobRadius)
            return 25;
    }
    if (p.glareSide >= 0) {
        const MarkPoint a = p.corners[std::size_t(p.glareSide)];
        const MarkPoint b = p.corners[std::size_t((p.glareSide + 1) % 4)];
        const double gx = a.x + p.glareAlong * (b.x - a.x), gy = a.y + p.glareAlong * (b.y - a.y);
        if (std::hypot(x - gx, y - gy) < p.glareRadius)
            return 255;
    }
    if (insidePanel(p, x, y))
        return p.panel;
    if (p.stripeSide >= 0) {
        const double d = outside(p.corners, p.stripeSide, x, y);
        if (d >= p.stripeGap && d < p.stripeGap + p.stripeWidth)
            return p.stripe;
    }
    if (p.lowSide >= 0 && outside(p.corners, p.lowSide, x, y) > 0)
        return p.panel - p.lowContrast;
    return p.background;
}

}  // namespace edgemath

namespace edgemath {

// sRGB levels (0..255) to linear light (0..1) and back.
inline double toLinear(double level)
{
    const double c = std::clamp(level / 255.0, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double toLevel(double linear)
{
    const double c = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

}  // namespace edgemath

// The panel's luminance per pixel, supersampled and blurred, before noise: the levels are
// sRGB's, the light is covered and blurred in linear light, as a lens blurs it. Pixel (i, j)
// covers [i - 0.5, i + 0.5) x [j - 0.5, j + 0.5): pixel centres are at whole coordinates,
// as the marks count them.
inline std::vector<float> renderPanel(const PanelPicture& p)
{
    std::vector<float> v(std::size_t(p.width) * std::size_t(p.height));
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
            double s = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    s += edgemath::toLinear(edgemath::luminance(p, i - 0.375 + 0.25 * sx, j - 0.375 + 0.25 * sy));
            v[std::size_t(j * p.width + i)] = float(s / 16);
        }
    blurLinear(v, p.width, p.height, p.blurSigma);
    for (float& x : v)
        x = float(edgemath::toLevel(x));
    return v;
}

// The rendered luminance with Gaussian noise of sigma levels, as a grey RGB32 picture.
inline QImage noisyPicture(const std::vector<float>& v, int width, int height, double sigma, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double n = sigma > 0 ? noise(rng) : 0.0;
            const int g = std::clamp(int(std::lround(v[std::size_t(y * width + x)] + n)), 0, 255);
            row[x] = qRgb(g, g, g);
        }
    }
    return image;
}

}  // namespace testsupport
