// Registration lists, their deliveries, the save-deferral rule and the
// source-list growth that callbacks tables are built from.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <vyn-frontend-internal.hpp>

namespace
{

using EventList = vyn_frontend_callback_list<vyn_frontend_event_func>;

// A registration's private data: records its calls into a shared journal and
// may run an action while it is called.
struct Listener {
    // All listeners of a test share one journal, so its entries show the order in which
    // registrations were called across the whole list.
    std::vector<std::string> *journal;
    std::string name;
    // An optional action run inside the callback, used to remove, add or deliver while a pass is
    // in progress. An empty function means no action.
    std::function<void()> during;
};

// Appends "name:event" with the event's numeric value, as the expectations below spell it (e.g.
// "a:8" after delivering VYN_FE_SCENE_CHANGED), then runs the listener's action.
void Record(enum vyn_frontend_event event, void *data)
{
    auto *listener = static_cast<Listener *>(data);
    listener->journal->push_back(listener->name + ":" + std::to_string(event));
    if (listener->during)
        listener->during();
}

// A second function with the same signature, so (RecordOther, &a) and (Record, &a) count as
// different pairs. It never runs the action.
void RecordOther(enum vyn_frontend_event event, void *data)
{
    auto *listener = static_cast<Listener *>(data);
    listener->journal->push_back(listener->name + "/other:" + std::to_string(event));
}

using Journal = std::vector<std::string>;

} // namespace

TEST(RegistrationList, SamePairOnceAndEitherMemberMakesItAnother)
{
    Journal journal;
    Listener a{&journal, "a"}, b{&journal, "b"};
    EventList list;

    EXPECT_TRUE(list.add(Record, &a));
    // The list refuses the same (function, data) pair the second time and keeps a single entry for
    // it.
    EXPECT_FALSE(list.add(Record, &a));
    EXPECT_TRUE(list.add(Record, &b));
    EXPECT_TRUE(list.add(RecordOther, &a));
    EXPECT_EQ(list.size(), 3u);

    list.deliver(VYN_FE_SCENE_CHANGED);
    // Delivery runs the newest registration first: (RecordOther, &a) was added last, so it is
    // called first.
    EXPECT_EQ(journal, (Journal{"a/other:8", "b:8", "a:8"}));

    journal.clear();
    EXPECT_TRUE(list.remove(Record, &a));
    EXPECT_FALSE(list.remove(Record, &a));
    // No pair has null data, so remove reports false and changes nothing.
    EXPECT_FALSE(list.remove(Record, nullptr));
    list.deliver(VYN_FE_EXIT);
    EXPECT_EQ(journal, (Journal{"a/other:17", "b:17"}));
}

TEST(RegistrationList, RemovedAndReAddedPairMovesToTheFront)
{
    Journal journal;
    Listener a{&journal, "a"}, b{&journal, "b"};
    EventList list;
    list.add(Record, &a);
    list.add(Record, &b);
    list.remove(Record, &a);
    // A re-added pair counts as the newest, so it is called first.
    list.add(Record, &a);

    list.deliver(VYN_FE_FINISHED_LOADING);
    EXPECT_EQ(journal, (Journal{"a:26", "b:26"}));
}

TEST(RegistrationList, CallbackRemovingItselfDoesNotDisturbThePass)
{
    Journal journal;
    EventList list;
    Listener a{&journal, "a"}, b{&journal, "b"}, c{&journal, "c"};
    b.during = [&] { list.remove(Record, &b); };
    list.add(Record, &a);
    list.add(Record, &b);
    list.add(Record, &c);

    list.deliver(VYN_FE_SCENE_CHANGED);
    // The self-removal neither skips nor repeats anyone in the current pass; only the next pass
    // misses b.
    EXPECT_EQ(journal, (Journal{"c:8", "b:8", "a:8"}));

    journal.clear();
    list.deliver(VYN_FE_SCENE_CHANGED);
    EXPECT_EQ(journal, (Journal{"c:8", "a:8"}));
}

