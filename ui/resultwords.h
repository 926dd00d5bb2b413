#pragma once

#include "core/perspective.h"

#include <QCoreApplication>
#include <QString>

// The words the window shows for a size in perspective where its numbers alone would mislead:
// an error that could not be told, and why.
class ResultWords {
    Q_DECLARE_TR_FUNCTIONS(ResultWords)

public:
    // "101.3 ± 0.2 cm", or "1019.6 cm ± unknown" where the error is not finite.
    static QString sizeWithError(double cm, double errorCm, const NumberFormat& format);
    // Why the error is unknown: "three of the marks lie almost on one line"; "" for None.
    static QString errorUnknownCause(ErrorUnknown cause);
    // The same as the window's note: "± unknown: three of the marks lie almost on one line."
    static QString errorUnknownNote(ErrorUnknown cause);
};
