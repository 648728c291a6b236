/*
 * Exercises the platform layer's file, path, clock, machine-information, shared-library and
 * text-conversion functions against a real temporary folder. Each test runs in the PlatformTest
 * fixture, which makes a folder per process and per test in SetUp, then in TearDown calls
 * os_testing_reset and removes the folder, so failure flags, fake clocks and other os_testing
 * overrides a test sets do not reach the next test. The save tests drive
 * os_quick_write_utf8_file_safe and its cleanup through safe_file_set_fault_hook, which lets a
 * test watch, fail or interleave a save at its write or rename step. Helpers for killed or stopped
 * saves, file ages and listing temporary files come from the shared test utilities.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform-testing.h>
#include <util/platform.h>
#include <util/safe-file.h>

#include "data_test_util.hpp"
#include "file_text.hpp"
#include "log_capture.hpp"

namespace fs = std::filesystem;

namespace
{

std::string ReadAll(const fs::path &path)
{
    // A missing file leaves the stream failed, so the result is an empty string rather than an
    // exception, and the caller's comparison then fails.
    std::ifstream in(path, std::ios::binary);
    // The braced empty iterator is the end-of-stream sentinel, so every byte up to end of file is
    // copied, NULs included.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path &path, const std::string &text)
{
    // Binary mode writes the bytes unchanged, which the BOM and embedded-NUL tests need; opening
    // truncates any existing file first.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The permissions of the temporary files beside path at the moment the save
// run by write renames one over it.
std::vector<fs::perms> TempPermissionsAtRename(const std::string &path, const std::function<void()> &write)
{
    // The hook is a capture-less lambda, so the target path goes in and the permission sets come
    // out through this struct, passed as the hook's void pointer.
    struct Seen {
        std::string path;
        std::vector<fs::perms> perms;
    } seen{path, {}};
    safe_file_set_fault_hook(
        [](safe_file_op op, const char *, void *param) {
            auto *s = static_cast<Seen *>(param);
            // Only the rename step is inspected: the temporary file then holds the whole new text
            // but has not yet replaced the target, so its mode shows how exposed that text was
            // during the save.
            if (op == SAFE_FILE_RENAME)
                for (const std::string &temp : vyn_test::TempFilesBeside(s->path))
                    s->perms.push_back(fs::status(temp).permissions());
            // Returning false injects no fault, so the save runs to the end; this hook only
            // observes.
            return false;
        },
        &seen);
    write();
    // Cleared as soon as write returns, because seen lives on this stack frame and the hook would
    // otherwise keep pointing at it after the function ends.
    safe_file_set_fault_hook(nullptr, nullptr);
    return seen.perms;
}

// A fresh folder per test, and every test control reset afterwards.
class PlatformTest : public testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        // The process id and test name keep parallel runs and different tests apart; remove_all
        // first clears anything an earlier crashed run left under the same name.
        dir = fs::temp_directory_path() / ("vyn-platform-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        // Resets every os_testing override, including any left set when an ASSERT ended the test
        // early.
        os_testing_reset();
        fs::remove_all(dir);
    }

    // Full path of a name inside this test's folder, as a string for the C functions.
    std::string P(const std::string &name) const { return (dir / name).string(); }
};

// Restores one environment variable when the scope ends.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells unset apart from set to an empty string, so the destructor restores exactly the
    // earlier state.
    bool had;

    explicit EnvGuard(const char *n) : name(n)
    {
        const char *v = getenv(n);
        had = v != nullptr;
        old = v ? v : "";
    }
    ~EnvGuard()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

/* The lines logged while alive. */
struct PlatformLoggedLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    // Formats each message into a fixed 1024-byte buffer, so longer lines are cut there by
    // vsnprintf; the mutex lets messages arrive from several threads while lines grows.
    static void Handler(int, const char *format, va_list args, void *param)
    {
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        auto *self = static_cast<PlatformLoggedLines *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(text);
    }
};

// Tests read the captured lines through log->lines while this object is alive.
struct LogLines : vyn_test::ScopedLogHandler<PlatformLoggedLines> {
    LogLines() : ScopedLogHandler(&PlatformLoggedLines::Handler) {}
};

