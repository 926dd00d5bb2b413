/*
 * Gives the text for an error that is not finite, and wraps the phrase for its cause into a full
 * note.
 */
#include "ui/resultwords.h"

#include <cmath>

QString ResultWords::sizeWithError(double cm, double errorCm, const NumberFormat& format)
{
    if (std::isfinite(errorCm))
        return QString::fromStdString(formatWithError(cm, errorCm, format));
    return tr("%1 cm \u00B1 unknown").arg(QString::fromStdString(formatFixed(cm, 1, format)));
}

QString ResultWords::errorUnknownCause(ErrorUnknown cause)
{
    switch (cause) {
    case ErrorUnknown::None: break;
    case ErrorUnknown::MarksTooClose: return tr("the marks are too close together");
    case ErrorUnknown::MarksNearlyInLine: return tr("three of the marks lie almost on one line");
    case ErrorUnknown::OutOfRange: return tr("the marks lie too far apart for the numbers to hold it");
    }
    return {};
}

QString ResultWords::errorUnknownNote(ErrorUnknown cause)
{
    // Without this early return, None would make a note with an empty cause: "± unknown: .".
    if (cause == ErrorUnknown::None)
        return {};
    return tr("\u00B1 unknown: %1.").arg(errorUnknownCause(cause));
}
