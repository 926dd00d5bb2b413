#include "app/inputstate.h"

std::vector<MeasurementInput> InputState::carried() const
{
    std::vector<MeasurementInput> carried;
    for (const MeasurementInput input : {MeasurementInput::KValue, MeasurementInput::Distance, MeasurementInput::VAngle})
        if (source(input).origin == InputOrigin::Carried)
            carried.push_back(input);
    return carried;
}

bool InputState::setSources(const std::array<InputSource, 3>& sources)
{
    if (sources == sources_)
        return false;
    sources_ = sources;
    return true;
}

InputState::Change InputState::setText(MeasurementInput input, const std::string& text)
{
    std::string& field = input == MeasurementInput::KValue     ? texts_.kValueText
                         : input == MeasurementInput::Distance ? texts_.distanceText
                                                               : texts_.vAngleText;
    if (field == text)
        return {};
    field = text;
    std::array<InputSource, 3> sources = sources_;
    sources[std::size_t(input)] = {InputOrigin::Own, {}};
    return {true, setSources(sources)};
}

InputState::Change InputState::takeRecord(RecordFields& fields, const std::string& folder, const CameraInfo& camera,
                                          int imageWidth, int imageHeight)
{
    // One stand, one camera: the photo before's numbers belong to this photo only when it lies
    // in the same folder and was taken by the same camera at the same focal length and size.
    const bool sameCamera = !previousPhotoName_.isEmpty() && previousFolder_ == folder
                            && camera.make == previousCamera_.make && camera.model == previousCamera_.model
                            && camera.focalLengthMm == previousCamera_.focalLengthMm
                            && imageWidth == previousWidth_ && imageHeight == previousHeight_;
    const MeasurementInputs unset;
    std::array<InputSource, 3> sources{};
    const auto take = [&](std::string& read, const std::string& before, const std::string& none, MeasurementInput which) {
        InputSource& source = sources[std::size_t(which)];
        if (!read.empty()) {
            source.origin = InputOrigin::Own;
            return;
        }
        const InputSource& was = sources_[std::size_t(which)];
        if (sameCamera && was.origin != InputOrigin::Unset) {
            read = before;
            source = {InputOrigin::Carried, was.origin == InputOrigin::Carried ? was.carriedFrom : previousPhotoName_};
        } else {
            read = none;
        }
    };
    take(fields.kValueText, texts_.kValueText, unset.kValueText, MeasurementInput::KValue);
    take(fields.distanceText, texts_.distanceText, unset.distanceText, MeasurementInput::Distance);
    take(fields.vAngleText, texts_.vAngleText, unset.vAngleText, MeasurementInput::VAngle);
    const MeasurementInputs read{fields.kValueText, fields.distanceText, fields.vAngleText};
    const bool changed = read != texts_ || sources != sources_;
    const bool sourcesChanged = setSources(sources);
    if (changed)
        texts_ = read;
    return {changed, sourcesChanged};
}

InputState::Change InputState::ownCarried()
{
    std::array<InputSource, 3> sources = sources_;
    for (InputSource& source : sources)
        if (source.origin == InputOrigin::Carried)
            source = {InputOrigin::Own, {}};
    return {false, setSources(sources)};
}

void InputState::rememberPhoto(const QString& fileName, const std::string& folder, const CameraInfo& camera,
                               int imageWidth, int imageHeight)
{
    previousPhotoName_ = fileName;
    previousFolder_ = folder;
    previousCamera_ = camera;
    previousWidth_ = imageWidth;
    previousHeight_ = imageHeight;
}

bool InputState::setDistanceError(std::optional<double> metres)
{
    if (metres == distanceError_)
        return false;
    distanceError_ = metres;
    return true;
}

bool InputState::setKValueError(std::optional<double> kUnits)
{
    if (kUnits == kValueError_)
        return false;
    kValueError_ = kUnits;
    return true;
}

void InputState::setDefaultErrors(double distanceM, double kRelative)
{
    defaultDistanceErrorM_ = distanceM;
    defaultKRelative_ = kRelative;
}
