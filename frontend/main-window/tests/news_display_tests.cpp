/*
 * Tests how the main window takes in "what's new" JSON: which entry applies to the running
 * release, when the stored increment and last version change, when global.ini is written, and that
 * a browser start is asked for only once. Store removes global.ini after setting the keys, so
 * Saved() tells whether the call under test wrote the file. A CountingCef replaces the global cef
 * to count browser starts. The last test fetches signed news from a local HTTP server, checked
 * against a public key placed in a temporary bundle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <browser-panel.hpp>
#include <macos/bundle.h>
#include <util/config-file.h>
#include <util/platform.h>

#include "main-window/window_basic_main.hpp"
#include "shell/tests/event_wait.hpp"
#include "shell/tests/http_test_server.hpp"
#include "shell/tests/test_signer.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;

namespace
{

constexpr uint64_t ThisRelease = 30790620676096;  // 28.1.2
constexpr uint64_t OlderRelease = 30786325577728; // 28.0.0

class NewsDisplay : public testing::Test
{
protected:
    // AppInit runs only when no global config exists yet, so the application is set up once per
    // process and every test shares the same config object.
    void SetUp() override
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        config = App()->GlobalConfigFile();
        char path[512];
        // os_get_config_path returns the length it wrote, so a result of 0 or less means there is
        // no usable global.ini path.
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/global.ini"), 0);
        globalIni = path;
    }

    // Sets both keys in memory and then deletes global.ini, so the file exists afterwards only if
    // ReceivedIntroJson saved the config.
    void Store(int64_t increment, uint64_t lastVersion)
    {
        config_set_int(config, "General", "InfoIncrement", increment);
        config_set_uint(config, "General", "InfoLastVersion", lastVersion);
        fs::remove(globalIni);
    }

    int64_t Increment() { return config_get_int(config, "General", "InfoIncrement"); }
    uint64_t LastVersion() { return config_get_uint(config, "General", "InfoLastVersion"); }
    bool Saved() { return fs::exists(globalIni); }

    config_t *config = nullptr;
    fs::path globalIni;
    VYNBasic window;
};

// Counts the browser start-ups that the window asks for.
class CountingCef : public QCef
{
public:
    // Counts each request to start the browser and claims success, so the window goes on as if a
    // browser were available.
    bool init_browser() override
    {
        starts++;
        return true;
    }
    // Reports the browser as started once init_browser has been called at least once.
    bool initialized() override { return starts > 0; }
    bool wait_for_browser_init() override { return true; }
    QCefWidget *create_widget(QWidget *, const std::string &, QCefCookieManager *) override { return nullptr; }
    QCefCookieManager *create_cookie_manager(const std::string &, bool) override { return nullptr; }
    char *get_cookie_path(const std::string &) override { return nullptr; }

    int starts = 0;
};

} // namespace

TEST_F(NewsDisplay, NewNewsStartsTheBrowserOnce)
{
    // The stub is installed in the global cef for this test only.
    auto *counting = new CountingCef();
    cef = counting;
    Store(-1, ThisRelease);
    window.ReceivedIntroJson(R"([{"version":"28.1","increment":1}])");
    // The second identical entry is not newer than the increment 1 stored by the first, so the
    // count must stay at 1.
    window.ReceivedIntroJson(R"([{"version":"28.1","increment":1}])");
    EXPECT_EQ(counting->starts, 1);
    // cef is cleared before the stub is deleted, so no dangling pointer is left for later tests.
    cef = nullptr;
    delete counting;
}

TEST_F(NewsDisplay, TheEntryOfThisReleaseLineDecides)
{
    struct Case {
        const char *name;
        const char *json;
        int64_t stored;
        int64_t expected;
    } cases[] = {
        {"later match wins", R"([{"version":"28.1","increment":5},{"version":"28.1","increment":3}])", -1, 3},
        {"patch releases match", R"([{"version":"28.1.3","increment":4}])", 2, 4},
        {"28.10 is another line", R"([{"version":"28.10","increment":9}])", 2, 2},
        {"29.1 is another line", R"([{"version":"29.1","increment":9}])", 2, 2},
        {"beta never matches", R"([{"version":"28.1","increment":9,"Beta":1}])", 2, 2},
        {"release candidate never matches", R"([{"version":"28.1","increment":9,"RC":1}])", 2, 2},
        {"not newer", R"([{"version":"28.1","increment":2}])", 2, 2},
        {"increment -1 is no news", R"([{"version":"28.1","increment":-1}])", -1, -1},
        {"no increment reads as 0", R"([{"version":"28.1"}])", -1, 0},
        {"not a list", R"({"version":"28.1","increment":9})", 2, 2},
        {"not JSON", "28.1 increment 9", 2, 2},
    };
    for (const Case &c : cases) {
        Store(c.stored, ThisRelease);
        window.ReceivedIntroJson(QString::fromUtf8(c.json));
        // Each case starts from Store, so the cases do not affect one another.
        EXPECT_EQ(Increment(), c.expected) << c.name;
        // The file is written exactly when the increment changed: in "not newer", 2 stays 2 and
        // nothing is saved.
        EXPECT_EQ(Saved(), c.expected != c.stored) << c.name;
        EXPECT_EQ(LastVersion(), ThisRelease) << c.name;
    }
}

TEST_F(NewsDisplay, OlderReleaseResetsTheStoredIncrement)
{
    // The stored increment 5 belongs to an older release, so news with increment 0 is still taken
    // in and the last version moves to this release.
    Store(5, OlderRelease);
    window.ReceivedIntroJson(R"([{"version":"28.1","increment":0}])");
    EXPECT_EQ(Increment(), 0);
    EXPECT_EQ(LastVersion(), ThisRelease);
    ASSERT_TRUE(Saved());

    ConfigFile onDisk;
    ASSERT_EQ(onDisk.Open(globalIni.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    EXPECT_EQ(config_get_int(onDisk, "General", "InfoIncrement"), 0);
    EXPECT_EQ(config_get_uint(onDisk, "General", "InfoLastVersion"), ThisRelease);

    // The same news again changes nothing and writes nothing.
    fs::remove(globalIni);
    window.ReceivedIntroJson(R"([{"version":"28.1","increment":0}])");
    EXPECT_EQ(Increment(), 0);
    EXPECT_FALSE(Saved());
}

TEST_F(NewsDisplay, SignedNewsFetchedByTheWindowIsTakenIn)
{
    vyn_test::TestSigner signer;
    fs::path bundle = fs::temp_directory_path() / ("vyn-news-window-" + std::to_string(getpid()));
    fs::create_directories(bundle / "Contents/Resources");
    // The window checks the signature with the key in its bundle, so the test points the bundle's
    // Contents folder at a temporary one that holds the signer's public key.
    std::ofstream(bundle / "Contents/Resources/VYNPublicRSAKey.pem") << signer.PublicPem();
    vyn_bundle_set_main_contents_path((bundle / "Contents").c_str());

    vyn_test::HttpTestServer server;
    const std::string news = R"([{"version":"28.1","url":"https://news.example/28.1","increment":7}])";
    // The X-Signature header carries the signature of the exact body, so any change to the body
    // fails the check.
    server.Respond({200, news, {"X-Signature: " + signer.SignHex(news)}});
    config_set_string(config, "Services", "WhatsNewURL", server.Url("/update_studio/whatsnew.json").c_str());
    Store(2, ThisRelease);

    window.StartWhatsNewFetch();
    // The fetch is asynchronous, so the test polls until the increment reaches 7 instead of
    // checking once.
    EXPECT_TRUE(vyn_test::WaitUntil([this] { return Increment() == 7; }));
    EXPECT_TRUE(Saved());

    config_remove_value(config, "Services", "WhatsNewURL");
    // The bundle path is restored from VYN_BUNDLE_DIR before the temporary folder is removed.
    vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
    fs::remove_all(bundle);
}
