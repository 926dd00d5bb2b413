/*
 * Decides which lens correction applies to a photo and hands back the camera model or database
 * name to use. A folder's stored text becomes a request; a forced request is answered by itself,
 * without falling back to another source, while the automatic one tries the profiles in order,
 * then the database, then nothing. Profiles calibrated at another size can be rescaled as long as
 * the shape is the same. A separate test on software, mount, make and model tells whether the
 * camera has already corrected its JPEGs, which keeps the automatic choice from using the
 * database.
 */
#include "core/lenschoice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace {

const char* const NoCorrection = "no lens correction";

LensChoice none()
{
    LensChoice c;
    c.displayName = NoCorrection;
    return c;
}

}  // namespace

// The lens names must be equal even when empty, so a profile without a lens name fits only a photo
// without one. The size must match exactly, which lets the automatic choice use the profile's
// camera unscaled.
bool profileFitsPhoto(const ProfileCandidate& profile, const CameraInfo& photo, int imageWidth, int imageHeight)
{
    return !profile.make.empty() && !profile.model.empty() && profile.make == photo.make && profile.model == photo.model
           && profile.lens == photo.lensModel && std::fabs(profile.focalLengthMm - photo.focalLengthMm) <= 0.05
           && profile.imageWidth == imageWidth && profile.imageHeight == imageHeight;
}

std::optional<CameraModel> profileCameraForSize(const ProfileCandidate& profile, int imageWidth, int imageHeight)
{
    if (profile.imageWidth <= 0 || profile.imageHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return std::nullopt;
    const double sx = double(imageWidth) / profile.imageWidth;
    // From 6000 x 4001 to 3000 x 2001 the scales differ by 0.000125, or 0.75 pixel over the longer
    // side, and pass; a quarter turn to 2001 x 3000 is far beyond the limit.
    const double sy = double(imageHeight) / profile.imageHeight;
    // A reduced copy rounds its sides to whole pixels: allow a pixel's worth of difference.
    if (std::fabs(sx - sy) * std::max(profile.imageWidth, profile.imageHeight) > 1.0 + 1e-9 * sx)
        return std::nullopt;
    CameraModel camera = profile.camera;
    // The distortion is in normalised coordinates: only the pinhole scales.
    camera.focalLength *= sx;
    // Whole coordinates are pixel centres, so the image's edge lies at -0.5 and scaling has to
    // start there: at half size 2999.5 becomes 3000 * 0.5 - 0.5 = 1499.5.
    camera.principalX = (camera.principalX + 0.5) * sx - 0.5;
    camera.principalY = (camera.principalY + 0.5) * sy - 0.5;
    return camera;
}

bool profileIsForPhoto(const ProfileCandidate& profile, const CameraInfo& photo, int imageWidth, int imageHeight)
{
    // A side with neither make nor model cannot contradict the other, so it passes. Lens and focal
    // length are not compared here, unlike in profileFitsPhoto.
    const bool sameCamera = (profile.make.empty() && profile.model.empty()) || (photo.make.empty() && photo.model.empty())
                            || (profile.make == photo.make && profile.model == photo.model);
    return sameCamera && profileCameraForSize(profile, imageWidth, imageHeight).has_value();
}

LensChoice chooseLensCorrection(const CameraInfo& photo, int imageWidth, int imageHeight,
                                const std::vector<ProfileCandidate>& profiles, const std::string& databaseName,
                                const LensChoiceRequest& request, bool cameraCorrects)
{
    const auto useProfile = [&](std::size_t i, const CameraModel& camera) {
        LensChoice c;
        c.source = LensCorrectionSource::Profile;
        c.profile = int(i);
        c.camera = camera;
        c.displayName = "camera profile: " + profiles[i].name;
        return c;
    };
    switch (request.kind) {
    case LensChoiceRequest::ForceNone:
        return none();
    case LensChoiceRequest::ForceDatabase:
        // cameraCorrects is not consulted here: an explicit request for the database overrides it.
        if (databaseName.empty())
            return none();
        {
            LensChoice c;
            c.source = LensCorrectionSource::LensDatabase;
            c.displayName = databaseName;
            return c;
        }
    case LensChoiceRequest::ForceProfile:
        // The sign is tested before the cast, since the default index -1 would turn into a huge
        // unsigned number. A bad index or another shape gives no correction, not the automatic
        // choice.
        if (request.profile >= 0 && std::size_t(request.profile) < profiles.size())
            if (const auto camera = profileCameraForSize(profiles[std::size_t(request.profile)], imageWidth, imageHeight))
                return useProfile(std::size_t(request.profile), *camera);
        return none();
    case LensChoiceRequest::Automatic:
        break;
    }
    // The order of profiles matters: where several fit, the first is taken.
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (profileFitsPhoto(profiles[i], photo, imageWidth, imageHeight))
            return useProfile(i, profiles[i].camera);
    if (!databaseName.empty() && !cameraCorrects) {
        LensChoice c;
        c.source = LensCorrectionSource::LensDatabase;
        c.displayName = databaseName;
        return c;
    }
    return none();
}

LensChoiceRequest lensRequestFor(const std::string& folderChoice, const std::vector<ProfileCandidate>& profiles)
{
    LensChoiceRequest request;
    if (folderChoice == "none") {
        request.kind = LensChoiceRequest::ForceNone;
    } else if (folderChoice == "lensfun") {
        request.kind = LensChoiceRequest::ForceDatabase;
    } else if (folderChoice.starts_with("profile:")) {
        // The 8 is the length of "profile:". With no match, the request keeps its default,
        // Automatic; where names repeat, the last one wins because the loop runs on.
        const std::string name = folderChoice.substr(8);
        for (std::size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].name == name)
                request = {LensChoiceRequest::ForceProfile, int(i)};
    }
    return request;
}

namespace {

std::string lowered(std::string_view text)
{
    // The characters go through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which bytes beyond ASCII can be.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Only text is lowered, so word must already be in lower case to match.
bool containsText(std::string_view text, std::string_view word)
{
    return lowered(text).find(word) != std::string::npos;
}

}  // namespace

bool cameraCorrectsItsJpegs(const CameraInfo& photo, const std::string& mount)
{
    // This has to come before the mount and make tests, which would otherwise return true for a
    // developed raw file from such a camera.
    for (std::string_view developer : {"darktable", "rawtherapee", "lightroom", "capture one", "dxo"})
        if (containsText(photo.software, developer))
            return false;
    static constexpr std::array<std::string_view, 12> MirrorlessMounts{
        "Micro 4/3 System", "Sony E", "Fujifilm X", "Fujifilm G", "Canon RF", "Canon EF-M", "Nikon Z", "Nikon CX",
        "Leica L", "Samsung NX", "Samsung NX mini", "Pentax Q"};
    // The mount is compared whole and with its case, so these strings must stay spelled as the
    // lens database spells them.
    if (std::find(MirrorlessMounts.begin(), MirrorlessMounts.end(), mount) != MirrorlessMounts.end())
        return true;
    const std::string make = lowered(photo.make);
    return make == "apple" || make == "google" || containsText(photo.model, "iphone")
           || containsText(photo.model, "pixel");
}
