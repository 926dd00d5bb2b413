#pragma once

#include "core/camerainfo.h"
#include "core/cameramodel.h"
#include "core/exifk.h"
#include "core/lenschoice.h"

#include <map>
#include <string>
#include <vector>

class LensDatabase;
struct CameraProfile;

// Where the K of a corrected solve comes from: the record, the photo's Exif data, or the
// camera profile's focal length; None where none of them gives one.
enum class KSource { None, Record, Exif, Profile };

// Everything the perspective solve of one photo needs to know about its lens.
struct PhotoLens {
    LensCorrection correction;  // for solvePerspective(input, correction)
    LensCorrectionSource source = LensCorrectionSource::None;
    int profile = -1;           // for Profile: its index among the candidates
    std::string displayName;    // "camera profile: site-cam", "lens database: ...", "no lens correction"
    double kValue = 0.0;        // the K to put in the solve's input
    KSource kSource = KSource::None;
    // Why the photo's Exif data gave no K where the record has none, though it has the data.
    ExifKRefusal exifKRefusal = ExifKRefusal::None;
    ExifKSource exifKSource = ExifKSource::None;  // with kSource Exif: which of the photo's data gave it
    // The database knows the lens but the camera corrects its JPEGs: not offered unasked.
    bool databaseWithheld = false;
};

// A profile as the choice weighs it, named after its file.
ProfileCandidate profileCandidate(const CameraProfile& profile, const std::string& name);

// The user's profiles in folder, as candidates; a profile that cannot be read is left out and
// its message added to errors.
std::vector<ProfileCandidate> loadProfileCandidates(const std::string& folder, std::vector<std::string>& errors);

// The profiles of a folder kept between openings of photos: a profile is read again only when
// its file's size or modification time has changed, or it is new. A profile that cannot be
// read is left out, and its message kept for the window to tell.
class ProfileCache {
public:
    // The candidates of folder's profiles, by name; errors gets one message per profile that
    // cannot be read.
    std::vector<ProfileCandidate> load(const std::string& folder, std::vector<std::string>& errors);
    // How many times a profile has been read from its file (for tests).
    long reads() const { return reads_; }

private:
    struct Entry {
        long long size = -1;
        long long modifiedNs = -1;
        bool readable = false;
        ProfileCandidate candidate;
        std::string error;
    };
    std::string folder_;
    std::map<std::string, Entry> entries_;  // by path
    long reads_ = 0;
};

// Chooses the photo's lens correction (see chooseLensCorrection) and its K: a profile brings
// its own focal length; otherwise the record's K where it is above zero, else the Exif one.
// database may be null (no lens database).
PhotoLens photoLens(const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                    const std::vector<ProfileCandidate>& profiles, const LensDatabase* database,
                    const LensChoiceRequest& request = {});

// The corrections the photo's fitted sides choose among (core/lensstraightness): the automatic
// choice first, then each other of none, the lens database (unless withheld) and the profiles
// that fit the photo. Where the request forces a choice, only that one: the user's word stands.
std::vector<PhotoLens> photoLensCandidates(const CameraInfo& exif, int imageWidth, int imageHeight, double recordK,
                                           const std::vector<ProfileCandidate>& profiles,
                                           const LensDatabase* database, const LensChoiceRequest& request = {});

// "none", "lensfun", "profile"; "record", "exif", "profile", "" for the report's columns.
const char* lensCorrectionColumn(LensCorrectionSource source);
const char* kSourceColumn(KSource source);