// Takes the vector by value and sorts the copy, so directory order does not matter when two
// listings are compared.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(PlatformTest, ConfigPathFollowsXdgThenHome)
{
    // Both variables are changed below; the guards put them back when the test ends.
    EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
    char buf[512];

    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    setenv("HOME", "/home/someone", 1);
    // The return value is the length of the written path without its terminator, so a match here
    // also checks nothing extra was appended.
    EXPECT_EQ(os_get_config_path(buf, sizeof(buf), "Kelbo/basic/scenes/"),
              (int)strlen("/xdg/conf/Kelbo/basic/scenes/"));
    EXPECT_STREQ(buf, "/xdg/conf/Kelbo/basic/scenes/");

    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
    for (const char *value : {(const char *)nullptr, "", "relative/conf"}) {
        // nullptr stands for unsetting the variable; the empty and the relative value are both
        // treated like unset and fall back to HOME.
        if (value)
            setenv("XDG_CONFIG_HOME", value, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_GT(os_get_config_path(buf, sizeof(buf), "Kelbo"), 0);
        EXPECT_STREQ(buf, "/home/someone/.config/Kelbo");
    }

    char *ptr = os_get_config_path_ptr("Kelbo/profiler_data");
    ASSERT_NE(ptr, nullptr);
    EXPECT_STREQ(ptr, "/home/someone/.config/Kelbo/profiler_data");
    // The _ptr variant returns a new allocation, released with bfree.
    bfree(ptr);

    unsetenv("HOME");
    // With neither a usable XDG_CONFIG_HOME nor HOME there is no base path, so both forms fail.
    EXPECT_EQ(os_get_config_path(buf, sizeof(buf), "Kelbo"), -1);
    EXPECT_EQ(os_get_config_path_ptr("Kelbo"), nullptr);
}

TEST_F(PlatformTest, ConfigPathFailsWhenItDoesNotFitOrIsMadeToFail)
{
    // Eight bytes cannot hold the joined path, so the call returns -1 and empties the buffer
    // instead of leaving a cut-off path in it.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(os_get_config_path(small, sizeof(small), "Kelbo/global.ini"), -1);
    EXPECT_STREQ(small, "");

    char buf[512];
    ASSERT_GT(os_get_config_path(buf, sizeof(buf), "Kelbo"), 0);
    os_testing_set_failures(OS_TESTING_FAIL_CONFIG_PATH);
    // Only "not positive" is checked, so an injected failure may report either 0 or -1.
    EXPECT_LE(os_get_config_path(buf, sizeof(buf), "Kelbo"), 0);
    EXPECT_EQ(os_get_config_path_ptr("Kelbo"), nullptr);
    os_testing_set_failures(0);
    EXPECT_GT(os_get_config_path(buf, sizeof(buf), "Kelbo"), 0);
}

TEST_F(PlatformTest, ProgramDataPathJoinsTheName)
{
    char buf[512];
    EXPECT_GT(os_get_program_data_path(buf, sizeof(buf), "Kelbo/plugin_config"), 0);
    // The program data path is the fixed prefix /usr/local/share joined with the given name.
    EXPECT_STREQ(buf, "/usr/local/share/Kelbo/plugin_config");
    char *ptr = os_get_program_data_path_ptr("Kelbo");
    EXPECT_STREQ(ptr, "/usr/local/share/Kelbo");
    bfree(ptr);
}

TEST_F(PlatformTest, MkdirResults)
{
    WriteAll(dir / "file", "x");
    // The cases run in order and rely on one another: the second "one" finds the folder the first
    // made, and the last os_mkdirs case builds on the chain made two rows before.
    struct {
        const char *name;
        int (*fn)(const char *);
        int expected;
    } cases[] = {
        {"one", os_mkdir, MKDIR_SUCCESS},
        {"one", os_mkdir, MKDIR_EXISTS},
        {"missing/parent", os_mkdir, MKDIR_ERROR},
        {"file", os_mkdir, MKDIR_ERROR},
        {"deep/er/still/", os_mkdirs, MKDIR_SUCCESS},
        {"deep/er/still", os_mkdirs, MKDIR_EXISTS},
        {"deep/er/still/more", os_mkdirs, MKDIR_SUCCESS},
        {"file/below", os_mkdirs, MKDIR_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // os_mkdir makes no missing parents and refuses a path that is a regular file; os_mkdirs
        // makes every missing level, accepts a trailing slash and reports EXISTS when the whole
        // path is already there.
        EXPECT_EQ(c.fn(P(c.name).c_str()), c.expected);
    }
    EXPECT_TRUE(fs::is_directory(dir / "deep/er/still/more"));

    // With the mkdir failure injected both forms fail before creating anything.
    os_testing_set_failures(OS_TESTING_FAIL_MKDIR);
    EXPECT_EQ(os_mkdir(P("two").c_str()), MKDIR_ERROR);
    EXPECT_EQ(os_mkdirs(P("three/four").c_str()), MKDIR_ERROR);
    EXPECT_FALSE(fs::exists(dir / "two"));
}

TEST_F(PlatformTest, RenameUnlinkRmdir)
{
    WriteAll(dir / "a.ini", "a");
    EXPECT_EQ(os_rename(P("a.ini").c_str(), P("b.ini").c_str()), 0);
    EXPECT_EQ(ReadAll(dir / "b.ini"), "a");
    // The source was moved by the rename above, so renaming it again fails.
    EXPECT_NE(os_rename(P("a.ini").c_str(), P("c.ini").c_str()), 0);

    os_testing_set_failures(OS_TESTING_FAIL_RENAME);
    EXPECT_NE(os_rename(P("b.ini").c_str(), P("c.ini").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "b.ini"));
    os_testing_set_failures(0);

    fs::create_directories(dir / "profile/sub");
    // os_rmdir is not recursive, so the parent can only go once its subfolder and nothing else
    // remains.
    EXPECT_NE(os_rmdir(P("profile").c_str()), 0) << "a folder holding a subfolder stays";
    EXPECT_EQ(os_rmdir(P("profile/sub").c_str()), 0);
    EXPECT_EQ(os_unlink(P("b.ini").c_str()), 0);
    EXPECT_NE(os_unlink(P("b.ini").c_str()), 0);
    EXPECT_EQ(os_rmdir(P("profile").c_str()), 0);
    EXPECT_FALSE(os_file_exists(P("profile").c_str()));
}

TEST_F(PlatformTest, CopyFileKeepsBytesAndNeverOverwrites)
{
    // The length is given explicitly because construction from a bare char pointer would stop at
    // the embedded NUL; ten bytes including NUL and 0xFF check a byte-exact copy.
    std::string binary("head\0tail\xff", 10);
    WriteAll(dir / "in.bin", binary);
    EXPECT_EQ(os_copyfile(P("in.bin").c_str(), P("out.bin").c_str()), 0);
    EXPECT_EQ(ReadAll(dir / "out.bin"), binary);

    WriteAll(dir / "taken.bin", "keep");
    // The copy refuses an existing destination and leaves its contents alone.
    EXPECT_NE(os_copyfile(P("in.bin").c_str(), P("taken.bin").c_str()), 0);
    EXPECT_EQ(ReadAll(dir / "taken.bin"), "keep");
    // A missing source must not leave a partial or empty destination behind.
    EXPECT_NE(os_copyfile(P("absent").c_str(), P("new.bin").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "new.bin"));
}

TEST_F(PlatformTest, QuickReadAndWrite)
{
    WriteAll(dir / "bom.txt", "\xEF\xBB\xBFh\xC3\xA9llo");
    char *text = os_quick_read_utf8_file(P("bom.txt").c_str());
    ASSERT_NE(text, nullptr);
    // The leading UTF-8 byte order mark is stripped from the returned text.
    EXPECT_STREQ(text, "h\xC3\xA9llo");
    bfree(text);

    EXPECT_EQ(os_quick_read_utf8_file(P("missing.txt").c_str()), nullptr);
    // An empty name joined to dir gives the folder path itself, which cannot be read as a file.
    EXPECT_EQ(os_quick_read_utf8_file(P("").c_str()), nullptr) << "a folder is not a readable file";

    EXPECT_TRUE(os_quick_write_utf8_file(P("plain.json").c_str(), "{\"a\":1}", 7, false));
    EXPECT_EQ(ReadAll(dir / "plain.json"), "{\"a\":1}");
    // A length of 0 makes the writer measure the string itself; true prepends the byte order mark.
    EXPECT_TRUE(os_quick_write_utf8_file(P("marked.txt").c_str(), "abc", 0, true));
    EXPECT_EQ(ReadAll(dir / "marked.txt"), "\xEF\xBB\xBF"
                                           "abc");

    // A file larger than the read buffer comes back whole.
    std::string big(200000, 'x');
    // One differing byte deep inside the file catches a reader that repeats, drops or reorders a
    // chunk.
    big[123456] = 'y';
    ASSERT_TRUE(os_quick_write_utf8_file(P("big.txt").c_str(), big.c_str(), big.size(), false));
    text = os_quick_read_utf8_file(P("big.txt").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), big);
    bfree(text);
    EXPECT_EQ(os_get_file_size(P("big.txt").c_str()), 200000);
    EXPECT_EQ(os_get_file_size(P("missing.txt").c_str()), -1);

    EXPECT_FALSE(os_quick_write_utf8_file(P("no/such/dir.txt").c_str(), "x", 1, false));
}

TEST_F(PlatformTest, InjectedReadAndWriteFailures)
{
    WriteAll(dir / "a.txt", "old");
    // The read failure blocks every read path: whole-file read, fopen for reading, opendir and the
    // size query.
    os_testing_set_failures(OS_TESTING_FAIL_READ);
    EXPECT_EQ(os_quick_read_utf8_file(P("a.txt").c_str()), nullptr);
    EXPECT_EQ(os_fopen(P("a.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(os_opendir(dir.c_str()), nullptr);
    EXPECT_EQ(os_get_file_size(P("a.txt").c_str()), -1);

    os_testing_set_failures(OS_TESTING_FAIL_WRITE);
    char *text = os_quick_read_utf8_file(P("a.txt").c_str());
    EXPECT_STREQ(text, "old") << "reads still work while only writes fail";
    bfree(text);
    // With only writes failing, an append-mode fopen, both quick writes and a copy all fail, while
    // the original text and the folder stay as they were.
    EXPECT_EQ(os_fopen(P("a.txt").c_str(), "ab"), nullptr);
    EXPECT_FALSE(os_quick_write_utf8_file(P("a.txt").c_str(), "new", 3, false));
    EXPECT_FALSE(os_quick_write_utf8_file_safe(P("a.txt").c_str(), "new", 3, false, "tmp", "bak"));
    EXPECT_NE(os_copyfile(P("a.txt").c_str(), P("b.txt").c_str()), 0);
    EXPECT_EQ(ReadAll(dir / "a.txt"), "old");
    EXPECT_TRUE(vyn_test::TempFilesBeside(P("a.txt")).empty());

    // The remove failure makes os_unlink fail and leaves the file in place.
    os_testing_set_failures(OS_TESTING_FAIL_REMOVE);
    EXPECT_NE(os_unlink(P("a.txt").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "a.txt"));
}

TEST_F(PlatformTest, SafeFileFaultHookReachesTheseHelpers)
{
    WriteAll(dir / "global.ini", "old");
    // Fail only the writes of one file, as a settings test would.
    safe_file_set_fault_hook(
        [](safe_file_op op, const char *path, void *) {
            // The hook gets the step and the path; returning true fails that step. Matching on the
            // name fails only this file's writes, so the write of other.ini below still succeeds.
            return op == SAFE_FILE_WRITE && std::string(path).find("global.ini") != std::string::npos;
        },
        nullptr);
    EXPECT_FALSE(os_quick_write_utf8_file_safe(P("global.ini").c_str(), "new", 0, false, "tmp", nullptr));
    EXPECT_TRUE(os_quick_write_utf8_file(P("other.ini").c_str(), "x", 0, false));
    char *text = os_quick_read_utf8_file(P("global.ini").c_str());
    EXPECT_STREQ(text, "old");
    bfree(text);

    // Failing every rename makes the plain os_rename fail too, so it goes through the same hook.
    safe_file_set_fault_hook([](safe_file_op op, const char *, void *) { return op == SAFE_FILE_RENAME; }, nullptr);
    EXPECT_NE(os_rename(P("other.ini").c_str(), P("renamed.ini").c_str()), 0);
    safe_file_set_fault_hook(nullptr, nullptr);
    // With the hook cleared the same rename now succeeds, proving the failure came only from the
    // hook.
    EXPECT_EQ(os_rename(P("other.ini").c_str(), P("renamed.ini").c_str()), 0);
}

TEST_F(PlatformTest, SafeWriteKeepsBackupAndNeverTruncates)
{
    const std::string path = P("scenes.json");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "first", 0, false, "tmp", "bak"));
    EXPECT_EQ(ReadAll(path), "first");
    // The first save has no earlier file, so no backup is made.
    EXPECT_FALSE(fs::exists(path + ".bak")) << "nothing to back up the first time";

    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "second", 0, false, "tmp", "bak"));
    EXPECT_EQ(ReadAll(path), "second");
    // Each later save first turns the previous text into the backup.
    EXPECT_EQ(ReadAll(path + ".bak"), "first");
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());

    // When the final rename fails, the current file is untouched and the
    // temporary file is gone.
    os_testing_set_failures(OS_TESTING_FAIL_RENAME);
    // A failed rename keeps the target and the backup as they were and removes the temporary file.
    EXPECT_FALSE(os_quick_write_utf8_file_safe(path.c_str(), "third", 0, false, "tmp", "bak"));
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(ReadAll(path + ".bak"), "first");
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
    os_testing_set_failures(0);

    // Without a backup extension no ".bak" is touched.
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "fourth", 0, false, "tmp", nullptr));
    EXPECT_EQ(ReadAll(path), "fourth");
    EXPECT_EQ(ReadAll(path + ".bak"), "first");
}

