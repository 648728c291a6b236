/*
 * Angle conversion macros, tolerance constants and an absolute-difference float comparison for the
 * maths types; the extern "C" block keeps these names unmangled for C++ callers.
 */
#pragma once

/* Constants and small helpers shared by the maths types. */

#include <math.h>

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef M_PI
#define M_PI 3.1415926535897932384626433832795
#endif

#define RAD(val) ((val)*0.0174532925199432957692369076848f)
#define DEG(val) ((val)*57.295779513082320876798154814105f)
#define LARGE_EPSILON 1e-2f
#define EPSILON 1e-4f
#define TINY_EPSILON 1e-5f
#define M_INFINITE 3.4e38f

static inline bool close_float(float f1, float f2, float precision)
{
    return fabsf(f1 - f2) <= precision;
}

#ifdef __cplusplus
}
#endif
