/*
 * Builds the function that gives a report the lens of each photo. Profiles, forced request and
 * settings path are fixed before that function is returned; later calls add only the database and
 * the folder choices, on first need and each under its own guard, which lets threads share one
 * state. A call settles on a request, asks photoLensCandidates for the lenses and returns the
 * first with the others as its alternatives.
 */
#include "app/reportlens.h"

#include "core/inputerror.h"

#include "app/photolens.h"
#include "files/cameraprofile.h"
#include "files/fileerror.h"
#include "files/paths.h"
#include "files/settingsfile.h"
#include "image/lensdatabase.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// The once_flag and the mutex cannot be copied, so the chooser holds this through a shared
// pointer, and copies of the chooser use the same caches.
struct ChooserState {
    std::vector<ProfileCandidate> profiles;
    LensChoiceRequest request;
    std::once_flag databaseLoaded;
    std::unique_ptr<LensDatabase> database;

    const LensDatabase* lensDatabase()
    {
        // Threads arriving during the first load wait here until it is done. If the constructor
        // throws, the flag stays unset and the next call tries again.
        std::call_once(databaseLoaded, [this] { database = std::make_unique<LensDatabase>(); });
        return database.get();
    }

    // Each folder's choice is read once; a settings file that cannot be read chooses nothing.
    std::string settingsPath;
    std::mutex choicesLock;
    std::map<std::string, std::string> choices;

    std::string folderChoice(const std::string& folder)
    {
        if (settingsPath.empty())
            return {};
        // Held during the file read as well, so two threads asking for the same new folder read
        // its choice once; lookups of other folders wait meanwhile.
        const std::lock_guard lock(choicesLock);
        const auto known = choices.find(folder);
        if (known != choices.end())
            return known->second;
        std::string choice;
        try {
            choice = readFolderLensChoice(settingsPath, folder);
        } catch (const FileError&) {
        }
        // After a FileError the choice is still empty and is stored like any other, so the file is
        // not tried again for this folder.
        return choices[folder] = choice;
    }
};

}  // namespace

LensChooser reportLensChooser(const std::string& profileFolder, const std::string& forcedProfilePath,
                              std::vector<std::string>& errors, const std::string& settingsPath)
{
    auto state = std::make_shared<ChooserState>();
    // A forced profile becomes the whole list, and profileFolder is then not read even when it is
    // given.
    if (!forcedProfilePath.empty()) {
        state->profiles.push_back(profileCandidate(readCameraProfile(forcedProfilePath),
                                                   cameraProfileName(forcedProfilePath)));
        state->request = {LensChoiceRequest::ForceProfile, 0};
    } else if (!profileFolder.empty()) {
        state->profiles = loadProfileCandidates(profileFolder, errors);
    }
    state->settingsPath = settingsPath;
    return [state](const std::string& photoPath, const PhotoSize& photo, double recordK) {
        // The folder's own choice, as the window makes it, unless a profile is forced on all.
        const LensChoiceRequest request = state->request.kind == LensChoiceRequest::ForceProfile
            ? state->request
            : lensRequestFor(state->folderChoice(folderOfPath(photoPath)), state->profiles);
        // A forced profile needs no database: it applies, or nothing does.
        const LensDatabase* database =
            request.kind == LensChoiceRequest::ForceProfile ? nullptr : state->lensDatabase();
        const std::vector<PhotoLens> candidates = photoLensCandidates(photo.camera, photo.width, photo.height, recordK,
                                                                      state->profiles, database, request);
        const auto reportLens = [&](const PhotoLens& lens) {
            // Only a K taken from Exif data carries an estimated error; for other sources it is
            // reported as 0.
            const double kError =
                lens.kSource == KSource::Exif ? exifKRelativeError(photo.camera, lens.exifKSource) : 0.0;
            return ReportLens{lens.correction, lens.kValue, lensCorrectionColumn(lens.source),
                              kSourceColumn(lens.kSource), lens.exifKRefusal, kError, {}};
        };
        // The list must hold at least one entry, since front() of an empty vector is undefined; a
        // photo without a fitting lens needs an entry too.
        ReportLens chosen = reportLens(candidates.front());
        // Of three candidates, the first is chosen and the second and third become alternatives,
        // in that order.
        for (std::size_t i = 1; i < candidates.size(); ++i)
            chosen.alternatives.push_back(reportLens(candidates[i]));
        return chosen;
    };
}
