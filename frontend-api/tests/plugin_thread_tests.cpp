// A C plug-in registers and removes callbacks and calls the API from its own
// thread while this thread delivers events, as the main window does. Built a
// second time under ThreadSanitizer, which fails the run on any data race.

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vyn-frontend-api.h>
#include <vyn-frontend-internal.hpp>

#include "c_header_check.h"
#include "mock_callbacks.hpp"
#include "test_home.hpp"

using testing::_;
using testing::NiceMock;

namespace
{

// A table whose registration lists are the real ones; the rest answers fixed
// values.
class ListTable : public NiceMock<MockCallbacks>
{
public:
    ListTable()
    {
        ON_CALL(*this, vyn_frontend_add_event_callback).WillByDefault([this](auto cb, void *data) {
            regs.events.add(cb, data);
        });
        ON_CALL(*this, vyn_frontend_remove_event_callback).WillByDefault([this](auto cb, void *data) {
            regs.events.remove(cb, data);
        });
        ON_CALL(*this, on_event).WillByDefault([this](enum vyn_frontend_event event) { regs.on_event(event, false); });
        ON_CALL(*this, vyn_frontend_get_profiles).WillByDefault([](std::vector<std::string> &names) {
            names.push_back("Untitled");
        });
        ON_CALL(*this, vyn_frontend_get_current_profile).WillByDefault([] { return bstrdup("Untitled"); });
    }

    vyn_frontend_registrations regs;
};

struct Plugin {
    void *handle = dlopen(vyn_test::Location("VYN_TEST_PLUGIN_PATH"), RTLD_NOW | RTLD_LOCAL);
    ~Plugin()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F> F *Get(const char *name) { return reinterpret_cast<F *>(dlsym(handle, name)); }
};

} // namespace

TEST(CPlugin, RegistersFromItsThreadWhileEventsAreDelivered)
{
    Plugin plugin;
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    auto *start = plugin.Get<bool(int)>("test_plugin_start");
    auto *done = plugin.Get<bool()>("test_plugin_done");
    auto *finish = plugin.Get<void(int *, int *, int *, int *)>("test_plugin_finish");
    ASSERT_TRUE(start && done && finish);

    auto *table = new ListTable();
    vyn_frontend_set_callbacks_internal(table);

    const int rounds = 200;
    ASSERT_TRUE(start(rounds));
    // The worker waits for events from this thread: deliver until it is done,
    // however long that takes on a slow machine.
    while (!done())
        table->on_event(VYN_FE_SCENE_CHANGED);

    int completed = 0, late = 0, oneShot = 0, failures = 0;
    finish(&completed, &late, &oneShot, &failures);
    EXPECT_EQ(completed, rounds);
    EXPECT_EQ(late, 0) << "a callback ran after its removal returned";
    EXPECT_EQ(oneShot, rounds) << "a self-removing callback ran more or less than once";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(table->regs.events.size(), 0u);

    vyn_frontend_set_callbacks_internal(nullptr);
}

TEST(CHeaders, CSeesTheSameNumbersAndLayoutAsCpp)
{
    EXPECT_EQ(c_header_check_last_event(), 38);
    EXPECT_EQ(c_header_check_event_size(), sizeof(vyn_frontend_event));
    EXPECT_EQ(c_header_check_event_size(), 4u);
    EXPECT_EQ(c_header_check_source_list_size(), sizeof(vyn_frontend_source_list));
    EXPECT_EQ(c_header_check_source_list_count_offset(), offsetof(vyn_frontend_source_list, count));
    EXPECT_TRUE(c_header_check_profiles_without_callbacks());
}
