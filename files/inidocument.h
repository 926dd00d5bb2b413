#pragma once

#include "files/textencoding.h"

#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

// An INI file held so that a rewrite keeps what it can of the original: every section, key and
// comment in order, and the encoding with its byte-order mark. Blank lines, the blanks around
// names and "=", and lines before the first header that precede any comment are not kept.
class IniDocument {
public:
    // Reads INI text as stored on disk; any bytes are accepted.
    static IniDocument parse(std::string_view bytes);

    // The whole file as stored on disk: CR LF after every line, one empty line between sections.
    std::string toBytes() const;

    // The value of key in section, section and key names matched regardless of the case of
    // A to Z, surrounding quotes removed. Empty when the section or the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Calls visit with each key of section and its value as value() gives it, in the file's
    // order: for reading a long section in one pass.
    void forEachValue(std::string_view section,
                      const std::function<void(std::string_view key, std::string_view value)>& visit) const;

    // Sets the first matching key of the first matching section, keeping the names as they
    // are spelled; appends the section or the key when missing.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // Removes the first matching key of the first matching section; the rest stays as it is.
    void removeValue(std::string_view section, std::string_view key);

    TextEncoding encoding() const { return textEncoding; }

private:
    struct Line {
        bool comment = false;
        std::string name;   // empty for a comment
        std::string value;  // the whole line for a comment
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;

    std::vector<Line> leadingBlock;  // comments and keys before the first header
    std::vector<Section> sections;
    TextEncoding textEncoding = TextEncoding::Utf8;
};
