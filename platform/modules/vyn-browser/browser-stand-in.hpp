#pragma once

// The stand-in browser: pages are plain widgets that show their address, and
// cookie stores are folders holding one file of cookies.

#include "browser-panel.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <vyn.h>

class QLabel;

namespace vyn_browser
{

// True for a store name that stays inside the store folder: relative, no
// empty, "." or ".." segment, no backslash.
bool ValidStoreName(const std::string &name);

class StandInCookieManager : public QCefCookieManager
{
public:
    StandInCookieManager(std::string folder, bool persistSessionCookies);

    bool DeleteCookies(const std::string &url, const std::string &name) override;
    bool SetCookie(const std::string &url, const std::string &name, const std::string &value, int64_t expires) override;
    bool FlushStore() override;

    // The file the store's cookies are kept in.
    static constexpr const char *fileName = "Cookies";

private:
    struct Cookie {
        std::string url;
        std::string name;
        std::string value;
        int64_t expires = 0;
    };

    void Read();

    std::mutex mutex;
    std::string folder;
    bool persistSessionCookies;
    std::vector<Cookie> cookies;
};

class StandInWidget : public QCefWidget
{
public:
    StandInWidget(QWidget *parent, const std::string &url);

    void setURL(const std::string &url) override;
    void setStartupScript(const std::string &script) override;
    void allowAllPopups(bool allow) override;
    void closeBrowser() override;

private:
    QLabel *address;
};

class StandInBrowser : public QCef
{
public:
    explicit StandInBrowser(vyn_module_t *module);
    ~StandInBrowser() override;

    bool init_browser() override;
    bool initialized() override;
    bool wait_for_browser_init() override;

    QCefWidget *create_widget(QWidget *parent, const std::string &url,
                              QCefCookieManager *cookie_manager = nullptr) override;
    QCefCookieManager *create_cookie_manager(const std::string &storage_path,
                                             bool persist_session_cookies = false) override;
    char *get_cookie_path(const std::string &storage_path) override;

private:
    std::string root;
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    bool done = false;
    std::thread startThread;
};

} // namespace vyn_browser
