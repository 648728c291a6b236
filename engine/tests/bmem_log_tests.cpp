#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <util/base.h>
#include <util/bmem.h>

#include "log_capture.hpp"

namespace
{

/* The lines logged while alive (on this test's thread only). */
struct BaseLoggedLines {
    std::vector<std::pair<int, std::string>> lines;

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        char text[512];
        vsnprintf(text, sizeof(text), format, args);
        static_cast<BaseLoggedLines *>(param)->lines.emplace_back(level, text);
    }
};

struct BaseLogLines : vyn_test::ScopedLogHandler<BaseLoggedLines> {
    BaseLogLines() : ScopedLogHandler(&BaseLoggedLines::Handler) {}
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
    ASSERT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(log->lines[0].first, LOG_WARNING);
    EXPECT_EQ(log->lines[0].second, "vyn_source_get_name: null 'source' parameter");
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
    };
    std::vector<std::string> lines;
    {
        vyn_test::ScopedLogHandler<Seen> seen([](int, const char *format, va_list args, void *param) {
            auto *self = static_cast<Seen *>(param);
            char text[128];
            vsnprintf(text, sizeof(text), format, args);
            self->lines.emplace_back(text);
            if (self->depth++ == 0)
                blog(LOG_INFO, "nested");
        });
        blog(LOG_INFO, "outer");
        lines = seen->lines;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"outer", "nested"}));
}

namespace
{

// Long enough for anything that is not stuck to end on a busy machine.
constexpr auto kStuck = std::chrono::seconds(30);

// A set that would wait this long for a thread inside a handler has hung.
constexpr unsigned long kNoLimitMs = 3600000;

void Discard(int, const char *, va_list, void *) {}

// Polls a state that nothing signals (where a set has got to).
template <typename Done> bool PollUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + kStuck;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

log_handler_t CurrentHandler()
{
    log_handler_t handler = nullptr;
    base_get_log_handler(&handler, nullptr);
    return handler;
}

// Threads of a test that may hang on a faulty build: the test reports them
// and leaves them behind with the state they share, rather than hang too.
struct Threads {
    std::vector<std::thread> threads;

    void Add(std::thread thread) { threads.push_back(std::move(thread)); }
    void JoinOrLeave(bool ended)
    {
        for (auto &thread : threads) {
            if (ended)
                thread.join();
            else
                thread.detach();
        }
    }
};

// Holds threads inside the handler until released, and notes when a set
// made meanwhile returns.
struct HandlerHold {
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    bool release = false;
    bool set_returned = false;
    bool set_waited = false; /* what the set returned */
    bool replaced_while_inside = false;

    static void Handler(int, const char *, va_list, void *param) { static_cast<HandlerHold *>(param)->Hold(); }

    void Hold()
    {
        std::unique_lock lock(mutex);
        inside++;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        replaced_while_inside |= set_returned;
    }
    bool WaitInside(int threads = 1)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kStuck, [&] { return inside == threads; });
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        release = true;
        cv.notify_all();
    }
    // Sets the default handler on a thread of its own.
    std::thread Set()
    {
        return std::thread([this] {
            const bool waited = base_set_log_handler(nullptr, nullptr);
            std::lock_guard lock(mutex);
            set_returned = true;
            set_waited = waited;
            cv.notify_all();
        });
    }
    bool WaitForSet(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return set_returned; });
    }
};

// Points stderr at another file while alive.
class StderrTo
{
public:
    explicit StderrTo(int fd)
    {
        fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
    }
    ~StderrTo()
    {
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    StderrTo(const StderrTo &) = delete;
    StderrTo &operator=(const StderrTo &) = delete;

private:
    int saved = -1;
};

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[512];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, (size_t)got);
    return text;
}

} // namespace

TEST(Log, ANewHandlerWaitsUntilNoOtherThreadIsInsideTheOldOne)
{
    // Whoever sets a handler may free what the old one logs into as soon as
    // the set returns: a thread still inside the old one must be done first.
    HandlerHold hold;
    base_set_log_handler(&HandlerHold::Handler, &hold);
    std::thread logger([] { blog(LOG_INFO, "held inside the handler"); });
    ASSERT_TRUE(hold.WaitInside());
    std::thread setter = hold.Set();
    EXPECT_FALSE(hold.WaitForSet(std::chrono::milliseconds(500)))
        << "the new handler was set while a thread was inside the old one";
    hold.Release();
    logger.join();
    setter.join();
    EXPECT_FALSE(hold.replaced_while_inside);
    EXPECT_TRUE(hold.set_returned);
    EXPECT_TRUE(hold.set_waited) << "the set says it gave up, though it waited for the thread";
}

