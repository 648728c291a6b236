#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>

#include "shell/command_line.hpp"
#include "shell/log_file.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;

namespace
{

class LogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        file = tmpfile();
        ASSERT_NE(file, nullptr);
        savedDefault = def_log_handler;
        def_log_handler = nullptr;
        // A fresh line clears the repeat state that earlier tests left.
        static int fresh = 0;
        Log(LOG_INFO, "fresh %d", fresh++);
        rewind(file);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    }

    void TearDown() override
    {
        fclose(file);
        def_log_handler = savedDefault;
        ResetCommandLineOptions();
    }

    void Log(int level, const char *format, ...)
    {
        va_list args;
        va_start(args, format);
        do_log(level, format, args, file);
        va_end(args);
    }

    // Lines of the file without their time prefix.
    std::vector<std::string> Lines()
    {
        fflush(file);
        rewind(file);
        std::vector<std::string> lines;
        char buf[8192];
        static const std::regex prefix(R"(^\d\d:\d\d:\d\d\.\d\d\d: )");
        while (fgets(buf, sizeof(buf), file)) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            EXPECT_TRUE(std::regex_search(line, prefix)) << line;
            lines.push_back(line.substr(14));
        }
        return lines;
    }

    FILE *file = nullptr;
    log_handler_t savedDefault = nullptr;
};

} // namespace

TEST_F(LogFile, FloodOfTheSameLineKeepsThirtyOneAndSummarises)
{
    for (int i = 0; i < 100; i++)
        Log(LOG_INFO, "Frame %d dropped", 1);
    Log(LOG_INFO, "Something else");

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 33u);
    for (int i = 0; i < 31; i++)
        EXPECT_EQ(lines[i], "Frame 1 dropped");
    EXPECT_EQ(lines[31], "Last log entry repeated for 69 more lines");
    EXPECT_EQ(lines[32], "Something else");
}

TEST_F(LogFile, UnfilteredLogKeepsEveryLine)
{
    unfiltered_log = true;
    for (int i = 0; i < 100; i++)
        Log(LOG_INFO, "Frame %d dropped", 1);
    EXPECT_EQ(Lines().size(), 100u);
}

TEST_F(LogFile, SameFormatWithVeryDifferentTextIsNoRepeat)
{
    // Byte sums that differ by 765 or more are different lines.
    std::string shortText = "a";
    std::string longText(20, 'z');
    for (int i = 0; i < 40; i++)
        Log(LOG_INFO, "%s", i % 2 ? shortText.c_str() : longText.c_str());
    EXPECT_EQ(Lines().size(), 40u);
}

TEST_F(LogFile, DebugLinesNeedVerbose)
{
    Log(LOG_DEBUG, "hidden");
    EXPECT_TRUE(Lines().empty());

    log_verbose = true;
    Log(LOG_DEBUG, "shown");
    EXPECT_EQ(Lines(), std::vector<std::string>{"shown"});
}

TEST_F(LogFile, MultiLineMessagesBecomeOneEntryPerLine)
{
    Log(LOG_INFO, "first\r\nsecond");
    Log(LOG_INFO, "ends with newline\n");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"first", "second", "ends with newline", ""}));
}

TEST_F(LogFile, LongTextIsCutAt4095Characters)
{
    std::string text(5000, 'x');
    Log(LOG_INFO, "%s", text.c_str());
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 4095u);
}

TEST_F(LogFile, ConsoleHandlerGetsTheLinesKept)
{
    static std::vector<std::string> console;
    console.clear();
    def_log_handler = [](int, const char *format, va_list args, void *) {
        char text[256];
        vsnprintf(text, sizeof(text), format, args);
        console.emplace_back(text);
    };
    Log(LOG_INFO, "to %s", "console");
    Log(LOG_DEBUG, "not %s", "verbose");
    EXPECT_EQ(console, std::vector<std::string>{"to console"});
}

TEST(LogNames, SortKeyOfDatedNames)
{
    struct Case {
        const char *name;
        uint64_t key;
    } cases[] = {
        {"2026-12-13 14-51-07.txt", 20261213145107ull},
        {"2026-12-13 14-51-07 (2).txt", 20261213145107ull},
        {"2026-12-13_14-51-07.csv.gz", 0},
        {"2026-12-13 14-51.txt", 0},
        {"notes.txt", 0},
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert_log_name(c.name), c.key) << c.name;

    EXPECT_LT(convert_log_name("2026-01-02 00-00-00.txt"), convert_log_name("2026-01-02 00-00-01.txt"));
    EXPECT_EQ(convert_log_name(nullptr), 0u);
}

TEST(LogNames, GeneratedNameHasTheDateTimeForm)
{
    std::regex withSpace(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.txt$)");
    std::regex withUnderscore(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mkv$)");
    EXPECT_TRUE(std::regex_match(GenerateTimeDateFilename("txt"), withSpace));
    EXPECT_TRUE(std::regex_match(GenerateTimeDateFilename("mkv", true), withUnderscore));
    EXPECT_NE(convert_log_name(GenerateTimeDateFilename("txt").c_str()), 0u);
}

namespace
{

class LogFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        App()->AppInit();
        char path[512];
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/logs"), 0);
        folder = path;
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void Touch(const std::string &name) { std::ofstream(folder / name) << "log\n"; }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

std::string LogName(int day)
{
    char name[64];
    snprintf(name, sizeof(name), "2025-01-%02d 10-00-00.txt", day);
    return name;
}

} // namespace

