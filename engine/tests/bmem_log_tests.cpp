#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <util/base.h>
#include <util/bmem.h>

namespace
{

struct BaseLogLines {
    std::vector<std::pair<int, std::string>> lines;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;

    BaseLogLines()
    {
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(&BaseLogLines::Handler, this);
    }
    ~BaseLogLines() { base_set_log_handler(nullptr, nullptr); }

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        char text[512];
        vsnprintf(text, sizeof(text), format, args);
        static_cast<BaseLogLines *>(param)->lines.emplace_back(level, text);
    }
};

} // namespace

TEST(Memory, CountsLiveBlocksAndAcceptsNull)
{
    long before = bnum_allocs();
    void *a = bmalloc(16);
    void *b = bzalloc(32);
    char *s = bstrdup("scene");
    EXPECT_EQ(bnum_allocs(), before + 3);
    EXPECT_EQ(static_cast<unsigned char *>(b)[31], 0);
    EXPECT_STREQ(s, "scene");

    a = brealloc(a, 4096);
    EXPECT_EQ(bnum_allocs(), before + 3);

    bfree(a);
    bfree(b);
    bfree(s);
    bfree(nullptr);
    EXPECT_EQ(bnum_allocs(), before);
    EXPECT_EQ(bstrdup(nullptr), nullptr);
}

TEST(Memory, CountIsExactAcrossThreads)
{
    long before = bnum_allocs();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; i++)
                bfree(bmalloc(8));
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(bnum_allocs(), before);
}

TEST(Log, HandlerReceivesLevelAndFormattedText)
{
    BaseLogLines log;
    blog(LOG_WARNING, "%s: null '%s' parameter", "vyn_source_get_name", "source");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, LOG_WARNING);
    EXPECT_EQ(log.lines[0].second, "vyn_source_get_name: null 'source' parameter");
}

TEST(Log, NullHandlerRestoresTheDefault)
{
    log_handler_t original = nullptr;
    void *param = nullptr;
    base_get_log_handler(&original, &param);
    {
        BaseLogLines log;
        log_handler_t current = nullptr;
        base_get_log_handler(&current, nullptr);
        EXPECT_NE(current, original);
    }
    log_handler_t restored = nullptr;
    base_get_log_handler(&restored, nullptr);
    EXPECT_EQ(restored, original);
}

TEST(Log, HandlerMayLogAgain)
{
    // State of this run only (the test may be repeated in one process).
    struct Seen {
        int depth = 0;
        std::vector<std::string> lines;
    } seen;
    base_set_log_handler(
        [](int, const char *format, va_list args, void *param) {
            auto *self = static_cast<Seen *>(param);
            char text[128];
            vsnprintf(text, sizeof(text), format, args);
            self->lines.emplace_back(text);
            if (self->depth++ == 0)
                blog(LOG_INFO, "nested");
        },
        &seen);
    blog(LOG_INFO, "outer");
    base_set_log_handler(nullptr, nullptr);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"outer", "nested"}));
}

TEST(Log, ANewHandlerWaitsUntilNoOtherThreadIsInsideTheOldOne)
{
    // Whoever sets a handler may free what the old one logs into as soon as
    // the set returns: a thread still inside the old one must be done first.
    struct Held {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false;
        bool release = false;
        bool set_returned = false;
        bool replaced_while_inside = false;
    } held;
    base_set_log_handler(
        [](int, const char *, va_list, void *param) {
            auto *self = static_cast<Held *>(param);
            std::unique_lock lock(self->mutex);
            self->entered = true;
            self->cv.notify_all();
            self->cv.wait(lock, [&] { return self->release; });
            self->replaced_while_inside = self->set_returned;
        },
        &held);
    std::thread logger([] { blog(LOG_INFO, "held inside the handler"); });
    {
        std::unique_lock lock(held.mutex);
        ASSERT_TRUE(held.cv.wait_for(lock, std::chrono::seconds(10), [&] { return held.entered; }));
    }
    std::thread setter([&] {
        base_set_log_handler(nullptr, nullptr);
        std::lock_guard lock(held.mutex);
        held.set_returned = true;
        held.cv.notify_all();
    });
    {
        std::unique_lock lock(held.mutex);
        EXPECT_FALSE(held.cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return held.set_returned; }))
            << "the new handler was set while a thread was inside the old one";
        held.release = true;
        held.cv.notify_all();
    }
    logger.join();
    setter.join();
    EXPECT_FALSE(held.replaced_while_inside);
    EXPECT_TRUE(held.set_returned);
}
