/*
 * Keeps the text of three inputs, with arrays indexed by MeasurementInput beside it for origin,
 * refusal and typed flag. Typing works on copies: typedInto builds the next state from a snapshot,
 * and this object changes once restore takes it in. Reading a record likewise returns its result
 * and leaves the members alone. The bool setters compare before storing, so false means nothing
 * was written.
 */
#include "app/inputstate.h"

#include <algorithm>

namespace {

// Returns a reference into the struct passed in, so the same choice of field serves the members, a
// snapshot's copy and a record being read.
std::string& textOf(MeasurementInputs& inputs, MeasurementInput input)
{
    return input == MeasurementInput::KValue     ? inputs.kValueText
           : input == MeasurementInput::Distance ? inputs.distanceText
                                                 : inputs.vAngleText;
}

}  // namespace

const std::string& InputState::text(MeasurementInput input) const
{
    return input == MeasurementInput::KValue     ? inputs_.kValueText
           : input == MeasurementInput::Distance ? inputs_.distanceText
                                                 : inputs_.vAngleText;
}

bool InputState::setText(MeasurementInput input, const std::string& text)
{
    std::string& field = textOf(inputs_, input);
    // Texts are compared, not numbers: "12" replaced by "12.0" counts as a change.
    if (field == text)
        return false;
    field = text;
    return true;
}

bool InputState::setInputs(const MeasurementInputs& inputs)
{
    if (inputs == inputs_)
        return false;
    inputs_ = inputs;
    return true;
}

double InputState::number(MeasurementInput input, const NumberFormat& format) const
{
    return textToNumber(text(input), format);
}

bool InputState::setSources(const std::array<InputSource, 3>& sources)
{
    if (sources == sources_)
        return false;
    sources_ = sources;
    return true;
}

bool InputState::refused() const
{
    return std::any_of(refusals_.begin(), refusals_.end(), [](TypedRefusal r) { return r != TypedRefusal::None; });
}

// The texts stay as they are, so a refused one must be replaced separately.
void InputState::clearRefusals()
{
    refusals_.fill(TypedRefusal::None);
    typed_.fill(false);
}

InputState::Read InputState::readFrom(const MeasurementInputs& record, bool carry, const QString& previousPhotoName) const
{
    // Default-constructed, it supplies the "0" for an input neither recorded nor carried, whose
    // source stays Unset.
    MeasurementInputs unset;
    Read read{record, {}};
    for (const MeasurementInput input : {MeasurementInput::KValue, MeasurementInput::Distance, MeasurementInput::VAngle}) {
        std::string& field = textOf(read.inputs, input);
        InputSource& source = read.sources[std::size_t(input)];
        if (!field.empty()) {
            source.origin = InputOrigin::Own;
            continue;
        }
        const InputSource& was = sources_[std::size_t(input)];
        if (carry && was.origin != InputOrigin::Unset && refusal(input) == TypedRefusal::None) {
            field = text(input);
            // The name of the first giver survives a chain: a distance from photo A carried to B,
            // then from B to C, still names A at C.
            source = {InputOrigin::Carried, was.origin == InputOrigin::Carried ? was.carriedFrom : previousPhotoName};
        } else {
            field = textOf(unset, input);
        }
    }
    return read;
}

InputState::Snapshot InputState::snapshot() const
{
    return {inputs_, sources_, refusals_, typed_, kValueError_};
}

// The result speaks of the sources alone: inputs, refusals or the K error may have changed though
// it is false. The distance error is not in a snapshot and keeps its present value.
bool InputState::restore(const Snapshot& snapshot)
{
    inputs_ = snapshot.inputs;
    refusals_ = snapshot.refusals;
    typed_ = snapshot.typed;
    kValueError_ = snapshot.kValueError;
    return setSources(snapshot.sources);
}

InputState::Snapshot InputState::typedInto(MeasurementInput input, const std::string& typed, const NumberFormat& format) const
{
    const TypedQuantity quantity = input == MeasurementInput::KValue     ? TypedQuantity::KValue
                                   : input == MeasurementInput::Distance ? TypedQuantity::Distance
                                                                         : TypedQuantity::VAngle;
    const TypedNumber number = readTypedNumber(typed, quantity, format);
    Snapshot state = snapshot();
    const std::size_t i = std::size_t(input);
    state.typed[i] = true;
    state.refusals[i] = number.refusal;
    // A refused entry is kept exactly as typed, with its refusal beside it; an accepted one takes
    // the text the parser returned.
    textOf(state.inputs, input) = number.refusal == TypedRefusal::None ? number.text : typed;
    // Typed, even the same number over a carried one, it is the photo's own.
    state.sources[i] = {InputOrigin::Own, {}};
    return state;
}

bool InputState::sameNumbers(const Snapshot& a, const Snapshot& b)
{
    return a.inputs == b.inputs && a.sources == b.sources && a.refusals == b.refusals && a.kValueError == b.kValueError;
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
