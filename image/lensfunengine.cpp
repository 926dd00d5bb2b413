#include "image/lensfunengine.h"

#include <lensfun.h>

#include <cmath>
#include <memory>

namespace {


// No camera writes a make, model or lens name this long; the database's fuzzy matching is not
// meant for megabytes of text.
constexpr std::size_t MaxNameLength = 256;

bool usableName(const std::string& name) { return name.size() <= MaxNameLength && name.find('\0') == std::string::npos; }

struct FreeList {
    void operator()(const void* list) const { lf_free(const_cast<void*>(list)); }
};
template <typename T>
using LensfunList = std::unique_ptr<const T*[], FreeList>;

const lfCamera* findCamera(const lfDatabase& db, const CameraInfo& info)
{
    if (info.model.empty() || !usableName(info.make) || !usableName(info.model))
        return nullptr;
    const LensfunList<lfCamera> cameras(db.FindCamerasExt(info.make.empty() ? nullptr : info.make.c_str(), info.model.c_str()));
    return cameras && cameras[0] ? cameras[0] : nullptr;
}

// One modifier maps one way: the reverse one, which makes a photo from a corrected one, says
// for each photo pixel where it lies in the corrected photo. Each keeps the database alive,
// since it may point into it.
std::function<bool(MarkPoint&)> mapping(std::shared_ptr<lfDatabase> db, const lfLens* lens, float crop, int width,
                                        int height, float focal, bool reverse)
{
    auto modifier = std::make_shared<lfModifier>(lens, crop, width, height);
    // Distance and aperture matter only for vignetting; the scale stays 1 so that the
    // corrected photo keeps the database's own normalisation.
    const int done = modifier->Initialize(lens, LF_PF_F32, focal, 8.0f, 1000.0f, 1.0f, lens->Type,
                                          LF_MODIFY_DISTORTION, reverse);
    if (!(done & LF_MODIFY_DISTORTION))
        return {};
    return [db = std::move(db), modifier](MarkPoint& point) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || std::fabs(point.x) > 1e7 || std::fabs(point.y) > 1e7)
            return false;
        alignas(16) float result[2] = {0, 0};
        // For each pixel of its output, the modifier gives where it comes from in its input:
        // the corrected photo's pixel in the photo (forward) or the photo's in the corrected
        // photo (reverse).
        if (!modifier->ApplyGeometryDistortion(float(point.x), float(point.y), 1, 1, result))
            return false;
        if (!std::isfinite(result[0]) || !std::isfinite(result[1]))
            return false;
        point = {result[0], result[1]};
        return true;
    };
}

class Database : public LensfunDatabase {
public:
    Database() : database(std::make_shared<lfDatabase>()) {}

    std::shared_ptr<lfDatabase> database;

    bool empty() const override
    {
        const lfCamera* const* cameras = database->GetCameras();
        return !cameras || !cameras[0];
    }

    double cropFactor(const CameraInfo& info) const override
    {
        const lfCamera* camera = findCamera(*database, info);
        return camera ? camera->CropFactor : 0.0;
    }

    std::optional<LensDatabaseMatch> find(const CameraInfo& info, int imageWidth, int imageHeight) const override
    {
        if (imageWidth <= 0 || imageHeight <= 0 || imageWidth > 1'000'000 || imageHeight > 1'000'000)
            return std::nullopt;
        if (!std::isfinite(info.focalLengthMm) || !(info.focalLengthMm > 0) || !usableName(info.lensModel))
            return std::nullopt;
        const lfCamera* camera = findCamera(*database, info);
        if (!camera || !(camera->CropFactor > 0))
            return std::nullopt;

        const lfLens* lens = nullptr;
        if (!info.lensModel.empty()) {
            const LensfunList<lfLens> lenses(database->FindLenses(camera, nullptr, info.lensModel.c_str()));
            if (lenses && lenses[0])
                lens = lenses[0];
        } else {
            const LensfunList<lfLens> lenses(database->FindLenses(camera, nullptr, nullptr));
            if (lenses && lenses[0] && !lenses[1])
                lens = lenses[0];
        }
        if (!lens)
            return std::nullopt;
        // The models are fitted over the lens's range; beyond it they mean nothing.
        const double focal = info.focalLengthMm;
        if (lens->MinFocal > 0 && (focal < lens->MinFocal * 0.99 || focal > std::max(lens->MinFocal, lens->MaxFocal) * 1.01))
            return std::nullopt;

        LensDatabaseMatch match;
        match.lensName = lens->Model;  // its first string: the name as the database spells it, untranslated
        match.focalLengthMm = focal;
        match.cropFactor = camera->CropFactor;
        match.mount = camera->Mount ? camera->Mount : "";
        match.undistort = mapping(database, lens, camera->CropFactor, imageWidth, imageHeight, float(focal), true);
        match.distort = mapping(database, lens, camera->CropFactor, imageWidth, imageHeight, float(focal), false);
        if (!match.undistort || !match.distort)
            return std::nullopt;
        return match;
    }
};

LensfunDatabase* openInstalled()
{
    auto* db = new Database;
    db->database->Load();
    return db;
}

LensfunDatabase* openXml(const std::string& xml)
{
    auto* db = new Database;
    db->database->Load("xml", xml.data(), xml.size());
    return db;
}

}  // namespace

extern "C" const LensfunEngine* mirelta_lensfun_engine()
{
    static const LensfunEngine engine{openInstalled, openXml};
    return &engine;
}
