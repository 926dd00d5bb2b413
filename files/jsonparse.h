#pragma once

#include <rapidjson/document.h>

#include <string_view>

// Parses the first complete JSON value of text into document; text after it is ignored.
// Returns false when text holds no complete value. Nesting depth is limited only by memory.
// Numbers are converted exactly (correctly rounded): an integer that fits 64 bits stays an
// integer, anything else becomes the nearest double; a value beyond the double range fails,
// one too small for it becomes zero.
bool parseFirstJsonValue(std::string_view text, rapidjson::Document& document);