TEST(RegistrationList, RemovingOthersDuringAPassNeitherRepeatsNorCallsTheRemoved)
{
    Journal journal;
    EventList list;
    Listener a{&journal, "a"}, b{&journal, "b"}, c{&journal, "c"}, d{&journal, "d"};
    // c (called second) removes d (already called) and a (not yet called).
    c.during = [&] {
        list.remove(Record, &d);
        list.remove(Record, &a);
    };
    // Adding a, b, c, d in this order makes the pass order d, c, b, a.
    for (Listener *l : {&a, &b, &c, &d})
        list.add(Record, l);

    list.deliver(VYN_FE_SCENE_LIST_CHANGED);
    // d was already called and is not called again. a is removed before its turn and is skipped.
    // Only b and c remain.
    EXPECT_EQ(journal, (Journal{"d:9", "c:9", "b:9"}));
    EXPECT_EQ(list.size(), 2u);
}

TEST(RegistrationList, RegistrationAddedDuringAPassIsCalledFromTheNextOne)
{
    Journal journal;
    EventList list;
    Listener a{&journal, "a"}, late{&journal, "late"};
    a.during = [&] { list.add(Record, &late); };
    list.add(Record, &a);

    list.deliver(VYN_FE_PROFILE_CHANGED);
    // A registration added during a pass waits for the next pass, where as the newest it runs
    // first.
    EXPECT_EQ(journal, (Journal{"a:15"}));

    journal.clear();
    a.during = nullptr;
    list.deliver(VYN_FE_PROFILE_CHANGED);
    EXPECT_EQ(journal, (Journal{"late:15", "a:15"}));
}

TEST(RegistrationList, NestedDeliveryOnTheSameThread)
{
    Journal journal;
    EventList list;
    Listener a{&journal, "a"}, b{&journal, "b"};
    b.during = [&] {
        // Cleared before the nested delivery so that the inner pass calls b without recursing
        // again.
        b.during = nullptr;
        list.deliver(VYN_FE_STUDIO_MODE_ENABLED);
    };
    list.add(Record, &a);
    list.add(Record, &b);

    list.deliver(VYN_FE_SCENE_CHANGED);
    // The inner pass runs in full (b, then a) before the outer pass continues with a.
    EXPECT_EQ(journal, (Journal{"b:8", "b:22", "a:22", "a:8"}));
}

TEST(RegistrationList, RemoveFromAnotherThreadWaitsForTheRunningCallback)
{
    EventList list;
    std::mutex mutex;
    std::condition_variable changed;
    bool removeReturned = false;
    bool returnedWhileRunning = false;
    bool sawRemoval = false;

    struct Context {
        std::function<void()> run;
    } context;
    std::thread remover;
    auto callback = [](enum vyn_frontend_event, void *data) { static_cast<Context *>(data)->run(); };
    context.run = [&] {
        remover = std::thread([&] {
            list.remove(callback, &context);
            std::lock_guard lock(mutex);
            removeReturned = true;
            changed.notify_all();
        });
        // The registration leaves the list first; remove then waits for us.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits up to five seconds for remove to unlink the entry. The size reaches zero before
        // remove returns.
        while (list.size() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawRemoval = list.size() == 0;
        {
            std::unique_lock lock(mutex);
            // wait_for gives false if remove has still not returned after 100 ms, which is the
            // expected result while this callback is running.
            returnedWhileRunning =
                changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return removeReturned; });
        }
    };
    list.add(callback, &context);

    // Delivery runs on its own thread. Joining it means the callback, and its waiting, has
    // finished.
    std::thread gui([&] { list.deliver(VYN_FE_SCENE_CHANGED); });
    gui.join();
    // remover is assigned inside the callback, so it can only be joined after gui.
    remover.join();
    EXPECT_TRUE(sawRemoval);
    EXPECT_FALSE(returnedWhileRunning);
    EXPECT_TRUE(removeReturned);
}

