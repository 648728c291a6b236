/* A module whose load entry refuses to load. */

#include <stdbool.h>

__attribute__((visibility("default"))) bool vyn_module_load(void)
{
    return false;
}
