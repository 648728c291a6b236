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
#include "shell/log_upload_reply.hpp"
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

    void Touch(const std::string &name) { Touch(folder, name); }
    static void Touch(const fs::path &in, const std::string &name) { std::ofstream(in / name) << "log\n"; }

    // Opens this run's log as start-up does, leaving the handler as it was;
    // the text the run's log holds afterwards.
    std::string CreateLog()
    {
        log_handler_t handler = nullptr;
        void *param = nullptr;
        base_get_log_handler(&handler, &param);
        FILE *file = nullptr;
        create_log_file(file);
        // A set that gave up on a thread still inside the program's handler
        // leaves it the file: it stays open.
        if (!base_set_log_handler(handler, param)) {
            ADD_FAILURE() << "a thread stayed inside the program's log handler";
            return {};
        }
        EXPECT_NE(file, nullptr);
        if (!file)
            return {};
        fclose(file);
        std::ifstream in(folder / currentLogFile);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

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

    delete_oldest_file("Kelbo/logs", "txt");

    std::vector<std::string> names = Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), LogName(1)), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), LogName(2)), 1);
    EXPECT_EQ(names.size(), 16u); // 14 logs, the unrelated file and the folder
}

TEST_F(LogFolder, NothingIsDeletedAtTheLimit)
{
    for (int day = 1; day <= 10; day++)
        Touch(LogName(day));
    delete_oldest_file("Kelbo/logs", "txt");
    EXPECT_EQ(Names().size(), 10u);
}

// The log a run has just opened is never pruned: a limit below one keeps it
// alone, older logs beside it go one a start, and logs dated after it (a
// clock set back) go before it.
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

        CreateLog();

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

    ASSERT_TRUE(base_set_log_handler(handler, param)) << "a thread stayed inside the program's log handler";

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(firstName, secondName);
    EXPECT_TRUE(fs::exists(folder / firstName));
    EXPECT_TRUE(fs::exists(folder / secondName));
    fclose(first);
    fclose(second);
}

// Start-up logs some lines (a theme's refusals) before this run's log file
// exists; they are written to it when it opens, with the time they were
// logged at, and once only.
TEST_F(LogFolder, LinesKeptBeforeTheLogFileOpensAreWrittenToIt)
{
    log_handler_t handler = nullptr;
    void *param = nullptr;
    base_get_log_handler(&handler, &param);

    LogForLogFile(LOG_WARNING, "kept before %s", "the log");
    LogForLogFile(LOG_DEBUG, "a debug line is not kept");
    FILE *file = nullptr;
    create_log_file(file);
    LogForLogFile(LOG_WARNING, "logged %s", "after");
    ASSERT_TRUE(base_set_log_handler(handler, param)) << "a thread stayed inside the program's log handler";
    ASSERT_NE(file, nullptr);
    fclose(file);

    std::ifstream log(folder / currentLogFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    static const std::regex prefix(R"(^\d\d:\d\d:\d\d\.\d\d\d: )");
    for (const std::string &line : lines)
        EXPECT_TRUE(std::regex_search(line, prefix)) << line;
    auto count = [&](const std::string &text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string &line) { return line.size() > 14 && line.substr(14) == text; });
    };
    EXPECT_EQ(count("kept before the log"), 1);
    EXPECT_EQ(count("logged after"), 1);
    EXPECT_EQ(count("a debug line is not kept"), 0);
}

