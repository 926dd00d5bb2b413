#pragma once

#include <string>

// Whether a photo has been measured, as its record file tells.
enum class RecordState {
    None,        // no record file beside the photo
    Unmeasured,  // a record without a saved width and height, or without its own K and distance
                 // or reference
    Measured,    // a record with a saved width and height, and K and distance or a reference
    Unreadable,  // a record file that is there but cannot be read or holds no JSON object
};

struct RecordStatus {
    RecordState state = RecordState::None;
    double width = 0.0;   // centimetres, when Measured
    double height = 0.0;
};

// Reads the record file at recordPath for its saved size: Measured when "width" and
// "height" are both numbers other than 0 (a save before any calculation writes 0 for both)
// and "kValue" and "distance" both numbers above 0; or when "reference" is an object whose
// "width" and "height" are numbers above 0 and either that saved size or "perspectiveWidth"
// and "perspectiveHeight" are numbers other than 0 (then the size is theirs);
// Unreadable when its bytes cannot be read or are not a JSON object. Never throws.
RecordStatus readRecordStatus(const std::string& recordPath);
