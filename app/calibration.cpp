/*
 * Turns a set of photos of a flat calibration pattern into a camera profile. calibrateCamera
 * checks the input, finds the size most photos share, then decodes each photo to grey and has the
 * loaded engine search it for the pattern. fitFoundPhotos gathers the points found, has
 * fitCalibrationViews fit and judge a camera, and writes the errors and outlier marks back to the
 * photos. refitCalibration repeats only that last stage on stored points, so leaving photos out
 * needs no second search. Failures are reported in the results' message and error texts, and a
 * result is usable only where calibrated is set.
 */
#include "app/calibration.h"

#include "app/calibrationengine.h"
#include "image/photofile.h"
#include "image/photoheader.h"
#include "image/privatemodule.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// The photo upright in grey, read as every photo of the tool is: a FIFO or device among the
// photos is refused at once rather than waited on.
QImage readGray(const std::string& path, std::string& error)
{
    // Whatever the reading throws becomes the photo's error text and a null image, so one
    // unreadable photo does not end the run over the others.
    try {
        PhotoFile file(path);
        QImage image;
        const PhotoLoad load = file.decode(image, DefaultMaxImageBytes, true);
        if (load.incomplete()) {
            // Grey where the file was cut would bend no corner, but it may hide the pattern.
            error = load.damage;
            return {};
        }
        return image.convertToFormat(QImage::Format_Grayscale8);
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
}

// The upright size of each photo by its headers alone; empty where they cannot be read.
std::vector<QSize> headerSizes(const std::vector<std::string>& photos)
{
    // One entry per photo in the same order, an empty size standing for an unreadable one. The
    // upright size is taken so that it can be compared with that of the upright decoded picture.
    std::vector<QSize> sizes;
    for (const std::string& path : photos) {
        try {
            PhotoFile file(path);
            sizes.push_back(file.info().upright());
        } catch (const std::exception&) {
            sizes.emplace_back();  // the decode that follows tells why
        }
    }
    return sizes;
}

// The size most of the photos share; on a tie the first photo's of those.
QSize commonSize(const std::vector<QSize>& sizes)
{
    // Stays an empty size when no header could be read; no decoded photo then matches it.
    QSize best;
    int bestCount = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i].isEmpty())
            continue;
        const int count = int(std::count(sizes.begin(), sizes.end(), sizes[i]));
        // Strictly greater, so the earlier size wins a tie: for sizes A, B, B, A the first A
        // counts 2, and B with its 2 does not replace it.
        if (count > bestCount) {
            best = sizes[i];
            bestCount = count;
        }
    }
    return best;
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + " x " + std::to_string(size.height()); }

// The OpenCV side, loaded on first use; null with the loader's reason when it cannot be had.
const CalibrationEngine* calibrationEngine(std::string* error)
{
    return privateModuleEngine<CalibrationEngine>(MIRELTA_CALIBRATION_MODULE, CalibrationEngineSymbol, error);
}

// What tells one view from another for spreading them: where the pattern lies in the picture,
// how large it is, how its opposite sides shorten (the tilt each way, which the focal length
// is learnt from and so weighs most) and its roll, each of about unit range.
std::array<double, 6> viewFeatures(const std::vector<MarkPoint>& view, int columns, int rows, int width, int height)
{
    // The points lie row by row: with 9 columns, row 2 and column 3 is index 21. The view must
    // hold columns * rows points, which spreadViews checks before calling.
    const auto at = [&](int row, int column) { return view[std::size_t(row) * std::size_t(columns) + std::size_t(column)]; };
    const auto length = [](MarkPoint a, MarkPoint b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // The four outer points in order around the grid: a and b end the first row, d and c the last.
    const MarkPoint a = at(0, 0), b = at(0, columns - 1), c = at(rows - 1, columns - 1), d = at(rows - 1, 0);
    const double top = length(a, b), bottom = length(d, c), left = length(a, d), right = length(b, c);
    // The floor keeps the logarithm below finite when all four corners coincide.
    const double extent = std::max(1e-9, top + bottom + left + right);
    const double cx = (a.x + b.x + c.x + d.x) / 4, cy = (a.y + b.y + c.y + d.y) / 4;
    // The direction of the first and last rows added together, so that the opposite slants
    // perspective gives them largely cancel out.
    const double roll = std::atan2(b.y - a.y + c.y - d.y, b.x - a.x + c.x - d.x);
    const double side = std::max(1, std::max(width, height));
    // Entries 3 and 4 are the tilt terms, which spreadViews reads by index, so the order matters.
    // A first row 110 long against a last row of 90 gives 8 * 20 / 200 = 0.8; equal sides give 0.
    // The 1e-9 avoids dividing zero by zero.
    return {cx / side, cy / side, std::log(extent / side) / 2, 8 * (top - bottom) / (top + bottom + 1e-9),
            8 * (left - right) / (left + right + 1e-9), roll / 3.14159265358979323846};
}

}  // namespace

