#pragma once

// ThreadSanitizer settings of the program's thread tests. Included by exactly
// one source file of each test executable that runs in the ThreadSanitizer
// build (scripts/tsan.sh); in any other build it adds nothing.

#if defined(__SANITIZE_THREAD__)
// The program, the front-end API, the engine and its modules are all
// instrumented there, and nothing of ours is left out. Qt and GLib come from
// the system, uninstrumented: their locks and atomics inside their own
// libraries are invisible, so what they do there is not checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1:exitcode=66";
}
#endif
