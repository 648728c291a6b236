// The Profile menu and the profile operations of the front-end API.

#include "managers_fixture.hpp"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <fstream>

#include "log_capture.hpp"
#include "shell/command_line.hpp"

using namespace vyn_test;

namespace
{
// The memory the system holds for the process: its heap and every mapping.
size_t ResidentBytes()
{
    // Reads the second field of /proc/self/statm, the count of resident pages, and turns it into
    // bytes; if the file cannot be read both fields stay 0 and the result is 0.
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (size_t)sysconf(_SC_PAGESIZE);
}

// A configuration read from a file of that text in the home folder.
ConfigFile OpenText(const char *name, const char *text)
{
    // Each call writes the named file again, so in a loop the same two files are reused case after
    // case.
    std::string path = QDir::homePath().toStdString() + "/" + name;
    EXPECT_TRUE(os_quick_write_utf8_file(path.c_str(), text, strlen(text), false));
    ConfigFile config;
    // CONFIG_OPEN_EXISTING makes the open fail when the write above did not make the file, so a
    // failed write shows up twice.
    EXPECT_EQ(config.Open(path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    return config;
}

} // namespace

using ProfileManagerTest = ManagersTest;

// The name "Stream A" gives the folder Stream_A: the space becomes an underscore while the display
// name keeps it.
TEST_F(ProfileManagerTest, ApiCreateMakesACleanProfileFolderLogsAndFiresEventsInOrder)
{
    // Set in the profile that is current before the create, so the check on the new basic.ini can
    // show that nothing is carried over.
    config_set_string(window->Config(), "Custom", "Marker", "kept in the old profile");
    LogCapture log;

    vyn_frontend_create_profile("Stream A");

    std::string ini = ProfilesPath() + "Stream_A/basic.ini";
    ASSERT_TRUE(Exists(ini));
    EXPECT_EQ(ReadIniString(ini, "General", "Name"), "Stream A");
    EXPECT_EQ(ReadIniString(ini, "Custom", "Marker"), "<unset>") << "a created profile starts from defaults";
    EXPECT_TRUE(log.Contains("Created profile 'Stream A' (clean, Stream_A)", LOG_INFO));
    // The order matters to listeners: CHANGING before anything moves, LIST_CHANGED once the new
    // folder is listed, CHANGED once it is current.
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_PROFILE_CHANGING, VYN_FE_PROFILE_LIST_CHANGED, VYN_FE_PROFILE_CHANGED}));

    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Stream A");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "ProfileDir"), "Stream_A");
    // The create stores an explicit false here rather than leaving the key at its default, which
    // is why the user-value check passes.
    EXPECT_TRUE(config_has_user_value(Global(), "Basic", "ConfigOnNewProfile"));
    EXPECT_FALSE(config_get_bool(Global(), "Basic", "ConfigOnNewProfile"));

    QAction *entry = MenuEntry(window->ui->profileMenu, "Stream A");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isChecked());
    EXPECT_FALSE(MenuEntry(window->ui->profileMenu, "Untitled")->isChecked());
    // Remove is enabled because there are now two profiles; with one it stays disabled, as the
    // removal test shows.
    EXPECT_TRUE(window->ui->actionRemoveProfile->isEnabled());
}

// Names are compared exactly, while folders come from the safe form of the name: "Stream  A!"
// keeps both underscores and drops "!", and "Stream_A" maps onto the taken Stream_A folder, so a 2
// is appended.
TEST_F(ProfileManagerTest, NamesTakenExactlyAreRefusedOtherCaseAndSafeNameClashesGetTheirOwnFolder)
{
    LogCapture log;
    vyn_frontend_create_profile("Stream A");
    // Cleared so that the refused create below is the only call whose events are looked at.
    events.clear();

    vyn_frontend_create_profile("Stream A");
    EXPECT_TRUE(log.Contains("Profile 'Stream A' exists", LOG_WARNING));
    EXPECT_TRUE(events.empty());

    vyn_frontend_create_profile("stream a");
    EXPECT_TRUE(Exists(ProfilesPath() + "stream_a/basic.ini"));

    vyn_frontend_create_profile("Stream  A!");
    EXPECT_EQ(ReadIniString(ProfilesPath() + "Stream__A/basic.ini", "General", "Name"), "Stream  A!");

    vyn_frontend_create_profile("Stream_A");
    EXPECT_EQ(ReadIniString(ProfilesPath() + "Stream_A2/basic.ini", "General", "Name"), "Stream_A");
}