std::vector<std::size_t> spreadViews(const std::vector<std::vector<MarkPoint>>& views, int columns, int rows,
                                     int width, int height, std::size_t count)
{
    std::vector<std::size_t> chosen;
    // With no more views than asked for there is nothing to choose, and all are returned, whatever
    // their point counts.
    if (views.size() <= count) {
        for (std::size_t v = 0; v < views.size(); ++v)
            chosen.push_back(v);
        return chosen;
    }
    // A grid of a single row or column has no four distinct corners to compare, so nothing is
    // chosen.
    if (count == 0 || columns < 2 || rows < 2)
        return chosen;
    std::vector<std::array<double, 6>> features;
    // A view with the wrong number of points gets all zeros instead of being indexed out of range.
    // It keeps its place, so that feature indices stay view indices.
    for (const std::vector<MarkPoint>& view : views)
        features.push_back(view.size() == std::size_t(columns) * std::size_t(rows) ? viewFeatures(view, columns, rows, width, height)
                                                                                   : std::array<double, 6>{});
    // The squared distance: it is only compared with others, and the root would not change their
    // order.
    const auto distance = [&](std::size_t i, std::size_t j) {
        double sum = 0;
        for (std::size_t k = 0; k < features[i].size(); ++k)
            sum += (features[i][k] - features[j][k]) * (features[i][k] - features[j][k]);
        return sum;
    };
    // Farthest first: the most tilted view, then again and again the view farthest from all
    // those chosen. Ties go to the earlier view, so the choice never varies.
    std::size_t first = 0;
    // Below any real tilt, so that even views seen squarely, with tilt 0, yield a first one.
    double most = -1;
    for (std::size_t v = 0; v < views.size(); ++v) {
        const double tilt = std::hypot(features[v][3], features[v][4]);
        if (tilt > most) {
            most = tilt;
            first = v;
        }
    }
    std::vector<double> nearest(views.size(), HUGE_VAL);
    std::vector<bool> taken(views.size(), false);
    for (std::size_t next = first; chosen.size() < count;) {
        chosen.push_back(next);
        taken[next] = true;
        double farthest = -1;
        for (std::size_t v = 0; v < views.size(); ++v) {
            if (taken[v])
                continue;
            nearest[v] = std::min(nearest[v], distance(v, next));
            if (nearest[v] > farthest) {
                farthest = nearest[v];
                next = v;
            }
        }
    }
    // Callers get the indices in ascending order, not in the order they were picked.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

// The match is exact, letter case included; any other name gives no value rather than a default
// pattern.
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
    // An empty result can mean either that the pattern was not found or that the engine could not
    // be loaded; both reasons are dropped here. calibrateCamera is the one that reports them.
    const CalibrationEngine* engine = calibrationEngine(nullptr);
    std::string error;
    return engine ? engine->findPattern(picture, pattern, columns, rows, error) : std::vector<MarkPoint>();
}

