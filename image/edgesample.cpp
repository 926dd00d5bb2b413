#include "image/edgesample.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Longest profile: a band of 64 px either side and the margin the gradient needs.
constexpr int MaxProfile = 2 * 64 + 5;

// The photo's sRGB levels in linear light, scaled back to 0..255. A lens blurs the light
// itself: in linear light a blurred step is symmetric and its steepest point is the edge,
// while in the encoded levels it leans towards the dark side by a good part of a pixel.
struct LinearLevels {
    std::array<float, 256> value{};
    LinearLevels()
    {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            value[std::size_t(i)] = float(255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
        }
    }
};

const LinearLevels& linearLevels()
{
    static const LinearLevels levels;
    return levels;
}

float lin(std::uint32_t level) { return linearLevels().value[level & 0xFF]; }

float mixOf(std::uint32_t rgb, const std::array<float, 3>& w)
{
    return w[0] * lin(rgb >> 16) + w[1] * lin(rgb >> 8) + w[2] * lin(rgb);
}

// Bilinear red, green and blue at (x, y); false outside the pixels' centres.
bool sampleColour(const LumaSource& src, double x, double y, float* out)
{
    if (!(x >= 0 && y >= 0 && x < src.width - 1 && y < src.height - 1))
        return false;
    const int x0 = int(x);
    const int y0 = int(y);
    const float fx = float(x - x0);
    const float fy = float(y - y0);
    const std::uint8_t* row0 = src.bits + qsizetype(y0) * src.bytesPerLine;
    const std::uint8_t* row1 = row0 + src.bytesPerLine;
    if (src.layout == LumaSource::Layout::Gray8) {
        const float top = lin(row0[x0]) + fx * (lin(row0[x0 + 1]) - lin(row0[x0]));
        const float bottom = lin(row1[x0]) + fx * (lin(row1[x0 + 1]) - lin(row1[x0]));
        out[0] = out[1] = out[2] = top + fy * (bottom - top);
        return true;
    }
    const auto* r0 = reinterpret_cast<const std::uint32_t*>(row0) + x0;
    const auto* r1 = reinterpret_cast<const std::uint32_t*>(row1) + x0;
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;
        const float p00 = lin(r0[0] >> shift), p01 = lin(r0[1] >> shift);
        const float p10 = lin(r1[0] >> shift), p11 = lin(r1[1] >> shift);
        const float top = p00 + fx * (p01 - p00);
        const float bottom = p10 + fx * (p11 - p10);
        out[ch] = top + fy * (bottom - top);
    }
    return true;
}

// Bilinear value at (x, y) of the mix w of red, green and blue; false outside the pixels'
// centres.
bool sample(const LumaSource& src, double x, double y, const std::array<float, 3>& w, float& out)
{
    if (!(x >= 0 && y >= 0 && x < src.width - 1 && y < src.height - 1))
        return false;
    const int x0 = int(x);
    const int y0 = int(y);
    const float fx = float(x - x0);
    const float fy = float(y - y0);
    const std::uint8_t* row0 = src.bits + qsizetype(y0) * src.bytesPerLine;
    const std::uint8_t* row1 = row0 + src.bytesPerLine;
    float p00, p01, p10, p11;
    if (src.layout == LumaSource::Layout::Gray8) {
        const float sum = w[0] + w[1] + w[2];
        p00 = sum * lin(row0[x0]);
        p01 = sum * lin(row0[x0 + 1]);
        p10 = sum * lin(row1[x0]);
        p11 = sum * lin(row1[x0 + 1]);
    } else {
        const auto* r0 = reinterpret_cast<const std::uint32_t*>(row0) + x0;
        const auto* r1 = reinterpret_cast<const std::uint32_t*>(row1) + x0;
        p00 = mixOf(r0[0], w);
        p01 = mixOf(r0[1], w);
        p10 = mixOf(r1[0], w);
        p11 = mixOf(r1[1], w);
    }
    const float top = p00 + fx * (p01 - p00);
    const float bottom = p10 + fx * (p11 - p10);
    out = top + fy * (bottom - top);
    return true;
}

