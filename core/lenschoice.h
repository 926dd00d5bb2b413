#pragma once

#include "core/camerainfo.h"
#include "core/cameramodel.h"

#include <optional>
#include <string>
#include <vector>

// Which lens correction a photo's measurement uses: a camera profile of the user's that fits
// the photo, else the lens database's entry for its lens, else none.

enum class LensCorrectionSource { None, LensDatabase, Profile };

// What the choice needs to know of one camera profile.
struct ProfileCandidate {
    std::string name;  // "site-cam"
    std::string make;
    std::string model;
    std::string lens;
    double focalLengthMm = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    CameraModel camera;
};

// What the user asked for: the automatic choice, no correction, or one profile by its index
// among the candidates, whatever the photo's Exif data says.
struct LensChoiceRequest {
    enum Kind { Automatic, ForceNone, ForceProfile, ForceDatabase } kind = Automatic;
    int profile = -1;
};

// The request a folder's stored choice makes ("none", "lensfun", "profile:<name>", "" for
// automatic),
// the profile named by its index among profiles; a profile no longer among them leaves the
// choice to the photo's own data.
LensChoiceRequest lensRequestFor(const std::string& folderChoice, const std::vector<ProfileCandidate>& profiles);

struct LensChoice {
    LensCorrectionSource source = LensCorrectionSource::None;
    int profile = -1;            // the candidate's index, for Profile
    CameraModel camera;          // for Profile: scaled to the photo's size
    std::string displayName;     // "camera profile: site-cam", the database's name, "no lens correction"
};

// A profile fits a photo when it has a make and model and they, the lens and the focal length
// (to 0.05 mm) are the photo's, and it was calibrated on photos of the same upright size.
bool profileFitsPhoto(const ProfileCandidate& profile, const CameraInfo& photo, int imageWidth, int imageHeight);

// A profile is for a photo made with its camera (make and model, where both name one) at its
// shape (a reduced copy counts): what choosing it by hand asks about otherwise.
bool profileIsForPhoto(const ProfileCandidate& profile, const CameraInfo& photo, int imageWidth, int imageHeight);

// The camera of a profile for a photo of another size of the same shape (a reduced copy);
// empty where the shapes differ (another crop, or turned by a quarter).
std::optional<CameraModel> profileCameraForSize(const ProfileCandidate& profile, int imageWidth, int imageHeight);

// The first fitting profile, else the database (databaseName non-empty when it knows the
// lens) unless the camera corrects its JPEGs, else none; a forced profile applies when it can
// be scaled to the photo, else none; the forced database where it knows the lens, else none.
LensChoice chooseLensCorrection(const CameraInfo& photo, int imageWidth, int imageHeight,
                                const std::vector<ProfileCandidate>& profiles, const std::string& databaseName,
                                const LensChoiceRequest& request = {}, bool cameraCorrects = false);

// Whether the camera corrects its lens's distortion in the JPEGs it writes, so that a lens
// database (measured on raw files) would bend the photo's straight lines: a mirrorless
// system camera (its mount, as the lens database names it: Micro 4/3, Sony E, Fujifilm X and
// G, Canon RF and EF-M, Nikon Z and 1, Leica L, Samsung NX, Pentax Q), whose makers correct
// by default and for many lenses always, or a phone (Exif make Apple or Google, or a model
// naming an iPhone or Pixel). A photo a raw developer wrote (its Exif software darktable,
// RawTherapee, Lightroom, Capture One, DxO) is not the camera's JPEG.
bool cameraCorrectsItsJpegs(const CameraInfo& photo, const std::string& mount);
