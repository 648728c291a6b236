/* Compiled as C: the headers a plug-in includes must be valid C, and C must
 * see the same layout and numbers as C++. */

#include <vyn-frontend-api.h>
#include <vyn-frontend-internal.hpp>

#include "c_header_check.h"

int c_header_check_last_event(void)
{
    return VYN_FE_SCENE_COLLECTION_RENAMED;
}

size_t c_header_check_event_size(void)
{
    return sizeof(enum vyn_frontend_event);
}

size_t c_header_check_source_list_size(void)
{
    return sizeof(struct vyn_frontend_source_list);
}

size_t c_header_check_source_list_count_offset(void)
{
    return offsetof(struct vyn_frontend_source_list, count);
}

bool c_header_check_profiles_without_callbacks(void)
{
    char **profiles = vyn_frontend_get_profiles();
    bool none = profiles == NULL;
    bfree(profiles);
    return none;
}
