#pragma once

#include <stdexcept>
#include <string>

// A file or folder operation that failed; what() is the text shown to the user.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