// The peak's sub-pixel shift from three gradient magnitudes around it: a Gaussian through
// them (exact for a blurred step), or a parabola where one is not positive.
double peakShift(double left, double centre, double right)
{
    double shift = 0.0;
    if (left > 0 && centre > 0 && right > 0) {
        const double l = std::log(left), c = std::log(centre), r = std::log(right);
        const double den = l - 2 * c + r;
        if (den < 0)
            shift = 0.5 * (l - r) / den;
    } else {
        const double den = left - 2 * centre + right;
        if (den < 0)
            shift = 0.5 * (left - right) / den;
    }
    return std::clamp(shift, -0.5, 0.5);
}

}  // namespace

LumaSource lumaSource(const QImage& image, QImage& holder)
{
    const QImage* use = &image;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
        break;
    default:
        holder = image.convertToFormat(QImage::Format_RGB32);
        use = &holder;
        break;
    }
    LumaSource source;
    if (use->isNull())
        return source;
    source.bits = use->constBits();
    source.width = use->width();
    source.height = use->height();
    source.bytesPerLine = use->bytesPerLine();
    source.layout = use->format() == QImage::Format_Grayscale8 ? LumaSource::Layout::Gray8 : LumaSource::Layout::Rgb32;
    return source;
}

double searchBandForPlacement(double placementErrorPx)
{
    if (!std::isfinite(placementErrorPx))
        return CoarseSearchBandPx;
    return std::clamp(3.0 * placementErrorPx, CoarseSearchBandPx, 48.0);
}

namespace {

// The side's frame, from its first mark towards its second: false where the marks give no
// direction (the same point, NaN, out of range).
template <typename Side>
bool placeAlong(Side& side, MarkPoint from, MarkPoint to)
{
    side.origin = from;
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    side.length = std::hypot(dx, dy);
    if (!(side.length > 0) || !std::isfinite(side.length))
        return false;
    side.dirX = dx / side.length;
    side.dirY = dy / side.length;
    return true;
}

}  // namespace