TEST_F(ProfileManagerTest, MenuNewIsCleanAndDuplicateCopiesTheFilesWithoutTheCookieStore)
{
    config_set_string(window->Config(), "Custom", "Marker", "old");
    // The leading spaces and digits are only a value to compare against; the duplicate must end up
    // with a different CookieId.
    config_set_string(window->Config(), "Panels", "CookieId", "  1234ABCD5678EF");
    // Saved so that the Marker is in the file on disk, which is what the duplicate copies.
    config_save_safe(window->Config(), "tmp", nullptr);
    std::string service = ProfilesPath() + "Untitled/service.json";
    // An extra profile file: a clean new profile must not get it, a duplicate must.
    ASSERT_TRUE(os_quick_write_utf8_file(service.c_str(), "{}", 2, false));
    window->RefreshProfiles();

    {
        // The answers are used only while this object lives, so each block limits them to the one
        // triggered action.
        DialogAnswers answers({"Clean One"});
        window->ui->actionNewProfile->trigger();
    }
    std::string clean = ProfilesPath() + "Clean_One/";
    EXPECT_EQ(ReadIniString(clean + "basic.ini", "Custom", "Marker"), "<unset>");
    EXPECT_FALSE(Exists(clean + "service.json"));

    // Back to the original, then duplicate it.
    vyn_frontend_set_current_profile("Untitled");
    // The duplicate copies the current profile, so it must be Untitled again before the trigger.
    ASSERT_STREQ(config_get_string(Global(), "Basic", "ProfileDir"), "Untitled");
    LogCapture log;
    {
        DialogAnswers answers({"Copy"});
        window->ui->actionDupProfile->trigger();
    }
    std::string copy = ProfilesPath() + "Copy/";
    EXPECT_EQ(ReadIniString(copy + "basic.ini", "Custom", "Marker"), "old");
    EXPECT_EQ(ReadIniString(copy + "basic.ini", "General", "Name"), "Copy");
    EXPECT_TRUE(Exists(copy + "service.json"));
    EXPECT_NE(ReadIniString(copy + "basic.ini", "Panels", "CookieId"), "  1234ABCD5678EF");
    EXPECT_TRUE(log.Contains("Created profile 'Copy' (duplicate, Copy)", LOG_INFO));
}

// "  " counts as empty and "Untitled" is taken, so each brings up its own message box and the
// dialog asks again; only the third answer, "Fresh", makes a profile.
TEST_F(ProfileManagerTest, NameDialogAsksAgainForEmptyAndTakenNames)
{
    DialogAnswers answers({"  ", "Untitled", "Fresh"});
    window->ui->actionNewProfile->trigger();

    EXPECT_EQ(answers.namesAsked, 3);
    EXPECT_EQ(answers.boxTitles, QStringList({QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}));
    EXPECT_TRUE(Exists(ProfilesPath() + "Fresh/basic.ini"));
}

TEST_F(ProfileManagerTest, RenameReplacesTheFolderAndCancelFiresNoEvent)
{
    {
        // std::nullopt stands for cancelling the name dialog.
        DialogAnswers answers({std::nullopt});
        window->ui->actionRenameProfile->trigger();
    }
    EXPECT_TRUE(events.empty()) << "a cancelled rename changes nothing and says nothing";
    EXPECT_TRUE(Exists(ProfilesPath() + "Untitled/basic.ini"));

    config_set_string(window->Config(), "Custom", "Marker", "moved");
    // Saved before the rename so the renamed folder is shown to hold the same file contents.
    config_save_safe(window->Config(), "tmp", nullptr);
    {
        DialogAnswers answers({"Renamed"});
        window->ui->actionRenameProfile->trigger();
    }
    // A rename fires only RENAMED, not the CHANGING and CHANGED pair a switch fires.
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_PROFILE_RENAMED}));
    EXPECT_FALSE(Exists(ProfilesPath() + "Untitled"));
    EXPECT_EQ(ReadIniString(ProfilesPath() + "Renamed/basic.ini", "Custom", "Marker"), "moved");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Renamed");
    EXPECT_EQ(MenuEntries(window->ui->profileMenu), QStringList({"Renamed"}));
}

