#include "app/calibration.h"
