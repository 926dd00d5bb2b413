// Feeds arbitrary bytes to the camera profile reader: it either refuses them with a message or
// gives a profile whose camera undistorts without trouble and that reads back the same once written.
#include "files/cameraprofile.h"
#include "files/fileerror.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CameraProfile profile;
    try {
        profile = parseCameraProfile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FileError& e) {
        if (std::strlen(e.what()) == 0)
            std::abort();
        return 0;
    }
    // What the reader lets through is a camera the arithmetic can use: a corner of the photo
    // undistorts to a finite point or is refused, in bounded time.
    const CameraModel& c = profile.camera;
    if (!std::isfinite(c.focalLength) || !(c.focalLength > 0) || profile.imageWidth <= 0 || profile.imageHeight <= 0)
        std::abort();
    if (const auto p = undistortPoint(c, {0, 0}); p && (!std::isfinite(p->x) || !std::isfinite(p->y)))
        std::abort();

    const CameraProfile again = parseCameraProfile(composeCameraProfile(profile));
    bool same = sameBits(again.camera.focalLength, c.focalLength) && sameBits(again.camera.principalX, c.principalX)
                && sameBits(again.camera.principalY, c.principalY) && sameBits(again.camera.k1, c.k1)
                && sameBits(again.camera.k2, c.k2) && sameBits(again.camera.k3, c.k3) && sameBits(again.camera.p1, c.p1)
                && sameBits(again.camera.p2, c.p2) && again.imageWidth == profile.imageWidth
                && again.imageHeight == profile.imageHeight && sameBits(again.rms, profile.rms)
                && again.make == profile.make && again.model == profile.model && again.lens == profile.lens
                && sameBits(again.focalLengthMm, profile.focalLengthMm) && again.perPhotoRms.size() == profile.perPhotoRms.size();
    for (std::size_t i = 0; same && i < profile.perPhotoRms.size(); ++i)
        same = again.perPhotoRms[i].photo == profile.perPhotoRms[i].photo
               && sameBits(again.perPhotoRms[i].rms, profile.perPhotoRms[i].rms);
    if (!same)
        std::abort();
    return 0;
}
