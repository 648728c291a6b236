#pragma once

/* The sources of a collection loaded as the program loads them, each one
 * held until the caller releases it. */

#include <core/vyn-source.h>
#include <data/vyn-data.h>

#include <cstddef>
#include <vector>

namespace collection_sources
{

/* Loads the source records, pushing a reference to each source made onto
 * `held`. */
inline void LoadHeld(vyn_data_array_t *sources, std::vector<vyn_source_t *> &held)
{
    vyn_load_sources(
        sources,
        [](void *param, vyn_source_t *source) {
            static_cast<std::vector<vyn_source_t *> *>(param)->push_back(vyn_source_get_ref(source));
        },
        &held);
}

/* The same for a collection's "sources"; returns how many records there
 * were. */
inline size_t LoadHeld(vyn_data_t *collection, std::vector<vyn_source_t *> &held)
{
    vyn_data_array_t *sources = vyn_data_get_array(collection, "sources");
    size_t count = vyn_data_array_count(sources);
    LoadHeld(sources, held);
    vyn_data_array_release(sources);
    return count;
}

} // namespace collection_sources