// Users keep their own files in the logs folder too, some named after a date
// and time. Only the program's own names count towards MaxLogs and are
// pruned or taken for the last log: in the logs folder its logs (with the
// counter of a second run started in the same second), in the profiler
// folder its dumps.
TEST_F(LogFolder, OnlyTheProgramsOwnNamesArePruned)
{
    const std::vector<std::string> usersFiles = {
        "2019-12-31 23-59-59 my notes.odt", "2019-12-31 23-59-59.odt",
        "2019-12-31 23-59-59.txt.bak",      "2019-12-31 23-59-59.TXT",
        "2019-12-31 23-59-59.txt ",         "2019-12-31 23-59-59 (copy).txt",
        "2019-12-31 23-59-59 (02).txt",     "2019-12-31 23-59-59 (2) notes.txt",
        "2019-12-31 23-59-59.csv.gz",       "2019-12-31 23-59-5.txt",
        "2019-12-31 23-59-59x.txt",         "2019-12-31_23-59-59.txt",
        " 2019-12-31 23-59-59.txt",         "2099-12-31 23-59-59 newest notes.txt",
    };
    for (const std::string &name : usersFiles)
        Touch(name);
    const std::string secondRun = "2025-01-01 10-00-00 (2).txt";
    std::vector<std::string> logs = {secondRun};
    for (int day = 2; day <= 10; day++)
        logs.push_back(LogName(day));
    for (const std::string &name : logs)
        Touch(name);

    // Ten logs and this run's: the oldest log goes, and only it.
    CreateLog();
    EXPECT_EQ(lastLogFile, LogName(10)) << "a user's file is no log to upload";
    std::vector<std::string> expected = usersFiles;
    expected.insert(expected.end(), logs.begin() + 1, logs.end());
    expected.push_back(currentLogFile);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);

    Touch(LogName(20));
    delete_oldest_file("Kelbo/logs", "txt");
    EXPECT_FALSE(fs::exists(folder / LogName(2)));
    for (const std::string &name : usersFiles)
        EXPECT_TRUE(fs::exists(folder / name)) << name;

    // Profiler dumps carry their log's name with ".csv.gz".
    char path[512];
    ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/profiler_data"), 0);
    const fs::path dumps = path;
    fs::remove_all(dumps);
    fs::create_directories(dumps);
    for (int day = 1; day <= 11; day++)
        Touch(dumps, "2025-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 10-00-00.csv.gz");
    Touch(dumps, "2019-12-31 23-59-59.txt");
    Touch(dumps, "2019-12-31 23-59-59 notes.csv.gz");
    delete_oldest_file("Kelbo/profiler_data", "csv.gz");
    EXPECT_FALSE(fs::exists(dumps / "2025-01-01 10-00-00.csv.gz"));
    EXPECT_TRUE(fs::exists(dumps / "2025-01-02 10-00-00.csv.gz"));
    EXPECT_TRUE(fs::exists(dumps / "2019-12-31 23-59-59.txt"));
    EXPECT_TRUE(fs::exists(dumps / "2019-12-31 23-59-59 notes.csv.gz"));
}

// A MaxLogs that is no count of logs is named in this run's log and the
// default of ten holds: five earlier logs all stay. A count keeps as many.
TEST_F(LogFolder, AMaxLogsThatIsNoNumberKeepsTheDefault)
{
    struct Case {
        const char *maxLogs;
        size_t kept; // earlier logs, of five
        bool warned;
    } cases[] = {
        {"abc", 5, true},
        {"1e3", 5, true},
        {"-1", 5, true},
        {"100000000000000000000", 5, true},
        {"3x", 5, true},
        {"", 5, true},
        {"+4", 5, true},
        {"4", 4, false},
        {" 4 ", 4, false},
        {"1000", 5, false},
        {"18446744073709551615", 5, false},
    };
    config_t *global = GetGlobalConfig();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("MaxLogs '") + c.maxLogs + "'");
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int day = 1; day <= 5; day++)
            Touch(LogName(day));
        config_set_string(global, "General", "MaxLogs", c.maxLogs);

        std::string log = CreateLog();
        EXPECT_EQ(Names().size(), c.kept + 1);
        const std::string warning = std::string("MaxLogs '") + c.maxLogs + "'";
        EXPECT_EQ(log.find(warning) != std::string::npos, c.warned) << log;
    }
    config_remove_value(global, "General", "MaxLogs");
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

