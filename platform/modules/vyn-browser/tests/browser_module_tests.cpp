// The browser module stand-in, loaded from the bundle through the engine the
// way the program loads it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include <browser-panel.hpp>
#include <nlohmann/json.hpp>
#include <util/bmem.h>
#include <util/platform.h>
#include <vyn.h>

namespace
{

// Each test starts the engine with a temporary config folder, opens and initializes the browser
// module from the bundle, then makes the browser object through the module's exported factory; the
// version function is kept for the tests.
class BrowserModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(configRoot.isValid());
        // The cookie stores are placed under this config folder, as the store-path test checks
        // with configRoot plus "/vyn-browser/".
        ASSERT_TRUE(vyn_startup("en-US", configRoot.path().toUtf8().constData(), nullptr));
        // The bundle folder comes from the VYN_BUNDLE_DIR environment variable.
        std::string plugins = std::string(getenv("VYN_BUNDLE_DIR")) + "/PlugIns/vyn-browser.plugin/Contents";
        vyn_module_t *module = nullptr;
        ASSERT_TRUE(
            vyn_open_module(&module, (plugins + "/MacOS/vyn-browser.so").c_str(), (plugins + "/Resources").c_str()));
        ASSERT_TRUE(vyn_init_module(module));

        // Found by name, as the program looks it up.
        void *lib = vyn_get_module_lib(vyn_get_module("vyn-browser"));
        ASSERT_NE(lib, nullptr);
        // Both entry points are looked up by their exported names in the module's library, the way
        // the program finds them.
        auto create = reinterpret_cast<vyn_browser_create_qcef_t>(os_dlsym(lib, "vyn_browser_create_qcef"));
        version = reinterpret_cast<vyn_browser_qcef_version_export_t>(os_dlsym(lib, "vyn_browser_qcef_version_export"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(version, nullptr);
        cef.reset(create());
        ASSERT_NE(cef, nullptr);
    }

    void TearDown() override
    {
        // The browser object is destroyed before vyn_shutdown, so its destructor, which is module
        // code, runs while the engine is still up.
        cef.reset();
        vyn_shutdown();
    }

    // Reads the "Cookies" file of a store through the folder the browser reports for it, freeing
    // both buffers with bfree. It gives "" when the file cannot be read, as before the first
    // flush.
    std::string ReadStore(const std::string &store)
    {
        char *path = cef->get_cookie_path(store);
        std::string file = std::string(path) + "/Cookies";
        bfree(path);
        char *text = os_quick_read_utf8_file(file.c_str());
        std::string out = text ? text : "";
        bfree(text);
        return out;
    }

    QTemporaryDir configRoot;
    std::unique_ptr<QCef> cef;
    vyn_browser_qcef_version_export_t version = nullptr;
};

} // namespace

TEST_F(BrowserModuleTest, StartsOnceOnItsOwnThreadAndReportsItsPanelVersion)
{
    EXPECT_EQ(version(), VYN_BROWSER_PANEL_VERSION);
    EXPECT_GE(version(), 2);
    // Not yet started until the wait; once the wait returns true, initialized and init_browser
    // both report true.
    EXPECT_FALSE(cef->initialized());
    EXPECT_TRUE(cef->wait_for_browser_init());
    EXPECT_TRUE(cef->initialized());
    EXPECT_TRUE(cef->init_browser());
}

TEST_F(BrowserModuleTest, PanelShowsItsAddressAndTellsWhenItChanges)
{
    QWidget parent;
    // The widget gets the parent passed in and shows its address in a child QLabel named
    // "address".
    QCefWidget *widget = cef->create_widget(&parent, "https://example.com/a", nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parent(), &parent);
    auto *address = widget->findChild<QLabel *>("address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), "https://example.com/a");

    QSignalSpy urls(widget, &QCefWidget::urlChanged);
    QSignalSpy titles(widget, &QCefWidget::titleChanged);
    // One setURL gives one urlChanged carrying the new address and one titleChanged.
    widget->setURL("https://example.com/b");
    EXPECT_EQ(address->text(), "https://example.com/b");
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls[0][0].toString(), "https://example.com/b");
    EXPECT_EQ(titles.count(), 1);

    // Closing empties the label and sets the browserClosed property.
    widget->closeBrowser();
    EXPECT_TRUE(address->text().isEmpty());
    EXPECT_TRUE(widget->property("browserClosed").toBool());
}

TEST_F(BrowserModuleTest, CookieStoresLiveInTheModuleFolderAndKeepOnlyWhatIsFlushed)
{
    // A segment with spaces is still valid; only empty, "." and ".." segments, absolute paths and
    // backslashes are refused.
    const std::string store = "vyn_profile_cookies/  1234ABCD5678EF";
    char *path = cef->get_cookie_path(store);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), configRoot.path().toStdString() + "/vyn-browser/" + store);
    bfree(path);

    std::unique_ptr<QCefCookieManager> manager(cef->create_cookie_manager(store, false));
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->SetCookie("https://a.example/", "login", "1", 4102444800));
    EXPECT_TRUE(manager->SetCookie("https://b.example/", "login", "2", 4102444800));
    EXPECT_TRUE(manager->SetCookie("https://b.example/", "theme", "dark", 4102444800));
    // Expiry 0 marks a session cookie; with persistSessionCookies false it is never written out.
    EXPECT_TRUE(manager->SetCookie("https://b.example/", "session", "s", 0));
    // SetCookie only changes memory; nothing reaches the file before FlushStore.
    EXPECT_EQ(ReadStore(store), "");
    ASSERT_TRUE(manager->FlushStore());

    nlohmann::json saved = nlohmann::json::parse(ReadStore(store));
    ASSERT_EQ(saved.size(), 3u) << "session cookies stay in memory";

    // Filters: address part and exact name; empty ones match everything.
    manager->DeleteCookies("b.example", "login");
    // Removes only b.example's "login", leaving a.example's "login" and "theme": 3 minus 1 gives
    // 2.
    manager->FlushStore();
    saved = nlohmann::json::parse(ReadStore(store));
    ASSERT_EQ(saved.size(), 2u);

    // A new manager for the store reads what was written.
    manager.reset(cef->create_cookie_manager(store, false));
    // This manager starts from the two saved cookies; empty filters delete both.
    manager->DeleteCookies("", "");
    manager->FlushStore();
    EXPECT_EQ(nlohmann::json::parse(ReadStore(store)).size(), 0u);
}

TEST_F(BrowserModuleTest, StoreNamesThatLeaveTheFolderAreRefused)
{
    // Each name is empty, absolute, climbs out, or has an empty, "." or backslash segment, so both
    // calls give null.
    for (const char *name : {"", "/etc", "../x", "a/../../x", "a//b", "a/./b", "a\\b", "a/"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cef->get_cookie_path(name), nullptr);
        EXPECT_EQ(cef->create_cookie_manager(name, false), nullptr);
    }
}
