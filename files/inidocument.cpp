/*
 * Turns INI text into an ordered list of sections, each an ordered list of lines, and writes that
 * list back as bytes. Parsing decodes the bytes and remembers their encoding, which writing hands
 * back to the encoder. Reads and edits go through the same section search, so where a section name
 * occurs twice they work on the first one. Edits change only the lists in memory; nothing reaches
 * the caller as file content until toBytes runs.
 */
#include "files/inidocument.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view LineEnd = "\r\n";

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
// negative and count as blanks. Control characters, NUL included, do count.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char foldAsciiCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only A to Z fold: names are compared as bytes otherwise, whatever the locale.
bool sameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(),
                         [](char x, char y) { return foldAsciiCase(x) == foldAsciiCase(y); });
}

void appendLine(std::string& out, std::string_view text)
{
    out += text;
    out += LineEnd;
}

}  // namespace

IniDocument IniDocument::parse(std::string_view bytes)
{
    IniDocument doc;
    const std::string text = decodeText(bytes, doc.textEncoding);
    bool inLeadingBlock = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = trimmed(std::string_view(text).substr(pos, end - pos));
        // Steps over CR LF as one line end, over a lone CR or LF as one character. On a last line
        // without a line end, pos becomes size + 1, which ends the loop.
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty())
            continue;

        // Blanks inside the brackets stay part of the name: "[ a ]" gives " a ", which a search
        // for "a" does not find.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            doc.sections.push_back(Section{std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        Line entry;
        if (line.front() == ';') {
            entry.comment = true;
            entry.value = line;
            if (doc.sections.empty())
                inLeadingBlock = true;
        } else if (const std::size_t eq = line.find('='); eq == std::string_view::npos) {
            entry.value = line;
        } else {
            // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
            entry.name = trimmed(line.substr(0, eq));
            entry.value = trimmed(line.substr(eq + 1));
        }
        if (!doc.sections.empty())
            doc.sections.back().lines.push_back(std::move(entry));
        else if (inLeadingBlock)
            doc.leadingBlock.push_back(std::move(entry));
        // else: a stray line before any comment or header, which is not kept.
    }
    return doc;
}

std::string IniDocument::toBytes() const
{
    std::string out;
    const auto appendEntry = [&out](const Line& line) {
        if (line.comment)
            appendLine(out, line.value);
        else
            appendLine(out, line.name + "=" + line.value);
    };
    for (const Line& line : leadingBlock)
        appendEntry(line);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // No empty line goes before the first header, even after a leading block.
        if (i > 0)
            out += LineEnd;
        appendLine(out, "[" + sections[i].name + "]");
        for (const Line& line : sections[i].lines)
            appendEntry(line);
    }
    return encodeText(out, textEncoding);
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const
{
    const auto it = std::find_if(sections.begin(), sections.end(),
                                 [name](const Section& s) { return sameName(s.name, name); });
    return it == sections.end() ? nullptr : &*it;
}

IniDocument::Section* IniDocument::findSection(std::string_view name)
{
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting const away is allowed since this object is not const.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const Section* s = findSection(section);
    // Lines without a name are stored with an empty one, which an empty key would otherwise match.
    if (!s || key.empty())
        return std::nullopt;
    for (const Line& line : s->lines) {
        if (line.comment || !sameName(line.name, key))
            continue;
        std::string_view v = line.value;
        // Removes one matching pair of quotes; the size test keeps a lone quote from serving as
        // both ends. The stored line keeps its quotes, so reading does not alter a rewrite.
        if (v.size() > 1 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

void IniDocument::forEachValue(std::string_view section,
                               const std::function<void(std::string_view key, std::string_view value)>& visit) const
{
    const Section* s = findSection(section);
    if (!s)
        return;
    for (const Line& line : s->lines) {
        if (line.comment || line.name.empty())
            continue;
        std::string_view v = line.value;
        if (v.size() > 1 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        // Both views point into the stored line, so visit must copy what it keeps and must not
        // change the document. A key that occurs twice is visited twice.
        visit(line.name, v);
    }
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    Section* s = findSection(section);
    if (!s) {
        sections.push_back(Section{std::string(section), {}});
        // Taken after push_back, which may move all the sections.
        s = &sections.back();
    }
    for (Line& line : s->lines) {
        if (!line.comment && !line.name.empty() && sameName(line.name, key)) {
            // Replaces the stored text whole, with any quotes it had; none are added to the new
            // value.
            line.value = value;
            return;
        }
    }
    s->lines.push_back(Line{false, std::string(key), std::string(value)});
}

void IniDocument::removeValue(std::string_view section, std::string_view key)
{
    Section* s = findSection(section);
    if (!s)
        return;
    const auto it = std::find_if(s->lines.begin(), s->lines.end(), [key](const Line& line) {
        return !line.comment && !line.name.empty() && sameName(line.name, key);
    });
    // With "a=1" and "a=2" in the section, removing "a" leaves "a=2", which value() then returns.
    // A section that loses its last line keeps its header.
    if (it != s->lines.end())
        s->lines.erase(it);
}