SideSamples sampleSide(const LumaSource& source, MarkPoint from, MarkPoint to, const PointMapping& mapping,
                       const EdgeSampleOptions& options)
{
    SideSamples out;
    const bool placed = placeAlong(out, from, to);
    if (!source.valid() || !placed)
        return out;
    const double nx = out.dirY;
    const double ny = -out.dirX;

    // Clamped as doubles first: options and marks come from anywhere, even NaN or 1e300.
    const double wanted = std::isfinite(options.searchBandPx) ? options.searchBandPx : 12.0;
    const int band = int(std::clamp(std::ceil(wanted), 1.0, 64.0));
    const int margin = band + 2;
    const int n = 2 * margin + 1;  // profile samples at offsets -margin .. margin
    const double skip = std::max(options.endSkip * out.length, 1.5 * band + 3.0);
    const double usable = out.length - 2 * skip;
    if (!(usable > 0))
        return out;
    const double spacing = std::isfinite(options.spacingPx) ? std::max(options.spacingPx, 0.1) : 1.0;
    const int count = int(std::clamp(std::floor(usable / spacing) + 1, 2.0, double(std::max(options.maxLines, 2))));
    out.lines.resize(std::size_t(count));

    // All profiles first, in the order that walks the photo's rows: across a side that
    // runs along the rows, one offset of every line at a time, so that neighbouring lines
    // read neighbouring pixels; along each line otherwise. Reading a line down the rows of a
    // large photo one after another would cost a cache and page miss per sample.
    std::vector<float> profiles(std::size_t(count) * std::size_t(n));
    std::vector<std::uint8_t> inside(std::size_t(count), 1);
    const bool mapped = !mapping.identity();
    const std::array<float, 3> weights{float(options.weights[0]), float(options.weights[1]), float(options.weights[2])};
    // Through a lens, each line is mapped at its ends and middle and followed along the
    // parabola through them: across a few pixels a lens bends a line by far less than a
    // thousandth of a pixel beyond that.
    std::vector<std::array<MarkPoint, 3>> bent(mapped ? std::size_t(count) : 0);
    auto read = [&](int i, int k) {
        float& value = profiles[std::size_t(i) * std::size_t(n) + std::size_t(k)];
        if (!inside[std::size_t(i)])
            return;
        const double along = out.lines[std::size_t(i)].along;
        const double t = k - margin;
        MarkPoint p{from.x + along * out.dirX + t * nx, from.y + along * out.dirY + t * ny};
        if (mapped) {
            const auto& [a, m, b] = bent[std::size_t(i)];
            const double u = t / margin;  // -1 .. 1
            const double la = 0.5 * u * (u - 1), lm = 1 - u * u, lb = 0.5 * u * (u + 1);
            p = {la * a.x + lm * m.x + lb * b.x, la * a.y + lm * m.y + lb * b.y};
        }
        if (!sample(source, p.x, p.y, weights, value))
            inside[std::size_t(i)] = 0;
    };
    for (int i = 0; i < count; ++i) {
        const double along = skip + usable * i / (count - 1);
        out.lines[std::size_t(i)].along = along;
        if (mapped)
            for (int j = 0; j < 3; ++j) {
                const double t = (j - 1) * margin;
                bent[std::size_t(i)][std::size_t(j)] =
                    mapping.toPhoto({from.x + along * out.dirX + t * nx, from.y + along * out.dirY + t * ny});
            }
    }
    if (std::fabs(out.dirX) >= std::fabs(out.dirY)) {
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < count; ++i)
                read(i, k);
    } else {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < n; ++k)
                read(i, k);
    }

    std::array<float, MaxProfile> gradient{};
    std::array<float, MaxProfile> quiet{};
    std::vector<float> gradients(std::size_t(count) * std::size_t(n), 0.0f);
    std::vector<double> peaks(std::size_t(count), -100.0);
    std::vector<double> noise;
    noise.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        EdgeSampleLine& line = out.lines[std::size_t(i)];
        if (!inside[std::size_t(i)])
            continue;
        ++out.linesInPhoto;
        const float* profile = profiles.data() + std::size_t(i) * std::size_t(n);
        for (int k = 1; k + 1 < n; ++k)
            gradient[std::size_t(k)] = 0.5f * (profile[k + 1] - profile[k - 1]);

        // The strongest local peaks of the gradient's magnitude within the band.
        for (int k = 2; k + 2 < n; ++k) {
            const float m = std::fabs(gradient[std::size_t(k)]);
            if (!(m > 0) || m < std::fabs(gradient[std::size_t(k - 1)]) || m <= std::fabs(gradient[std::size_t(k + 1)]))
                continue;
            EdgeCandidate c;
            c.strength = gradient[std::size_t(k)];
            const double sign = c.strength > 0 ? 1.0 : -1.0;
            c.offset = k - margin
                       + peakShift(sign * gradient[std::size_t(k - 1)], m, sign * gradient[std::size_t(k + 1)]);
            if (std::fabs(c.offset) > band)
                continue;
            int at = line.count;
            while (at > 0 && std::fabs(line.candidates[std::size_t(at - 1)].strength) < m)
                --at;
            if (at >= MaxEdgeCandidates)
                continue;
            for (int j = std::min(line.count, MaxEdgeCandidates - 1); j > at; --j)
                line.candidates[std::size_t(j)] = line.candidates[std::size_t(j - 1)];
            line.candidates[std::size_t(at)] = c;
            line.count = std::min(line.count + 1, MaxEdgeCandidates);
        }

        // The gradient kept for the noise below.
        std::copy(gradient.begin(), gradient.begin() + n, gradients.begin() + std::ptrdiff_t(std::size_t(i) * std::size_t(n)));
        peaks[std::size_t(i)] = line.count > 0 ? line.candidates[0].offset + margin : -100.0;
    }
    // The noise: how the gradient differs between lines 8 apart, away from the edge. What
    // runs along the side (a shadow's soft boundary beside the edge, a slow change of light)
    // is the same on both and drops out; the noise, no longer shared through the lens's blur
    // or a JPEG block at that distance, does not.
    const int apart = std::clamp(count / 4, 1, 8);
    for (int i = 0; i + apart < count; ++i) {
        if (!inside[std::size_t(i)] || !inside[std::size_t(i + apart)])
            continue;
        int q = 0;
        const float* g1 = gradients.data() + std::size_t(i) * std::size_t(n);
        const float* g2 = gradients.data() + std::size_t(i + apart) * std::size_t(n);
        for (int k = 1; k + 1 < n; ++k)
            if (std::fabs(k - peaks[std::size_t(i)]) > 3 && std::fabs(k - peaks[std::size_t(i + apart)]) > 3)
                quiet[std::size_t(q++)] = std::fabs(g1[k] - g2[k]);
        if (q > 0) {
            std::nth_element(quiet.begin(), quiet.begin() + q / 2, quiet.begin() + q);
            noise.push_back(1.4826 * quiet[std::size_t(q / 2)] / std::sqrt(2.0));
        }
    }
    if (!noise.empty()) {
        std::nth_element(noise.begin(), noise.begin() + std::ptrdiff_t(noise.size() / 2), noise.end());
        out.gradientNoise = noise[noise.size() / 2];
    }
    return out;
}

