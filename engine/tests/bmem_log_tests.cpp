#include <gtest/gtest.h>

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
