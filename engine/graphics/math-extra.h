#pragma once

/* Random numbers for the maths layer. */

#include "math-defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A random number in [0, 1) with positive_only, else in (-1, 1). */
EXPORT float rand_float(int positive_only);

#ifdef __cplusplus
}
#endif
