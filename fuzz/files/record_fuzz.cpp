// Feeds arbitrary bytes to the record reader, with both decimal separators, and checks that
// what it applied survives a write and a second read.
#include "files/recordfile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

RecordFields defaultFields()
{
    RecordFields f;
    // Move-assigned: GCC 12 at -O3 reports a false -Wrestrict for assigning the literal.
    f.kValueText = std::string(1, '0');
    f.distanceText = std::string(1, '0');
    f.vAngleText = std::string(1, '0');
    f.marks = {MarkPoint{1000, 750}, MarkPoint{3000, 750}, MarkPoint{3000, 2250}, MarkPoint{1000, 2250}};
    return f;
}

bool sameBits(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const NumberFormat& format : {NumberFormat{".", ","}, NumberFormat{",", "."}}) {
        RecordFields fields = defaultFields();
        applyRecordText(bytes, fields, format);

        // Whatever was read, saving it and reading the result back must give the same fields.
        RecordValues values;
        values.kValue = textToNumber(fields.kValueText, format);
        values.distance = textToNumber(fields.distanceText, format);
        values.vAngle = textToNumber(fields.vAngleText, format);
        values.marks = fields.marks;
        values.measureRect = fields.measureRect;
        values.description = fields.description;
        const std::string saved = composeRecord(values);

        RecordFields again = defaultFields();
        applyRecordText(saved, again, format);
        // The boxes compare by the number they stand for: "-0.00" is saved as 0 and comes back as "0.00".
        bool same = textToNumber(again.kValueText, format) == values.kValue
                    && textToNumber(again.distanceText, format) == values.distance
                    && textToNumber(again.vAngleText, format) == values.vAngle
                    && again.description == fields.description;
        for (std::size_t i = 0; i < 4; ++i)
            same = same && sameBits(again.marks[i].x, fields.marks[i].x) && sameBits(again.marks[i].y, fields.marks[i].y);
        same = same && sameBits(again.measureRect.left, fields.measureRect.left)
               && sameBits(again.measureRect.top, fields.measureRect.top)
               && sameBits(again.measureRect.right, fields.measureRect.right)
               && sameBits(again.measureRect.bottom, fields.measureRect.bottom);
        if (!same)
            std::abort();
    }
    return 0;
}