namespace {

// Fits the camera to the photos of result in which the pattern was found and that are not
// left out, and gives each its error, the outliers marked.
void fitFoundPhotos(CalibrationResult& result, const CalibrationInput& input, QSize imageSize)
{
    // found and used run in parallel: used[v] is the photo behind view v. If photo 1 of 0 to 4
    // lacks the pattern, used is {0, 2, 3, 4}, and view 1 belongs to photo 2.
    std::vector<std::vector<MarkPoint>> found;
    std::vector<std::size_t> used;  // the photos behind found, in order
    for (std::size_t i = 0; i < result.photos.size(); ++i)
        if (result.photos[i].found && !result.photos[i].leftOut) {
            found.push_back(result.photos[i].points);
            used.push_back(i);
        }
    const int total = int(result.photos.size());
    const auto leftOut = std::count_if(result.photos.begin(), result.photos.end(), [](const PhotoCalibration& p) { return p.leftOut; });
    // Reset before the early returns below, so that a fit that is not made leaves no earlier
    // profile or error behind.
    result.calibrated = false;
    result.profile = {};
    result.rms = 0.0;
    if (int(found.size()) < MinCalibrationPhotos) {
        result.message = leftOut > 0 ? "With " + std::to_string(leftOut) + " left out, " + std::to_string(found.size())
                                           + " photos with the pattern remain; calibration needs at least "
                                           + std::to_string(MinCalibrationPhotos) + "."
                                     : "The pattern was found in " + std::to_string(found.size()) + " of " + std::to_string(total)
                                           + " photos; calibration needs at least " + std::to_string(MinCalibrationPhotos) + ".";
        return;
    }

    const ViewsFit fit = fitCalibrationViews(found, input.pattern, input.columns, input.rows, input.spacingCm,
                                             imageSize.width(), imageSize.height());
    // Without exactly one error per view the errors cannot be assigned to photos. This is also how
    // a failed fit shows, since fitCalibrationViews then returns none.
    if (fit.perViewRms.size() != found.size()) {
        result.message = fit.message;
        return;
    }
    // Only the views the camera was fitted to are marked; the others that took part still get an
    // error below.
    for (const std::size_t v : fit.fitted)
        result.photos[used[v]].fitted = true;
    result.rms = fit.rms;
    CameraProfile& profile = result.profile;
    profile.camera = fit.camera;
    profile.imageWidth = imageSize.width();
    profile.imageHeight = imageSize.height();
    profile.rms = result.rms;
    for (std::size_t v = 0; v < used.size(); ++v) {
        PhotoCalibration& photo = result.photos[used[v]];
        photo.rms = fit.perViewRms[v];
        profile.perPhotoRms.push_back({QFileInfo(QString::fromStdString(photo.path)).fileName().toStdString(), photo.rms});
    }
    // Needs every error of the loop above in place, because the median is taken over the photos
    // themselves. Marking outliers therefore takes a second loop.
    const double median = medianFittedRms(result);
    for (const std::size_t i : used)
        result.photos[i].outlier = isOutlierRms(result.photos[i].rms, median);
    profile.make = input.exif.make;
    profile.model = input.exif.model;
    profile.lens = input.exif.lensModel;
    profile.focalLengthMm = input.exif.focalLengthMm;
    result.message = fit.message;
    // The profile and errors are filled in even when the fit was rejected, so that they can be
    // shown; the message then holds the reason and calibrated stays false.
    if (fit.calibrated) {
        // What the profile reader would refuse is not written either.
        try {
            // Composed and parsed straight back only for the exception a refused profile throws;
            // the parsed copy is discarded.
            parseCameraProfile(composeCameraProfile(profile));
            result.calibrated = true;
        } catch (const std::exception& e) {
            result.message = std::string("The calibration gave no usable camera: ") + e.what();
        }
    }
}

}  // namespace