SideProfiles sampleSideProfiles(const LumaSource& source, MarkPoint from, MarkPoint to, const PointMapping& mapping,
                                double bandPx, int maxLines)
{
    SideProfiles out;
    const bool placed = placeAlong(out, from, to);
    if (!source.valid() || !placed)
        return out;
    const double nx = out.dirY;
    const double ny = -out.dirX;
    const double band = std::clamp(std::isfinite(bandPx) ? std::ceil(bandPx) : 24.0, 2.0, 48.0);
    // Room for the search's smoothing and for each candidate's step beyond the band.
    out.reach = int(band) + 15;
    // The true corner may lie as far along the side from its mark as the band is wide; the
    // other side's edge crosses the lines there.
    const double skip = std::min(std::max(0.1 * out.length, band + 6.0), 0.3 * out.length);
    const double usable = out.length - 2 * skip;
    if (!(usable > 0))
        return out;
    const int count = int(std::clamp(std::floor(usable / 2.0) + 1, 2.0, double(std::max(maxLines, 2))));
    const int n = out.width();
    out.along.resize(std::size_t(count));
    out.colour.assign(std::size_t(count) * std::size_t(n) * 3, 0.0f);
    out.inside.assign(std::size_t(count), 1);
    const bool mapped = !mapping.identity();
    for (int i = 0; i < count; ++i)
        out.along[std::size_t(i)] = skip + usable * i / (count - 1);
    // Through a lens, each line is mapped at every 8th offset and followed straight between:
    // over 8 px a lens bends a line by far less than the search needs to know.
    constexpr int Knot = 8;
    const int knots = (n - 1 + Knot - 1) / Knot + 1;
    std::vector<MarkPoint> knotPoints(mapped ? std::size_t(count) * std::size_t(knots) : 0);
    const auto onLine = [&](int i, double t) {
        const double along = out.along[std::size_t(i)];
        return MarkPoint{from.x + along * out.dirX + t * nx, from.y + along * out.dirY + t * ny};
    };
    if (mapped)
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < knots; ++j)
                knotPoints[std::size_t(i) * std::size_t(knots) + std::size_t(j)] =
                    mapping.toPhoto(onLine(i, std::min(j * Knot, n - 1) - out.reach));
    auto read = [&](int i, int k) {
        if (!out.inside[std::size_t(i)])
            return;
        MarkPoint p = onLine(i, k - out.reach);
        if (mapped) {
            const int j = std::min(k / Knot, knots - 2);
            const int k0 = j * Knot, k1 = std::min((j + 1) * Knot, n - 1);
            const MarkPoint a = knotPoints[std::size_t(i) * std::size_t(knots) + std::size_t(j)];
            const MarkPoint b = knotPoints[std::size_t(i) * std::size_t(knots) + std::size_t(j + 1)];
            const double f = k1 > k0 ? double(k - k0) / (k1 - k0) : 0.0;
            p = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
        }
        if (!sampleColour(source, p.x, p.y, out.colour.data() + (std::size_t(i) * std::size_t(n) + std::size_t(k)) * 3))
            out.inside[std::size_t(i)] = 0;
    };
    // In the order that walks the photo's rows, as sampleSide reads.
    if (std::fabs(out.dirX) >= std::fabs(out.dirY)) {
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < count; ++i)
                read(i, k);
    } else {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < n; ++k)
                read(i, k);
    }
    for (int i = 0; i < count; ++i)
        out.linesInPhoto += out.inside[std::size_t(i)];
    return out;
}
