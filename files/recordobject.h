#pragma once

#include <rapidjson/document.h>

#include <optional>
#include <string>

// A record file read as a whole JSON object, for those that only look up its stored numbers
// (the folder report, the browser's badges).
struct RecordObject {
    bool read = false;    // the file's bytes were read
    int readError = 0;    // errno when they were not
    bool parsed = false;  // document holds the file's top-level object
    std::string bytes;    // as read, before decoding
    rapidjson::Document document;

    // The member's value when it is a JSON number; nothing when missing or of another type.
    std::optional<double> number(const char* name) const;
};

// Reads the file at recordPath and parses its text in any of the encodings a record may
// have. Throws only when memory runs out.
RecordObject readRecordObject(const std::string& recordPath);
