#pragma once

/* Random numbers and other helpers of the maths layer. */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A random number in [0, 1) with positive_only, else in (-1, 1). */
EXPORT float rand_float(int positive_only);
/* Linear interpolation and clamping. */
static inline float lerpf(float a, float b, float t)
{
    return a + (b - a) * t;
}

static inline float clampf(float val, float min_val, float max_val)
{
    return val < min_val ? min_val : (val > max_val ? max_val : val);
}

#ifdef __cplusplus
}
#endif
