// RapidJSON is kept in this one file because its parse stack does arithmetic on a null pointer
// before its first allocation (harmless, but reported by clang's pointer-overflow check); the
// build exempts only this file from that check.
#include "files/jsonparse.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Whether a JSON number's magnitude is below 1: its decimal order (position of the first
// non-zero digit relative to the point, plus the exponent) is negative.
bool belowOne(std::string_view number)
{
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long order = 0;
    bool seenNonZero = false;
    bool inFraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            inFraction = true;
        } else if (!seenNonZero && c != '0') {
            seenNonZero = true;
            if (inFraction)
                --order;
        } else if (seenNonZero && !inFraction) {
            ++order;
        } else if (!seenNonZero && inFraction) {
            --order;
        }
    }
    long long exponent = 0;
    bool negativeExponent = false;
    if (i < number.size()) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negativeExponent = number[i++] == '-';
        for (; i < number.size(); ++i)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (number[i] - '0');
    }
    return order + (negativeExponent ? -exponent : exponent) < 0;
}

// A JSON number as the document stores it.
struct NumberValue {
    enum Kind { Signed, Unsigned, Float } kind = Float;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0.0;
};

// Converts a number that follows the JSON grammar: an integer that fits 64 bits stays an
// integer; anything else the nearest double, zero below the smallest one, NaN beyond the largest.
NumberValue convertNumber(std::string_view text)
{
    NumberValue value;
    const char* s = text.data();
    const char* end = s + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.starts_with('-')) {
            if (const auto r = std::from_chars(s, end, value.i); r.ec == std::errc() && r.ptr == end) {
                value.kind = NumberValue::Signed;
                return value;
            }
        } else if (const auto r = std::from_chars(s, end, value.u); r.ec == std::errc() && r.ptr == end) {
            value.kind = NumberValue::Unsigned;
            return value;
        }
    }
    const auto r = std::from_chars(s, end, value.d);
    if (r.ec == std::errc::result_out_of_range)
        value.d = belowOne(text) ? (text.starts_with('-') ? -0.0 : 0.0) : std::numeric_limits<double>::quiet_NaN();
    return value;
}

// Numbers that the text gave to the parser as "0", by their place among all numbers of the
// text (0 for the first), with what they really stand for.
using NumberOverrides = std::vector<std::pair<std::size_t, NumberValue>>;

// Hands every event to the document, but converts numbers itself: RapidJSON 1.1's own
// full-precision conversion has undefined behaviour on some inputs (a zero with many digits)
// and its fast one is not exact, while std::from_chars is both exact and locale independent.
class ExactNumberHandler {
public:
    ExactNumberHandler(rapidjson::Document& d, const NumberOverrides& o) : doc(d), overrides(o) {}

    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned u) { return doc.Uint(u); }
    bool Int64(std::int64_t i) { return doc.Int64(i); }
    bool Uint64(std::uint64_t u) { return doc.Uint64(u); }
    bool Double(double d) { return doc.Double(d); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool StartObject() { return doc.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType count) { return doc.EndObject(count); }
    bool StartArray() { return doc.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return doc.EndArray(count); }

    // The reader has checked the JSON number grammar already.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool /*copy*/)
    {
        NumberValue value;
        if (nextOverride < overrides.size() && overrides[nextOverride].first == numbersSeen)
            value = overrides[nextOverride++].second;
        else
            value = convertNumber(std::string_view(s, n));
        ++numbersSeen;
        switch (value.kind) {
        case NumberValue::Signed: return doc.Int64(value.i);
        case NumberValue::Unsigned: return doc.Uint64(value.u);
        case NumberValue::Float: break;
        }
        return doc.Double(value.d);
    }

private:
    rapidjson::Document& doc;
    const NumberOverrides& overrides;
    std::size_t numbersSeen = 0;
    std::size_t nextOverride = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the start of text, 0 when none starts there. risky: the
// number has so many integer digits or so large an exponent that RapidJSON would reject the
// whole text as "Number too big" (it does so for 1e400, but also for 0e400).
std::size_t jsonNumberLength(std::string_view text, bool& risky)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i >= text.size() || !isDigit(text[i]))
        return 0;
    const std::size_t integerDigits = text[i] == '0' ? (++i, 1) : digits();
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        ++i;
        digits();
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        const bool negative = j < text.size() && text[j] == '-';
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            i = j;
            for (; i < text.size() && isDigit(text[i]); ++i)
                if (exponent < 1'000'000)
                    exponent = exponent * 10 + (text[i] - '0');
            if (negative)
                exponent = -exponent;
        }
    }
    risky = integerDigits > 300 || exponent > 300;
    return i;
}