TEST_F(ProfileManagerTest, SwitchingByNameIsExactAndTheCurrentEntryStaysTicked)
{
    WriteProfile("Other", "[General]\nName=Other\n[Custom]\nMarker=other\n");
    window->RefreshProfiles();

    // "other" differs from "Other" only in case, and no profile has that exact name, so the
    // current profile stays Untitled and nothing fires.
    vyn_frontend_set_current_profile("other");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Untitled");
    EXPECT_TRUE(events.empty());

    // Switching to the profile already current fires nothing and leaves its menu entry ticked.
    vyn_frontend_set_current_profile("Untitled");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(MenuEntry(window->ui->profileMenu, "Untitled")->isChecked());

    LogCapture log;
    vyn_frontend_set_current_profile("Other");
    // No LIST_CHANGED here: a switch leaves the set of profiles as it is.
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_PROFILE_CHANGING, VYN_FE_PROFILE_CHANGED}));
    EXPECT_STREQ(config_get_string(Global(), "Basic", "ProfileDir"), "Other");
    EXPECT_STREQ(config_get_string(window->Config(), "Custom", "Marker"), "other");
    EXPECT_TRUE(log.Contains("Switched to profile 'Other' (Other)", LOG_INFO));

    // Both getters return strings the caller owns and frees with bfree; the path has no trailing
    // slash.
    char *current = vyn_frontend_get_current_profile();
    EXPECT_STREQ(current, "Other");
    bfree(current);
    char *path = vyn_frontend_get_current_profile_path();
    EXPECT_EQ(std::string(path), ProfilesPath() + "Other");
    bfree(path);
}

// Every switch resets the video, which makes the canvas's frames and frees
// those of before; the process must not grow by them at each switch, whether
// the two profiles have the same canvas or not. The whole process is
// measured: frames mapped on their own are not in the C library's heap. Each
// case runs in a process of its own, so that one does not leave the other
// the holes it would grow into.
namespace
{
// The profile's name and the text of the sections that follow its [General] section in basic.ini;
// an empty video text leaves the canvas settings unset.
struct SwitchCase {
    const char *profile;
    const char *video;
};

// Lets googletest print a case by its profile name instead of its bytes.
void PrintTo(const SwitchCase &c, std::ostream *out)
{
    *out << c.profile;
}

class ProfileSwitchTest : public ManagersTest, public testing::WithParamInterface<SwitchCase>
{
};
} // namespace

TEST_P(ProfileSwitchTest, SwitchingBackAndForthKeepsTheProcessAtItsSize)
{
    const SwitchCase &c = GetParam();
    // Only this profile's file is written; Untitled comes from the fixture.
    WriteProfile(c.profile, std::string("[General]\nName=") + c.profile + "\n" + c.video);
    window->RefreshProfiles();
    int switches = 0;
    auto switchProfile = [&] {
        // Even counts go to the case's profile and odd ones back to Untitled, so after 4 + 60
        // switches the last one, the 64th, lands on Untitled.
        vyn_frontend_set_current_profile(switches++ % 2 ? "Untitled" : c.profile);
        // Lets work queued by the switch run for up to 10 ms, so the measurement includes what the
        // event loop frees or allocates.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Four warm-up switches come before the first measurement, so allocations made once and then
    // reused are not counted as growth.
    for (int i = 0; i < 4; i++)
        switchProfile();
    size_t before = ResidentBytes();
    for (int i = 0; i < 60; i++)
        switchProfile();
    size_t after = ResidentBytes();
    // Checks that the alternation ended where the count above says it should.
    ASSERT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Untitled");

    // Each switch keeps a few kilobytes (the settings' replaced texts); a
    // canvas's frames left behind at every reset would come to over 100 MB.
    EXPECT_LT(after, before + 16 * 1024 * 1024)
        << "the process grew from " << (before >> 20) << " MB to " << (after >> 20) << " MB";
}

// The third argument names each instance after its profile, giving the suffixes Same and Wide.
INSTANTIATE_TEST_SUITE_P(
    Canvases, ProfileSwitchTest,
    testing::Values(SwitchCase{"Same", ""},
                    SwitchCase{"Wide", "[Video]\nBaseCX=1920\nBaseCY=1080\nOutputCX=1920\nOutputCY=1080\n"}),
    [](const testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.profile); });

