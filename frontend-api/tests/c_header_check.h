#pragma once

/* What the C translation unit c_header_check.c saw of the public headers. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int c_header_check_last_event(void);
size_t c_header_check_event_size(void);
size_t c_header_check_source_list_size(void);
size_t c_header_check_source_list_count_offset(void);
bool c_header_check_profiles_without_callbacks(void);

#ifdef __cplusplus
}
#endif
