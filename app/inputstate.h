#pragma once

// The record's three numbers as the boxes show them, where each one comes from, the photo
// before that numbers a record lacks are carried from, and the inputs' own errors a record
// keeps. The document owns one and tells of its changes.

#include "core/camerainfo.h"
#include "core/inputerror.h"
#include "files/recordfile.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

// The three numbers a record gives, as the text the number boxes show for them. The numbers
// are read from that text, so a record written back holds what the user saw.
struct MeasurementInputs {
    std::string kValueText = "0";
    std::string distanceText = "0";
    std::string vAngleText = "0";

    bool operator==(const MeasurementInputs&) const = default;
};

enum class MeasurementInput { KValue, Distance, VAngle };

// Where an input's number comes from: nobody gave it (the box's default), the photo's own
// record or the user, or the photo before, carried over to a photo that lacked it.
enum class InputOrigin { Unset, Own, Carried };

struct InputSource {
    InputOrigin origin = InputOrigin::Unset;
    QString carriedFrom;  // with Carried: the file name of the photo it came from

    bool operator==(const InputSource&) const = default;
};

class InputState {
public:
    const MeasurementInputs& texts() const { return texts_; }
    InputSource source(MeasurementInput input) const { return sources_[std::size_t(input)]; }
    // The carried inputs, in the order K value, distance, vertical angle.
    std::vector<MeasurementInput> carried() const;

    // What a change did to the texts and to the sources (the window tells of carried inputs
    // from the sources: it hears of each change).
    struct Change {
        bool texts = false;
        bool sources = false;
    };
    // Typed in, the number is the photo's own. No change when text is what it was.
    Change setText(MeasurementInput input, const std::string& text);
    // The opened photo's record gave fields' texts, empty where it lacks one: an input it
    // lacks is carried over from the photo opened before only when both lie in one folder and
    // their Exif data name the same camera (make, model and focal length) and the photos have
    // one size; else it gets the default. fields' texts become those taken. The same numbers
    // from another source are a change of the texts too: the boxes show where they come from.
    Change takeRecord(RecordFields& fields, const std::string& folder, const CameraInfo& camera, int imageWidth,
                      int imageHeight);
    // The carried inputs become the photo's own (a save wrote them as such).
    Change ownCarried();
    // The photo just opened, that the next photo's inputs may be carried from.
    void rememberPhoto(const QString& fileName, const std::string& folder, const CameraInfo& camera, int imageWidth,
                       int imageHeight);

    // The record's own errors of the inputs, as read or set; the setters tell whether they changed.
    std::optional<double> distanceError() const { return distanceError_; }
    std::optional<double> kValueError() const { return kValueError_; }
    bool setDistanceError(std::optional<double> metres);
    bool setKValueError(std::optional<double> kUnits);
    // The errors where the record gives none (from the settings): the distance's in metres,
    // K's as a share of K.
    double defaultDistanceErrorM() const { return defaultDistanceErrorM_; }
    double defaultKRelative() const { return defaultKRelative_; }
    void setDefaultErrors(double distanceM, double kRelative);

private:
    bool setSources(const std::array<InputSource, 3>& sources);

    MeasurementInputs texts_;
    std::array<InputSource, 3> sources_{};  // by MeasurementInput
    QString previousPhotoName_;  // the file name of the photo opened last, where carried inputs come from
    // What the carrying rule compares: the photo before's folder, camera and size.
    std::string previousFolder_;
    CameraInfo previousCamera_;
    int previousWidth_ = 0;
    int previousHeight_ = 0;
    std::optional<double> distanceError_;
    std::optional<double> kValueError_;
    double defaultDistanceErrorM_ = DefaultDistanceErrorM;
    double defaultKRelative_ = DefaultKRelativeError;
};
