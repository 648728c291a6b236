#pragma once

// The browser module's panel interface: what the program calls on the
// objects the module hands out. The module exports two functions, looked up
// by name in its library:
//   "vyn_browser_create_qcef"          -> a new browser support object (QCef *)
//   "vyn_browser_qcef_version_export"  -> the panel version (int)
// Panel version 1 and later honour allowAllPopups; version 2 and later close
// a page's browser on closeBrowser.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#define VYN_BROWSER_PANEL_VERSION 2

// A store of cookies, kept in a folder of the module's own.
class QCefCookieManager
{
public:
    virtual ~QCefCookieManager();

    // Removes the cookies whose address contains `url` and whose name is
    // `name`; an empty filter matches every cookie.
    virtual bool DeleteCookies(const std::string &url, const std::string &name) = 0;
    // Sets a cookie; `expires` is a Unix time, 0 for a session cookie.
    virtual bool SetCookie(const std::string &url, const std::string &name, const std::string &value,
                           int64_t expires) = 0;
    // Writes pending changes to disk.
    virtual bool FlushStore() = 0;
};

// A widget showing one web page.
class QCefWidget : public QWidget
{
    Q_OBJECT

protected:
    explicit QCefWidget(QWidget *parent) : QWidget(parent) {}

public:
    virtual void setURL(const std::string &url) = 0;
    // Script run whenever a page has loaded.
    virtual void setStartupScript(const std::string &script) = 0;
    virtual void allowAllPopups(bool allow) = 0;
    virtual void closeBrowser() = 0;

signals:
    void titleChanged(const QString &title);
    void urlChanged(const QString &url);
};

// The browser support object.
class QCef
{
public:
    virtual ~QCef();

    // Starts the browser when it has not started; true once it is ready.
    virtual bool init_browser() = 0;
    virtual bool initialized() = 0;
    // Blocks the calling thread until the browser is ready.
    virtual bool wait_for_browser_init() = 0;

    // A widget showing `url`, its cookies in `cookie_manager` (the module's
    // default store when null); null when none can be made.
    virtual QCefWidget *create_widget(QWidget *parent, const std::string &url,
                                      QCefCookieManager *cookie_manager = nullptr) = 0;
    // A cookie manager for the store `storage_path` (a relative name such as
    // "profile_cookies/ABC"); cookies without expiry reach the disk only with
    // `persist_session_cookies`. Null for a name that leaves the store folder.
    virtual QCefCookieManager *create_cookie_manager(const std::string &storage_path,
                                                     bool persist_session_cookies = false) = 0;
    // The folder of the store `storage_path`, allocated with bmalloc (the
    // caller bfrees it); null for a name that leaves the store folder.
    virtual char *get_cookie_path(const std::string &storage_path) = 0;
};

typedef QCef *(*vyn_browser_create_qcef_t)(void);
typedef int (*vyn_browser_qcef_version_export_t)(void);
