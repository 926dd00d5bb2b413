#pragma once

#include "core/camerainfo.h"
#include "core/measurement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class LensfunDatabase;

// What the lens database knows about the lens that took a photo: how to undo its distortion
// exactly as the database defines the corrected photo (its own distortion model, crop factor
// and normalisation), and a name to show.
struct LensDatabaseMatch {
    std::string lensName;      // "Canon EF 24-105mm f/4L IS USM"
    double focalLengthMm = 0;  // the photo's
    double cropFactor = 0;     // the camera's
    std::string mount;         // the camera's, as the database names it ("Sony E", "Canon EF")
    // Photo pixels to pixels of the corrected photo, in place; false where a point has none.
    // Both share the database's modifiers and stay valid after the database is gone.
    std::function<bool(MarkPoint&)> undistort;
    // The other way: where a pixel of the corrected photo lies in the photo.
    std::function<bool(MarkPoint&)> distort;

    // "lens database: Canon EF 24-105mm f/4L IS USM at 24 mm"
    std::string displayName() const;
};

// The lens database installed with lensfun. Loading it reads a few hundred XML files, so one
// instance serves many photos; lookups are const and may run on several threads at once.
class LensDatabase {
public:
    // Loads the installed database; an empty one when none is installed.
    LensDatabase();
    // Loads only the given XML text (lensfun's own format), for tests.
    explicit LensDatabase(const std::string& xml);
    ~LensDatabase();
    LensDatabase(const LensDatabase&) = delete;
    LensDatabase& operator=(const LensDatabase&) = delete;

    bool empty() const;

    // The camera's crop factor; 0 when the database does not know the camera.
    double cropFactor(const CameraInfo& info) const;

    // The lens correction for a photo of the given upright size; empty when the database does
    // not know the camera or the lens, the focal length is outside the lens's range, or the
    // lens has no distortion model. A photo without a lens model matches only where the
    // camera has one lens in the database (a compact camera).
    std::optional<LensDatabaseMatch> find(const CameraInfo& info, int imageWidth, int imageHeight) const;

private:
    std::unique_ptr<LensfunDatabase> database;  // null when lensfun cannot be loaded
};