TEST_F(ProfileManagerTest, RestartQuestionListsOnlyTheSettingsThatDiffer)
{
    struct Case {
        const char *current;
        const char *target;
        bool restart;
        // The expected text: each differing setting's name on its own line after a newline,
        // Channels before SampleRate.
        QString settings;
    } cases[] = {
        {"", "", false, ""},
        {"[Audio]\nChannelSetup=Stereo\nSampleRate=48000\n", "[Audio]\nChannelSetup=Stereo\nSampleRate=48000\n", false,
         ""},
        {"[Audio]\nChannelSetup=Stereo\nSampleRate=48000\n", "[Audio]\nChannelSetup=Stereo\nSampleRate=44100\n", true,
         "\n" + QTStr("Basic.Settings.Audio.SampleRate")},
        {"[Audio]\nChannelSetup=Stereo\nSampleRate=48000\n", "[Audio]\nChannelSetup=5.1\nSampleRate=44100\n", true,
         "\n" + QTStr("Basic.Settings.Audio.Channels") + "\n" + QTStr("Basic.Settings.Audio.SampleRate")},
        {"[Audio]\nChannelSetup=Stereo\n", "[Audio]\nChannelSetup=Mono\n", true,
         "\n" + QTStr("Basic.Settings.Audio.Channels")},
    };

    for (const Case &c : cases) {
        ConfigFile current = OpenText("current.ini", c.current);
        ConfigFile target = OpenText("target.ini", c.target);
        // The window's audio values are removed first so nothing from the previous case is left,
        // then only the values the current text sets are copied in.
        config_remove_value(window->Config(), "Audio", "ChannelSetup");
        config_remove_value(window->Config(), "Audio", "SampleRate");
        const char *channels = config_get_string(current, "Audio", "ChannelSetup");
        if (channels)
            config_set_string(window->Config(), "Audio", "ChannelSetup", channels);
        // A rate only counts if the text sets it; config_get_uint would otherwise give a default.
        if (config_has_user_value(current, "Audio", "SampleRate"))
            config_set_uint(window->Config(), "Audio", "SampleRate", config_get_uint(current, "Audio", "SampleRate"));

        QString settings;
        // The target is compared with the window's configuration, which now holds the current
        // text's values, not with the current file itself.
        EXPECT_EQ(ProfileNeedsRestart(target, settings, window->Config()), c.restart) << c.target;
        EXPECT_EQ(settings, c.settings) << c.target;
    }
}

TEST_F(ProfileManagerTest, SwitchingToAProfileWithAnotherSampleRateOffersARestart)
{
    config_set_string(window->Config(), "Audio", "ChannelSetup", "Stereo");
    config_set_uint(window->Config(), "Audio", "SampleRate", 48000);
    WriteProfile("Other", "[General]\nName=Other\n[Audio]\nChannelSetup=Stereo\nSampleRate=44100\n");
    window->RefreshProfiles();

    // No names are given, only the boxes that appear are answered; the message further down says
    // the answer was yes.
    DialogAnswers answers({});
    vyn_frontend_set_current_profile("Other");
    // The restart question comes after the switch call has returned, so the loop runs until a box
    // has been shown.
    ASSERT_TRUE(ProcessUntil([&] { return !answers.boxTitles.isEmpty(); }));
    EXPECT_EQ(answers.boxTitles, QStringList({QTStr("Restart")}));
    EXPECT_TRUE(answers.boxTexts[0].contains(QTStr("Basic.Settings.Audio.SampleRate")));
    // Both profiles are Stereo, so only the sample rate may be listed.
    EXPECT_FALSE(answers.boxTexts[0].contains(QTStr("Basic.Settings.Audio.Channels")));
    EXPECT_TRUE(restart) << "the answer was yes";
    // Clears the flag the yes answer set.
    restart = false;
}

