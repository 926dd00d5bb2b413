#pragma once

#include <string>
#include <string_view>

// How a text file read from disk was stored; a rewrite keeps it.
enum class TextEncoding {
    Utf8,     // no byte-order mark
    Utf8Bom,  // EF BB BF
    Utf16LE,  // FF FE
    Utf16BE,  // FE FF
};

// Recognises and removes a leading byte-order mark and returns the text as UTF-8.
// Text without a mark is taken as UTF-8 and returned as it is.
std::string decodeText(std::string_view bytes, TextEncoding& encoding);

// The UTF-8 text in the given encoding, with that encoding's byte-order mark.
std::string encodeText(std::string_view utf8, TextEncoding encoding);
