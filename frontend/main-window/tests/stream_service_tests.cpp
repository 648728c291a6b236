/*
 * Tests how the main window loads, falls back and saves its streaming service file, service.json
 * in the profile directory. Each test starts with a window whose basic config is initialized. It
 * writes raw JSON to the file, and sometimes to a .bak beside it, then calls LoadService,
 * InitService or SaveService. It then checks the service's type, name and settings, and the file's
 * bytes, permission bits, leftover temporary files and log lines. Save tests install a safe_file
 * fault hook to watch or fail the rename step, then clear it so it cannot outlive their locals.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include <util/safe-file.h>

#include "file_text.hpp"
#include "log_capture.hpp"
#include "main_window_fixture.hpp"

using vyn_test::MainWindowTest;

namespace
{

// Distinctive values that the save test searches for in every captured log line.
constexpr const char *kKey = "live_9f3a7c1e2d";
constexpr const char *kPassword = "s3cr3t-pass";

class StreamService : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow();
        ASSERT_TRUE(main->InitBasicConfig());
        path = ProfileDir() + "/service.json";
    }

    void Write(const std::string &file, const std::string &text)
    {
        // Binary, truncating write, so the file holds exactly the given text and later
        // byte-for-byte comparisons through Read hold.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }

    std::string Read(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Static so the captureless fault-hook lambda can call it. The mask keeps only permission
    // bits: a regular file with st_mode 0100600 yields 0600.
    static mode_t Mode(const std::string &file)
    {
        struct stat st = {};
        EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 0777;
    }

    std::string Setting(const char *name)
    {
        // The auto-release wrapper frees the settings object when the function returns.
        VYNDataAutoRelease settings = vyn_service_get_settings(main->GetService());
        const char *val = vyn_data_get_string(settings, name);
        // A missing or non-string setting becomes "" instead of a null char pointer, so the
        // comparisons stay well defined.
        return val ? val : "";
    }

    VYNBasic *main = nullptr;
    std::string path;
};

} // namespace

// The file has no "type" field, yet the default type and name are applied and the key from the
// file is kept.
TEST_F(StreamService, AFileWithOnlySettingsLoadsTheDefaultType)
{
    Write(path, std::string("{\"settings\": {\"server\": \"auto\", \"key\": \"") + kKey + "\"}}");
    ASSERT_TRUE(main->InitService());
    vyn_service_t *service = main->GetService();
    EXPECT_STREQ(vyn_service_get_type(service), "webrtc_brantovex");
    EXPECT_STREQ(vyn_service_get_name(service), "default_service");
    EXPECT_EQ(Setting("key"), kKey);
}

TEST_F(StreamService, ACorruptFileFallsBackToItsBackup)
{
    // Unclosed JSON in the main file forces LoadService to read the .bak copy instead.
    Write(path, "{\"type\": \"rtmp_custom\", \"settings\": {");
    Write(path + ".bak", "{\"type\": \"rtmp_custom\", \"settings\": {\"server\": \"rtmp://backup.example/live\"}}");
    ASSERT_TRUE(main->LoadService());
    EXPECT_STREQ(vyn_service_get_type(main->GetService()), "rtmp_custom");
    EXPECT_EQ(Setting("server"), "rtmp://backup.example/live");
}

TEST_F(StreamService, WithoutAFileTheDefaultServiceIsMadeButNotWritten)
{
    // With no file, loading reports failure, yet InitService still builds the default service and
    // does not write it to disk.
    EXPECT_FALSE(main->LoadService());
    ASSERT_TRUE(main->InitService());
    EXPECT_STREQ(vyn_service_get_type(main->GetService()), "webrtc_brantovex");
    EXPECT_STREQ(vyn_service_get_name(main->GetService()), "default_service");
    EXPECT_FALSE(os_file_exists(path.c_str()));
}

TEST_F(StreamService, AnUnknownTypeFallsBackAndLeavesTheFileAlone)
{
    std::string text = "{\"type\": \"gone_service\", \"settings\": {\"key\": \"k\"}}";
    Write(path, text);
    // An unknown type fails to load, and the untouched bytes show that the fallback does not
    // overwrite the user's file.
    EXPECT_FALSE(main->LoadService());
    ASSERT_TRUE(main->InitService());
    EXPECT_STREQ(vyn_service_get_type(main->GetService()), "webrtc_brantovex");
    EXPECT_EQ(Read(path), text);
}

TEST_F(StreamService, SavingWritesOnlyTypeAndSettingsForTheOwnerAlone)
{
    // An older, world-readable file with hotkey data, and its backup.
    Write(path, std::string("{\"type\": \"rtmp_custom\", \"settings\": {\"server\": \"rtmp://a/live\", \"key\": \"") +
                    kKey + "\", \"password\": \"" + kPassword + "\"}, \"hotkeys\": {\"x\": []}}");
    Write(path + ".bak", "{}");
    // Simulates files others may read, so the test can see loading and saving tighten them to
    // 0600.
    chmod(path.c_str(), 0644);
    chmod((path + ".bak").c_str(), 0644);

    vyn_test::LogCapture log;
    ASSERT_TRUE(main->InitService());
    EXPECT_EQ(Mode(path), mode_t(0600)) << "loading closes the file to others";
    EXPECT_EQ(Mode(path + ".bak"), mode_t(0600));

    // Opened again by something else before the save: the key never sits in
    // a file others may read, not even the temporary one.
    chmod(path.c_str(), 0644);
    // Reaches the hook through its void pointer, because a captureless lambda is needed to convert
    // to a function pointer.
    struct Seen {
        std::string path;
        std::vector<mode_t> modes;
    } seen{path, {}};
    safe_file_set_fault_hook(
        [](enum safe_file_op op, const char *, void *param) {
            auto *s = static_cast<Seen *>(param);
            // At rename time it records each temporary file beside the target, then the target.
            // The expected {0600, 0600} therefore also means exactly one temporary file existed.
            if (op == SAFE_FILE_RENAME) {
                for (const std::string &temp : vyn_test::TempFilesBeside(s->path))
                    s->modes.push_back(Mode(temp));
                s->modes.push_back(Mode(s->path));
            }
            // Returning false lets the operation go ahead, so this hook only watches.
            return false;
        },
        &seen);
    EXPECT_TRUE(main->SaveService());
    // Cleared straight after the save, since the hook points at the local seen.
    safe_file_set_fault_hook(nullptr, nullptr);
    EXPECT_EQ(seen.modes, (std::vector<mode_t>{0600, 0600})) << "the temporary file, then the file it replaces";

    // nlohmann::json objects iterate in sorted key order. So {"settings", "type"} proves "hotkeys"
    // was dropped and nothing else was added.
    nlohmann::json saved = nlohmann::json::parse(Read(path));
    std::vector<std::string> keys;
    for (const auto &item : saved.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"settings", "type"}));
    EXPECT_EQ(saved["type"], "rtmp_custom");
    EXPECT_EQ(saved["settings"]["key"], kKey);

    // The stream key and password are readable by the owner only, backup
    // included, and never reach the log.
    EXPECT_EQ(Mode(path), mode_t(0600));
    EXPECT_EQ(Mode(path + ".bak"), mode_t(0600));
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
    for (const auto &[level, line] : log.Lines()) {
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

TEST_F(StreamService, AFailedSaveKeepsThePreviousFile)
{
    std::string text = "{\"type\": \"rtmp_custom\", \"settings\": {\"server\": \"rtmp://old/live\"}}";
    Write(path, text);
    ASSERT_TRUE(main->InitService());

    VYNDataAutoRelease changed = vyn_data_create();
    vyn_data_set_string(changed, "server", "rtmp://new/live");
    // A different server value, so the attempted save would change the file's content.
    VYNServiceAutoRelease other = vyn_service_create("rtmp_custom", "default_service", changed, nullptr);
    main->SetService(other);

    std::string target = path;
    safe_file_set_fault_hook(
        [](enum safe_file_op op, const char *file, void *param) {
            // Returning true fails only the rename onto the real file. The temporary file is
            // written, so the test can check that the old file survives and the temporary one is
            // removed.
            return op == SAFE_FILE_RENAME && file && *static_cast<std::string *>(param) == file;
        },
        &target);
    vyn_test::LogCapture log;
    EXPECT_FALSE(main->SaveService());
    safe_file_set_fault_hook(nullptr, nullptr);

    EXPECT_TRUE(log.Contains("Failed to save service", LOG_WARNING));
    EXPECT_EQ(Read(path), text);
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
}

TEST_F(StreamService, GetAndSetKeepAServiceAtAllTimes)
{
    // Even before InitService, the getter returns a default-type service whose name is null or
    // empty, and it returns the same object each time.
    vyn_service_t *fresh = main->GetService();
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(vyn_service_get_type(fresh), "webrtc_brantovex");
    const char *name = vyn_service_get_name(fresh);
    EXPECT_TRUE(!name || !*name) << name;
    EXPECT_EQ(main->GetService(), fresh);

    // A null service is ignored and the current one is kept.
    main->SetService(nullptr);
    EXPECT_EQ(main->GetService(), fresh);

    VYNServiceAutoRelease custom = vyn_service_create("rtmp_custom", "mine", nullptr, nullptr);
    main->SetService(custom);
    // The window holds the very object passed in.
    EXPECT_EQ(main->GetService(), custom.Get());
}
