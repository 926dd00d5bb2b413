#include "core/perspectivecheck.h"

#include "core/perspective.h"

#include <algorithm>
#include <cmath>

double markPlacementPrecision(double screenPixelsPerImagePixel)
{
    if (!(screenPixelsPerImagePixel > 0) || !std::isfinite(screenPixelsPerImagePixel))
        return RecordMarkPrecision;
    return std::max(0.5 / screenPixelsPerImagePixel, FinestMarkPrecision);
}

bool fittedViewLimitsPrecision(const std::array<double, 4>& markPrecision, double fitScreenPixelsPerImagePixel)
{
    const double atFit = markPlacementPrecision(fitScreenPixelsPerImagePixel);
    if (!(atFit > RecordMarkPrecision))
        return false;
    // A mark placed at the fit carries exactly atFit; allow for the rounding of a zoom that was
    // computed again after a resize.
    return std::any_of(markPrecision.begin(), markPrecision.end(),
                       [atFit](double precision) { return precision >= atFit * (1 - 1e-9); });
}

std::optional<double> formulaDeparture(double formulaCm, double perspectiveCm, double perspectiveErrorCm)
{
    if (!std::isfinite(formulaCm) || !std::isfinite(perspectiveCm) || !(perspectiveCm > 0)
        || !std::isfinite(perspectiveErrorCm))
        return std::nullopt;
    const double difference = formulaCm - perspectiveCm;
    if (!(std::fabs(difference) > perspectiveErrorCm))
        return std::nullopt;
    return difference / perspectiveCm;
}

std::string formulaDepartureText(std::string_view side, double departure, const NumberFormat& format)
{
    const double percent = std::fabs(departure) * 100;
    // A departure beyond the ± but under a tenth of a percent still reads as one.
    const std::string amount = percent >= 0.95 ? formatFixed(percent, 0, format)
                                               : formatFixed(std::max(percent, 0.1), 1, format);
    return "The " + std::string(side) + " on the right is " + amount + " % " + (departure < 0 ? "below" : "above")
        + " the size in perspective";
}
