/*
 * Exercises the signal handler: declaring signals singly and in lists, connecting per-signal and
 * global callbacks, raising them, and the order, re-entrancy, reference and threading rules it
 * keeps. Each connection passes a Slot to SlotCallback or GlobalCallback, which append the slot's
 * name to a shared Recorder and then run the slot's optional action, so each test compares the
 * recorded sequence with the one it expects. The SignalTest fixture creates a handler with three
 * declared signals before each test and destroys it afterwards, then requires the allocation count
 * to be back where it started, so any handler or connection left behind fails the test. Tests that
 * need a handler outliving its creator make their own and rely on that same count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <callback/signal.h>
#include <util/base.h>
#include <util/bmem.h>

#include "log_capture.hpp"

namespace
{

// Records every call a connection receives, in order.
struct Recorder {
    // Guards calls because callbacks may run on threads other than the test's own.
    std::mutex mutex;
    std::vector<std::string> calls;

    // Appends under the lock so concurrent raises keep each entry whole; the order of entries is
    // the order callbacks ran.
    void Add(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
};

// Passed as the connection's data pointer; the handler keeps only the pointer, so a Slot must stay
// alive as long as its connection can fire.
struct Slot {
    Recorder *recorder;
    std::string name;
    // Optional extra work run after recording, such as disconnecting or raising again; an empty
    // function does nothing.
    std::function<void(calldata_t *)> action;
};

// Records before running the action, so a callback that raises again appears ahead of everything
// it causes, which the re-entrancy test relies on.
void SlotCallback(void *data, calldata_t *cd)
{
    auto *slot = static_cast<Slot *>(data);
    slot->recorder->Add(slot->name);
    if (slot->action)
        slot->action(cd);
}

// Global callbacks also receive the signal name, recorded as name:signal, for example
// "global:source_create".
void GlobalCallback(void *data, const char *signal, calldata_t *cd)
{
    auto *slot = static_cast<Slot *>(data);
    slot->recorder->Add(slot->name + ":" + signal);
    if (slot->action)
        slot->action(cd);
}

class SignalTest : public testing::Test
{
protected:
    signal_handler_t *handler = nullptr;
    Recorder recorder;
    long allocsBefore = 0;

    void SetUp() override
    {
        // Taken before the handler exists, so the handler's own allocations count against the
        // check in TearDown.
        allocsBefore = bnum_allocs();
        handler = signal_handler_create();
        // The list ends with nullptr; these three are the signals every test starts with.
        const char *decls[] = {"void source_create(ptr source)", "void source_rename(ptr source, string new_name)",
                               "void hotkey_bindings_changed(ptr key)", nullptr};
        ASSERT_TRUE(signal_handler_add_array(handler, decls));
    }

    void TearDown() override
    {
        // Destroying drops the fixture's hold; a handler still referenced by a connection stays
        // until that connection goes, which the leak check then covers.
        signal_handler_destroy(handler);
        EXPECT_EQ(bnum_allocs(), allocsBefore) << "the handler and its connections are freed";
    }

    // Raises with empty call data; it is freed right after because callbacks have all run by the
    // time signal returns.
    void Raise(const char *signal)
    {
        calldata_t cd;
        calldata_init(&cd);
        signal_handler_signal(handler, signal, &cd);
        calldata_free(&cd);
    }
};

} // namespace

TEST_F(SignalTest, FiresSynchronouslyOnTheRaisingThreadWithItsCallData)
{
    int source = 0;
    std::thread::id calledOn;
    void *seenSource = nullptr;
    std::string seenName;
    Slot slot{&recorder, "rename", [&](calldata_t *cd) {
                  calledOn = std::this_thread::get_id();
                  // The stored pointer value is copied out, so seenSource should equal &source.
                  calldata_get_data(cd, "source", &seenSource, sizeof(seenSource));
                  seenName = calldata_get_string(cd, "new_name");
              }};
    signal_handler_connect(handler, "source_rename", SlotCallback, &slot);

    std::thread raiser([&] {
        calldata_t cd;
        calldata_init(&cd);
        calldata_set_ptr(&cd, "source", &source);
        calldata_set_string(&cd, "new_name", "Camera 2");
        signal_handler_signal(handler, "source_rename", &cd);
        // Everything happened before the raise returned, on this thread.
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        EXPECT_EQ(seenSource, &source);
        EXPECT_EQ(seenName, "Camera 2");
        calldata_free(&cd);
    });
    // Joining before reading recorder.calls means that read needs no lock.
    raiser.join();
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(SignalTest, SignalsDeclaredInListsAndOneByOneAreAllRaisedAndFreed)
{
    // A list declares what it can: an invalid text or a name declared before
    // fails the list, never the others.
    const char *mixed[] = {"void a()", "void bad(", "void source_create(ptr source)", "void b(int x)", nullptr};
    // "void bad(" cannot be parsed and source_create is already declared, so the list reports
    // false, yet a and b are still declared, as the raises below show.
    EXPECT_FALSE(signal_handler_add_array(handler, mixed));
    EXPECT_TRUE(signal_handler_add(handler, "void c()"));
    const char *more[] = {"void d()", "void e(string text)", nullptr};
    EXPECT_TRUE(signal_handler_add_array(handler, more));
    // No return type, so the text is invalid and the list fails.
    const char *invalid[] = {"d()", nullptr};
    EXPECT_FALSE(signal_handler_add_array(handler, invalid));
    // An empty list declares nothing and succeeds.
    const char *none[] = {nullptr};
    EXPECT_TRUE(signal_handler_add_array(handler, none));
    // d was declared by the list above, so declaring it singly is refused.
    EXPECT_FALSE(signal_handler_add(handler, "void d()"));

    const char *names[] = {"a", "b", "c", "d", "e", "source_create", "hotkey_bindings_changed"};
    std::vector<std::unique_ptr<Slot>> slots;
    for (const char *name : names) {
        slots.push_back(std::make_unique<Slot>(Slot{&recorder, name, {}}));
        signal_handler_connect(handler, name, SlotCallback, slots.back().get());
    }
    // Each name has one connection, so raising in this order must record the names in the same
    // order.
    for (const char *name : names)
        Raise(name);
    EXPECT_EQ(recorder.calls, std::vector<std::string>(std::begin(names), std::end(names)));
}

TEST_F(SignalTest, HundredsOfSignalsAreEachDeclaredOnceAndAllRaised)
{
    // More names than a handler tells apart at a glance: each is declared
    // once, refused the second time, and raised under its own name.
    std::vector<std::string> names;
    // 7919 mod 1000 is 919, which shares no factor with 1000, so the 600 values of i give distinct
    // names: i=1 gives signal_919, i=2 gives signal_838. A duplicate would fail the ASSERT below.
    for (int i = 0; i < 600; i++)
        names.push_back("signal_" + std::to_string(i * 7919 % 1000));
    for (const std::string &name : names)
        ASSERT_TRUE(signal_handler_add(handler, ("void " + name + "(int value)").c_str())) << name;
    int refused = 0;
    {
        // Counts only warnings whose format text says "already declared"; other log lines are
        // ignored.
        vyn_test::ScopedLogHandler<int> count([](int level, const char *format, va_list, void *param) {
            if (level == LOG_WARNING && strstr(format, "already declared"))
                ++*static_cast<int *>(param);
        });
        for (const std::string &name : names)
            EXPECT_FALSE(signal_handler_add(handler, ("void " + name + "()").c_str())) << name;
        EXPECT_FALSE(signal_handler_add(handler, "void source_create()"));
        refused = *count;
    }
    // 600 redeclarations plus source_create give 601 warnings.
    EXPECT_EQ(refused, 601);

    std::vector<std::unique_ptr<Slot>> slots;
    for (const std::string &name : names) {
        slots.push_back(std::make_unique<Slot>(Slot{&recorder, name, {}}));
        signal_handler_connect(handler, name.c_str(), SlotCallback, slots.back().get());
    }
    // Raising in reverse order checks that each raise finds its connection by name rather than by
    // declaration order.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        Raise(it->c_str());
    EXPECT_EQ(recorder.calls, std::vector<std::string>(names.rbegin(), names.rend()));
}

TEST_F(SignalTest, ConnectionOrderGlobalCallbacksAndDuplicates)
{
    Slot a{&recorder, "a", {}}, b{&recorder, "b", {}}, g{&recorder, "global", {}};
    signal_handler_connect(handler, "source_create", SlotCallback, &a);
    signal_handler_connect(handler, "source_create", SlotCallback, &b);
    // Connecting a to the same signal again is ignored, so a runs once and keeps its first
    // position.
    signal_handler_connect(handler, "source_create", SlotCallback, &a);
    // Global callbacks run after the per-signal ones and for every raised signal, including
    // source_rename, which has no connection of its own.
    signal_handler_connect_global(handler, GlobalCallback, &g);

    Raise("source_create");
    Raise("source_rename");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a", "b", "global:source_create", "global:source_rename"}));

    signal_handler_disconnect(handler, "source_create", SlotCallback, &a);
    signal_handler_disconnect(handler, "source_create", SlotCallback, &g) /* not connected: nothing */;
    // The global connection is removed only by disconnect_global; the per-signal disconnect above
    // left it in place.
    signal_handler_disconnect_global(handler, GlobalCallback, &g);
    recorder.calls.clear();
    Raise("source_create");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"b"}));
}

