#include "app/lensstate.h"

#include "files/fileerror.h"
#include "files/settingsfile.h"
#include "image/lensdatabase.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

LensState::LensState(QObject* parent)
    : QObject(parent)
{
}

void LensState::setSources(const std::string& profileFolder, const std::string& settingsPath,
                           std::shared_ptr<const LensDatabase> database)
{
    profileFolder_ = profileFolder;
    settingsPath_ = settingsPath;
    database_ = std::move(database);
}

std::vector<std::string> LensState::profileNames() const
{
    std::vector<std::string> names;
    for (const ProfileCandidate& profile : profiles_)
        names.push_back(profile.name);
    return names;
}

void LensState::setJudged(const PhotoLens& lens, const LensJudgement& judgement)
{
    lens_ = lens;
    judgement_ = judgement;
}

bool LensState::profileIsForPhoto(const std::string& name, int imageWidth, int imageHeight) const
{
    for (const ProfileCandidate& p : profiles_)
        if (p.name == name)
            return ::profileIsForPhoto(p, camera_, imageWidth, imageHeight);
    return false;
}

void LensState::takeCamera(const CameraInfo& camera, const std::string& folder, int imageWidth, int imageHeight)
{
    camera_ = camera;
    choice_.clear();
    if (!settingsPath_.empty()) {
        try {
            choice_ = readFolderLensChoice(settingsPath_, folder);
        } catch (const FileError&) {
            // The window tells of an unreadable settings file itself; the photo's data decides.
        }
    }
    choose(imageWidth, imageHeight);
}

void LensState::setChoice(const std::string& choice, int imageWidth, int imageHeight)
{
    choice_ = choice;
    choose(imageWidth, imageHeight);
}

void LensState::rememberChoice(const std::string& folder) const
{
    if (!settingsPath_.empty())
        writeFolderLensChoice(settingsPath_, folder, choice_);
}

std::shared_ptr<const LensDatabase> LensState::installedDatabase()
{
    static const std::shared_ptr<const LensDatabase> installed = std::make_shared<LensDatabase>();
    return installed;
}

void LensState::loadDatabaseInBackground()
{
    if (loading_)
        return;
    loading_ = new QFutureWatcher<std::shared_ptr<const LensDatabase>>(this);
    connect(loading_, &QFutureWatcherBase::finished, this, [this] {
        std::shared_ptr<const LensDatabase> loaded;
        try {
            loaded = loading_->result();
        } catch (const std::exception&) {
            // Without the database the photo's own data and the profiles still decide.
        }
        loading_->deleteLater();
        loading_ = nullptr;
        if (database_)
            return;  // one was given meanwhile
        database_ = loaded ? std::move(loaded) : std::make_shared<const LensDatabase>(std::string());
        if (camera_.hasLens())
            emit databaseLoaded();
    });
    loading_->setFuture(QtConcurrent::run(loader_));
}

void LensState::choose(int imageWidth, int imageHeight)
{
    // The profiles are looked at at every opening, so one just calibrated applies at once; only
    // those whose files changed are read again.
    profileErrors_.clear();
    profiles_ = profileFolder_.empty() ? std::vector<ProfileCandidate>() : profileCache_.load(profileFolder_, profileErrors_);
    const LensChoiceRequest request = lensRequestFor(choice_, profiles_);
    // The database is loaded only for a photo that names its camera or lens; without a
    // correction from it, its crop factor still gives the Exif K.
    const LensDatabase* database = nullptr;
    if (camera_.hasLens()) {
        if (!database_ && openedInBackground_)
            loadDatabaseInBackground();  // chooses again when it is in
        else if (!database_)
            database_ = loader_();
        database = database_.get();
    }
    candidates_ = photoLensCandidates(camera_, imageWidth, imageHeight, 0.0, profiles_, database, request);
    lens_ = candidates_.front();
    judgement_ = {};
    emit changed();
}
