/* Engine start-up, shutdown and global state. */

#include "engine_test_env.hpp"

#include <atomic>

using namespace engine_test;

TEST(EngineStartup, StartsOnceAndShutsDownWithoutLeaks)
{
    long before = bnum_allocs();
    EXPECT_FALSE(vyn_initialized());
    // The null third argument lets the engine create its own profiler name store, which the
    // non-null check below confirms. The path given as the second argument is stored unchanged.
    ASSERT_TRUE(vyn_startup("de-DE", "/tmp/vyn-module-config", nullptr));
    EXPECT_TRUE(vyn_initialized());
    EXPECT_STREQ(vyn_get_locale(), "de-DE");
    EXPECT_STREQ(vyn_get_module_config_path(), "/tmp/vyn-module-config");
    EXPECT_NE(vyn_get_profiler_name_store(), nullptr);
    EXPECT_NE(vyn_get_signal_handler(), nullptr);
    EXPECT_NE(vyn_get_proc_handler(), nullptr);

    /* A second start is refused and leaves the running engine alone. */
    EXPECT_FALSE(vyn_startup("en-US", nullptr, nullptr));
    // The locale is still the first one, which shows the refused second start changed nothing.
    EXPECT_STREQ(vyn_get_locale(), "de-DE");

    vyn_shutdown();
    EXPECT_FALSE(vyn_initialized());
    // Equal counts mean every allocation made between start-up and shutdown was released.
    EXPECT_EQ(bnum_allocs(), before);
    /* Shutting down twice is harmless. */
    vyn_shutdown();
}

TEST(EngineStartup, KeepsTheCallersProfilerNameStore)
{
    // The test creates the store and passes it in, so the engine must use that exact pointer and
    // leave freeing it to the caller.
    profiler_name_store_t *store = profiler_name_store_create();
    ASSERT_TRUE(vyn_startup("en-US", nullptr, store));
    EXPECT_EQ(vyn_get_profiler_name_store(), store);
    vyn_shutdown();
    /* Still the caller's: freeing it now must be valid. */
    profiler_name_store_free(store);
}

TEST(EngineStartup, InjectedFailureMeansNotStarted)
{
    // With the injected start-up failure set, start-up returns false and the engine stays
    // uninitialised. Clearing the flag must then allow a normal start, so the failed attempt
    // leaves nothing half-started.
    vyn_test_set_fail(VYN_TEST_FAIL_STARTUP, true);
    EXPECT_FALSE(vyn_startup("en-US", nullptr, nullptr));
    EXPECT_FALSE(vyn_initialized());
    vyn_test_set_fail(VYN_TEST_FAIL_STARTUP, false);
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    vyn_shutdown();
}

TEST(EngineStartup, ShutdownFreesTheTypeDataOfRegisteredTypes)
{
    static int freed;
    // A static keeps its value across repeated runs of the test, so it is reset here. The
    // capture-less callback reaches it through type_data.
    freed = 0;
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    vyn_source_info info{};
    info.id = "scripted_type";
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.type_data = &freed;
    info.get_name = [](void *) { return "Scripted"; };
    // free_type_data receives the pointer stored in type_data, the counter here, so each call adds
    // one. Shutdown is expected to call it exactly once.
    info.free_type_data = [](void *data) { ++*static_cast<int *>(data); };
    vyn_register_source(&info);
    EXPECT_EQ(freed, 0);
    vyn_shutdown();
    EXPECT_EQ(freed, 1);
    /* The type went with the engine. */
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    // A null display name after the restart shows the registration did not survive the shutdown.
    EXPECT_EQ(vyn_source_get_display_name("scripted_type"), nullptr);
    vyn_shutdown();
}