TEST_F(SignalTest, DeclarationsAreChecked)
{
    std::vector<std::string> warnings;
    Slot a{&recorder, "a", {}};
    {
        vyn_test::ScopedLogHandler<std::vector<std::string>> logged(
            [](int, const char *format, va_list args, void *param) {
                // Messages longer than 511 characters are cut off, which is enough to find the
                // signal name.
                char text[512];
                vsnprintf(text, sizeof(text), format, args);
                static_cast<std::vector<std::string> *>(param)->emplace_back(text);
            });
        EXPECT_FALSE(signal_handler_add(handler, "void source_create(ptr source)"));
        EXPECT_FALSE(signal_handler_add(handler, "not a declaration"));
        signal_handler_connect(handler, "sorce_create", SlotCallback, &a);
        warnings = *logged;
    }
    // One warning each for the redeclaration, the unparseable text and the connection to an
    // undeclared name; the third names the misspelled signal.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[2].find("sorce_create"), std::string::npos);

    // An undeclared signal still reaches the global callbacks.
    Slot g{&recorder, "global", {}};
    signal_handler_connect_global(handler, GlobalCallback, &g);
    Raise("sorce_create");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"global:sorce_create"}));
}

TEST_F(SignalTest, DisconnectingInsideACallbackIsSafe)
{
    Slot a{&recorder, "a", {}}, b{&recorder, "b", {}}, c{&recorder, "c", {}};
    // a removes itself and the connection after it; c stays.
    a.action = [&](calldata_t *) {
        signal_handler_disconnect(handler, "source_create", SlotCallback, &a);
        signal_handler_disconnect(handler, "source_create", SlotCallback, &b);
    };
    signal_handler_connect(handler, "source_create", SlotCallback, &a);
    signal_handler_connect(handler, "source_create", SlotCallback, &b);
    signal_handler_connect(handler, "source_create", SlotCallback, &c);

    // First raise: a runs and removes itself and b, so b is skipped while c still runs; second
    // raise: only c. Hence a, c, c.
    Raise("source_create");
    Raise("source_create");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a", "c", "c"}));
}

