#pragma once

// Counts OpenGL calls by function. A program that links this defines
// vyn_gl_get_proc_address itself, in front of the platform's: whoever loads
// OpenGL functions through it (the graphics module when it makes a device,
// the tests' own loader) gets wrappers that count each call and go on to the
// driver's function. The program must export the symbol (see CMakeLists.txt).

#include <cstdint>
#include <map>
#include <string>

namespace gl_test
{

// Calls of each function since the last reset; functions not called are
// absent. Every function the graphics module calls is counted.
using GLCalls = std::map<std::string, uint64_t>;

GLCalls gl_calls();
uint64_t gl_call_total();
void reset_gl_calls();

} // namespace gl_test
