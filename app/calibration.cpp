/*
 * Turns photos of a printed pattern into a camera profile, reading the files and keeping the books
 * here while an engine from a separately loaded module does the OpenCV work. calibrateCamera reads
 * each photo as grey pixels, has the engine look for the pattern, passes the point lists that came
 * back to a single fit, and hands the fit's errors back to the photos they belong to.
 * sharedCameraInfo comes before it in the flow: its result goes in as the input's exif and ends up
 * in the profile. Reading and fitting failures are reported as text in the result.
 */
#include "app/calibration.h"

#include "app/calibrationengine.h"
#include "image/photoheader.h"
#include "image/privatemodule.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cmath>

namespace {

// Gives a null image and sets error when the photo cannot be decoded. The Exif rotation is applied
// while reading, so sizes and points found later refer to the upright photo.
QImage readGray(const std::string& path, std::string& error)
{
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString().toStdString();
        return {};
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The OpenCV side, loaded on first use; null with the loader's reason when it cannot be had.
const CalibrationEngine* calibrationEngine(std::string* error)
{
    return privateModuleEngine<CalibrationEngine>(MIRELTA_CALIBRATION_MODULE, CalibrationEngineSymbol, error);
}

}  // namespace

std::optional<CalibrationPattern> calibrationPatternFromName(const std::string& name)
{
    if (name == "chessboard")
        return CalibrationPattern::Chessboard;
    if (name == "circles")
        return CalibrationPattern::Circles;
    if (name == "asymmetric-circles")
        return CalibrationPattern::AsymmetricCircles;
    return std::nullopt;
}

std::vector<MarkPoint> findCalibrationPattern(const GrayView& picture, CalibrationPattern pattern, int columns, int rows)
{
    // The loader's reason is dropped here, so a missing module looks the same to the caller as a
    // picture without the pattern.
    const CalibrationEngine* engine = calibrationEngine(nullptr);
    return engine ? engine->findPattern(picture, pattern, columns, rows) : std::vector<MarkPoint>();
}

CalibrationResult calibrateCamera(const CalibrationInput& input, const CalibrationProgress& progress, const std::atomic<bool>* cancel)
{
    CalibrationResult result;
    std::string unavailable;
    const CalibrationEngine* engine = calibrationEngine(&unavailable);
    if (!engine) {
        result.message = "The calibration is not available: " + unavailable;
        return result;
    }
    std::vector<std::vector<MarkPoint>> found;
    // If photo 2 of 0 to 5 lacks the pattern, this holds 0, 1, 3, 4, 5, and the fit's error number
    // 2 belongs to photo 3.
    std::vector<std::size_t> used;  // the photos behind found, in order
    QSize imageSize;
    const int total = int(input.photos.size());

    for (int i = 0; i < total; ++i) {
        // Cancelling is noticed only between photos, not during the fit. The photos already
        // handled stay in the result.
        if (cancel && cancel->load()) {
            result.cancelled = true;
            result.message = "Calibration cancelled.";
            return result;
        }
        PhotoCalibration photo;
        photo.path = input.photos[std::size_t(i)];
        const QImage gray = readGray(photo.path, photo.error);
        if (!gray.isNull()) {
            photo.imageWidth = gray.width();
            photo.imageHeight = gray.height();
            // The first readable photo sets the size, even if the pattern is not found in it. The
            // fit takes one width and height for the whole set, so a photo of another size must
            // not reach it.
            if (imageSize.isEmpty())
                imageSize = gray.size();
            if (gray.size() != imageSize) {
                photo.error = "its size differs from the first photo's";
            } else {
                // The view borrows gray's pixels, which must outlive the call. The stride is
                // passed because QImage pads its rows to four bytes: a picture 1001 pixels wide
                // has 1004 bytes per line.
                photo.points = engine->findPattern({gray.constBits(), gray.width(), gray.height(), long(gray.bytesPerLine())},
                                                   input.pattern, input.columns, input.rows);
                photo.found = !photo.points.empty();
            }
        }
        // This must run before the photo is appended: the current length of result.photos is then
        // this photo's index, and its points have not been moved away yet.
        if (photo.found) {
            found.push_back(photo.points);
            used.push_back(result.photos.size());
        }
        result.photos.push_back(std::move(photo));
        if (progress)
            progress(i + 1, total);
    }

    if (int(found.size()) < MinCalibrationPhotos) {
        result.message = "The pattern was found in " + std::to_string(found.size()) + " of " + std::to_string(total)
                         + " photos; calibration needs at least " + std::to_string(MinCalibrationPhotos) + ".";
        return result;
    }

    const CameraFit fit = engine->fitCamera(found, input.pattern, input.columns, input.rows, input.spacingCm,
                                            imageSize.width(), imageSize.height());
    if (!fit.fitted) {
        result.message = "The calibration failed: " + fit.error;
        return result;
    }
    result.rms = fit.rms;
    CameraProfile& profile = result.profile;
    profile.camera.focalLength = fit.focalLength;
    profile.camera.principalX = fit.principalX;
    profile.camera.principalY = fit.principalY;
    profile.camera.k1 = fit.k1;
    profile.camera.k2 = fit.k2;
    profile.camera.p1 = fit.p1;
    profile.camera.p2 = fit.p2;
    profile.camera.k3 = fit.k3;
    profile.imageWidth = imageSize.width();
    profile.imageHeight = imageSize.height();
    profile.rms = result.rms;
    // The fit's errors come in the order of found, which used follows step by step, so v addresses
    // the same photo in both.
    for (std::size_t v = 0; v < used.size(); ++v) {
        PhotoCalibration& photo = result.photos[used[v]];
        photo.rms = fit.perPhotoRms[v];
        profile.perPhotoRms.push_back({QFileInfo(QString::fromStdString(photo.path)).fileName().toStdString(), photo.rms});
    }
    profile.make = input.exif.make;
    profile.model = input.exif.model;
    profile.lens = input.exif.lensModel;
    profile.focalLengthMm = input.exif.focalLengthMm;
    // A NaN focal length fails the comparison too. The profile is filled in by now even if this
    // turns out false, so callers must look at calibrated before using it.
    result.calibrated = std::isfinite(result.rms) && profile.camera.focalLength > 0;
    if (!result.calibrated)
        result.message = "The calibration did not converge.";
    return result;
}

CameraInfo sharedCameraInfo(const std::vector<std::string>& photos)
{
    // The first readable photo is the reference, and its values stay untouched until the loop ends
    // so that later photos are compared with them and not with a cleared member. With no readable
    // photo the result is an empty CameraInfo.
    CameraInfo shared;
    bool first = true;
    bool sameMake = true, sameModel = true, sameLens = true, sameFocal = true;
    for (const std::string& path : photos) {
        CameraInfo camera;
        try {
            camera = readPhotoHeader(path).camera;
        } catch (const std::exception&) {
            continue;  // calibrateCamera tells of the photo itself
        }
        if (first) {
            shared = camera;
            first = false;
            continue;
        }
        sameMake = sameMake && camera.make == shared.make;
        sameModel = sameModel && camera.model == shared.model;
        sameLens = sameLens && camera.lensModel == shared.lensModel;
        // Rounding in the Exif data is tolerated: 24.0 and 24.04 mm count as equal, 24.0 and 24.1
        // do not.
        sameFocal = sameFocal && std::fabs(camera.focalLengthMm - shared.focalLengthMm) <= 0.05;
    }
    if (!sameMake)
        shared.make.clear();
    if (!sameModel)
        shared.model.clear();
    if (!sameLens)
        shared.lensModel.clear();
    if (!sameFocal)
        shared.focalLengthMm = shared.focalLength35mm = 0.0;
    return shared;
}
