#pragma once

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the platform the stand-ins run on. */
const char *vyn_platform_name(void);

#ifdef __cplusplus
}
#endif