CalibrationResult calibrateCamera(const CalibrationInput& input, const CalibrationProgress& progress, const std::atomic<bool>* cancel,
                                  const PhotoSearched& searched)
{
    CalibrationResult result;
    // Grid, spacing and engine are checked before any photo is opened, so a hopeless run ends
    // without the slow decoding.
    if (const std::string gridError = calibrationGridError(input.pattern, input.columns, input.rows); !gridError.empty()) {
        result.message = "The grid cannot be searched for: " + gridError + ".";
        return result;
    }
    // Written as !(x > 0) so that NaN is refused too; infinity passes that test and is caught by
    // the second.
    if (!(input.spacingCm > 0) || !std::isfinite(input.spacingCm)) {
        result.message = "The spacing must be a distance above zero.";
        return result;
    }
    std::string unavailable;
    const CalibrationEngine* engine = calibrationEngine(&unavailable);
    if (!engine) {
        result.message = "The calibration is not available: " + unavailable;
        return result;
    }
    const int total = int(input.photos.size());
    // One odd photo must not shut out all the others: the size most share is the camera's.
    const QSize imageSize = commonSize(headerSizes(input.photos));

    for (int i = 0; i < total; ++i) {
        // Looked at only between photos, so a search under way is finished first. The photos
        // searched so far stay in the result, but no camera is fitted.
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
            // All views share one camera model in pixels, so a photo of another size cannot join
            // the fit. It is kept in the list with its error and not searched.
            if (gray.size() != imageSize) {
                photo.error = "its size, " + sizeText(gray.size()) + ", differs from the " + sizeText(imageSize)
                              + " that most of the photos have";
            } else {
                // The view points into gray's own buffer, so gray must outlive the call. Rows are
                // passed with their stride because QImage pads them to 4 bytes: a width of 1001
                // takes 1004.
                photo.points = engine->findPattern({gray.constBits(), gray.width(), gray.height(), long(gray.bytesPerLine())},
                                                   input.pattern, input.columns, input.rows, photo.error);
                photo.found = !photo.points.empty();
            }
        }
        // photo is moved from here; the callback gets the stored element. searched is called
        // before progress for the same photo.
        result.photos.push_back(std::move(photo));
        if (searched)
            searched(result.photos.back(), i + 1, total);
        if (progress)
            progress(i + 1, total);
    }

    fitFoundPhotos(result, input, imageSize);
    // One round only: outliers that show up in the refit are marked but not left out in turn. The
    // refit can also end uncalibrated when too few photos remain.
    if (input.leaveOutOutliers && result.calibrated) {
        std::vector<bool> leaveOut;
        for (const PhotoCalibration& photo : result.photos)
            leaveOut.push_back(photo.outlier);
        if (std::find(leaveOut.begin(), leaveOut.end(), true) != leaveOut.end())
            result = refitCalibration(result, input, leaveOut);
    }
    return result;
}

bool isOutlierRms(double rms, double medianRms)
{
    // Both limits must be exceeded. The fixed one keeps a very even set, whose median is tiny,
    // from having photos marked for errors that do not matter.
    return rms > OutlierFactor * medianRms && rms > MinOutlierRms;
}

double medianFittedRms(const CalibrationResult& result)
{
    std::vector<double> errors;
    // Counts every photo with the pattern that is not left out, including those the camera was not
    // fitted to.
    for (const PhotoCalibration& photo : result.photos)
        if (photo.found && !photo.leftOut)
            errors.push_back(photo.rms);
    if (errors.empty())
        return 0.0;
    std::sort(errors.begin(), errors.end());
    const std::size_t n = errors.size();
    // Errors 0.2, 0.3, 0.9 give 0.3; 0.2, 0.3, 0.5, 0.9 give (0.3 + 0.5) / 2 = 0.4.
    return n % 2 ? errors[n / 2] : (errors[n / 2 - 1] + errors[n / 2]) / 2;
}

CalibrationResult refitCalibration(const CalibrationResult& previous, const CalibrationInput& input,
                                   const std::vector<bool>& leaveOut)
{
    CalibrationResult result;
    // Works on a copy, so previous is untouched and calibrateCamera may assign the result back to
    // the very object it passed in.
    result.photos = previous.photos;
    QSize imageSize;
    for (std::size_t i = 0; i < result.photos.size(); ++i) {
        PhotoCalibration& photo = result.photos[i];
        // leaveOut goes by photo index; photos past its end stay in. A photo without the pattern
        // never counts as left out, which keeps the number in the message right.
        photo.leftOut = photo.found && i < leaveOut.size() && leaveOut[i];
        photo.fitted = false;
        // A photo left out keeps its outlier mark and its earlier error, as a record of why it
        // went. One that stays in starts afresh and is judged anew by the fit.
        photo.outlier = photo.outlier && photo.leftOut;
        if (!photo.leftOut)
            photo.rms = 0.0;
        // Any photo with the pattern will do, left out or not: calibrateCamera searches only those
        // of the common size.
        if (photo.found)
            imageSize = QSize(photo.imageWidth, photo.imageHeight);
    }
    fitFoundPhotos(result, input, imageSize);
    return result;
}

