#pragma once

#include "core/sizecalc.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// How precisely marks were placed, and how far the plain formula's size lies from the size in
// perspective: the numbers behind the words of the perspective group.

// A record's marks count one image pixel in each coordinate.
inline constexpr double RecordMarkPrecision = 1.0;
// No hand places a mark closer than this, however far the view is zoomed in.
inline constexpr double FinestMarkPrecision = 0.1;

// How precisely a mark lands when dragged or nudged in a view showing screenPixelsPerImagePixel
// paint-area pixels per image pixel: half a paint-area pixel, in image pixels, never below
// FinestMarkPrecision. A zoom that is not a positive number gives RecordMarkPrecision.
// For a ViewFit, whose scales are image pixels per paint-area pixel, pass 1 / scaleX.
double markPlacementPrecision(double screenPixelsPerImagePixel);

// True when the fitted view is what limits the precision: some mark was last placed at the
// fitted view (or one farther out), and there a paint-area pixel covers more than two image
// pixels, so the mark lands less precisely than a record's. Zooming in and placing it again
// narrows the ±.
bool fittedViewLimitsPrecision(const std::array<double, 4>& markPrecision, double fitScreenPixelsPerImagePixel);

inline constexpr std::string_view MsgFittedViewLimits = "marks placed at the fitted view; zoom in to place them closer";

// The plain formula's size against the size in perspective: (formula - perspective) /
// perspective, negative when the formula's is smaller, when the two differ by more than the
// perspective's ± (perspectiveErrorCm); nothing when they agree within it or either cannot be
// told (not finite, a size not above zero).
std::optional<double> formulaDeparture(double formulaCm, double perspectiveCm, double perspectiveErrorCm);

// "The width on the right is 13 % below the size in perspective" for side "width" and a
// departure of -0.13: whole percent, one decimal below 1 %, the locale's decimal separator.
std::string formulaDepartureText(std::string_view side, double departure, const NumberFormat& format);
