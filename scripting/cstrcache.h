#pragma once

/* One stored copy per distinct text, valid until the library unloads: equal
 * texts give the same pointer. Null and "" give a static "" (not stored). */

#ifdef __cplusplus
extern "C" {
#endif

const char *cstrcache_get(const char *str);

#ifdef __cplusplus
}
#endif
