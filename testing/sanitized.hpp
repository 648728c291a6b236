#pragma once

// Whether this build runs under a sanitizer, where every memory access costs
// many times what it costs in the plain build (under ThreadSanitizer tens of
// times). Tests of large content take a smaller size there and the full size
// in the plain build, so that each build stays well inside the runner's time
// limit on a busy machine while checking the same cases.

namespace vyn_test
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace vyn_test
