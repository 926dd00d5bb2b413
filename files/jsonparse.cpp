// RapidJSON is kept in this one file because its parse stack does arithmetic on a null pointer
// before its first allocation (harmless, but reported by clang's pointer-overflow check); the
// build exempts only this file from that check.
#include "files/jsonparse.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>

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

// Hands every event to the document, but converts numbers itself: RapidJSON 1.1's own
// full-precision conversion has undefined behaviour on some inputs (a zero with many digits)
// and its fast one is not exact, while std::from_chars is both exact and locale independent.
class ExactNumberHandler {
public:
    explicit ExactNumberHandler(rapidjson::Document& d) : doc(d) {}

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
        const std::string_view text(s, n);
        const char* end = s + n;
        if (text.find_first_of(".eE") == std::string_view::npos) {
            if (text.starts_with('-')) {
                std::int64_t i = 0;
                if (const auto r = std::from_chars(s, end, i); r.ec == std::errc() && r.ptr == end)
                    return doc.Int64(i);
            } else {
                std::uint64_t u = 0;
                if (const auto r = std::from_chars(s, end, u); r.ec == std::errc() && r.ptr == end)
                    return doc.Uint64(u);
            }
        }
        double d = 0.0;
        const auto r = std::from_chars(s, end, d);
        if (r.ec == std::errc::result_out_of_range && belowOne(text))
            return doc.Double(text.starts_with('-') ? -0.0 : 0.0);
        if (r.ec != std::errc() || r.ptr != end)
            return false;  // beyond the largest double: the file is not usable
        return doc.Double(d);
    }

private:
    rapidjson::Document& doc;
};

}  // namespace

bool parseFirstJsonValue(std::string_view text, rapidjson::Document& document)
{
    // Iterative: deeply nested brackets must not exhaust the stack.
    constexpr unsigned Flags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag
                               | rapidjson::kParseNumbersAsStringsFlag;
    bool parsed = false;
    const auto generator = [&](rapidjson::Document& doc) {
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        ExactNumberHandler handler(doc);
        parsed = !reader.Parse<Flags>(stream, handler).IsError();
        return parsed;
    };
    document.Populate(generator);
    return parsed;
}
