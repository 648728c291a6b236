/*
 * Test doubles for the browser panel. LoadBrowserModule and CreateBrowserSupport load the browser
 * module from the bundle and make its real support object. FakeCef stands in for that object: it
 * hands out FakeWidget and FakeCookieManager objects and records in public fields what it was
 * asked. Every cookie manager it makes writes into the one CookieCalls record that the FakeCef
 * owns, so that record must outlive them. Readiness is kept under a mutex and a condition
 * variable, so a test can clear `ready`, leave another thread blocked in wait_for_browser_init,
 * and release it with SetReady.
 */
#pragma once

// A browser support object for the tests: widgets and cookie managers that
// record what the program asks of them, and cookie stores in a folder of the
// test's own.

#include <QLabel>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <browser-panel.hpp>
#include <util/bmem.h>
#include <util/platform.h>
#include <vyn.h>

namespace vyn_test
{

// Loads the browser module stand-in from the bundle, as the program loads
// it, once per running engine.
inline void LoadBrowserModule()
{
    // An early return when the module is already registered keeps a second call in the same engine
    // from opening it again.
    if (vyn_get_module("vyn-browser"))
        return;
    // The module's binary lies under MacOS and its data under Resources inside this folder.
    std::string plugins = std::string(getenv("VYN_BUNDLE_DIR")) + "/PlugIns/vyn-browser.plugin/Contents";
    vyn_module_t *module = nullptr;
    // A failed ASSERT here only leaves this function, so callers must check for a fatal failure
    // themselves.
    ASSERT_TRUE(
        vyn_open_module(&module, (plugins + "/MacOS/vyn-browser.so").c_str(), (plugins + "/Resources").c_str()));
    ASSERT_TRUE(vyn_init_module(module));
}

// The browser module's support object, made as the program makes it at
// start-up (null with a test failure when the module has none).
inline void CreateBrowserSupport(std::unique_ptr<QCef> &browser)
{
    LoadBrowserModule();
    // A failed assert in LoadBrowserModule only returned from it, so this check stops the lookup
    // of a module that never loaded.
    if (::testing::Test::HasFatalFailure())
        return;
    void *lib = vyn_get_module_lib(vyn_get_module("vyn-browser"));
    // The factory is found by name in the module's library. If the module does not export it, the
    // pointer is null and the next assert fails.
    auto create = reinterpret_cast<vyn_browser_create_qcef_t>(os_dlsym(lib, "vyn_browser_create_qcef"));
    ASSERT_NE(create, nullptr);
    // The unique_ptr takes ownership of the object the factory returns.
    browser.reset(create());
    ASSERT_NE(browser, nullptr);
}

// The record of what cookie managers were asked. `store` holds the storage path that was last
// given to FakeCef::create_cookie_manager.
struct CookieCalls {
    std::vector<std::pair<std::string, std::string>> deletes;
    int flushes = 0;
    bool destroyed = false;
    std::string store;
};

// Holds a pointer it does not own. Its destructor writes `destroyed`, so the CookieCalls record
// must still exist when the manager is deleted.
class FakeCookieManager : public QCefCookieManager
{
public:
    explicit FakeCookieManager(CookieCalls *calls_) : calls(calls_) {}
    ~FakeCookieManager() override { calls->destroyed = true; }

    bool DeleteCookies(const std::string &url, const std::string &name) override
    {
        calls->deletes.emplace_back(url, name);
        return true;
    }
    // Cookies that are set are accepted but not recorded.
    bool SetCookie(const std::string &, const std::string &, const std::string &, int64_t) override { return true; }
    bool FlushStore() override
    {
        calls->flushes++;
        return true;
    }

private:
    CookieCalls *calls;
};

class FakeWidget : public QCefWidget
{
public:
    // `url` starts as the creation URL. A `urlLoads` of 0 therefore means the widget only ever had
    // that URL.
    FakeWidget(QWidget *parent, const std::string &url_) : QCefWidget(parent), url(url_) {}

    void setURL(const std::string &url_) override
    {
        url = url_;
        urlLoads++;
    }
    void setStartupScript(const std::string &script_) override { script = script_; }
    void allowAllPopups(bool allow) override { popups = allow; }
    void closeBrowser() override { closed = true; }

    std::string url;
    std::string script;
    int urlLoads = 0;
    bool popups = false;
    bool closed = false;
};

class FakeCef : public QCef
{
public:
    explicit FakeCef(std::string root_) : root(std::move(root_)) {}

    // The atomic count is taken outside the lock, so another thread can read it safely. The result
    // is the current readiness; it does not wait.
    bool init_browser() override
    {
        initCalls++;
        std::lock_guard lock(mutex);
        return ready;
    }
    bool initialized() override
    {
        std::lock_guard lock(mutex);
        return ready;
    }
    // Blocks until `ready` is true. Because `ready` starts true, it returns at once unless the
    // test cleared it. `waiting` shows that a caller is inside the wait.
    bool wait_for_browser_init() override
    {
        std::unique_lock lock(mutex);
        waiting = true;
        changed.wait(lock, [this] { return ready; });
        waiting = false;
        return true;
    }
    // `ready` is set under the mutex before notify_all, so a waiter cannot check the flag and then
    // miss the wake-up.
    void SetReady()
    {
        std::lock_guard lock(mutex);
        ready = true;
        changed.notify_all();
    }

    // With refuseWidgets set, creation fails with null. The cookie manager argument is ignored.
    QCefWidget *create_widget(QWidget *parent, const std::string &url, QCefCookieManager *) override
    {
        if (refuseWidgets)
            return nullptr;
        return new FakeWidget(parent, url);
    }
    // Each call overwrites `store` and `persistRequested` with its own arguments, so only the last
    // call's values remain; `managers` counts the calls.
    QCefCookieManager *create_cookie_manager(const std::string &storage_path, bool persist) override
    {
        cookies.store = storage_path;
        persistRequested = persist;
        managers++;
        return new FakeCookieManager(&cookies);
    }
    // The result is bstrdup memory that the caller frees with bfree. For example, root "/tmp/t"
    // and "p" give "/tmp/t/p".
    char *get_cookie_path(const std::string &storage_path) override
    {
        return bstrdup((root + "/" + storage_path).c_str());
    }

    std::string root;
    std::atomic<int> initCalls = 0;
    bool refuseWidgets = false;
    bool persistRequested = true;
    int managers = 0;
    CookieCalls cookies;

    std::mutex mutex;
    std::condition_variable changed;
    bool ready = true;
    bool waiting = false;
};

} // namespace vyn_test