TEST_F(PlatformTest, SafeWriteAndCopyKeepAPrivateFilePrivate)
{
    const std::string path = P("basic.ini");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "[Auth]\n", 0, false, "tmp", "bak"));
    // The file is restricted only after the first save, so the next save has an owner-only target
    // to follow.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    // The temporary file is already private while it holds the new text.
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    // Exactly one temporary file is expected at the rename, already owner-only, so the new text is
    // never readable by others, even briefly.
    EXPECT_EQ(TempPermissionsAtRename(path,
                                      [&] {
                                          EXPECT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "[Auth]\nToken=x\n",
                                                                                    0, false, "tmp", "bak"));
                                      }),
              std::vector<fs::perms>{privateFile});
    EXPECT_EQ(fs::status(path).permissions(), privateFile);
    EXPECT_EQ(ReadAll(path), "[Auth]\nToken=x\n");

    ASSERT_EQ(os_copyfile(path.c_str(), P("copy.ini").c_str()), 0);
    // A copy of a restricted file gets the same restricted mode.
    EXPECT_EQ(fs::status(P("copy.ini")).permissions(), privateFile);

    // A file nobody restricted keeps its ordinary permissions.
    const std::string open = P("open.ini");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(open.c_str(), "a", 0, false, "tmp", nullptr));
    fs::perms before = fs::status(open).permissions();
    ASSERT_TRUE(os_quick_write_utf8_file_safe(open.c_str(), "b", 0, false, "tmp", nullptr));
    // A file that was never restricted keeps the mode it had between saves.
    EXPECT_EQ(fs::status(open).permissions(), before);
}

