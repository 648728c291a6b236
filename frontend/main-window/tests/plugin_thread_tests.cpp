// A plug-in module calling the front-end API from its own thread while the
// user switches profiles on the GUI thread. The same test runs once more in a
// ThreadSanitizer build of the program.

#include "managers_fixture.hpp"

#include <dlfcn.h>

using namespace vyn_test;

#if defined(__SANITIZE_THREAD__)
// Qt, GLib, the engine and the software OpenGL driver are not instrumented:
// their own locks are invisible to ThreadSanitizer, so what they do inside
// their libraries is not checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libvyn.so.1\n"
           "race:libvyn-opengl.so.1\n"
           "race:swrast_dri.so\n";
}
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1:exitcode=66";
}
#endif

using PluginThreadTest = ManagersTest;

TEST_F(PluginThreadTest, APluginThreadReadsWhileTheGuiThreadSwitchesProfiles)
{
    WriteProfile("Other", "[General]\nName=Other\n");
    window->RefreshProfiles();
    AddScene("Scene A");

    void *module = dlopen(VYN_FRONTEND_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<int (*)(int)>(dlsym(module, "vyn_test_plugin_start"));
    auto finished = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_finished"));
    auto join = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_join"));
    ASSERT_TRUE(start && finished && join);

    ASSERT_TRUE(start(200));
    int switches = 0;
    bool completed = ProcessUntil(
        [&] {
            vyn_frontend_set_current_profile(switches++ % 2 ? "Untitled" : "Other");
            return finished() != 0;
        },
        60000);
    EXPECT_TRUE(completed);
    EXPECT_EQ(join(), 0);
    EXPECT_GT(switches, 1);
    dlclose(module);
}
