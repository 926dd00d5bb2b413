#include "image/markfit.h"

#include "core/lensmapping.h"
#include "image/photo.h"

#include <cmath>

MarkFitOptions markFitOptions(std::optional<double> placementErrorPx, const LensCorrection* lens)
{
    MarkFitOptions options;
    options.search.bandPx = placementErrorPx ? searchBandForPlacement(*placementErrorPx) : CoarseSearchBandPx;
    // A hand places a mark within a few screen pixels: some 8 of them, as photo pixels,
    // bound where the marks mean the edge to be, unless no edge lies there.
    if (placementErrorPx && std::isfinite(*placementErrorPx) && *placementErrorPx > 0)
        options.search.preferWithinPx = std::max(4.0, 16.0 * *placementErrorPx);
    if (lens)
        options.mapping = lensPointMapping(*lens);
    return options;
}

EdgeFitResult fitMarksToEdges(const LumaSource& source, const std::array<MarkPoint, 4>& marks,
                              const MarkFitOptions& options)
{
    std::array<MarkPoint, 4> corrected;
    for (std::size_t k = 0; k < 4; ++k)
        corrected[k] = options.mapping.corrected(marks[k]);

    // Each side's line, roughly, from the marks however far off they are.
    std::array<SideSearch, 4> found;
    std::array<SideProfiles, 4> profiles;
    for (std::size_t k = 0; k < 4; ++k) {
        profiles[k] = sampleSideProfiles(source, corrected[k], corrected[(k + 1) % 4], options.mapping, options.search.bandPx);
        found[k] = searchSide(profiles[k], options.search);
    }
    // A point on side k's rough line, given as its offset from the marks' line at along.
    const auto onLine = [&](std::size_t k, double along) {
        const SideProfiles& p = profiles[k];
        const double t = found[k].a + found[k].b * along;
        return MarkPoint{p.origin.x + along * p.dirX + t * p.dirY, p.origin.y + along * p.dirY - t * p.dirX};
    };
    // The fine fit runs between the corners of the rough lines: there the sides' ends are
    // where the corners are, not where the marks put them.
    std::array<MarkPoint, 4> rough = corrected;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t in = (k + 3) % 4;
        const bool inOk = found[in].ok(), outOk = found[k].ok();
        if (!inOk && !outOk)
            continue;
        if (inOk && outOk) {
            const MarkPoint p1 = onLine(in, 0), q1 = onLine(in, profiles[in].length);
            const MarkPoint p2 = onLine(k, 0), q2 = onLine(k, profiles[k].length);
            const double e1x = q1.x - p1.x, e1y = q1.y - p1.y, e2x = q2.x - p2.x, e2y = q2.y - p2.y;
            const double den = e1x * e2y - e1y * e2x;
            if (std::fabs(den) > 0.17 * std::hypot(e1x, e1y) * std::hypot(e2x, e2y)) {
                const double s = ((p2.x - p1.x) * e2y - (p2.y - p1.y) * e2x) / den;
                const MarkPoint c{p1.x + s * e1x, p1.y + s * e1y};
                if (std::hypot(c.x - corrected[k].x, c.y - corrected[k].y) <= options.fitting.maxCornerShiftPx) {
                    rough[k] = c;
                    continue;
                }
            }
        }
        // One side found: the mark moved onto its line.
        const std::size_t side = outOk ? k : in;
        const SideProfiles& p = profiles[side];
        const double along = (corrected[k].x - p.origin.x) * p.dirX + (corrected[k].y - p.origin.y) * p.dirY;
        rough[k] = onLine(side, along);
    }

    std::array<SideSamples, 4> samples;
    for (std::size_t k = 0; k < 4; ++k) {
        EdgeSampleOptions sampling = options.sampling;
        if (found[k].ok()) {
            sampling.weights = found[k].weights;
            // A soft edge needs room for its whole step.
            sampling.searchBandPx = std::max(sampling.searchBandPx, std::ceil(found[k].widthPx));
        }
        samples[k] = sampleSide(source, rough[k], rough[(k + 1) % 4], options.mapping, sampling);
        if (!found[k].ok())
            samples[k].searchStatus = found[k].status;
    }
    return fitCorners(marks, samples, options.mapping, options.fitting);
}

EdgeFitResult fitMarksToEdges(const QImage& image, const std::array<MarkPoint, 4>& marks,
                              const MarkFitOptions& options)
{
    QImage holder;
    return fitMarksToEdges(lumaSource(image, holder), marks, options);
}

EdgeFitResult fitPhotoMarksToEdges(const std::string& path, const std::array<MarkPoint, 4>& marks,
                                   const MarkFitOptions& options)
{
    QImage photo;
    PhotoDecoder().load(path, photo);
    return fitMarksToEdges(photo, marks, options);
}
