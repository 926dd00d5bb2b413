#include "app/photolens.h"

#include "core/exifk.h"
#include "files/cameraprofile.h"
#include "files/fileerror.h"
#include "image/lensdatabase.h"

#include <optional>

ProfileCandidate profileCandidate(const CameraProfile& profile, const std::string& name)
{
    ProfileCandidate c;
    c.name = name;
    c.make = profile.make;
    c.model = profile.model;
    c.lens = profile.lens;
    c.focalLengthMm = profile.focalLengthMm;
    c.imageWidth = profile.imageWidth;
    c.imageHeight = profile.imageHeight;
    c.camera = profile.camera;
    return c;
}

std::vector<ProfileCandidate> loadProfileCandidates(const std::string& folder, std::vector<std::string>& errors)
{
    std::vector<ProfileCandidate> candidates;
    for (const std::string& path : listCameraProfiles(folder)) {
        try {
            candidates.push_back(profileCandidate(readCameraProfile(path), cameraProfileName(path)));
        } catch (const FileError& e) {
            errors.emplace_back(e.what());
        }
    }
    return candidates;
}

PhotoLens photoLens(const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                    const std::vector<ProfileCandidate>& profiles, const LensDatabase* database,
                    const LensChoiceRequest& request)
{
    std::optional<LensDatabaseMatch> match;
    if (database)
        match = database->find(exif, imageWidth, imageHeight);
    const LensChoice choice = chooseLensCorrection(exif, imageWidth, imageHeight, profiles,
                                                   match ? match->displayName() : std::string(), request);
    PhotoLens lens;
    lens.source = choice.source;
    lens.displayName = choice.displayName;
    if (choice.source == LensCorrectionSource::Profile) {
        lens.correction = lensCorrectionFor(choice.camera);
        lens.kValue = 1.0 / choice.camera.focalLength;
        lens.kSource = KSource::Profile;
        return lens;
    }
    if (choice.source == LensCorrectionSource::LensDatabase)
        lens.correction.undistort = match->undistort;
    if (recordK > 0) {
        lens.kValue = recordK;
        lens.kSource = KSource::Record;
        return lens;
    }
    const double crop = match ? match->cropFactor : database ? database->cropFactor(exif) : 0.0;
    const ExifK k = kFromExif(exif, imageWidth, imageHeight, crop);
    if (k.source != ExifKSource::None) {
        lens.kValue = k.kValue;
        lens.kSource = KSource::Exif;
    }
    lens.exifKRefusal = k.refusal;
    return lens;
}

const char* lensCorrectionColumn(LensCorrectionSource source)
{
    switch (source) {
    case LensCorrectionSource::LensDatabase: return "lensfun";
    case LensCorrectionSource::Profile: return "profile";
    case LensCorrectionSource::None: break;
    }
    return "none";
}

const char* kSourceColumn(KSource source)
{
    switch (source) {
    case KSource::Record: return "record";
    case KSource::Exif: return "exif";
    case KSource::Profile: return "profile";
    case KSource::None: break;
    }
    return "";
}