TEST_F(PlatformTest, SavesOfOneFileAtOnceNeverShareATemporaryFile)
{
    const std::string path = P("scenes.json");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "old", 0, false, "tmp", "bak"));

    // A second save of the same file runs whole while the first is about to
    // rename its temporary file over the target: each keeps its own text.
    struct Nested {
        std::string path;
        bool done = false;
        bool saved = false;
    } nested{path};
    safe_file_set_fault_hook(
        [](safe_file_op op, const char *, void *param) {
            auto *n = static_cast<Nested *>(param);
            if (op == SAFE_FILE_RENAME && !n->done) {
                n->done = true;
                n->saved = os_quick_write_utf8_file_safe(n->path.c_str(), "second", 0, false, "tmp", "bak");
            }
            return false;
        },
        &nested);
    // The first save renames after the nested one has finished, so its text is the final one.
    bool first = os_quick_write_utf8_file_safe(path.c_str(), "first", 0, false, "tmp", "bak");
    safe_file_set_fault_hook(nullptr, nullptr);
    ASSERT_TRUE(nested.done);
    EXPECT_TRUE(nested.saved);
    EXPECT_TRUE(first);
    // The message names the rule: the save whose rename came last wins, whole.
    EXPECT_EQ(ReadAll(path), "first") << "the save that renamed last wins, whole";
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());

    // Two threads save the same file over and over while a third reads it:
    // every read sees one whole save, never an empty or a mixed file.
    const std::string texts[2] = {std::string(200000, 'a'), std::string(150000, 'b')};
    // Counts writers still running; the reader loops until both have counted down.
    std::atomic<int> writing{2};
    std::atomic<int> failedSaves{0};
    auto writer = [&](const std::string &text) {
        for (int i = 0; i < 40; i++)
            if (!os_quick_write_utf8_file_safe(path.c_str(), text.c_str(), text.size(), false, "tmp", "bak"))
                failedSaves++;
        writing--;
    };
    // std::cref passes each text by reference rather than copying it into the thread.
    std::thread a(writer, std::cref(texts[0])), b(writer, std::cref(texts[1]));
    std::vector<std::string> bad;
    int reads = 0;
    do {
        std::string seen = ReadAll(path);
        reads++;
        // "first" is accepted because reads may start before either thread completes a save; only
        // the first five bad reads are kept, cut to 20 characters with their size.
        if (seen != texts[0] && seen != texts[1] && seen != "first" && bad.size() < 5)
            bad.push_back(seen.substr(0, 20) + "... (" + std::to_string(seen.size()) + " bytes)");
    } while (writing.load() > 0);
    a.join();
    b.join();
    EXPECT_EQ(failedSaves.load(), 0);
    // gtest streams the message only on failure, so bad.front() is reached only when bad has
    // entries.
    EXPECT_TRUE(bad.empty()) << bad.front() << " among " << reads << " reads";
    std::string last = ReadAll(path);
    EXPECT_TRUE(last == texts[0] || last == texts[1]);
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
}