// The three lists of a table: which list each delivery walks and with which
// saving flag.
namespace
{

struct SaveCall {
    vyn_data_t *data;
    bool saving;
    const char *list;
    // Defaulted equality lets EXPECT_EQ compare whole call sequences.
    bool operator==(const SaveCall &) const = default;
};

// Global because the save callbacks ignore their private data.
std::vector<SaveCall> saveCalls;

void OnSave(vyn_data_t *data, bool saving, void *)
{
    saveCalls.push_back({data, saving, "save"});
}
void OnPreload(vyn_data_t *data, bool saving, void *)
{
    saveCalls.push_back({data, saving, "preload"});
}

std::vector<int> events;
void OnEvent(enum vyn_frontend_event event, void *)
{
    events.push_back(event);
}

} // namespace

TEST(Registrations, SaveLoadAndPreloadReachTheirLists)
{
    vyn_frontend_registrations regs;
    regs.saves.add(OnSave, nullptr);
    regs.preloads.add(OnPreload, nullptr);
    // Any distinct non-null pointer works here, because the callbacks only record it and never
    // read through it.
    auto *modules = reinterpret_cast<vyn_data_t *>(&regs);

    saveCalls.clear();
    // on_preload walks the preload list with saving false, on_load walks the save list with false,
    // and on_save walks the save list with true.
    regs.on_preload(modules);
    regs.on_load(modules);
    regs.on_save(modules);
    EXPECT_EQ(saveCalls,
              (std::vector<SaveCall>{{modules, false, "preload"}, {modules, false, "save"}, {modules, true, "save"}}));
}

TEST(Registrations, WhileSavesAreDeferredOnlyCleanupAndExitAreDelivered)
{
    vyn_frontend_registrations regs;
    regs.events.add(OnEvent, nullptr);

    events.clear();
    for (int e = VYN_FE_STREAMING_STARTING; e <= VYN_FE_SCENE_COLLECTION_RENAMED; e++)
        regs.on_event(static_cast<vyn_frontend_event>(e), true);
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_EXIT, VYN_FE_SCENE_COLLECTION_CLEANUP}));

    // Dropped events are not delivered later.
    events.clear();
    regs.on_event(VYN_FE_SCENE_CHANGED, false);
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_SCENE_CHANGED}));

    events.clear();
    for (int e = VYN_FE_STREAMING_STARTING; e <= VYN_FE_SCENE_COLLECTION_RENAMED; e++)
        regs.on_event(static_cast<vyn_frontend_event>(e), false);
    // Without deferral every value in the range is delivered, 39 in all.
    EXPECT_EQ(events.size(), 39u);
}

TEST(SourceList, GrowsByDoublingAndKeepsItsEntriesInOneBlock)
{
    int sources[9];
    vyn_frontend_source_list list = {};
    long before = bnum_allocs();
    std::vector<size_t> capacities;
    for (int &s : sources) {
        // Pointers are stored as given and never dereferenced in this test.
        vyn_frontend_source_list_push(&list, reinterpret_cast<vyn_source_t *>(&s));
        capacities.push_back(list.capacity);
    }
    // Capacity starts at 1 and doubles only when a push finds the array full: the 3rd push grows
    // it from 2 to 4, the 5th from 4 to 8, and the 9th from 8 to 16.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    ASSERT_EQ(list.count, 9u);
    for (size_t i = 0; i < 9; i++)
        EXPECT_EQ(list.array[i], reinterpret_cast<vyn_source_t *>(&sources[i]));
    // After nine pushes and four growths exactly one block is still counted, so each growth
    // replaces the old block rather than adding another.
    EXPECT_EQ(bnum_allocs(), before + 1);
    // bfree is used rather than vyn_frontend_source_list_free, which would release each entry as a
    // source.
    bfree(list.array);
    EXPECT_EQ(bnum_allocs(), before);
}