TEST(Log, AHandlerMaySetAHandlerWhileAnotherThreadWaitsToSetOne)
{
    // Thread A, inside the handler, sets a handler (a capture destroyed from
    // a callback) while thread B's set waits for A to leave that handler.
    // Both sets return, and B's only once A has left: B may free what the
    // handler logs into.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false;
        bool b_waiting = false;
        bool a_set_returned = false;
        bool a_leaving = false;
        bool b_set_returned = false;
        bool a_left_before_b_returned = false;
    };
    auto state = std::make_shared<State>();
    base_set_log_handler(
        [](int, const char *, va_list, void *param) {
            auto *s = static_cast<State *>(param);
            {
                std::lock_guard lock(s->mutex);
                s->inside = true;
                s->cv.notify_all();
            }
            // B's handler is in place: its set now waits for this call.
            const bool b_waiting = PollUntil([] { return CurrentHandler() == &Discard; });
            base_set_log_handler(nullptr, nullptr);
            std::lock_guard lock(s->mutex);
            s->b_waiting = b_waiting;
            s->a_set_returned = true;
            s->a_leaving = true;
            s->cv.notify_all();
        },
        state.get());

    Threads threads;
    threads.Add(std::thread([state] { blog(LOG_INFO, "inside the handler"); }));
    {
        std::unique_lock lock(state->mutex);
        ASSERT_TRUE(state->cv.wait_for(lock, kStuck, [&] { return state->inside; }));
    }
    threads.Add(std::thread([state] {
        base_set_log_handler(&Discard, nullptr);
        std::lock_guard lock(state->mutex);
        state->b_set_returned = true;
        state->a_left_before_b_returned = state->a_leaving;
        state->cv.notify_all();
    }));
    bool ended;
    {
        std::unique_lock lock(state->mutex);
        ended = state->cv.wait_for(lock, kStuck, [&] { return state->a_set_returned && state->b_set_returned; });
    }
    threads.JoinOrLeave(ended);
    ASSERT_TRUE(ended) << "the sets hung: A's " << (state->a_set_returned ? "returned" : "did not return") << ", B's "
                       << (state->b_set_returned ? "returned" : "did not return");
    EXPECT_TRUE(state->b_waiting);
    EXPECT_TRUE(state->a_left_before_b_returned) << "B's set returned while A was still inside the old handler";
    base_set_log_handler(nullptr, nullptr);
}

TEST(Log, HandlersOnTwoThreadsMaySetHandlersAtOnce)
{
    // Two threads inside the handler both set one: neither set may wait for
    // the other thread, which is waiting in its own set. The limit of a
    // set's wait is lifted, so only that rule lets them return.
    base_testing_set_log_wait_limit(kNoLimitMs);
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        int inside = 0;
        int returned = 0;
    };
    auto state = std::make_shared<State>();
    base_set_log_handler(
        [](int, const char *, va_list, void *param) {
            auto *s = static_cast<State *>(param);
            {
                std::unique_lock lock(s->mutex);
                s->inside++;
                s->cv.notify_all();
                if (!s->cv.wait_for(lock, kStuck, [&] { return s->inside == 2; }))
                    return;
            }
            base_set_log_handler(&Discard, nullptr);
            std::lock_guard lock(s->mutex);
            s->returned++;
            s->cv.notify_all();
        },
        state.get());

    Threads threads;
    for (int i = 0; i < 2; i++)
        threads.Add(std::thread([state] { blog(LOG_INFO, "inside the handler"); }));
    bool ended;
    {
        std::unique_lock lock(state->mutex);
        ended = state->cv.wait_for(lock, kStuck, [&] { return state->returned == 2; });
    }
    threads.JoinOrLeave(ended);
    base_testing_set_log_wait_limit(0);
    ASSERT_TRUE(ended) << state->returned << " of the two sets returned";
    base_set_log_handler(nullptr, nullptr);
}