// A save killed before it finished leaves its temporary file and the backup
// it was putting in place. Once they are an hour old, the next save of the
// same file removes both and nothing else: not what saves of other files
// left (a sweep of the folder removes those), not names the writer does not
// make, not files of processes still running, not younger ones, not folders
// or links.
TEST_F(PlatformTest, ASaveRemovesWhatKilledSavesOfTheSameFileLeft)
{
    const std::string path = P("Show.json");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "old", 0, false, "tmp", "bak"));
    // The killed save leaves exactly one temporary file beside the target and one backup link in
    // progress, whose names are used below.
    ASSERT_TRUE(data_test::KillAtFirstRename(
        [&] { os_quick_write_utf8_file_safe(path.c_str(), "lost", 0, false, "tmp", "bak"); }));
    std::vector<std::string> left = vyn_test::TempFilesBeside(path);
    std::vector<std::string> linking = vyn_test::TempFilesBeside(path + ".bak", "new");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(linking.size(), 1u) << "killed between linking the backup and renaming it";

    // The leftover names carry the id of a process that has already ended, so they are not
    // protected as belonging to a running save.
    const std::string ended = std::to_string(vyn_test::EndedProcess());
    // A counter and sixteen lowercase hex digits complete each name, matching the layout the
    // cleanup looks for.
    const std::string suffix = "-0-0123456789abcdef";
    const std::vector<std::string> otherTargets = {
        "Other.json.tmp." + ended + suffix,
        "Other.json.bak.new." + ended + suffix,
        "XShow.json.tmp." + ended + suffix,
        "Show.jsonx.tmp." + ended + suffix,
    };
    // Each name differs from that layout in one way, such as a missing part, fifteen or uppercase
    // hex digits, an empty counter, a leading zero, an extra extension, the wrong kind, or the id
    // of this process or its parent, which are running.
    const std::vector<std::string> notTheWriters = {
        "Show.json.tmp",
        "Show.json.tmp." + ended,
        "Show.json.tmp." + ended + "-0-0123456789abcde",
        "Show.json.tmp." + ended + "-0-0123456789ABCDEF",
        "Show.json.tmp." + ended + "--0123456789abcdef",
        "Show.json.tmp.0" + ended + suffix,
        "Show.json.tmp." + ended + suffix + ".txt",
        "Show.json.tmp~." + ended + suffix,
        "Show.json.bak." + ended + suffix,
        "Show.json.bak.old." + ended + suffix,
        ".tmp." + ended + suffix,
        "Show.json.tmp." + std::to_string(getpid()) + suffix,
        "Show.json.tmp." + std::to_string(getppid()) + suffix,
        "Show.json.bak.new." + std::to_string(getppid()) + suffix,
    };
    // Left by a process that ended a moment ago: its writer may run where
    // this process cannot see it.
    const std::vector<std::string> young = {
        "Show.json.tmp." + ended + "-3-0123456789abcdef",
        "Show.json.bak.new." + ended + "-3-0123456789abcdef",
        "Other.json.tmp." + ended + "-3-0123456789abcdef",
    };
    for (const std::vector<std::string> *names : {&otherTargets, &notTheWriters, &young})
        for (const std::string &name : *names)
            WriteAll(dir / name, "keep");
    const std::string folder = "Show.json.tmp." + ended + "-1-0123456789abcdef";
    const std::string link = "Show.json.tmp." + ended + "-2-0123456789abcdef";
    fs::create_directory(dir / folder);
    fs::create_symlink("Show.json", dir / link);
    // Only the killed save's files, the folder, the link and the two aged lists are made an hour
    // old; the young names keep their fresh modification time.
    for (const std::string &name : {left[0], linking[0], (dir / folder).string(), (dir / link).string()})
        ASSERT_TRUE(vyn_test::SetFileAge(name, vyn_test::kLeftBehindAge)) << name;
    for (const std::vector<std::string> *names : {&otherTargets, &notTheWriters})
        for (const std::string &name : *names)
            ASSERT_TRUE(vyn_test::SetFileAge(dir / name, vyn_test::kLeftBehindAge)) << name;

    // This save cleans up before replacing the target, so the old leftovers of this same file are
    // gone afterwards.
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "new", 0, false, "tmp", "bak"));
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ReadAll(path + ".bak"), "old");
    EXPECT_FALSE(fs::exists(left[0])) << left[0];
    EXPECT_FALSE(fs::exists(linking[0])) << linking[0];
    for (const std::vector<std::string> *names : {&otherTargets, &notTheWriters, &young})
        for (const std::string &name : *names)
            EXPECT_EQ(ReadAll(dir / name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(dir / folder));
    EXPECT_TRUE(fs::is_symlink(dir / link));

    // A sweep of the folder takes the other files' leftovers too.
    EXPECT_EQ(os_remove_stale_temps_in(dir.c_str(), "tmp", "bak"), int(otherTargets.size()));
    for (const std::string &name : otherTargets)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    std::vector<std::string> remaining;
    for (const auto &entry : fs::directory_iterator(dir))
        remaining.push_back(entry.path().filename().string());
    std::vector<std::string> expected = notTheWriters;
    expected.insert(expected.end(), young.begin(), young.end());
    expected.insert(expected.end(), {"Show.json", "Show.json.bak", folder, link});
    // Comparing the whole folder also proves nothing unexpected was created or removed.
    EXPECT_EQ(Sorted(remaining), Sorted(expected));
}

// The process named in a temporary file may be running in another PID
// namespace, or on another computer sharing the home folder, where this
// process cannot see it. So a file counts as left behind only once it has
// not changed for an hour; one dated ahead (another computer's clock) never.
TEST_F(PlatformTest, TemporaryFilesOfEndedProcessesGoOnlyOnceAnHourOld)
{
    const std::string ended = std::to_string(vyn_test::EndedProcess());
    struct Case {
        long age;
        bool removed;
    } cases[] = {
        {0, false}, {30 * 60, false}, {90 * 60, true}, {30L * 24 * 60 * 60, true}, {-vyn_test::kLeftBehindAge, false},
    };
    const std::string path = P("Show.json");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("left " + std::to_string(c.age) + " s ago");
        // A fresh counter each round keeps one case's names from clashing with another's.
        const std::string suffix = "." + ended + "-" + std::to_string(n++) + "-0123456789abcdef";
        const std::vector<fs::path> files = {dir / ("Show.json.tmp" + suffix), dir / ("Show.json.bak.new" + suffix),
                                             dir / ("Other.json.tmp" + suffix)};
        for (const fs::path &file : files) {
            WriteAll(file, "left");
            ASSERT_TRUE(vyn_test::SetFileAge(file, c.age));
        }
        // The cleanup for Show.json removes its temporary file and its backup link, 2 in all; the
        // later sweep then removes only the Other.json file, 1, because the first two are already
        // gone.
        EXPECT_EQ(os_remove_stale_temps(path.c_str(), "tmp", "bak"), c.removed ? 2 : 0);
        EXPECT_EQ(os_remove_stale_temps_in(dir.c_str(), "tmp", "bak"), c.removed ? 1 : 0);
        for (const fs::path &file : files)
            EXPECT_EQ(fs::exists(file), !c.removed) << file;
    }
}