TEST_F(LogFolder, PruningDeletesOnlyTheOldestDatedLog)
{
    for (int day = 1; day <= 15; day++)
        Touch(LogName(day));
    Touch("readme.txt");
    fs::create_directories(folder / "2024-01-01 10-00-00.txt");

    delete_oldest_file("Kelbo/logs");

    std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), LogName(1)), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), LogName(2)), 1);
    EXPECT_EQ(names.size(), 16u); // 14 logs, the unrelated file and the folder
}

TEST_F(LogFolder, NothingIsDeletedAtTheLimit)
{
    for (int day = 1; day <= 10; day++)
        Touch(LogName(day));
    delete_oldest_file("Kelbo/logs");
    EXPECT_EQ(Names().size(), 10u);
}

// The log a run has just opened is never pruned: a limit below one (0, or a
// value that is no number) keeps it alone, older logs beside it go one a
// start, and logs dated after it (a clock set back) go before it.
TEST_F(LogFolder, TheLogOfThisRunIsNeverPruned)
{
    const std::string later1 = "2099-01-01 10-00-00.txt";
    const std::string later2 = "2099-01-02 10-00-00.txt";
    struct Case {
        const char *maxLogs;
        std::vector<std::string> before;
        std::vector<std::string> kept; // beside this run's log
    } cases[] = {
        {"0", {}, {}},
        {"none", {}, {}},
        {"0", {LogName(1), LogName(2)}, {LogName(2)}},
        {"1", {later1}, {}},
        {"2", {later1, later2}, {later2}},
        {"10", {later1, later2}, {later1, later2}},
    };
    config_t *global = GetGlobalConfig();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.maxLogs) + " with " + std::to_string(c.before.size()) + " earlier");
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string &name : c.before)
            Touch(name);
        config_set_string(global, "General", "MaxLogs", c.maxLogs);

        log_handler_t handler = nullptr;
        void *param = nullptr;
        base_get_log_handler(&handler, &param);
        FILE *file = nullptr;
        create_log_file(file);
        base_set_log_handler(handler, param);
        ASSERT_NE(file, nullptr);
        fclose(file);

        std::vector<std::string> expected = c.kept;
        expected.push_back(currentLogFile);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(), expected);
    }
    config_remove_value(global, "General", "MaxLogs");
}

TEST_F(LogFolder, CreatingTheLogRemembersTheLastOneAndNeverSharesAFile)
{
    Touch(LogName(3));
    Touch(LogName(7));

    FILE *first = nullptr;
    FILE *second = nullptr;
    log_handler_t handler = nullptr;
    void *param = nullptr;
    base_get_log_handler(&handler, &param);

    create_log_file(first);
    std::string firstName = currentLogFile;
    EXPECT_EQ(lastLogFile, LogName(7));
    create_log_file(second);
    std::string secondName = currentLogFile;

    base_set_log_handler(handler, param);

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(firstName, secondName);
    EXPECT_TRUE(fs::exists(folder / firstName));
    EXPECT_TRUE(fs::exists(folder / secondName));
    fclose(first);
    fclose(second);
}

namespace
{

// Stands for stderr's handler when the pipe behind stderr is full: the call
// does not return until the test lets it.
struct BlockedConsole {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool inside = false;
    static inline bool release = false;

    static void Handler(int, const char *, va_list, void *)
    {
        std::unique_lock lock(mutex);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [] { return release; });
    }
};

} // namespace

TEST_F(LogFolder, ClosingTheLogAtExitNeitherWaitsForABlockedLineNorTakesItLater)
{
    constexpr auto kStuck = std::chrono::seconds(30);
    FILE *file = nullptr;
    create_log_file(file);
    ASSERT_NE(file, nullptr);
    const fs::path path = folder / currentLogFile;
    blog(LOG_INFO, "before the exit");

    log_handler_t savedDefault = def_log_handler;
    def_log_handler = &BlockedConsole::Handler;
    // The engine's wait for the blocked line is kept short here.
    base_testing_set_log_wait_limit(200);
    std::thread blocked([] { blog(LOG_WARNING, "blocked on the console"); });
    {
        std::unique_lock lock(BlockedConsole::mutex);
        ASSERT_TRUE(BlockedConsole::cv.wait_for(lock, kStuck, [] { return BlockedConsole::inside; }));
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
    std::thread exiting([&] {
        close_log_file(file);
        std::lock_guard lock(mutex);
        closed = true;
        cv.notify_all();
    });
    bool returned;
    {
        std::unique_lock lock(mutex);
        returned = cv.wait_for(lock, kStuck, [&] { return closed; });
    }
    {
        std::lock_guard lock(BlockedConsole::mutex);
        BlockedConsole::release = true;
        BlockedConsole::cv.notify_all();
    }
    blocked.join();
    exiting.join();
    base_testing_set_log_wait_limit(0);
    def_log_handler = savedDefault;

    EXPECT_TRUE(returned) << "the exit waited for the blocked line";
    EXPECT_EQ(file, nullptr);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("before the exit"), std::string::npos) << text;
    EXPECT_EQ(text.find("blocked on the console"), std::string::npos) << text;
    log_handler_t handler = nullptr;
    base_get_log_handler(&handler, nullptr);
    EXPECT_NE(handler, &do_log);
}
