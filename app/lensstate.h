#pragma once

// The lens correction of the open photo: the camera its Exif names, the camera profiles and
// the choice remembered for its folder, the lens database (loaded on a worker after a
// background open), and the correction chosen from them. The document solves with lens()
// and hears of every new choice through changed().

#include "app/photolens.h"
#include "core/camerainfo.h"
#include "core/lensstraightness.h"

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LensDatabase;

class LensState : public QObject {
    Q_OBJECT

public:
    explicit LensState(QObject* parent = nullptr);

    // Where the camera profiles and the per-folder choices are kept, and the lens database
    // (null: the installed one, loaded when a photo first names its camera). Until set, no
    // profile applies and no choice is remembered.
    void setSources(const std::string& profileFolder, const std::string& settingsPath,
                    std::shared_ptr<const LensDatabase> database = {});
    // How the installed lens database is loaded (for tests: a slow disk); the default reads it.
    using DatabaseLoader = std::function<std::shared_ptr<const LensDatabase>()>;
    void setDatabaseLoader(DatabaseLoader loader) { loader_ = std::move(loader); }

    // The open photo's correction and the K it brings where the record has none.
    const PhotoLens& lens() const { return lens_; }
    const CameraInfo& camera() const { return camera_; }
    // The corrections Fit Marks to Edges judges by the fitted sides, the automatic choice
    // first (photoLensCandidates), and how the last fit judged them; NotJudged until a fit.
    const std::vector<PhotoLens>& candidates() const { return candidates_; }
    const LensJudgement& judgement() const { return judgement_; }
    // Puts the correction a fit judged best, or its undo left (one of candidates()).
    void setJudged(const PhotoLens& lens, const LensJudgement& judgement);
    // Whether the profile of that name was made with the photo's camera (its Exif make and
    // model, where the photo names them) on photos of its shape.
    bool profileIsForPhoto(const std::string& name, int imageWidth, int imageHeight) const;
    // The profiles the user can choose from, by name.
    std::vector<std::string> profileNames() const;
    // The user's choice for the open photo's folder: "" the photo's own data decides, "none",
    // or "profile:<name>".
    const std::string& choice() const { return choice_; }
    // Why each camera profile left out of the choice could not be read; empty when all could.
    const std::vector<std::string>& unreadableProfiles() const { return profileErrors_; }
    // How many times a profile has been read from its file (for tests).
    long profileReads() const { return profileCache_.reads(); }

    // After a background open the database is loaded on a worker, not on the window's thread.
    void setOpenedInBackground(bool on) { openedInBackground_ = on; }
    // The opened photo's camera, with the choice remembered for folder; then chooses.
    void takeCamera(const CameraInfo& camera, const std::string& folder, int imageWidth, int imageHeight);
    // Chooses the correction again, for a photo of that size: the profiles are read again
    // where their files changed.
    void choose(int imageWidth, int imageHeight);
    // Chooses again with choice; the fits' judgement goes.
    void setChoice(const std::string& choice, int imageWidth, int imageHeight);
    // Remembers the choice for folder; throws FileError when it cannot be stored.
    void rememberChoice(const std::string& folder) const;

signals:
    void changed();
    // The database loaded on a worker is in: a photo that names its lens may choose again.
    void databaseLoaded();

private:
    static std::shared_ptr<const LensDatabase> installedDatabase();
    void loadDatabaseInBackground();

    CameraInfo camera_;
    std::string profileFolder_;
    std::string settingsPath_;
    std::shared_ptr<const LensDatabase> database_;
    // Reading the installed database takes 60 to 110 ms: after a background open it is loaded
    // on a worker, the photo showing meanwhile, and the lens is chosen again once it is in.
    DatabaseLoader loader_ = &installedDatabase;
    QFutureWatcher<std::shared_ptr<const LensDatabase>>* loading_ = nullptr;
    bool openedInBackground_ = false;
    std::vector<ProfileCandidate> profiles_;
    ProfileCache profileCache_;
    std::vector<std::string> profileErrors_;
    std::string choice_;
    PhotoLens lens_;
    std::vector<PhotoLens> candidates_;
    LensJudgement judgement_;
};
