#pragma once

#include "core/cameramodel.h"
#include "core/edgefit.h"

// The two-way mapping between photo pixels and a lens correction's undistorted pixels that edge
// fitting needs: sides are straight only in the corrected geometry, and the corners found there
// go back to the photo. The correction gives one direction; the other is found by Newton steps
// on it, to 1e-6 px. An empty correction gives the identity.
PointMapping lensPointMapping(const LensCorrection& lens);