TEST(EngineStartup, CallsWithoutARunningEngineAreRefused)
{
    // No engine is running, so each getter returns null and the setter simply returns. The
    // destroy-queue wait reports false because there was nothing to wait for.
    EXPECT_EQ(vyn_source_create(kInput, "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(vyn_get_source_by_name("x"), nullptr);
    EXPECT_EQ(vyn_get_output_source(0), nullptr);
    EXPECT_EQ(vyn_get_private_data(), nullptr);
    vyn_set_output_source(0, nullptr);
    EXPECT_FALSE(vyn_wait_for_destroy_queue());
}

TEST(EngineStartup, CommandLineIsKeptAsGiven)
{
    // The last argument holds escaped multibyte bytes and is compared byte for byte with the
    // input.
    const char *argv[] = {"VYN", "--portable", "--collection", "Sz\xc3\xa9n\xc3\xa1ri\xc3\xb3k"};
    vyn_set_cmdline_args(4, argv);
    ASSERT_EQ(vyn_get_cmdline_argc(), 4);
    const char *const *kept = vyn_get_cmdline_argv();
    EXPECT_STREQ(kept[1], "--portable");
    EXPECT_STREQ(kept[3], argv[3]);
    // The kept array ends with a null entry, so index argc reads null.
    EXPECT_EQ(kept[4], nullptr);
}

TEST_F(EngineTest, PrivateDataHoldsTheVirtualCameraFlagAndAppliedKeys)
{
    VYNDataAutoRelease data = vyn_get_private_data();
    ASSERT_NE(data.Get(), nullptr);
    // vcamEnabled is present as a user value even though the test never set it.
    EXPECT_TRUE(vyn_data_has_user_value(data, "vcamEnabled"));

    VYNDataAutoRelease apply = vyn_data_create();
    vyn_data_set_bool(apply, "BrowserHWAccel", true);
    vyn_apply_private_data(apply);

    // A fresh read is needed to show that the applied key was merged into the engine's private
    // data.
    VYNDataAutoRelease again = vyn_get_private_data();
    EXPECT_TRUE(vyn_data_get_bool(again, "BrowserHWAccel"));
    vyn_apply_private_data(nullptr);
}

namespace
{
// Runs the tasks that Handler pushes, oldest first, on its own thread until stop is set.
struct UiThread {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<vyn_task_t, void *>> queue;
    std::atomic<bool> stop{false};
    std::thread::id id;
    std::thread thread;

    void Run()
    {
        id = std::this_thread::get_id();
        std::unique_lock lock(mutex);
        while (!stop) {
            // The predicate guards against spurious wake-ups and against a notify that came before
            // the wait began.
            cv.wait(lock, [&] { return stop || !queue.empty(); });
            while (!queue.empty()) {
                auto task = queue.front();
                queue.erase(queue.begin());
                // The lock is dropped while a task runs, so Handler can queue more tasks meanwhile
                // without a deadlock.
                lock.unlock();
                task.first(task.second);
                lock.lock();
            }
        }
    }
};
UiThread *ui = nullptr;

// Without wait, the handler only queues the task and returns. With wait, it wraps the task in a
// Waited record on this stack frame and blocks until the UI thread marks it done, so the record
// outlives its last use.
void Handler(vyn_task_t task, void *param, bool wait)
{
    if (!wait) {
        std::lock_guard lock(ui->mutex);
        ui->queue.emplace_back(task, param);
        ui->cv.notify_all();
        return;
    }
    struct Waited {
        vyn_task_t task;
        void *param;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } waited{task, param, {}, {}, false};
    {
        std::lock_guard lock(ui->mutex);
        ui->queue.emplace_back(
            [](void *p) {
                auto *w = static_cast<Waited *>(p);
                // The task finishes before done is set, so a waiting caller returns only after the
                // task has run.
                w->task(w->param);
                std::lock_guard l(w->m);
                w->done = true;
                w->cv.notify_all();
            },
            &waited);
        ui->cv.notify_all();
    }
    std::unique_lock lock(waited.m);
    waited.cv.wait(lock, [&] { return waited.done; });
}
} // namespace

TEST_F(EngineTest, UiTasksRunOnTheFrontEndsThreadAndWaitWhenAsked)
{
    /* Without a handler the task runs at once. */
    int direct = 0;
    // No handler is installed yet, so the task runs inline and the count is already 1 when the
    // call returns.
    vyn_queue_task(
        VYN_TASK_UI, [](void *p) { ++*static_cast<int *>(p); }, &direct, false);
    EXPECT_EQ(direct, 1);

    UiThread thread;
    ui = &thread;
    // The thread must be running, and ui must be set, before the handler is installed, because
    // Handler dereferences ui.
    thread.thread = std::thread([&] { thread.Run(); });
    vyn_set_ui_task_handler(Handler);

    struct Seen {
        std::thread::id id;
        int runs = 0;
    } seen;
    vyn_queue_task(
        VYN_TASK_UI,
        [](void *p) {
            auto *s = static_cast<Seen *>(p);
            s->id = std::this_thread::get_id();
            s->runs++;
        },
        &seen, true);
    /* With wait the task ran before the call returned, on the UI thread. */
    EXPECT_EQ(seen.runs, 1);
    EXPECT_NE(seen.id, std::this_thread::get_id());
    EXPECT_EQ(seen.id, thread.id);

    // The handler is removed first so no task can be queued to a thread that is about to exit.
    vyn_set_ui_task_handler(nullptr);
    {
        std::lock_guard lock(thread.mutex);
        // Setting stop under the mutex stops Run from missing the notify between its predicate
        // check and its wait.
        thread.stop = true;
        thread.cv.notify_all();
    }
    thread.thread.join();
    ui = nullptr;
}

TEST_F(EngineTest, OutputChannelsHoldAReferenceAndAnnounceChanges)
{
    // Each channel_change signal records its channel and source. Two signals are expected: one for
    // binding the source and one for clearing it.
    SignalRecorder changes(vyn_get_signal_handler(), "channel_change", [](calldata_t *cd, Recorded &r) {
        r.number = calldata_int(cd, "channel");
        r.pointer = calldata_ptr(cd, "source");
    });

    vyn_source_t *source = vyn_source_create(kInput, "Desktop Audio", nullptr, nullptr);
    vyn_weak_source_t *weak = vyn_source_get_weak_source(source);
    vyn_set_output_source(1, source);
    // After this release only the channel holds a reference to the source.
    vyn_source_release(source);
    /* The channel keeps it alive, and what a channel shows is active. */
    VYNSourceAutoRelease bound = vyn_get_output_source(1);
    ASSERT_EQ(bound.Get(), source);
    EXPECT_TRUE(vyn_source_active(bound));

    // The clearing runs on a worker thread. The second signal carries that thread's id, which
    // shows the signal is emitted on the thread that changed the channel.
    std::thread::id worker = RunOnWorker([] { vyn_set_output_source(1, nullptr); });
    ASSERT_EQ(changes.Count(), 2u);
    EXPECT_EQ(changes.At(0).number, 1);
    EXPECT_EQ(changes.At(0).pointer, source);
    EXPECT_EQ(changes.At(1).pointer, nullptr);
    EXPECT_EQ(changes.At(1).thread, worker);
    EXPECT_FALSE(vyn_source_active(bound));

    // Dropping the last reference queues the destruction. The wait lets it finish before the weak
    // reference is checked.
    bound = nullptr;
    vyn_wait_for_destroy_queue();
    EXPECT_TRUE(vyn_weak_source_expired(weak));
    vyn_weak_source_release(weak);

    /* Out of range channels are refused. */
    EXPECT_EQ(vyn_get_output_source(MAX_CHANNELS), nullptr);
    vyn_set_output_source(MAX_CHANNELS, nullptr);
}

TEST_F(EngineTest, DestroyQueueReportsWhetherItHadToWait)
{
    // Drains whatever earlier tests left queued, until the wait reports it had nothing to wait
    // for.
    while (vyn_wait_for_destroy_queue()) {
    }
    EXPECT_FALSE(vyn_wait_for_destroy_queue());

    /* A destruction still queued or running makes the wait block until it
     * is done. */
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        bool ran = false;
    } gate;
    // The destroy task blocks until the opener thread sets open. The wait therefore cannot return
    // before ran is true.
    vyn_queue_task(
        VYN_TASK_DESTROY,
        [](void *p) {
            auto *g = static_cast<Gate *>(p);
            std::unique_lock lock(g->m);
            g->cv.wait(lock, [g] { return g->open; });
            g->ran = true;
        },
        &gate, false);
    std::thread opener([&] {
        std::lock_guard lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    });
    vyn_wait_for_destroy_queue();
    opener.join();
    {
        std::lock_guard lock(gate.m);
        EXPECT_TRUE(gate.ran);
    }
    // The queue is empty again, so the wait returns false.
    EXPECT_FALSE(vyn_wait_for_destroy_queue());
}

TEST(EngineNames, FileSafeNamesStayInsideTheirFolder)
{
    // Separators, backslashes and control characters become underscores, and multibyte bytes are
    // kept. A name made only of dots gets an underscore prefix (".." becomes "_.."), while a
    // leading dot followed by other characters is replaced (".hidden" becomes "_hidden").
    struct Case {
        const char *name;
        const char *safe;
    } cases[] = {
        {"Scenes", "Scenes"},
        {"a/b", "a_b"},
        {"..", "_.."},
        {".", "_."},
        {"", "_"},
        {".hidden", "_hidden"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"C:\\x", "C__x"},
        {"tab\there", "tab_here"},
        {"Sz\xc3\xa9n\xc3\xa1ri\xc3\xb3 \xe2\x98\x83", "Sz\xc3\xa9n\xc3\xa1ri\xc3\xb3 \xe2\x98\x83"},
    };
    for (const Case &c : cases) {
        char *safe = vyn_get_file_safe_name(c.name);
        EXPECT_STREQ(safe, c.safe) << c.name;
        // The result belongs to the caller and is released with bfree.
        bfree(safe);
    }
    // Null is treated like the empty name and gives a single underscore.
    char *from_null = vyn_get_file_safe_name(nullptr);
    EXPECT_STREQ(from_null, "_");
    bfree(from_null);

    // A 10000-character name comes back unchanged, so no length cap applies.
    std::string long_name(10000, 'n');
    char *safe = vyn_get_file_safe_name(long_name.c_str());
    EXPECT_EQ(std::string(safe), long_name);
    bfree(safe);
}
