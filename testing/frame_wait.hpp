#pragma once

// How long a test waits for the frames it asks the engine to render before
// it takes them as lost. It only bounds a wait for a state: under a
// sanitizer, on Mesa's software rasteriser and on a busy machine one frame
// can take many seconds, and a passing test never waits it out.

#include <cstdint>

namespace vyn_test
{

constexpr uint32_t kFrameWaitMs = 60000;

} // namespace vyn_test
