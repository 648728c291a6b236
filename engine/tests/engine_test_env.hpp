#pragma once

/* Shared pieces of the engine's object-model tests: a running engine with a
 * few test source types, and a recorder of signals that tests can wait on. */

#include <gtest/gtest.h>

#include <vyn.h>
#include <vyn.hpp>

#include <core/vyn-test.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test
{

/* What a test type saw; one per created source, reachable through
 * vyn_obj_get_data. */
struct TestSourceData {
    vyn_source_t *source = nullptr;
    int updates = 0;
    int loads = 0;
    int saves = 0;
    int activations = 0;
    int deactivations = 0;
    int shows = 0;
    int hides = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string last_text;
    /* A composite test source shows the source named in "child". */
    vyn_source_t *child = nullptr;
    /* Media state of the media test type. */
    enum vyn_media_state media_state = VYN_MEDIA_STATE_NONE;
    int64_t media_time = 0;
    std::string missing_path;
    int mouse_clicks = 0;
    std::atomic<int> ticks{0};
};

inline TestSourceData *DataOf(vyn_source_t *source)
{
    return static_cast<TestSourceData *>(vyn_obj_get_data(source));
}

/* Test type ids. */
constexpr const char *kInput = "test_input";
constexpr const char *kComposite = "test_composite";
constexpr const char *kFilter = "test_filter";
constexpr const char *kTransition = "test_transition";
constexpr const char *kCut = "test_cut";
constexpr const char *kMedia = "test_media";
constexpr const char *kScene = "test_scene_kind";

void RegisterTestTypes();
/* A colour type as the stand-in module registers it ("color_source"): no
 * drawing of its own, so the engine draws its box of "width" x "height" in
 * "color" (0xAABBGGRR). */
void RegisterColourType();

/* Starts the engine for each test with the test types registered, and
 * checks at the end that shutdown left no engine allocation behind. */
class EngineTest : public ::testing::Test
{
protected:
    long allocsBefore = 0;

    void SetUp() override
    {
        allocsBefore = bnum_allocs();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterTestTypes();
    }

    void TearDown() override
    {
        vyn_test_reset();
        vyn_shutdown();
        EXPECT_EQ(bnum_allocs(), allocsBefore) << "engine allocations left after shutdown";
    }
};

/* One recorded signal. */
struct Recorded {
    std::thread::id thread;
    std::string text;        /* a string parameter, if asked for */
    long long number = 0;    /* an integer parameter */
    double real = 0.0;       /* a float parameter */
    bool flag = false;       /* a bool parameter */
    void *pointer = nullptr; /* a pointer parameter */
};

/* Connects to one signal and records every call. The `read` function picks
 * the parameters a test looks at. */
class SignalRecorder
{
public:
    using Reader = std::function<void(calldata_t *, Recorded &)>;

    SignalRecorder(signal_handler_t *handler, const char *signal, Reader read = nullptr)
        : reader(std::move(read)), connection(handler, signal, &SignalRecorder::Callback, this)
    {
    }

    size_t Count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }

    Recorded At(size_t idx)
    {
        std::lock_guard lock(mutex);
        return calls.at(idx);
    }

    /* Waits up to the timeout until `count` calls were recorded. */
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return calls.size() >= count; });
    }

private:
    static void Callback(void *param, calldata_t *cd)
    {
        auto *self = static_cast<SignalRecorder *>(param);
        Recorded rec;
        rec.thread = std::this_thread::get_id();
        if (self->reader)
            self->reader(cd, rec);
        std::lock_guard lock(self->mutex);
        self->calls.push_back(rec);
        self->cv.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Recorded> calls;
    Reader reader;
    VYNSignal connection;
};

/* Runs `work` on a new thread and returns that thread's id after it ended. */
inline std::thread::id RunOnWorker(const std::function<void()> &work)
{
    std::thread::id id;
    std::thread worker([&] {
        id = std::this_thread::get_id();
        work();
    });
    worker.join();
    return id;
}

} // namespace engine_test
