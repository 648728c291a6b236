/*
 * Tests the profiler against a fake clock. Each test drives profile_start and profile_end while At
 * moves the clock, then checks the text from profiler_print, from
 * profiler_print_time_between_calls or from a gzip CSV dump. The fixture frees and restarts the
 * profiler before each test and installs a log handler that gathers every logged line under a
 * mutex. Teardown drops that handler before freeing the profiler and resetting the testing hooks.
 * Printed and Gunzip turn output into plain strings so that tests can compare it exactly.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <util/base.h>
#include <util/platform-testing.h>
#include <util/profiler.h>

#include "file_text.hpp"
#include "log_capture.hpp"

namespace fs = std::filesystem;

namespace
{

// Nanoseconds per millisecond; the fake clock and the stored roots' expected intervals are given
// in nanoseconds.
constexpr uint64_t kMs = 1'000'000;

// Fresh profiler on a fake clock; log lines captured.
class ProfilerTest : public testing::Test
{
protected:
    // Shared between Handler and the test; the mutex lets Handler run on any thread while the test
    // reads the lines.
    struct Logged {
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    };
    std::optional<vyn_test::ScopedLogHandler<Logged>> log;
    // The clock starts at 1000 ms, so At(0) matches the time set in SetUp.
    uint64_t now = 1000 * kMs;

    void SetUp() override
    {
        // Frees first so that data left by an earlier test cannot show up in this one.
        profiler_free();
        profiler_start();
        os_testing_set_time_ns(now);
        // Handler receives the Logged object as its param and casts it back.
        log.emplace(&ProfilerTest::Handler);
    }

    void TearDown() override
    {
        // The handler goes first, before the profiler is freed and the fake clock and failure
        // settings are reset.
        log.reset();
        profiler_free();
        os_testing_reset();
    }

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        // vsnprintf cuts any message longer than 1023 characters.
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        auto *self = static_cast<Logged *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(level, text);
    }

    // The profiler logs on the test's thread only.
    std::vector<std::pair<int, std::string>> &Lines() { return (*log)->lines; }

    // Sets the clock ms milliseconds after the base; for example, At(3) gives 1003 * kMs ns.
    void At(uint64_t ms) { os_testing_set_time_ns(1000 * kMs + ms * kMs); }

    std::vector<std::string> Printed()
    {
        // Cleared first, so the result holds only the printed report, header and footer included.
        Lines().clear();
        profiler_snapshot_t *snap = profile_snapshot_create();
        profiler_print(snap);
        profile_snapshot_free(snap);
        std::vector<std::string> out;
        for (auto &line : Lines())
            out.push_back(line.second);
        return out;
    }
};

std::string Gunzip(const std::string &path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return "<cannot open>";
    std::string out;
    char buf[4096];
    int got;
    // gzread returns 0 at the end and a negative value on error, and either one ends the loop.
    while ((got = gzread(file, buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)got);
    gzclose(file);
    return out;
}

} // namespace

TEST_F(ProfilerTest, RecordsTheCallTreeWithDurations)
{
    profile_register_root("run_program_init", 0);
    At(0);
    profile_start("run_program_init");
    At(1);
    profile_start("VYNApp::AppInit");
    At(3);
    profile_end("VYNApp::AppInit");
    for (uint64_t start : {4, 6}) {
        At(start);
        profile_start("VYNApp::InitLocale");
        // The first call runs from 4 to 5 ms (1 ms) and the second from 6 to 8 ms (2 ms), which
        // gives min 1 and max 2. With one parent call, that is 2 calls per parent call.
        At(start + (start == 4 ? 1 : 2));
        profile_end("VYNApp::InitLocale");
    }
    At(10);
    profile_end("run_program_init");

    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "== Profiler Results =============================",
                             "run_program_init: 10 ms",
                             "  VYNApp::AppInit: 2 ms",
                             "  VYNApp::InitLocale: min=1 ms, median=1 ms, max=2 ms, 99th percentile=2 ms, 2 calls "
                             "per parent call",
                             "=================================================",
                         }));
}

TEST_F(ProfilerTest, EndsPairWithStartsOfTheSameName)
{
    At(0);
    profile_start("VYNBasic::VYNInit");
    profile_start("VYNBasic::Load");
    At(5);
    // Ending the outer section closes the inner one that was left open.
    profile_end("VYNBasic::VYNInit");
    // The single warning names the inner section that was forced closed.
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first, LOG_WARNING);
    EXPECT_NE(Lines()[0].second.find("VYNBasic::Load"), std::string::npos);

    // An end without a start changes nothing but a warning.
    profile_end("VYNBasic::ResetAudio");
    EXPECT_EQ(Lines().size(), 2u);

    // Nothing is left open: the next section is a root again.
    profile_start("VYNBasic::ResetVideo");
    At(6);
    profile_end("VYNBasic::ResetVideo");
    // Load is shown with 5 ms because it was closed at the outer section's end time.
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "== Profiler Results =============================",
                             "VYNBasic::VYNInit: 5 ms",
                             "  VYNBasic::Load: 5 ms",
                             "VYNBasic::ResetVideo: 1 ms",
                             "=================================================",
                         }));
}

TEST_F(ProfilerTest, NothingIsRecordedWhileStoppedAndFreeDiscards)
{
    profiler_stop();
    profile_start("VYNBasic::InitHotkeys");
    profile_end("VYNBasic::InitHotkeys");
    // The header and footer are the only lines printed.
    EXPECT_EQ(Printed().size(), 2u) << "header and footer only";

    profiler_start();
    profile_start("VYNBasic::CreateHotkeys");
    profiler_free(); // while a section is open on this thread
    profiler_start();
    Lines().clear();
    profile_end("VYNBasic::CreateHotkeys");
    // That one line is the warning for an end without a matching start.
    EXPECT_EQ(Lines().size(), 1u) << "the open section went with the freed data";
    EXPECT_EQ(Printed().size(), 2u);
}

TEST_F(ProfilerTest, ThreadsKeepTheirOwnStacks)
{
    At(0);
    profile_start("main_root");
    // The clock does not move while the worker runs, so its sections last 0 ms.
    std::thread worker([] {
        // A section opened on another thread is a root of its own.
        profile_start("render");
        profile_start("render_child");
        profile_end("render_child");
        profile_end("render");
    });
    worker.join();
    At(2);
    profile_end("main_root");
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "== Profiler Results =============================",
                             "main_root: 2 ms",
                             "render: 0 ms",
                             "  render_child: 0 ms",
                             "=================================================",
                         }));
}

TEST_F(ProfilerTest, TimeBetweenCallsOfRegisteredRoots)
{
    profile_register_root("tick", 16 * kMs);
    profile_register_root("run_program_init", 0);
    // Starts at 0, 16, 32 and 60 ms give gaps of 16, 16 and 28 ms. Two of three fall within 2% of
    // 16 (66.6667%), and the 28 ms gap is the one higher (33.3333%).
    for (uint64_t start : {0, 16, 32, 60}) {
        At(start);
        profile_start("tick");
        profile_end("tick");
    }
    profile_start("run_program_init");
    profile_end("run_program_init");

    Lines().clear();
    profiler_snapshot_t *snap = profile_snapshot_create();
    profiler_print_time_between_calls(snap);
    profile_snapshot_free(snap);
    // The tick line sits between the header and the footer.
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[1].second, "tick: min=16 ms, median=16 ms, max=28 ms, 99th percentile=28 ms, 66.6667% within 2% "
                                 "of 16 ms (0% lower, 33.3333% higher)");
}

TEST_F(ProfilerTest, DumpsGzipCsv)
{
    profile_register_root("tick", 10 * kMs);
    At(0);
    profile_start("tick");
    profile_start("draw \"scene\"");
    At(3);
    profile_end("draw \"scene\"");
    profile_end("tick");
    At(10);
    profile_start("tick");
    At(11);
    profile_end("tick");

    fs::path dir = fs::temp_directory_path() / ("vyn-profiler-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "2026-12-14 08-00-00.csv.gz").string();

    profiler_snapshot_t *snap = profile_snapshot_create();
    ASSERT_TRUE(profiler_snapshot_dump_csv_gz(snap, path.c_str()));
    // The tick section lasts 3 ms and then 1 ms, which gives deltas of 3000 and 1000 us. The row
    // marked 1 in time_between_calls holds the 10 ms gap between starts. Quotes in names are
    // doubled.
    EXPECT_EQ(Gunzip(path), "id,parent_id,name,time_between_calls,time_delta_us,count\n"
                            "1,0,\"tick\",0,1000,1\n"
                            "1,0,\"tick\",0,3000,1\n"
                            "1,0,\"tick\",1,10000,1\n"
                            "2,1,\"draw \"\"scene\"\"\",0,3000,1\n");
    // A successful dump leaves no temporary files next to the target.
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());

    // A failed write is reported and leaves no file behind.
    std::string failing = (dir / "failing.csv.gz").string();
    // Write failure injected; the dump must report false and remove the partial file.
    os_testing_set_failures(OS_TESTING_FAIL_WRITE);
    EXPECT_FALSE(profiler_snapshot_dump_csv_gz(snap, failing.c_str()));
    os_testing_set_failures(0);
    EXPECT_FALSE(fs::exists(failing));
    // Fails when the target directory does not exist, and fails for a null snapshot.
    EXPECT_FALSE(profiler_snapshot_dump_csv_gz(snap, (dir / "missing/x.csv.gz").c_str()));
    EXPECT_FALSE(profiler_snapshot_dump_csv_gz(nullptr, path.c_str()));
    profile_snapshot_free(snap);
    profile_snapshot_free(nullptr);
    fs::remove_all(dir);
}

TEST(ProfilerNames, StoreKeepsOneCopyPerText)
{
    profiler_name_store_t *store = profiler_name_store_create();
    // The formatted text and the same literal text give one stored pointer, so a and b compare
    // equal.
    const char *a = profile_store_name(store, "%s::%s", "VYNBasic", "Load");
    const char *b = profile_store_name(store, "VYNBasic::Load");
    const char *c = profile_store_name(store, "scene %d", 2);
    EXPECT_STREQ(a, "VYNBasic::Load");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(c, "scene 2");
    // A null store yields null instead of a name.
    EXPECT_EQ(profile_store_name(nullptr, "x"), nullptr);
    profiler_name_store_free(store);
    profiler_name_store_free(nullptr);
}
