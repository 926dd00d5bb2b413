#pragma once

// The record's three numbers as the boxes show them, where each came from, what typing made
// of them and the inputs' own errors: what the document reads, carries, saves and takes back
// with a step of the history. It tells of no change itself; the document does.

#include "core/inputerror.h"
#include "core/sizecalc.h"
#include "core/typedinput.h"

#include <QString>

#include <array>
#include <optional>
#include <string>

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
    // What a step of the inputs' history takes and gives back.
    struct Snapshot {
        MeasurementInputs inputs;
        std::array<InputSource, 3> sources{};
        std::array<TypedRefusal, 3> refusals{};
        std::array<bool, 3> typed{};
        std::optional<double> kValueError;
        bool operator==(const Snapshot&) const = default;
    };

    const MeasurementInputs& inputs() const { return inputs_; }
    const std::string& text(MeasurementInput input) const;
    // Each returns true when it changed anything.
    bool setText(MeasurementInput input, const std::string& text);
    bool setInputs(const MeasurementInputs& inputs);
    double number(MeasurementInput input, const NumberFormat& format) const;

    const std::array<InputSource, 3>& sources() const { return sources_; }
    InputSource source(MeasurementInput input) const { return sources_[std::size_t(input)]; }
    bool setSources(const std::array<InputSource, 3>& sources);

    // Why the number typed into a box cannot be used, and whether a box was typed in.
    TypedRefusal refusal(MeasurementInput input) const { return refusals_[std::size_t(input)]; }
    bool typed(MeasurementInput input) const { return typed_[std::size_t(input)]; }
    bool refused() const;
    void setTyped(const std::array<bool, 3>& typed) { typed_ = typed; }
    void clearRefusals();

    // What a record read gives: its texts (empty where it lacks one) and where each comes
    // from. One it lacks is carried over from the inputs of the moment where carry says so and
    // one was given, never a number refused when typed; else it is the box's default.
    struct Read {
        MeasurementInputs inputs;
        std::array<InputSource, 3> sources{};
    };
    Read readFrom(const MeasurementInputs& record, bool carry, const QString& previousPhotoName) const;

    Snapshot snapshot() const;
    // Puts the snapshot's state back; true when its sources differ from those before.
    bool restore(const Snapshot& snapshot);
    // The state typing typed into the box of input would give.
    Snapshot typedInto(MeasurementInput input, const std::string& typed, const NumberFormat& format) const;
    // Equal but for which boxes were typed in, which only chooses a step's words.
    static bool sameNumbers(const Snapshot& a, const Snapshot& b);

    // The record's own errors of the inputs (one standard deviation), and the defaults.
    std::optional<double> distanceError() const { return distanceError_; }
    std::optional<double> kValueError() const { return kValueError_; }
    bool setDistanceError(std::optional<double> metres);
    bool setKValueError(std::optional<double> kUnits);
    double defaultDistanceErrorM() const { return defaultDistanceErrorM_; }
    double defaultKRelative() const { return defaultKRelative_; }
    void setDefaultErrors(double distanceM, double kRelative);

private:
    MeasurementInputs inputs_;
    std::array<InputSource, 3> sources_{};    // by MeasurementInput
    std::array<TypedRefusal, 3> refusals_{};  // by MeasurementInput: typed numbers only
    std::array<bool, 3> typed_{};
    std::optional<double> distanceError_;
    std::optional<double> kValueError_;
    double defaultDistanceErrorM_ = DefaultDistanceErrorM;
    double defaultKRelative_ = DefaultKRelativeError;
};