TEST_F(SignalTest, RemoveCurrentRemovesOnlyTheRunningConnection)
{
    // remove_current called inside a callback disconnects the connection now running, whether
    // per-signal or global.
    Slot once{&recorder, "once", [](calldata_t *) { signal_handler_remove_current(); }};
    Slot keep{&recorder, "keep", {}};
    Slot globalOnce{&recorder, "g", [](calldata_t *) { signal_handler_remove_current(); }};
    signal_handler_connect(handler, "source_create", SlotCallback, &once);
    signal_handler_connect(handler, "source_create", SlotCallback, &keep);
    signal_handler_connect_global(handler, GlobalCallback, &globalOnce);

    Raise("source_create");
    Raise("source_create");
    // First raise: once, keep, then the global g; once and g removed themselves, so the second
    // raise records only keep.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"once", "keep", "g:source_create", "keep"}));

    // Outside a callback it is a harmless no-op.
    signal_handler_remove_current();
}

TEST_F(SignalTest, CallbacksMayRaiseAndConnectReentrantly)
{
    Slot late{&recorder, "late", {}};
    Slot inner{&recorder, "inner", [&](calldata_t *) { signal_handler_remove_current(); }};
    int depth = 0;
    Slot outer{&recorder, "outer", [&](calldata_t *) {
                   // Same handler, same thread: the locks must be re-entrant.
                   if (depth++ == 0) {
                       signal_handler_connect(handler, "source_create", SlotCallback, &late);
                       Raise("hotkey_bindings_changed");
                       Raise("source_create");
                   }
               }};
    signal_handler_connect(handler, "source_create", SlotCallback, &outer);
    signal_handler_connect(handler, "hotkey_bindings_changed", SlotCallback, &inner);

    // Trace: outer at depth 0 connects late and raises hotkey_bindings_changed, running inner,
    // which removes itself; it then raises source_create, running outer again at depth 1, which
    // does nothing, then late. Back in the first raise, late is skipped because it was connected
    // after that raise began.
    Raise("source_create");
    // The nested raise sees the connection made just before it; the outer
    // raise calls only what was connected when it started. The removal in the
    // nested raise of another signal is finished when it ends.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"outer", "inner", "outer", "late"}));
    recorder.calls.clear();
    // inner is gone, so this raise records nothing; source_create now runs outer and then late.
    Raise("hotkey_bindings_changed");
    Raise("source_create");
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"outer", "late"}));
}

