#include "image/markfit.h"

#include "core/lensmapping.h"
#include "image/photo.h"

MarkFitOptions markFitOptions(std::optional<double> placementErrorPx, const LensCorrection* lens)
{
    MarkFitOptions options;
    options.sampling.searchBandPx =
        placementErrorPx ? searchBandForPlacement(*placementErrorPx) : UnknownPlacementBandPx;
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
    std::array<SideSamples, 4> samples;
    for (std::size_t k = 0; k < 4; ++k)
        samples[k] = sampleSide(source, corrected[k], corrected[(k + 1) % 4], options.mapping, options.sampling);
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