ViewsFit fitCalibrationViews(const std::vector<std::vector<MarkPoint>>& views, CalibrationPattern pattern, int columns,
                             int rows, double spacingCm, int width, int height)
{
    ViewsFit result;
    std::string unavailable;
    const CalibrationEngine* engine = calibrationEngine(&unavailable);
    if (!engine) {
        result.message = "The calibration is not available: " + unavailable;
        return result;
    }
    // The engine gets all the views plus the indices of at most MaxFittedViews to fit to, which
    // bounds the work while the errors still cover every view.
    result.fitted = spreadViews(views, columns, rows, width, height, MaxFittedViews);
    const CameraFit fit = engine->fitCamera(views, result.fitted, pattern, columns, rows, spacingCm, width, height);
    if (!fit.fitted) {
        result.message = "The calibration failed: " + fit.error;
        // No camera came out, so no view may be reported as fitted.
        result.fitted.clear();
        return result;
    }
    // Copied before the checks below, so a rejected fit still carries its numbers along with the
    // message.
    result.rms = fit.rms;
    result.perViewRms = fit.perPhotoRms;
    CameraModel& camera = result.camera;
    camera.focalLength = fit.focalLength;
    camera.principalX = fit.principalX;
    camera.principalY = fit.principalY;
    camera.k1 = fit.k1;
    camera.k2 = fit.k2;
    camera.p1 = fit.p1;
    camera.p2 = fit.p2;
    camera.k3 = fit.k3;

    const auto fixed = [](double value, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::string(text);
    };
    // Comes first because the last check scales its limit by the focal length and its message
    // divides by it, which needs a finite value above zero.
    if (!std::isfinite(result.rms) || !(camera.focalLength > 0) || !std::isfinite(camera.focalLength)) {
        result.message = "The calibration did not converge.";
    } else if (fit.normalSpreadDeg < MinViewSpreadDeg) {
        // A small rms proves nothing here: any focal length fits such views as well.
        result.message = "The photos cannot fix the focal length: the board's tilt differs by at most "
                         + fixed(fit.normalSpreadDeg, 1) + "° between them, and at least "
                         + fixed(MinViewSpreadDeg, 0) + "° is needed. Add photos with the board tilted "
                           "20° to 45° towards each side.";
    } else if (!(fit.focalDeviation <= MaxFocalDeviation * camera.focalLength)) {
        // The deviation as a share of the focal length: 60 on 3000 reads as 2.0 %. The condition
        // is negated so that a NaN deviation is rejected as well.
        result.message = "The photos cannot fix the focal length: it is uncertain by "
                         + fixed(100 * fit.focalDeviation / camera.focalLength, 1)
                         + " %. Add photos with the board tilted 20° to 45° towards each side.";
    } else {
        result.calibrated = true;
    }
    return result;
}

CameraInfo sharedCameraInfo(const std::vector<std::string>& photos)
{
    // Starts as the first readable photo's data, against which each later one is compared; fields
    // that differ are emptied at the end. With no readable photo it stays as constructed.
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
        // A value missing from one photo and present in another counts as a difference, so the
        // field is dropped.
        sameMake = sameMake && camera.make == shared.make;
        sameModel = sameModel && camera.model == shared.model;
        sameLens = sameLens && camera.lensModel == shared.lensModel;
        // The tolerance absorbs rounding: 24.00 and 24.04 mm agree, 24.00 and 24.06 do not. Each
        // photo is compared with the first, not with its neighbour, so slow drift is noticed.
        sameFocal = sameFocal && std::fabs(camera.focalLengthMm - shared.focalLengthMm) <= 0.05;
    }
    if (!sameMake)
        shared.make.clear();
    if (!sameModel)
        shared.model.clear();
    if (!sameLens)
        shared.lensModel.clear();
    // The 35 mm equivalent is not compared itself but goes with the focal length it belongs to.
    if (!sameFocal)
        shared.focalLengthMm = shared.focalLength35mm = 0.0;
    return shared;
}