// What the arguments of a log call bring in, names, paths, options and the
// texts of plug-ins and scripts, cannot make a second entry or unreadable
// bytes: control characters are escaped, and so are bytes that are no UTF-8.
// Line breaks that the program writes in its own formats still make entries.
TEST_F(LogFile, TextFromArgumentsCannotForgeAnEntry)
{
    struct Case {
        const char *format;
        const char *argument;
        std::vector<std::string> lines;
    } cases[] = {
        {"Command line option --collection: no scene collection named '%s'",
         "Show\n12:00:00.000: ==== Startup complete ====",
         {"Command line option --collection: no scene collection named 'Show\\n12:00:00.000: ==== Startup complete "
          "===='"}},
        {"User switched to scene '%s'", "a\r\nb\rc", {"User switched to scene 'a\\r\\nb\\rc'"}},
        {"source '%s'", "tab\there", {"source 'tab\\there'"}},
        {"source '%s'", "\x1b[31mred\x1b[0m\x7f\x01", {"source '\\x1b[31mred\\x1b[0m\\x7f\\x01'"}},
        {"profile '%s'", "Caf\xe9 \xff", {"profile 'Caf\\xe9 \\xff'"}},
        {"profile '%s'",
         "overlong \xc0\xaf surrogate \xed\xa0\x80 cut \xe3\x81",
         {"profile 'overlong \\xc0\\xaf "
          "surrogate \\xed\\xa0\\x80 cut "
          "\\xe3\\x81'"}},
        {"scene '%s'",
         "Caf\xc3\xa9 \xe3\x82\xb9 \xf0\x9f\x8e\xa5",
         {"scene 'Caf\xc3\xa9 \xe3\x82\xb9 \xf0\x9f\x8e\xa5'"}},
        {"path '%s'",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c\xc2\x85"
         "d",
         {"path 'a\\u2028b\\u2029c\\u0085d'"}},
        {"[Lua: %s] loaded",
         "x.lua\n12:00:01.000: [Lua: y.lua] hello",
         {"[Lua: x.lua\\n12:00:01.000: [Lua: y.lua] hello] loaded"}},
        // the program's own line breaks, beside an argument's
        {"Audio monitoring device:\n\tname: %s", "Mic\nforged", {"Audio monitoring device:", "\tname: Mic\\nforged"}},
        // a character argument is text too
        {"%c", "\n", {"\\n"}},
        // a backslash is escaped too, so an argument never writes what
        // reads like one of these escapes
        {"scene '%s'", "a\\nb", {"scene 'a\\\\nb'"}},
        {"path '%s'", "C:\\x01\\", {"path 'C:\\\\x01\\\\'"}},
        {"name '%s'", "\\\n", {"name '\\\\\\n'"}},
        // the program's own formats keep theirs
        {"format \\d+ matched '%s'", "\\d", {"format \\d+ matched '\\\\d'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        rewind(file);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        if (std::string(c.format) == "%c")
            Log(LOG_INFO, c.format, c.argument[0]);
        else
            Log(LOG_INFO, c.format, c.argument);
        EXPECT_EQ(Lines(), c.lines);
    }
}

// Every conversion is formatted as printf formats it.
TEST_F(LogFile, ArgumentsAreFormattedAsPrintfFormatsThem)
{
    const char *format = "%d|%5i|%-5d|%+d|%05u|%x|%#X|%o|%ld|%lld|%zu|%zd|%jd|%hd|%hhu|%.3f|%10.2e|%g|%Lg|%a|%c|%%|"
                         "%s|%.3s|%-6s|%6s|%*d|%-*d|%.*s|%.*f|%p|%ls|%lu|%llx|%td|%hhd|%ju|%zx";
    long long big = -1234567890123ll;
    std::string expected(512, '\0');
    void *pointer = &expected;
    auto expect = [&](auto... args) {
        expected.resize(size_t(snprintf(expected.data(), expected.size(), format, args...)));
        Log(LOG_INFO, format, args...);
    };
    expect(-7, 42, 3, 9, 17u, 255u, 255u, 8u, -70000l, big, size_t(12), ptrdiff_t(-3), intmax_t(99), short(-2), 250,
           3.14159, 12345.678, 0.0001, (long double)2.5, 1.0, 'Z', "text", "abcdef", "ab", "ab", 4, 7, 4, 7, 2, "xyz\n",
           3, 2.71828, pointer, L"wide", 1ul, 0xabcull, ptrdiff_t(5), -3, uintmax_t(1) << 40, ~size_t(0));
    EXPECT_EQ(Lines(), std::vector<std::string>{expected});

    rewind(file);
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    // A precision bounds what is read of a text that does not end.
    const char unterminated[4] = {'a', 'b', '\n', 'c'};
    Log(LOG_INFO, "%.*s|%.2s|%s", 3, unterminated, unterminated, static_cast<const char *>(nullptr));
    EXPECT_EQ(Lines(), std::vector<std::string>{"ab\\n|ab|(null)"});
}

// "L", "ll" and "q" mean the same: a long long before an integer
// conversion, a long double before a floating-point one. The text does not
// depend on how the C library of the moment reads the rarer two.
TEST_F(LogFile, LengthModifiersReadTheArgumentsTheyName)
{
    const long long big = -1234567890123ll;
    const unsigned long long large = 0xfedcba987654ull;
    const long double huge = 1e300L * 1e10L;
    Log(LOG_INFO, "%Ld|%Li|%qd|%5Ld|%lld", big, big, big, 7ll, big);
    Log(LOG_INFO, "%Lu|%Lx|%#LX|%Lo|%qu|%qx", large, large, large, 8ull, large, large);
    Log(LOG_INFO, "%Lg|%llg|%qg|%.2Le|%llf", huge, huge, huge, huge, 0.5L);
    Log(LOG_INFO, "%s %Ld %s", "before", big, "after");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "-1234567890123|-1234567890123|-1234567890123|    7|-1234567890123",
                           "280223976814164|fedcba987654|0XFEDCBA987654|10|280223976814164|fedcba987654",
                           "1e+310|1e+310|1e+310|1.00e+310|0.500000",
                           "before -1234567890123 after",
                       }));
}

