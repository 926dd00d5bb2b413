#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>
#include <string_view>

// Why a text holds no JSON value: a short English description and the line (from 1) where
// the parser gave up.
struct JsonParseError {
    std::string message;
    std::size_t line = 0;
};

// Parses the first complete JSON value of text into document; text after it is ignored.
// Returns false when text holds no complete value, and then fills error if given. Nesting
// depth is limited only by memory.
// Numbers are converted exactly (correctly rounded): an integer that fits 64 bits stays an
// integer, anything else becomes the nearest double; one too small for a double becomes zero.
// A number beyond the double range (1e400) becomes NaN, which no JSON text can spell, so the
// reader can tell it apart and it spoils only the member that holds it.
// A \u escape of a lone UTF-16 surrogate reads as U+FFFD instead of failing the whole text.
bool parseFirstJsonValue(std::string_view text, rapidjson::Document& document, JsonParseError* error = nullptr);

// Appends text to out as a JSON string in the one form our files write: quotes, backslash
// and control bytes escaped (\b \t \n \f \r, else \u00XX in upper-case hex), every other
// byte as it is, so UTF-8 stays raw.
void appendJsonString(std::string& out, std::string_view text);
