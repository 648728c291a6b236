#pragma once

// The names of a source's filters, in the engine's order.

#include <string>
#include <vector>

#include <vyn.h>

namespace vyn_test
{

inline std::vector<std::string> FilterNames(vyn_source_t *source)
{
    std::vector<std::string> names;
    vyn_source_enum_filters(
        source,
        [](vyn_source_t *, vyn_source_t *filter, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(vyn_source_get_name(filter));
        },
        &names);
    return names;
}

} // namespace vyn_test