// Another process in the middle of a save of the same file keeps its files:
// a save here and a sweep of the folder leave them alone, and the other
// save then finishes whole.
TEST_F(PlatformTest, FilesOfASaveStillRunningElsewhereAreKept)
{
    const std::string path = P("Show.json");
    ASSERT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "old", 0, false, "tmp", "bak"));
    // Saved long ago: the backup the other save links is that old file.
    ASSERT_TRUE(vyn_test::SetFileAge(path, vyn_test::kLeftBehindAge));
    // The other save runs separately and is held at its first rename; _exit reports a failed save
    // as a nonzero exit without running this process's cleanup.
    data_test::StoppedAtFirstRename other([&] {
        if (!os_quick_write_utf8_file_safe(path.c_str(), "other", 0, false, "tmp", "bak"))
            _exit(1);
    });
    ASSERT_TRUE(other.Stopped());
    const std::vector<std::string> temps = vyn_test::TempFilesBeside(path);
    const std::vector<std::string> linking = vyn_test::TempFilesBeside(path + ".bak", "new");
    ASSERT_EQ(temps.size(), 1u);
    ASSERT_EQ(linking.size(), 1u);
    // Both are dated now, so that they are kept even where the other
    // process cannot be seen from here.
    for (const std::string &file : {temps[0], linking[0]})
        EXPECT_LT(std::chrono::file_clock::now() - fs::last_write_time(file), std::chrono::minutes(30)) << file;

    // This save succeeds while the other is stalled, and neither cleanup touches the other save's
    // files.
    EXPECT_TRUE(os_quick_write_utf8_file_safe(path.c_str(), "this", 0, false, "tmp", "bak"));
    EXPECT_EQ(os_remove_stale_temps_in(dir.c_str(), "tmp", "bak"), 0);
    EXPECT_EQ(os_remove_stale_temps(path.c_str(), "tmp", "bak"), 0);
    EXPECT_EQ(vyn_test::TempFilesBeside(path), temps);
    EXPECT_EQ(vyn_test::TempFilesBeside(path + ".bak", "new"), linking);

    // Once resumed, the other save renames last and its text wins.
    ASSERT_TRUE(other.Resume());
    EXPECT_EQ(ReadAll(path), "other");
    EXPECT_EQ(ReadAll(path + ".bak"), "old") << "the backup the other save had linked";
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
    EXPECT_TRUE(vyn_test::TempFilesBeside(path + ".bak", "new").empty());
}

TEST_F(PlatformTest, PrivateSaveIsOwnerOnlyFromItsFirstByte)
{
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    const std::string path = P("service.json");
    // An older file anyone may read, and a file that does not exist yet.
    WriteAll(path, "{}");
    // The earlier file is readable by group and others, to check the private save does not inherit
    // that mode.
    fs::permissions(path, privateFile | fs::perms::group_read | fs::perms::others_read);
    const std::string fresh = P("fresh.json");

    // One existing target and one new target: both must be owner-only from the temporary file on.
    for (const std::string &target : {path, fresh}) {
        EXPECT_EQ(TempPermissionsAtRename(target,
                                          [&] {
                                              EXPECT_TRUE(os_quick_write_utf8_file_private(
                                                  target.c_str(), "{\"key\": \"x\"}", 0, false, "tmp", nullptr));
                                          }),
                  std::vector<fs::perms>{privateFile})
            << target;
        EXPECT_EQ(fs::status(target).permissions(), privateFile) << target;
        EXPECT_EQ(ReadAll(target), "{\"key\": \"x\"}");
    }
}

TEST_F(PlatformTest, GlobSortsAndFlagsDirectories)
{
    fs::create_directories(dir / "profiles/Untitled");
    fs::create_directories(dir / "profiles/Alpha");
    WriteAll(dir / "profiles/zeta.ini", "");

    os_glob_t *glob = nullptr;
    // The matches come back sorted by path, each flagged as folder or not.
    ASSERT_EQ(os_glob(P("profiles/*").c_str(), 0, &glob), 0);
    ASSERT_NE(glob, nullptr);
    ASSERT_EQ(glob->gl_pathc, 3u);
    EXPECT_EQ(std::string(glob->gl_pathv[0].path), P("profiles/Alpha"));
    EXPECT_TRUE(glob->gl_pathv[0].directory);
    EXPECT_EQ(std::string(glob->gl_pathv[1].path), P("profiles/Untitled"));
    EXPECT_EQ(std::string(glob->gl_pathv[2].path), P("profiles/zeta.ini"));
    EXPECT_FALSE(glob->gl_pathv[2].directory);
    os_globfree(glob);

    // No match is an empty result, not a failure: an empty profile folder
    // is no error.
    ASSERT_EQ(os_glob(P("profiles/*.json").c_str(), 0, &glob), 0);
    EXPECT_EQ(glob->gl_pathc, 0u);
    os_globfree(glob);
    // Freeing a null result is allowed.
    os_globfree(nullptr);

    os_testing_set_failures(OS_TESTING_FAIL_GLOB);
    // A non-null placeholder that is never dereferenced, so the check below proves the failing
    // call writes nullptr back rather than leaving the pointer as it was.
    glob = reinterpret_cast<os_glob_t *>(0x1);
    EXPECT_NE(os_glob(P("profiles/*").c_str(), 0, &glob), 0);
    EXPECT_EQ(glob, nullptr);
}

