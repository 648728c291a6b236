/*
 * Implements the browser interfaces without a browser engine. StandInBrowser takes its root folder
 * from the module's config path. init_browser starts one thread that creates that folder and then
 * marks the browser ready, which wait_for_browser_init waits on. Cookie managers keep cookies in
 * memory, loaded from and flushed to a JSON file in a per-store folder under the root, whose name
 * ValidStoreName vets. Widgets only show the address in a label and record their settings as Qt
 * properties.
 */
#include "browser-stand-in.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <util/bmem.h>
#include <util/platform.h>

namespace vyn_browser
{

// Accepts relative names whose slash-separated segments are all non-empty and not "." or "..".
// "profile_cookies/ABC" passes, while "a//b", "a/", "../x" and "/x" fail.
bool ValidStoreName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    // The bound start <= size makes a trailing slash produce one last, empty segment, which is
    // rejected.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string segment = name.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

StandInCookieManager::StandInCookieManager(std::string folder_, bool persistSessionCookies_)
    : folder(std::move(folder_)), persistSessionCookies(persistSessionCookies_)
{
    os_mkdirs(folder.c_str());
    // Read runs without the mutex because nothing else can reach the object yet.
    Read();
}

void StandInCookieManager::Read()
{
    std::string path = folder + "/" + fileName;
    char *text = os_quick_read_utf8_file(path.c_str());
    if (!text)
        return;
    // Parsing without exceptions yields a discarded value for bad text, which then fails the array
    // check.
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    bfree(text);
    if (!list.is_array()) {
        blog(LOG_WARNING, "vyn-browser: unreadable cookie file '%s'", path.c_str());
        return;
    }
    for (const nlohmann::json &entry : list) {
        if (!entry.is_object())
            continue;
        Cookie cookie;
        // Missing fields default to empty texts and expiry 0, which marks a session cookie.
        cookie.url = entry.value("url", "");
        cookie.name = entry.value("name", "");
        cookie.value = entry.value("value", "");
        cookie.expires = entry.value("expires", int64_t(0));
        cookies.push_back(std::move(cookie));
    }
}

bool StandInCookieManager::DeleteCookies(const std::string &url, const std::string &name)
{
    std::lock_guard lock(mutex);
    // The address matches as a substring and the name exactly. With both empty, every cookie is
    // removed.
    std::erase_if(cookies, [&](const Cookie &cookie) {
        return (url.empty() || cookie.url.find(url) != std::string::npos) && (name.empty() || cookie.name == name);
    });
    return true;
}

bool StandInCookieManager::SetCookie(const std::string &url, const std::string &name, const std::string &value,
                                     int64_t expires)
{
    if (url.empty() || name.empty())
        return false;
    std::lock_guard lock(mutex);
    for (Cookie &cookie : cookies) {
        // An existing cookie with the same address and name is updated in place, so each pair
        // appears once.
        if (cookie.url == url && cookie.name == name) {
            cookie.value = value;
            cookie.expires = expires;
            return true;
        }
    }
    cookies.push_back({url, name, value, expires});
    return true;
}

bool StandInCookieManager::FlushStore()
{
    // The list is built under the lock and written after it, so disk writes never block other
    // cookie calls.
    nlohmann::json list = nlohmann::json::array();
    {
        std::lock_guard lock(mutex);
        for (const Cookie &cookie : cookies) {
            // Session cookies (expiry 0) stay in memory only unless the manager persists them.
            if (cookie.expires == 0 && !persistSessionCookies)
                continue;
            list.push_back(
                {{"url", cookie.url}, {"name", cookie.name}, {"value", cookie.value}, {"expires", cookie.expires}});
        }
    }
    std::string text = list.dump();
    std::string path = folder + "/" + fileName;
    // The folder is created again in case it was removed. The file is written through a temporary
    // "tmp" file.
    if (os_mkdirs(folder.c_str()) == MKDIR_ERROR ||
        !os_quick_write_utf8_file_safe(path.c_str(), text.c_str(), text.size(), false, "tmp", nullptr)) {
        blog(LOG_WARNING, "vyn-browser: failed to write cookie file '%s'", path.c_str());
        return false;
    }
    return true;
}

StandInWidget::StandInWidget(QWidget *parent, const std::string &url) : QCefWidget(parent)
{
    address = new QLabel(this);
    address->setObjectName("address");
    address->setAlignment(Qt::AlignCenter);
    address->setWordWrap(true);
    // Plain text keeps an address from being shown as rich text.
    address->setTextFormat(Qt::PlainText);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(address);
    setURL(url);
}

void StandInWidget::setURL(const std::string &url)
{
    QString text = QString::fromStdString(url);
    address->setText(text);
    // A new address reopens a closed widget and also serves as the title.
    setProperty("browserClosed", false);
    emit urlChanged(text);
    emit titleChanged(text);
}

void StandInWidget::setStartupScript(const std::string &script)
{
    setProperty("startupScript", QString::fromStdString(script));
}

void StandInWidget::allowAllPopups(bool allow)
{
    setProperty("allowAllPopups", allow);
}

void StandInWidget::closeBrowser()
{
    address->clear();
    setProperty("browserClosed", true);
}

StandInBrowser::StandInBrowser(vyn_module_t *module)
{
    // Without a module or config path, root stays empty and every cookie store is refused.
    if (char *path = module ? vyn_module_get_config_path(module, nullptr) : nullptr) {
        root = path;
        bfree(path);
    }
}

StandInBrowser::~StandInBrowser()
{
    // The start thread uses this object, so it must finish before the members are destroyed.
    if (startThread.joinable())
        startThread.join();
}

bool StandInBrowser::init_browser()
{
    std::lock_guard lock(mutex);
    // started lets only the first call launch the thread. The result is done, which is normally
    // still false right after that first call.
    if (!started) {
        started = true;
        // Starting prepares the module's folder away from the caller's
        // thread, as a browser engine's start-up would.
        startThread = std::thread([this] {
            if (!root.empty())
                os_mkdirs(root.c_str());
            std::lock_guard done_lock(mutex);
            done = true;
            ready.notify_all();
        });
    }
    return done;
}

bool StandInBrowser::initialized()
{
    std::lock_guard lock(mutex);
    return done;
}

bool StandInBrowser::wait_for_browser_init()
{
    init_browser();
    std::unique_lock lock(mutex);
    // Waits under the same mutex the start thread sets done with, so the notification cannot be
    // missed.
    ready.wait(lock, [this] { return done; });
    return true;
}

// The cookie manager argument is ignored.
QCefWidget *StandInBrowser::create_widget(QWidget *parent, const std::string &url, QCefCookieManager *)
{
    return new StandInWidget(parent, url);
}

QCefCookieManager *StandInBrowser::create_cookie_manager(const std::string &storage_path, bool persist_session_cookies)
{
    char *path = get_cookie_path(storage_path);
    if (!path)
        return nullptr;
    // The caller owns the returned manager.
    auto *manager = new StandInCookieManager(path, persist_session_cookies);
    bfree(path);
    return manager;
}

char *StandInBrowser::get_cookie_path(const std::string &storage_path)
{
    if (root.empty() || !ValidStoreName(storage_path)) {
        blog(LOG_WARNING, "vyn-browser: no cookie folder for store '%s'", storage_path.c_str());
        return nullptr;
    }
    return bstrdup((root + "/" + storage_path).c_str());
}

} // namespace vyn_browser
