#include "math-extra.h"

#include <stdlib.h>

float rand_float(int positive_only)
{
    /* Computed in double: RAND_MAX does not fit a float, and rounding must
     * never give 1. */
    double val = (double)rand() / ((double)RAND_MAX + 1.0);
    float out;

    if (!positive_only)
        val = val * 2.0 - 1.0;
    out = (float)val;
    if (out >= 1.0f)
        out = nextafterf(1.0f, 0.0f);
    if (!positive_only && out <= -1.0f)
        out = nextafterf(-1.0f, 0.0f);
    return out;
}