TEST_F(SignalTest, ReferencedConnectionKeepsTheHandlerAlive)
{
    signal_handler_t *owned = signal_handler_create();
    signal_handler_add(owned, "void remove(ptr source)");
    Slot a{&recorder, "a", {}};
    // A _ref connection holds its own reference on the handler, so destroy below drops only the
    // creator's hold.
    signal_handler_connect_ref(owned, "remove", SlotCallback, &a);
    signal_handler_destroy(owned); // the owner is gone, the connection is not

    calldata_t cd;
    calldata_init(&cd);
    // Raising on owned works here because the connection still holds it.
    signal_handler_signal(owned, "remove", &cd);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a"}));
    calldata_free(&cd);

    // The last disconnect frees the handler (checked by the leak count in
    // TearDown).
    signal_handler_disconnect(owned, "remove", SlotCallback, &a);
}

TEST_F(SignalTest, GlobalConnectionWithReferenceKeepsTheHandlerAlive)
{
    signal_handler_t *owned = signal_handler_create();
    signal_handler_add(owned, "void remove(ptr source)");
    Slot g{&recorder, "global", {}};
    signal_handler_connect_global_ref(owned, GlobalCallback, &g);
    // Connecting the same pair again keeps one connection and one reference.
    signal_handler_connect_global_ref(owned, GlobalCallback, &g);
    signal_handler_destroy(owned);

    calldata_t cd;
    calldata_init(&cd);
    signal_handler_signal(owned, "remove", &cd);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"global:remove"}));

    // Removed inside its own call, the connection frees the handler once the
    // raise ends (the leak count in TearDown checks it).
    Slot once{&recorder, "once", [](calldata_t *) { signal_handler_remove_current(); }};
    signal_handler_t *second = signal_handler_create();
    signal_handler_add(second, "void remove(ptr source)");
    signal_handler_connect_global_ref(second, GlobalCallback, &once);
    signal_handler_destroy(second);
    // second is kept alive only by once's connection, which removes itself during this raise; the
    // test expects the raise to finish and record once:remove.
    signal_handler_signal(second, "remove", &cd);
    calldata_free(&cd);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"global:remove", "once:remove"}));

    // Dropping g's connection releases the last reference on owned.
    signal_handler_disconnect_global(owned, GlobalCallback, &g);
}

