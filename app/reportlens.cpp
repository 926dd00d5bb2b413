#include "app/reportlens.h"

#include "app/photolens.h"
#include "files/cameraprofile.h"
#include "image/lensdatabase.h"

#include <memory>
#include <mutex>

namespace {

struct ChooserState {
    std::vector<ProfileCandidate> profiles;
    LensChoiceRequest request;
    std::once_flag databaseLoaded;
    std::unique_ptr<LensDatabase> database;

    const LensDatabase* lensDatabase()
    {
        std::call_once(databaseLoaded, [this] { database = std::make_unique<LensDatabase>(); });
        return database.get();
    }
};

}  // namespace

LensChooser reportLensChooser(const std::string& profileFolder, const std::string& forcedProfilePath,
                              std::vector<std::string>& errors)
{
    auto state = std::make_shared<ChooserState>();
    if (!forcedProfilePath.empty()) {
        state->profiles.push_back(profileCandidate(readCameraProfile(forcedProfilePath),
                                                   cameraProfileName(forcedProfilePath)));
        state->request = {LensChoiceRequest::ForceProfile, 0};
    } else if (!profileFolder.empty()) {
        state->profiles = loadProfileCandidates(profileFolder, errors);
    }
    return [state](const PhotoSize& photo, double recordK) {
        // A forced profile needs no database: it applies, or nothing does.
        const LensDatabase* database =
            state->request.kind == LensChoiceRequest::ForceProfile ? nullptr : state->lensDatabase();
        const PhotoLens lens = photoLens(photo.camera, photo.width, photo.height, recordK, state->profiles, database,
                                         state->request);
        return ReportLens{lens.correction, lens.kValue, lensCorrectionColumn(lens.source), kSourceColumn(lens.kSource),
                          lens.exifKRefusal};
    };
}
