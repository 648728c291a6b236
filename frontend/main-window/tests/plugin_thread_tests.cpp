// A plug-in module calling the front-end API from its own thread while the
// user switches profiles on the GUI thread. The same test runs once more in a
// ThreadSanitizer build of the program.

#include "managers_fixture.hpp"

#include <dlfcn.h>

#include "test_home.hpp"
#include "testing/tsan_defaults.hpp"

using namespace vyn_test;

using PluginThreadTest = ManagersTest;

TEST_F(PluginThreadTest, APluginThreadReadsWhileTheGuiThreadSwitchesProfiles)
{
    WriteProfile("Other", "[General]\nName=Other\n");
    window->RefreshProfiles();
    AddScene("Scene A");

    void *module = dlopen(vyn_test::Location("VYN_FRONTEND_TEST_PLUGIN"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto start = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_start"));
    auto rounds = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_rounds"));
    auto stop = reinterpret_cast<void (*)(void)>(dlsym(module, "vyn_test_plugin_stop"));
    auto finished = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_finished"));
    auto join = reinterpret_cast<int (*)(void)>(dlsym(module, "vyn_test_plugin_join"));
    ASSERT_TRUE(start && rounds && stop && finished && join);

    // The worker's calls wait for this thread's event loop, so the loop keeps
    // running until the worker has left, however slow the machine is. The
    // worker goes on until both sides have done enough, so the switches
    // always overlap its rounds.
    ASSERT_TRUE(start());
    int switches = 0;
    while (rounds() < 200 || switches < 20) {
        vyn_frontend_set_current_profile(switches++ % 2 ? "Untitled" : "Other");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    stop();
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(join(), 0);
    dlclose(module);
}
