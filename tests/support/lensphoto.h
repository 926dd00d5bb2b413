#pragma once

// Photos of a flat panel through a lens, rendered to behave like a camera's: the scene's
// light is linear, each pixel takes the share of it the panel covers (4 x 4 samples taken
// through the lens, denser only near the panel's sides), the lens blurs in linear light, the
// light falls off across the frame, the sensor adds noise, and the result is sRGB. With a
// distortion, each photo pixel sees the scene where the lens's undistortion puts it: the
// pixels of a camera that writes raw data. Without one, the pixels are the corrected
// geometry: what a camera that corrects its JPEGs delivers.

#include "edgescene.h"

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace testsupport {

struct LensPhoto {
    int width = 1200;
    int height = 800;
    std::array<MarkPoint, 4> corners{};   // the panel's corners in the corrected geometry
    double panelReflectance = 0.45;
    double backgroundReflectance = 0.1;
    double blurSigma = 0.7;               // px, in linear light
    double noise = 0.004;                 // of full scale, linear
    std::uint32_t seed = 5;
    // Photo pixel to corrected pixel, in place; empty: the photo is the corrected geometry.
    std::function<bool(MarkPoint&)> undistort;
};

namespace lensphoto {

inline double toSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Distance from the nearest side, negative inside, of a convex clockwise quadrilateral.
inline double sideDistance(const std::array<MarkPoint, 4>& c, double x, double y)
{
    double d = -1e300;
    for (int k = 0; k < 4; ++k)
        d = std::max(d, edgemath::outside(c, k, x, y));
    return d;
}

}  // namespace lensphoto

// The photo as an 8-bit RGB picture; JPEG it to finish it as a camera does.
inline QImage renderLensPhoto(const LensPhoto& p)
{
    using namespace lensphoto;
    const int w = p.width, h = p.height;
    const auto corrected = [&](double x, double y) {
        MarkPoint q{x, y};
        if (p.undistort && !p.undistort(q))
            return MarkPoint{1e9, 1e9};
        return q;
    };
    std::vector<float> light(std::size_t(w) * std::size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const MarkPoint c = corrected(i, j);
            double cover;
            const double d = sideDistance(p.corners, c.x, c.y);
            if (d < -2) {
                cover = 1;
            } else if (d > 2) {
                cover = 0;
            } else {
                int in = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const MarkPoint s = corrected(i - 0.375 + 0.25 * sx, j - 0.375 + 0.25 * sy);
                        in += sideDistance(p.corners, s.x, s.y) <= 0;
                    }
                cover = in / 16.0;
            }
            // Light falling off from the top left to the bottom right, as from a window.
            const double lit = 1.0 - 0.25 * (double(i) / w) - 0.15 * (double(j) / h);
            light[std::size_t(j * w + i)] =
                float(lit * (cover * p.panelReflectance + (1 - cover) * p.backgroundReflectance));
        }
    blurLinear(light, w, h, p.blurSigma);
    std::mt19937 rng(p.seed);
    std::normal_distribution<double> noise(0.0, p.noise);
    QImage image(w, h, QImage::Format_RGB32);
    for (int j = 0; j < h; ++j) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(j));
        for (int i = 0; i < w; ++i) {
            const double v = light[std::size_t(j * w + i)];
            // Shot noise grows with the light; the read noise stays.
            const double n = noise(rng) * (0.5 + 2.0 * std::sqrt(std::max(v, 0.0)));
            const int g = std::clamp(int(std::lround(255 * toSrgb(v + n))), 0, 255);
            row[i] = qRgb(g, g, g);
        }
    }
    return image;
}

}  // namespace testsupport