TEST_F(PlatformTest, DirectoryListing)
{
    fs::create_directories(dir / "logs/old");
    WriteAll(dir / "logs/2026-12-14 08-00-00.txt", "log");
    // A link to a folder is reported as a folder.
    fs::create_symlink(dir / "logs/old", dir / "logs/link");

    os_dir_t *d = os_opendir(P("logs").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::pair<std::string, bool>> seen;
    while (struct os_dirent *ent = os_readdir(d))
        seen.emplace_back(ent->d_name, ent->directory);
    os_closedir(d);
    // readdir order is not defined, so the entries are sorted before comparing.
    std::sort(seen.begin(), seen.end());
    std::vector<std::pair<std::string, bool>> expected = {
        {"2026-12-14 08-00-00.txt", false}, {"link", true}, {"old", true}};
    EXPECT_EQ(seen, expected);

    EXPECT_EQ(os_opendir(P("missing").c_str()), nullptr);
    // A null directory handle gives no entry, and closing it does nothing.
    EXPECT_EQ(os_readdir(nullptr), nullptr);
    os_closedir(nullptr);
}

TEST_F(PlatformTest, FreeDiskSpace)
{
    EXPECT_GT(os_get_free_disk_space(dir.c_str()), 0u);
    // A folder that does not exist reports no free space.
    EXPECT_EQ(os_get_free_disk_space(P("missing/folder").c_str()), 0u);
    // 100 shifted left by 20 is 100 MiB.
    uint64_t low = 100ull << 20;
    os_testing_set_free_disk_space(&low);
    EXPECT_EQ(os_get_free_disk_space(dir.c_str()), low);
    uint64_t none = 0;
    // An override of 0 is still an override: the call then reports zero, not the real value.
    os_testing_set_free_disk_space(&none);
    EXPECT_EQ(os_get_free_disk_space(dir.c_str()), 0u);
    // Passing nullptr removes the override and restores the real measurement.
    os_testing_set_free_disk_space(nullptr);
    EXPECT_GT(os_get_free_disk_space(dir.c_str()), 0u);
}

TEST_F(PlatformTest, FormattedFilename)
{
    struct tm when = {};
    when.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 2 is printed as 03.
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    os_testing_set_local_time(&when);

    struct {
        const char *ext;
        bool space;
        const char *format;
        const char *expected;
    } cases[] = {
        {"mkv", true, "%CCYY-%MM-%DD %hh-%mm-%ss", "2026-03-07 09-05-03.mkv"},
        {"mkv", false, "%CCYY-%MM-%DD %hh-%mm-%ss", "2026-03-07_09-05-03.mkv"},
        {"mp4", true, "Replay %YY%MM%DD", "Replay 260307.mp4"},
        {"flv", true, "%Y/%m/%d-%H%M%S", "2026/03/07-090503.flv"},
        {"mkv", true, "100%% %q end%", "100% %q end%.mkv"},
        {"", true, "%hh", "09"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        char *name = os_generate_formatted_filename(c.ext, c.space, c.format);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.expected);
        bfree(name);
    }

    // The real clock gives a plausible year.
    os_testing_set_local_time(nullptr);
    // Passing nullptr restores the real local time for the next call.
    char *name = os_generate_formatted_filename("mkv", true, "%CCYY");
    EXPECT_GE(atoi(name), 2024);
    bfree(name);
}

TEST_F(PlatformTest, ClockIsMonotonicAndCanBeFaked)
{
    uint64_t a = os_gettime_ns();
    uint64_t b = os_gettime_ns();
    EXPECT_GT(a, 0u);
    EXPECT_GE(b, a);

    // While a fake time is set, os_gettime_ns returns exactly that value.
    os_testing_set_time_ns(5'000'000'000ull);
    EXPECT_EQ(os_gettime_ns(), 5'000'000'000ull);
    os_testing_set_time_ns(6'500'000'000ull);
    EXPECT_EQ(os_gettime_ns(), 6'500'000'000ull);
    // Under the fake clock a sleep never waits for real time.
    EXPECT_TRUE(os_sleepto_ns(6'500'000'000ull + 3600ull * 1'000'000'000ull));
    EXPECT_FALSE(os_sleepto_ns(1'000));
    // Setting 0 returns to the real clock, which cannot be earlier than the reading taken before
    // faking.
    os_testing_set_time_ns(0);
    EXPECT_GE(os_gettime_ns(), b);

    uint64_t start = os_gettime_ns();
    // Real sleeps last at least the requested time: 2 ms to the target, then at least 1 ms more, 3
    // ms in all.
    EXPECT_TRUE(os_sleepto_ns(start + 2'000'000));
    EXPECT_GE(os_gettime_ns(), start + 2'000'000);
    os_sleep_ms(1);
    EXPECT_GE(os_gettime_ns(), start + 3'000'000);
}

TEST_F(PlatformTest, MachineFacts)
{
    int logical = os_get_logical_cores();
    int physical = os_get_physical_cores();
    EXPECT_GE(logical, 1);
    EXPECT_GE(physical, 1);
    EXPECT_LE(physical, logical);
    EXPECT_FALSE(os_get_emulation_status());

    os_testing_set_cores(2, 4);
    EXPECT_EQ(os_get_physical_cores(), 2);
    EXPECT_EQ(os_get_logical_cores(), 4);
    // Zero for both counts removes the override, and the real counts come back.
    os_testing_set_cores(0, 0);
    EXPECT_EQ(os_get_physical_cores(), physical);
    EXPECT_EQ(os_get_logical_cores(), logical);

    bool translated = true;
    os_testing_set_emulation_status(&translated);
    EXPECT_TRUE(os_get_emulation_status());
    os_testing_set_emulation_status(nullptr);
    EXPECT_FALSE(os_get_emulation_status());
}

TEST_F(PlatformTest, ResidentSizeGrowsWithTouchedMemory)
{
    uint64_t before = os_get_proc_resident_size();
    EXPECT_GT(before, 0u);
    // 64 MiB, touched one byte per 4096-byte page so pages are actually backed; only half of the
    // block must show up in the resident size.
    const size_t size = 64u << 20;
    auto *block = static_cast<volatile char *>(malloc(size));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < size; i += 4096)
        block[i] = 1;
    EXPECT_GE(os_get_proc_resident_size(), before + size / 2);
    free(const_cast<char *>(block));

    uint64_t fake = 1536ull << 20;
    // Left set when the test ends; TearDown's os_testing_reset clears it.
    os_testing_set_proc_resident_size(&fake);
    EXPECT_EQ(os_get_proc_resident_size(), fake);
}

TEST_F(PlatformTest, CpuUsageMeasuresBusyTime)
{
    os_cpu_usage_info_t *info = os_cpu_usage_info_start();
    ASSERT_NE(info, nullptr);
    // Burn 50 ms of processor time, however long that takes in wall time.
    timespec start{}, now{};
    // Process CPU time is used, so the loop burns 50 ms of processor time however long the machine
    // takes in wall time.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    volatile uint64_t sink = 0;
    do {
        for (int i = 0; i < 10000; i++)
            sink = sink + i;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - start.tv_nsec) < 50'000'000LL);
    double usage = os_cpu_usage_info_query(info);
    // After that much busy time the measured usage must exceed 1.0.
    EXPECT_GT(usage, 1.0);

    double fake = 123.4;
    os_testing_set_cpu_usage(&fake);
    EXPECT_DOUBLE_EQ(os_cpu_usage_info_query(info), 123.4);
    os_cpu_usage_info_destroy(info);
    // Destroying or querying a null handle is allowed, and the query then gives 0.
    os_cpu_usage_info_destroy(nullptr);
    EXPECT_EQ(os_cpu_usage_info_query(nullptr), 0.0);
}

TEST_F(PlatformTest, SleepInhibitionLogsEachChange)
{
    LogLines log;
    os_inhibit_t *inhibit = os_inhibit_sleep_create("VYN Video/audio");
    ASSERT_NE(inhibit, nullptr);
    EXPECT_TRUE(os_inhibit_sleep_set_active(inhibit, true));
    // Activating again changes nothing, so it logs nothing; only the switch on and the switch off
    // log, giving two lines.
    EXPECT_TRUE(os_inhibit_sleep_set_active(inhibit, true));
    EXPECT_TRUE(os_inhibit_sleep_set_active(inhibit, false));
    os_inhibit_sleep_destroy(inhibit);
    ASSERT_EQ(log->lines.size(), 2u);
    // The first logged line includes the name passed to the create call.
    EXPECT_NE(log->lines[0].find("VYN Video/audio"), std::string::npos);
    EXPECT_FALSE(os_inhibit_sleep_set_active(nullptr, true));
    os_inhibit_sleep_destroy(nullptr);
}

TEST_F(PlatformTest, SharedLibraries)
{
    // libm.so.6 is the C math library, so cos(0.0) must give 1.0 through the looked-up symbol.
    void *libm = os_dlopen("libm.so.6");
    ASSERT_NE(libm, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(os_dlsym(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(os_dlsym(libm, "no_such_symbol_here"), nullptr);
    os_dlclose(libm);

    LogLines log;
    EXPECT_EQ(os_dlopen(P("missing-library").c_str()), nullptr);
    // A failed load logs exactly one line.
    EXPECT_EQ(log->lines.size(), 1u);
    EXPECT_EQ(os_dlsym(nullptr, "cos"), nullptr);
    os_dlclose(nullptr);
}

TEST_F(PlatformTest, Utf8AndWideConversion)
{
    struct {
        const char *utf8;
        std::wstring wide;
    } valid[] = {
        {"Python", L"Python"},
        {"h\xC3\xA9", L"h\u00e9"},
        {"\xE2\x82\xAC 5", L"\u20ac 5"},
        {"\xF0\x9F\x8E\xA5", L"\U0001F3A5"},
    };
    for (const auto &c : valid) {
        SCOPED_TRACE(c.utf8);
        wchar_t wbuf[16];
        // With a null buffer the call returns the length the result would need; a length of 0
        // means the input ends at its NUL.
        EXPECT_EQ(os_utf8_to_wcs(c.utf8, 0, nullptr, 0), c.wide.size());
        // The four-byte sequence becomes a single wide character here, because wchar_t on this
        // platform holds any code point.
        ASSERT_EQ(os_utf8_to_wcs(c.utf8, 0, wbuf, 16), c.wide.size());
        EXPECT_EQ(std::wstring(wbuf), c.wide);

        char back[32];
        ASSERT_EQ(os_wcs_to_utf8(wbuf, 0, back, sizeof(back)), strlen(c.utf8));
        EXPECT_STREQ(back, c.utf8);

        wchar_t *wptr = nullptr;
        EXPECT_EQ(os_utf8_to_wcs_ptr(c.utf8, 0, &wptr), c.wide.size());
        EXPECT_EQ(std::wstring(wptr), c.wide);
        char *uptr = nullptr;
        EXPECT_EQ(os_wcs_to_utf8_ptr(wptr, 0, &uptr), strlen(c.utf8));
        EXPECT_STREQ(uptr, c.utf8);
        bfree(wptr);
        bfree(uptr);
    }

    const char *invalid[] = {"\xC0\x80", "\xED\xA0\x80", "\xE2\x82", "a\xFF", "\xF4\x90\x80\x80"};
    for (const char *bad : invalid) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        wchar_t wbuf[16] = L"untouched";
        // Invalid input returns 0 and leaves an empty string in the buffer, not a partial
        // conversion.
        EXPECT_EQ(os_utf8_to_wcs(bad, 0, wbuf, 16), 0u);
        EXPECT_EQ(wbuf[0], L'\0');
        // A non-null placeholder that is never dereferenced, to prove the call sets the pointer
        // back to nullptr.
        wchar_t *wptr = reinterpret_cast<wchar_t *>(0x1);
        EXPECT_EQ(os_utf8_to_wcs_ptr(bad, 0, &wptr), 0u);
        EXPECT_EQ(wptr, nullptr);
    }

    // A result that does not fit is refused, not cut short.
    wchar_t tiny[4];
    // Four wide characters cannot hold the sixteen-character path and its terminator, so 0 is
    // returned; "abc" needs exactly four and fits.
    EXPECT_EQ(os_utf8_to_wcs("/usr/lib/python3", 0, tiny, 4), 0u);
    EXPECT_EQ(os_utf8_to_wcs("abc", 0, tiny, 4), 3u);
    // An explicit length stops early.
    EXPECT_EQ(os_utf8_to_wcs("abcdef", 2, tiny, 4), 2u);
    EXPECT_EQ(std::wstring(tiny), L"ab");
}

TEST_F(PlatformTest, AbsoluteAndExecutablePaths)
{
    fs::create_directories(dir / "Contents/MacOS");
    fs::create_directories(dir / "Contents/PlugIns");
    const std::string relative = P("Contents/MacOS/../PlugIns");
    char buf[512];
    // The path is resolved through "..", and the length returned is that of the resolved path;
    // canonical gives the same form to compare with.
    size_t len = os_get_abs_path(relative.c_str(), buf, sizeof(buf));
    std::string expected = fs::canonical(dir / "Contents/PlugIns").string();
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(std::string(buf), expected);
    char *ptr = os_get_abs_path_ptr(relative.c_str());
    EXPECT_EQ(std::string(ptr ? ptr : ""), expected);
    bfree(ptr);

    // A path that does not exist resolves to nothing.
    EXPECT_EQ(os_get_abs_path(P("Contents/missing").c_str(), buf, sizeof(buf)), 0u);
    EXPECT_EQ(os_get_abs_path_ptr(P("Contents/missing").c_str()), nullptr);
    char small[4];
    // A four-byte buffer is too small for the resolved path, so the call returns 0.
    EXPECT_EQ(os_get_abs_path(relative.c_str(), small, sizeof(small)), 0u);

    // An empty name gives the executable's folder, ending in a slash.
    char *exe_dir = os_get_executable_path_ptr("");
    ASSERT_NE(exe_dir, nullptr);
    std::string exe(exe_dir);
    bfree(exe_dir);
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    // Joining the test binary's name onto that folder must reach the same file as /proc/self/exe.
    EXPECT_EQ(fs::canonical(exe + "vyn-engine-tests"), fs::canonical("/proc/self/exe"));
}
