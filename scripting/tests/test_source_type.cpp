/*
 * Registers an input source type whose destroy callback counts each destruction in
 * destroyedTestSources. It also registers a filter type and a transition type that share the
 * input's other callbacks but have an uncounted destroy.
 */
#include "scripting_fixture.hpp"

namespace scripting_test
{

namespace
{

const char *GetName(void *)
{
    return "Scripting test input";
}

void *CreateSource(vyn_data_t *, vyn_source_t *source)
{
    return source;
}

void DestroySource(void *)
{
    destroyedTestSources++;
}

void DestroyOtherSource(void *) {}

} // namespace

std::atomic<int> destroyedTestSources{0};

void RegisterTestSourceType()
{
    vyn_source_info info = {};
    info.id = kTestInput;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = GetName;
    info.create = CreateSource;
    info.destroy = DestroySource;
    vyn_register_source(&info);

    // A filter and a transition for scripts to attach; their destruction is
    // not counted.
    info.destroy = DestroyOtherSource;
    // The other fields set above stay in place, so the filter and the transition also use the
    // input's name, create callback and video flag.
    info.id = kTestFilter;
    info.type = VYN_SOURCE_TYPE_FILTER;
    vyn_register_source(&info);
    info.id = kTestTransition;
    info.type = VYN_SOURCE_TYPE_TRANSITION;
    vyn_register_source(&info);
}

} // namespace scripting_test