TEST(Log, ASetStopsWaitingForAHandlerThatDoesNotReturnAndSaysSo)
{
    // A handler blocked for good (writing into a full pipe) must not hold up
    // the program's exit, which sets the handler back: the set waits for it
    // a while, then goes on. It says so on stderr, and tells its caller,
    // who must not free what the blocked thread may still write into.
    char name[] = "/tmp/vyn-stderr-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    HandlerHold hold;
    base_set_log_handler(&HandlerHold::Handler, &hold);
    std::thread stuck([] { blog(LOG_INFO, "blocked inside the handler"); });
    ASSERT_TRUE(hold.WaitInside());
    bool returned;
    {
        StderrTo redirected(file);
        std::thread setter = hold.Set();
        returned = hold.WaitForSet(kStuck);
        hold.Release();
        stuck.join();
        setter.join();
    }
    EXPECT_TRUE(returned) << "the set waited for the blocked handler past its limit";
    EXPECT_FALSE(hold.set_waited) << "the set says it waited for the blocked handler";
    EXPECT_EQ(ReadAll(file), "base_set_log_handler: gave up after 5000 ms waiting for a thread still inside the "
                             "replaced log handler\n");
    close(file);
}

TEST(Log, ASetThatGivesUpDoesNotWaitForAFullStderrEither)
{
    // The blocked thread may be the default handler's, writing into a full
    // stderr under stdio's lock of it: what the set says on stderr must not
    // wait for room there, or the set would hang after all.
    base_testing_set_log_wait_limit(200);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string chunk(4096, 'x');
    while (write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);

    HandlerHold hold;
    base_set_log_handler(&HandlerHold::Handler, &hold);
    std::thread stuck([] { blog(LOG_INFO, "blocked inside the handler"); });
    ASSERT_TRUE(hold.WaitInside());
    bool returned;
    {
        StderrTo redirected(fds[1]);
        std::thread setter = hold.Set();
        returned = hold.WaitForSet(kStuck);
        // A set that hangs on the pipe is let go before the pipe goes.
        char buffer[4096];
        while (!hold.WaitForSet(std::chrono::milliseconds(10))) {
            while (read(fds[0], buffer, sizeof(buffer)) > 0) {
            }
        }
        hold.Release();
        stuck.join();
        setter.join();
    }
    base_testing_set_log_wait_limit(0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(returned) << "the set waited for room on stderr";
    EXPECT_FALSE(hold.set_waited);
}

TEST(Log, ASetInAChildForkedDuringLogCallsWaitsForNoneOfThem)
{
    // Another thread is inside the handler, and this one forks from inside
    // it. Only this thread lives on in the child: a set there waits for
    // neither call, and this thread's call ends there as it began. The limit
    // of a set's wait is lifted, so a set that waited would hang.
    base_testing_set_log_wait_limit(kNoLimitMs);
    struct State : HandlerHold {
        int report = -1; // the child's end of the pipe
        pid_t child = -1;
    } state;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    state.report = fds[1];
    base_set_log_handler(
        [](int, const char *format, va_list, void *param) {
            auto *s = static_cast<State *>(param);
            if (strcmp(format, "fork") != 0) {
                s->Hold();
                return;
            }
            s->child = fork();
            if (s->child == 0) {
                base_set_log_handler(&Discard, nullptr);
                const char inside = 'i';
                if (write(s->report, &inside, 1) != 1)
                    _exit(1);
            }
        },
        &state);
    std::thread held([] { blog(LOG_INFO, "held inside the handler"); });
    ASSERT_TRUE(state.WaitInside());
    blog(LOG_INFO, "fork");
    if (state.child == 0) {
        // The child, out of its log call.
        blog(LOG_INFO, "after the log call");
        base_set_log_handler(nullptr, nullptr);
        const char outside = 'o';
        _exit(write(state.report, &outside, 1) == 1 ? 0 : 1);
    }
    close(fds[1]);
    ASSERT_GT(state.child, 0);

    std::string reported;
    pollfd poll_fd = {fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + kStuck;
    for (auto now = std::chrono::steady_clock::now(); reported.size() < 2 && now < until;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (poll(&poll_fd, 1, (int)left.count() + 1) <= 0)
            continue;
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        reported += c;
    }
    close(fds[0]);
    if (reported.size() < 2)
        kill(state.child, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(state.child, &status, 0), state.child);
    state.Release();
    held.join();
    base_testing_set_log_wait_limit(0);
    base_set_log_handler(nullptr, nullptr);
    EXPECT_EQ(reported, "io") << "i: the set inside the child's log call returned, o: the one after it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