TEST_F(LogFile, ALongTextIsCutBetweenCharacters)
{
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "\xc3\xa9";
    Log(LOG_INFO, "x%s", text.c_str());
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "x" + text.substr(0, 4094));
}

// The cut never leaves part of an escape at the end, which would read as
// something else ("\x0", a lone backslash before the next entry's time).
TEST_F(LogFile, ALongTextIsCutBetweenEscapes)
{
    auto times = [](const std::string &piece, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; i++)
            text += piece;
        return text;
    };
    struct Case {
        std::string prefix;
        std::string argument;
        std::string expected;
    } cases[] = {
        // 4095 bytes hold 1023 escapes of four, and three bytes of the next
        {"", std::string(3000, '\x01'), times("\\x01", 1023)},
        {"ab", std::string(3000, '\x01'), "ab" + times("\\x01", 1023)},
        {"a", std::string(3000, '\\'), "a" + times("\\\\", 2047)},
        {"ab", std::string(3000, '\\'), "ab" + times("\\\\", 2046)},
        {"x", times("\xe2\x80\xa8", 1000), "x" + times("\\u2028", 682)},
        {"", std::string(3000, '\xff'), times("\\xff", 1023)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix + c.argument.substr(0, 1));
        rewind(file);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        Log(LOG_INFO, (c.prefix + "%s").c_str(), c.argument.c_str());
        std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.expected);
    }
}

// Lines logged before the log file opens are kept as they will be written.
TEST_F(LogFolder, LinesKeptBeforeTheLogFileOpensCannotForgeAnEntry)
{
    log_handler_t handler = nullptr;
    void *param = nullptr;
    base_get_log_handler(&handler, &param);

    LogForLogFile(LOG_WARNING, "Theme '%s' is dropped", "T\n12:00:00.000: forged");
    FILE *file = nullptr;
    create_log_file(file);
    base_set_log_handler(handler, param);
    ASSERT_NE(file, nullptr);
    fclose(file);

    std::ifstream log(folder / currentLogFile);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(": Theme 'T\\n12:00:00.000: forged' is dropped\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n12:00:00.000: forged"), std::string::npos) << text;
}

// The cleaning before an upload reads the lines as the log writes them:
// with the backslashes of arguments escaped, a secret in an argument's
// JSON, escaped JSON, escaped tabs and line breaks or escaped addresses
// still goes, whole. No cleaned line keeps S1 or S2.
TEST_F(LogFile, SecretsInEscapedArgumentsAreCleanedBeforeAnUpload)
{
    const char *arguments[] = {
        R"({"password": "S1\"S2", "user": "me"})",
        R"({"password": "S1\", S2", "user": "me"})",
        R"({"password": "S1\\", "user": "me"})",
        R"({"key": {"a": "x\"}", "b": ["S1S2"]}, "user": "me"})",
        R"(body: "{\"stream_key\": \"S1 S2\", \"server\": \"x\"}")",
        R"(body: "{\"password\": \"S1\\\"S2\", \"x\": 1}")",
        R"(settings: {\"stream_key\":\"S1S2\"})",
        R"(password\tS1S2)",
        R"(config: "user=me\npassword: S1S2\nnext=1")",
        R"(config: "user=me\npassword=\"S1 S2\"\nnext=1")",
        R"({"server": "rtmps:\/\/host\/app\/S1S2"})",
        R"({"url": "https:\/\/h\/hls\/S1S2\/index.m3u8"})",
        R"({"url": "rtmp:\/\/u:S1S2@host\/live"})",
        R"({"k\u0065y": "S1S2"})",
        R"({\u0022token\u0022:\u0022S1S2\u0022})",
        R"("\u003cpassword\u003eS1S2\u003c/password\u003e")",
        R"({"pem": "-----BEGIN EC PRIVATE KEY-----\nS1S2\n-----END EC PRIVATE KEY-----\n"})",
        R"(C:\Users\me\keys\stream_key=S1S2)",
    };
    for (const char *argument : arguments) {
        SCOPED_TRACE(argument);
        rewind(file);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        Log(LOG_INFO, "[plugin] %s", argument);
        std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        std::string cleaned = RemoveSecretsFromLog(lines[0]);
        EXPECT_EQ(cleaned.find("S1"), std::string::npos) << cleaned;
        EXPECT_EQ(cleaned.find("S2"), std::string::npos) << cleaned;
        EXPECT_NE(cleaned.find("[redacted]"), std::string::npos) << cleaned;
    }
}
