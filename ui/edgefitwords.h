#pragma once

// The window's words for a fit of four corners to the photo's edges: which side failed and
// why, as the user should read it.

#include "core/edgefit.h"

#include <QString>

// "side 2–3: too little contrast", or "mark 2: its sides do not meet near it"; empty when
// everything fitted.
QString edgeFitFailureWords(const EdgeFitResult& fit);