bool hex4(std::string_view text, std::size_t at, unsigned& value)
{
    if (at + 4 > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Prepares text for RapidJSON, which would reject all of it for one odd value: every \u
// escape of a lone surrogate inside a string becomes \uFFFD (a lone high one fails the parse,
// a lone low one would give invalid UTF-8), and every number RapidJSON would call too big
// becomes "0", its true value kept in overrides. Returns text itself when nothing changes,
// else the copy made in storage. Both passes tokenise alike up to the first syntax error,
// after which the parse fails anyway.
std::string_view prepareText(std::string_view text, std::string& storage, NumberOverrides& overrides)
{
    bool inString = false;
    bool changed = false;
    std::size_t copied = 0;  // text before this index is in storage already
    std::size_t numbers = 0;
    const auto replace = [&](std::size_t at, std::size_t length, std::string_view with) {
        storage.append(text.substr(copied, at - copied));
        storage += with;
        copied = at + length;
        changed = true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            if (c == '"') {
                inString = true;
            } else if (c == '-' || isDigit(c)) {
                bool risky = false;
                const std::size_t length = jsonNumberLength(text.substr(i), risky);
                if (length == 0)
                    continue;
                if (risky) {
                    overrides.emplace_back(numbers, convertNumber(text.substr(i, length)));
                    replace(i, length, "0");
                }
                ++numbers;
                i += length - 1;
            }
            continue;
        }
        if (c == '"') {
            inString = false;
            continue;
        }
        if (c != '\\')
            continue;
        unsigned unit = 0;
        if (i + 1 >= text.size() || text[i + 1] != 'u' || !hex4(text, i + 2, unit)) {
            ++i;  // a one-character escape, or a broken one the parser reports
            continue;
        }
        unsigned low = 0;
        if (isHighSurrogate(unit) && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u'
            && hex4(text, i + 8, low) && isLowSurrogate(low)) {
            i += 11;  // a proper pair
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit))
            replace(i, 6, "\\uFFFD");
        i += 5;
    }
    if (!changed)
        return text;
    storage.append(text.substr(copied));
    return storage;
}

// The line, counted from 1, that holds the byte at offset; CR LF, LF and CR end a line.
std::size_t lineAt(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

}  // namespace

bool parseFirstJsonValue(std::string_view text, rapidjson::Document& document, JsonParseError* error)
{
    std::string prepared;
    NumberOverrides overrides;
    text = prepareText(text, prepared, overrides);

    // Iterative: deeply nested brackets must not exhaust the stack.
    constexpr unsigned Flags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag
                               | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult result;
    const auto generator = [&](rapidjson::Document& doc) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        ExactNumberHandler handler(doc, overrides);
        result = reader.Parse<Flags>(stream, handler);
        return !result.IsError();
    };
    document.Populate(generator);
    if (result.IsError() && error) {
        error->message = rapidjson::GetParseError_En(result.Code());
        error->line = lineAt(text, result.Offset());
    }
    return !result.IsError();
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += Hex[byte >> 4];
                out += Hex[byte & 0xF];
            } else {
                out += c;  // non-ASCII bytes stay raw UTF-8
            }
        }
    }
    out += '"';
}
