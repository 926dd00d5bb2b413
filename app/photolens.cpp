/*
 * Turns what is known about one photo (its Exif data, size, record K, camera profiles and an
 * optional lens database) into a PhotoLens: a correction and a K, with where each came from.
 * Profiles are first read from a folder into a candidate vector, either afresh or through a cache
 * keyed by path; a choice then names a profile by its position in that vector, so the same vector
 * in the same order must stay with the result. The database lookup runs once per call, and its
 * outcome feeds each choice made in that call. The two functions at the end turn the sources into
 * report words.
 */
#include "app/photolens.h"

#include "core/exifk.h"
#include "files/cameraprofile.h"
#include "files/fileerror.h"
#include "image/lensdatabase.h"

#include <optional>

#include <sys/stat.h>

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

// Messages are appended and errors is never cleared, so the caller passes in an empty vector or
// collects over several calls. Only FileError is caught; another exception ends the whole load.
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

std::vector<ProfileCandidate> ProfileCache::load(const std::string& folder, std::vector<std::string>& errors)
{
    // Entries belong to one folder at a time, so switching to another folder and back reads its
    // profiles again.
    if (folder != folder_) {
        entries_.clear();
        folder_ = folder;
    }
    std::map<std::string, Entry> seen;
    std::vector<ProfileCandidate> candidates;
    for (const std::string& path : listCameraProfiles(folder)) {
        struct stat st {};
        const bool stated = ::stat(path.c_str(), &st) == 0;
        const long long size = stated ? (long long)st.st_size : -1;
        // Seconds and nanoseconds are joined into one number, so two writes within the same second
        // can still differ: 5 s and 20 ns give 5000000020. The cast comes before the
        // multiplication to keep it in 64 bits.
        const long long modified = stated ? (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : -1;
        Entry entry;
        // Without the stated test, a file whose stat failed twice would match its own -1 and -1
        // and count as unchanged. As it is, such a file is read on each load.
        if (const auto it = entries_.find(path); it != entries_.end() && stated && it->second.size == size
                                                  && it->second.modifiedNs == modified) {
            entry = std::move(it->second);
        } else {
            entry.size = size;
            entry.modifiedNs = modified;
            // Counted before the read, so failed attempts are included.
            ++reads_;
            try {
                entry.candidate = profileCandidate(readCameraProfile(path), cameraProfileName(path));
                entry.readable = true;
            } catch (const FileError& e) {
                // A failure is kept like a success: the message is reported again on later loads,
                // without another read, until the file's size or time changes.
                entry.error = e.what();
            }
        }
        // This has to come before the entry is moved into seen, which empties it.
        if (entry.readable)
            candidates.push_back(entry.candidate);
        else
            errors.push_back(entry.error);
        seen.emplace(path, std::move(entry));
    }
    entries_ = std::move(seen);  // profiles gone from the folder are forgotten
    return candidates;
}

namespace {

// The part of the decision that does not depend on the request, so one lookup can serve several
// forced choices.
struct LensLookup {
    std::optional<LensDatabaseMatch> match;
    bool cameraCorrects = false;
};

LensLookup lookUp(const CameraInfo& exif, int imageWidth, int imageHeight, const LensDatabase* database)
{
    LensLookup l;
    if (database)
        l.match = database->find(exif, imageWidth, imageHeight);
    l.cameraCorrects = cameraCorrectsItsJpegs(exif, l.match ? l.match->mount : std::string());
    return l;
}

PhotoLens lensOf(const LensLookup& lookup, const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                 const std::vector<ProfileCandidate>& profiles, const LensDatabase* database,
                 const LensChoiceRequest& request)
{
    const std::optional<LensDatabaseMatch>& match = lookup.match;
    const LensChoice choice = chooseLensCorrection(exif, imageWidth, imageHeight, profiles,
                                                   match ? match->displayName() : std::string(), request,
                                                   lookup.cameraCorrects);
    PhotoLens lens;
    lens.source = choice.source;
    lens.displayName = choice.displayName;
    lens.profile = choice.profile;
    lens.databaseWithheld = match && lookup.cameraCorrects && choice.source != LensCorrectionSource::LensDatabase;
    // A profile settles K as well, so recordK and the Exif data are not consulted: a focalLength
    // of 2000 gives a K of 0.0005.
    if (choice.source == LensCorrectionSource::Profile) {
        lens.correction = lensCorrectionFor(choice.camera);
        lens.kValue = 1.0 / choice.camera.focalLength;
        lens.kSource = KSource::Profile;
        return lens;
    }
    // match is dereferenced unchecked, which relies on the database being chosen only when there
    // was a match.
    if (choice.source == LensCorrectionSource::LensDatabase)
        lens.correction.undistort = match->undistort;
    // A zero or negative recordK means the record has none. With a usable one, exifKRefusal stays
    // None because the Exif data is not tried.
    if (recordK > 0) {
        lens.kValue = recordK;
        lens.kSource = KSource::Record;
        return lens;
    }
    // The matched lens's crop factor comes first, then what the database gives for the Exif data
    // alone; 0.0 stands for no crop factor.
    const double crop = match ? match->cropFactor : database ? database->cropFactor(exif) : 0.0;
    const ExifK k = kFromExif(exif, imageWidth, imageHeight, crop);
    if (k.source != ExifKSource::None) {
        lens.kValue = k.kValue;
        lens.kSource = KSource::Exif;
        lens.exifKSource = k.source;
    }
    lens.exifKRefusal = k.refusal;
    return lens;
}

}  // namespace

PhotoLens photoLens(const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                    const std::vector<ProfileCandidate>& profiles, const LensDatabase* database,
                    const LensChoiceRequest& request)
{
    return lensOf(lookUp(exif, imageWidth, imageHeight, database), exif, imageWidth, imageHeight, recordK, profiles,
                  database, request);
}

std::vector<PhotoLens> photoLensCandidates(const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                                           const std::vector<ProfileCandidate>& profiles,
                                           const LensDatabase* database, const LensChoiceRequest& request)
{
    const LensLookup lookup = lookUp(exif, imageWidth, imageHeight, database);
    std::vector<PhotoLens> candidates{lensOf(lookup, exif, imageWidth, imageHeight, recordK, profiles, database, request)};
    if (request.kind != LensChoiceRequest::Automatic)
        return candidates;
    // Copies: the vector grows below.
    const LensCorrectionSource automatic = candidates.front().source;
    const int automaticProfile = candidates.front().profile;
    const bool withheld = candidates.front().databaseWithheld;
    const auto add = [&](const LensChoiceRequest& forced) {
        PhotoLens lens = lensOf(lookup, exif, imageWidth, imageHeight, recordK, profiles, database, forced);
        // Each candidate carries the automatic choice's flag, whatever its own forced request
        // worked out.
        lens.databaseWithheld = withheld;
        candidates.push_back(std::move(lens));
    };
    if (automatic != LensCorrectionSource::None)
        add({LensChoiceRequest::ForceNone, -1});
    if (lookup.match && !lookup.cameraCorrects && automatic != LensCorrectionSource::LensDatabase)
        add({LensChoiceRequest::ForceDatabase, -1});
    // The index passed on is the one in the full profiles vector, not among those that fit. With
    // three fitting profiles and profile 1 chosen automatically, 0 and 2 are added, so no
    // correction is tried twice.
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (profileFitsPhoto(profiles[i], exif, imageWidth, imageHeight)
            && !(automatic == LensCorrectionSource::Profile && automaticProfile == int(i)))
            add({LensChoiceRequest::ForceProfile, int(i)});
    return candidates;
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
    // Unlike the correction column, a missing K gives an empty string rather than "none".
    case KSource::None: break;
    }
    return "";
}