TEST_F(ProfileManagerTest, RemovingSwitchesToAnotherProfileAndDeletingAnotherOnlyUpdatesTheList)
{
    // With a single profile removal is disabled, and deleting it through the API leaves its folder
    // and fires nothing.
    EXPECT_FALSE(window->ui->actionRemoveProfile->isEnabled()) << "one profile only";
    vyn_frontend_delete_profile("Untitled");
    EXPECT_TRUE(Exists(ProfilesPath() + "Untitled/basic.ini"));
    EXPECT_TRUE(events.empty());

    WriteProfile("Second", "[General]\nName=Second\n");
    WriteProfile("Third", "[General]\nName=Third\n");
    window->RefreshProfiles();
    EXPECT_TRUE(window->ui->actionRemoveProfile->isEnabled());

    // Deleting a profile that is not current only changes the list, so LIST_CHANGED is the only
    // event.
    vyn_frontend_delete_profile("Third");
    EXPECT_FALSE(Exists(ProfilesPath() + "Third"));
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_PROFILE_LIST_CHANGED}));
    EXPECT_EQ(MenuEntry(window->ui->profileMenu, "Third"), nullptr);

    events.clear();
    LogCapture log;
    // Deleting the current profile first switches to the one that is left, Second, so all three
    // events fire; afterwards one profile remains and removal is disabled again.
    vyn_frontend_delete_profile("Untitled");
    EXPECT_FALSE(Exists(ProfilesPath() + "Untitled"));
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Second");
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_PROFILE_CHANGING, VYN_FE_PROFILE_LIST_CHANGED, VYN_FE_PROFILE_CHANGED}));
    EXPECT_TRUE(log.Contains("Removed profile 'Untitled' (Untitled)", LOG_INFO));
    EXPECT_FALSE(window->ui->actionRemoveProfile->isEnabled());
}

TEST_F(ProfileManagerTest, SimpleModeEncodersTheEngineLacksFallBackToX264)
{
    config_set_string(window->Config(), "SimpleOutput", "StreamEncoder", "nvenc");
    config_set_string(window->Config(), "SimpleOutput", "RecEncoder", "my_own");
    // Only the stream encoder is replaced; the record encoder "my_own" is kept, so not every value
    // is swapped for x264.
    window->CheckForSimpleModeX264Fallback();

    std::string ini = ProfilesPath() + "Untitled/basic.ini";
    EXPECT_EQ(ReadIniString(ini, "SimpleOutput", "StreamEncoder"), "x264") << "the file is rewritten";
    EXPECT_STREQ(config_get_string(window->Config(), "SimpleOutput", "RecEncoder"), "my_own");
}

TEST_F(ProfileManagerTest, ImportGivesAFreshCookieStoreAndRefusesATakenNameExportCopiesTheFourFiles)
{
    std::string source = QDir::homePath().toStdString() + "/Imported";
    os_mkdirs(source.c_str());
    std::string ini = "[General]\nName=Imported\n[Panels]\nCookieId=  1234ABCD5678EF\n";
    ASSERT_TRUE(os_quick_write_utf8_file((source + "/basic.ini").c_str(), ini.c_str(), ini.size(), false));
    ASSERT_TRUE(os_quick_write_utf8_file((source + "/service.json").c_str(), "{}", 2, false));
    // A file the import must not copy, unlike basic.ini and service.json.
    ASSERT_TRUE(os_quick_write_utf8_file((source + "/other.txt").c_str(), "x", 1, false));

    {
        DialogAnswers answers({source});
        window->ui->actionImportProfile->trigger();
    }
    std::string imported = ProfilesPath() + "Imported/";
    EXPECT_EQ(ReadIniString(imported + "basic.ini", "General", "Name"), "Imported");
    EXPECT_NE(ReadIniString(imported + "basic.ini", "Panels", "CookieId"), "  1234ABCD5678EF");
    EXPECT_TRUE(Exists(imported + "service.json"));
    EXPECT_FALSE(Exists(imported + "other.txt"));
    EXPECT_NE(MenuEntry(window->ui->profileMenu, "Imported"), nullptr);
    // Importing adds the profile to the menu but does not switch to it.
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Untitled");

    {
        DialogAnswers answers({source});
        window->ui->actionImportProfile->trigger();
        // The second import of the same folder finds the name taken and shows a box with the
        // import title instead of creating anything.
        EXPECT_EQ(answers.boxTitles, QStringList({QTStr("Basic.MainMenu.Profile.Import")}));
    }

    std::string target = QDir::homePath().toStdString() + "/exports";
    os_mkdirs((target + "/Untitled").c_str());
    // A stale file already in the export target; the export must overwrite it with the saved
    // profile.
    ASSERT_TRUE(os_quick_write_utf8_file((target + "/Untitled/basic.ini").c_str(), "stale", 5, false));
    config_set_string(window->Config(), "Custom", "Marker", "exported");
    config_save_safe(window->Config(), "tmp", nullptr);
    {
        DialogAnswers answers({target});
        window->ui->actionExportProfile->trigger();
    }
    EXPECT_EQ(ReadIniString(target + "/Untitled/basic.ini", "Custom", "Marker"), "exported");
    EXPECT_TRUE(events.empty()) << "import and export fire nothing";
}
