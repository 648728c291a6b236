#pragma once

// ThreadSanitizer settings of the program's thread tests. Included by exactly
// one source file of each test executable that runs in a ThreadSanitizer
// build; in any other build it adds nothing.

#if defined(__SANITIZE_THREAD__)
// Qt, GLib, the engine and the software OpenGL driver are not instrumented:
// what Qt and GLib do inside their libraries is not checked. The engine's
// locks still go through the intercepted pthread calls, so a thread reading
// what the engine handed out under its lock is ordered after the writer;
// only races whose stacks run through the engine or the driver are left out.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:libvyn.so.1\n"
           "race:libvyn-opengl.so.1\n"
           "race:swrast_dri.so\n";
}
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1:exitcode=66";
}
#endif