TEST_F(SignalTest, RemovingTheLastReferenceInsideItsOwnCallbackIsSafe)
{
    signal_handler_t *owned = signal_handler_create();
    signal_handler_add(owned, "void remove(ptr source)");
    Slot a{&recorder, "a", [&](calldata_t *) { signal_handler_remove_current(); }};
    signal_handler_connect_ref(owned, "remove", SlotCallback, &a);
    // After destroy only the connection's reference keeps owned; the test expects removing that
    // reference inside its own callback to let the raise finish and record a.
    signal_handler_destroy(owned);
    calldata_t cd;
    calldata_init(&cd);
    signal_handler_signal(owned, "remove", &cd);
    calldata_free(&cd);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"a"}));
}

namespace
{

// A connection owned by another thread: after disconnect returns, its
// callback must never run again.
struct GuardedSlot {
    // Set by the connector only after disconnect has returned.
    std::atomic<bool> gone{false};
    std::atomic<int> calls{0};
};

// File scope so GuardedCallback can reach it; it outlives each test, hence the reset at the start
// of the test.
std::atomic<int> callsAfterDisconnect{0};

void GuardedCallback(void *data, calldata_t *)
{
    auto *slot = static_cast<GuardedSlot *>(data);
    // Any call that sees gone set ran after disconnect returned.
    if (slot->gone.load())
        callsAfterDisconnect++;
    slot->calls++;
}

} // namespace

TEST_F(SignalTest, ConnectAndDisconnectFromOtherThreadsWhileRaising)
{
    callsAfterDisconnect = 0;
    std::atomic<bool> stop{false};
    std::atomic<long> raises{0};
    std::vector<std::thread> raisers;
    // Two threads raise source_create back to back until stop is set.
    for (int r = 0; r < 2; r++)
        raisers.emplace_back([&] {
            while (!stop.load()) {
                calldata_t cd;
                calldata_init(&cd);
                signal_handler_signal(handler, "source_create", &cd);
                calldata_free(&cd);
                raises++;
            }
        });

    // The connections must overlap raising: wait until both raisers run.
    while (raises.load() < 2)
        std::this_thread::yield();

    // 3 threads times 300 gives 900 slots, all created before the connector threads start, so the
    // vector never grows while they read it.
    const int perThread = 300;
    std::vector<std::unique_ptr<GuardedSlot>> slots;
    for (int i = 0; i < 3 * perThread; i++)
        slots.push_back(std::make_unique<GuardedSlot>());
    std::vector<std::thread> connectors;
    for (int t = 0; t < 3; t++)
        connectors.emplace_back([&, t] {
            for (int i = 0; i < perThread; i++) {
                GuardedSlot *slot = slots[t * perThread + i].get();
                // Odd i use a plain connection and even i a reference-holding one, so both kinds
                // are disconnected under load; a reference left behind would also fail the leak
                // check in TearDown.
                if (i % 2)
                    signal_handler_connect(handler, "source_create", GuardedCallback, slot);
                else
                    signal_handler_connect_ref(handler, "source_create", GuardedCallback, slot);
                signal_handler_disconnect(handler, "source_create", GuardedCallback, slot);
                // Set only after disconnect returns, so a callback that sees it true ran too late.
                slot->gone = true;
            }
        });
    for (auto &t : connectors)
        t.join();
    // Raising stops only after every connector has finished, so all connects and disconnects
    // overlapped raising.
    stop = true;
    for (auto &t : raisers)
        t.join();
    EXPECT_EQ(callsAfterDisconnect.load(), 0);
    // Confirms the raisers actually ran.
    EXPECT_GT(raises.load(), 0);
}
