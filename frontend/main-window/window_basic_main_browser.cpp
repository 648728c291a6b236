// Custom browser docks and the browser-panel cookie stores of the profiles.

#include "main-window/window_basic_main.hpp"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include <browser-panel.hpp>
#include <util/bmem.h>
#include <util/platform.h>

#include "main-window/window_extra_browsers.hpp"
#include "shell/json_in_range.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

QCef *cef = nullptr;
QCefCookieManager *panel_cookies = nullptr;

namespace
{

// Each store is named by this prefix followed by the profile's CookieId, so every valid id maps to
// its own folder under the browser module's cookie path.
constexpr const char *cookieStorePrefix = "vyn_profile_cookies/";

// The identifier form GenId makes: 16 characters, upper-case hexadecimal
// digits right-aligned and padded on the left with spaces, at least one digit.
// Only this form may name a cookie store folder.
bool ValidCookieId(const char *id)
{
    if (!id || strlen(id) != 16)
        return false;
    size_t i = 0;
    // Leading spaces are skipped only up to index 15, so the last character is always tested as a
    // digit. For example, four spaces followed by twelve hex digits passes, but sixteen spaces
    // fails.
    while (i < 15 && id[i] == ' ')
        i++;
    for (; i < 16; i++) {
        char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Owner of a bmalloc'd path handed out by the browser module.
struct BrowserPath {
    char *path;
    ~BrowserPath() { bfree(path); }
    QString Text() const { return QString::fromUtf8(path); }
};

} // namespace

// Seeds a 64-bit generator from four bytes of /dev/urandom, or from std::random_device when the
// file can't be read. It then formats one draw the way ValidCookieId expects.
std::string VYNBasic::GenId()
{
    uint32_t seed = 0;
    bool seeded = false;
    if (FILE *urandom = fopen("/dev/urandom", "rb")) {
        seeded = fread(&seed, sizeof(seed), 1, urandom) == 1;
        fclose(urandom);
    }
    if (!seeded)
        seed = std::random_device{}();

    std::mt19937_64 generator(seed);
    std::uniform_int_distribution<uint64_t> distribution;
    unsigned long long value = distribution(generator);

    char id[20];
    // %16llX right-aligns the value in 16 characters padded with spaces. For example, 0xABC gives
    // 13 spaces and then "ABC", which fits in the 20-byte buffer.
    snprintf(id, sizeof(id), "%16llX", value);
    return id;
}

void VYNBasic::CheckExistingCookieId()
{
    config_t *config = Config();
    if (!config)
        return;
    // A stored id is kept only if it is a user value and still valid. A missing or malformed id is
    // replaced, so callers can then read CookieId and get a usable store name.
    if (config_has_user_value(config, "Panels", "CookieId") &&
        ValidCookieId(config_get_string(config, "Panels", "CookieId")))
        return;
    config_set_string(config, "Panels", "CookieId", GenId().c_str());
}

void VYNBasic::InitBrowserPanelCookies()
{
    // The manager is created at most once while it exists; DestroyPanelCookieManager resets the
    // pointer so a later call can create it again.
    if (!cef || panel_cookies)
        return;
    CheckExistingCookieId();
    const char *id = config_get_string(Config(), "Panels", "CookieId");
    // This check is repeated after CheckExistingCookieId because the id is read back from
    // Config(), which may not return what was set.
    if (!ValidCookieId(id))
        return;
    panel_cookies = cef->create_cookie_manager(std::string(cookieStorePrefix) + id, false);
}

void VYNBasic::InitBrowserPanelSafeBlock()
{
    if (!cef)
        return;

    auto initCookies = [] {
        if (auto *main = qobject_cast<VYNBasic *>(App()->GetMainWindow()))
            main->InitBrowserPanelCookies();
    };

    // When the browser is ready at once, cookies are set up immediately. Otherwise the wait runs
    // on a worker thread while a titled message is shown, and cookies are set up only once that
    // wait has returned.
    if (cef->init_browser()) {
        initCookies();
        return;
    }

    ExecThreadedWithoutBlocking([] { cef->wait_for_browser_init(); }, QTStr("BrowserPanelInit.Title"),
                                QTStr("BrowserPanelInit.Text"));
    initCookies();
}

void VYNBasic::DuplicateCurrentCookieProfile(ConfigFile &config)
{
    if (!cef)
        return;

    CheckExistingCookieId();
    std::string cookieId = config_get_string(Config(), "Panels", "CookieId");
    // The new id goes to the current profile, and the profile being created keeps the old id. The
    // two profiles then start with the same cookies but write to separate folders.
    std::string newId = GenId();

    BrowserPath src{cef->get_cookie_path(cookieStorePrefix + cookieId)};
    BrowserPath dst{cef->get_cookie_path(cookieStorePrefix + newId)};

    // The ids are changed below even when a path is missing or nothing is copied. In that case the
    // current profile starts with an empty store.
    if (src.path && dst.path) {
        QDir srcDir(src.Text());
        QDir dstDir(dst.Text());
        if (srcDir.exists()) {
            if (!dstDir.exists())
                dstDir.mkpath(dst.Text());
            // Best effort: a file that cannot be copied is left out.
            for (const QString &file : srcDir.entryList(QDir::Files | QDir::Hidden))
                QFile::copy(srcDir.filePath(file), dstDir.filePath(file));
        }
    }

    config_set_string(config, "Panels", "CookieId", cookieId.c_str());
    config_set_string(Config(), "Panels", "CookieId", newId.c_str());
}

void VYNBasic::DeleteCookies()
{
    if (panel_cookies)
        panel_cookies->DeleteCookies("", "");
}

void VYNBasic::DestroyPanelCookieManager()
{
    if (!panel_cookies)
        return;
    // The store is flushed before deletion so cookies still in memory are written. The pointer is
    // reset so a second call does nothing.
    panel_cookies->FlushStore();
    delete panel_cookies;
    panel_cookies = nullptr;
}
// ---------------------------------------------------------------------------
// Custom browser docks

namespace
{

// The panel version the module reports; 0 when the module, its library or
// the export is missing.
int LookUpPanelVersion()
{
    vyn_module_t *module = vyn_get_module("vyn-browser");
    void *lib = module ? vyn_get_module_lib(module) : nullptr;
    auto versionExport =
        lib ? reinterpret_cast<vyn_browser_qcef_version_export_t>(os_dlsym(lib, "vyn_browser_qcef_version_export"))
            : nullptr;
    return versionExport ? versionExport() : 0;
}

// The pop-out chat pages' site: its domain in the address test and its base
// address in the referrer the page is shown.
std::string TwitchSetting(const char *name, const char *fallback)
{
    const char *value = config_get_string(App()->GlobalConfigFile(), "ExtraBrowsers", name);
    return value && *value ? value : fallback;
}

// `text` as a single-quoted script string literal: everything but plain
// address characters is escaped, so no quote, backslash or line break can
// end the literal.
std::string ScriptStringLiteral(const QString &text)
{
    std::string out = "'";
    for (QChar ch : text) {
        char16_t c = ch.unicode();
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c < 0x80 && strchr("/:._-~?=&%#+,;@!$*()", char(c)) && c != 0);
        if (plain) {
            out += char(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04X", unsigned(c));
            out += escaped;
        }
    }
    out += "'";
    return out;
}

} // namespace

std::string BrowserDockReferrerScript(const QString &url)
{
    std::string domain = TwitchSetting("TwitchDomain", "twitch.tv");
    QString popout = QString::fromStdString(domain + "/popout/");
    // Given a url of the form "<domain>/popout/alice/dashboard/live", the channel is "alice" and
    // the referrer is "<base>alice/dashboard/live". Any other url gets no script.
    if (!url.contains(popout) || !url.contains("dashboard/live"))
        return "";

    QString channel = url.mid(url.indexOf(popout) + popout.size());
    // If no '/' follows the channel, indexOf returns -1 and left() keeps the whole remainder.
    channel = channel.left(channel.indexOf('/'));
    if (channel.isEmpty())
        return "";

    QString referrer =
        QString::fromStdString(TwitchSetting("TwitchBaseURL", "https://www.twitch.tv/")) + channel + "/dashboard/live";
    return "Object.defineProperty(document, 'referrer', { get: () => " + ScriptStringLiteral(referrer) + "});";
}

void BrowserDock::closeEvent(QCloseEvent *event)
{
    VYNDock::closeEvent(event);

    // The version is looked up once per process and shared by every dock. The browser is closed
    // only if the close was not rejected by the base handler.
    static int panel_version = -1;
    if (panel_version == -1)
        panel_version = LookUpPanelVersion();

    if (event->isAccepted() && panel_version >= 2 && cefWidget)
        cefWidget->closeBrowser();
}

void VYNBasic::AddExtraBrowserDock(const QString &title, const QString &url, const QString &uuid, bool firstCreate)
{
    static int panel_version = -1;
    if (panel_version == -1)
        panel_version = LookUpPanelVersion();

    auto *dock = new BrowserDock();
    dock->setAttribute(Qt::WA_NativeWindow);

    QString id = uuid.isEmpty() ? QUuid::createUuid().toString() : uuid;
    // Braces and dashes are stripped, so a generated uuid becomes 32 hex digits. Any uuid passed
    // in is stripped the same way.
    id.remove('{').remove('}').remove('-');
    dock->setProperty("uuid", id);
    dock->setObjectName(title + "_extraBrowser");
    dock->resize(460, 600);
    dock->setMinimumSize(80, 80);
    dock->setWindowTitle(title);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);

    QCefWidget *browser = cef ? cef->create_widget(dock, url.toStdString(), nullptr) : nullptr;
    if (browser && panel_version >= 1)
        browser->allowAllPopups(true);
    dock->SetWidget(browser);

    if (browser) {
        std::string script = BrowserDockReferrerScript(url);
        if (!script.empty())
            browser->setStartupScript(script);
    }

    addDockWidget(Qt::RightDockWidgetArea, dock);

    if (firstCreate) {
        dock->setFloating(true);
        QPoint curPos = pos();
        QSize wSizeD2 = size() / 2;
        QSize dSizeD2 = dock->size() / 2;
        // Centers the floating dock on the main window. For a window at (100,100) sized 1200x800
        // and a 460x600 dock, x = 100+600-230 = 470 and y = 100+400-300 = 200.
        curPos.setX(curPos.x() + wSizeD2.width() - dSizeD2.width());
        curPos.setY(curPos.y() + wSizeD2.height() - dSizeD2.height());
        dock->move(curPos);
        dock->setVisible(true);
    }

    QAction *action = AddDockWidget(dock);
    if (firstCreate) {
        // Signals are blocked so checking the action only updates its state and does not trigger
        // its toggle handling for a dock already shown.
        action->blockSignals(true);
        action->setChecked(true);
        action->blockSignals(false);
    }

    // The three lists are appended together, so index i refers to the same dock in each.
    // SaveExtraBrowserDocks relies on this.
    extraBrowserDocks.push_back(QSharedPointer<QDockWidget>(dock));
    extraBrowserDockActions.push_back(QSharedPointer<QAction>(action));
    extraBrowserDockTargets.push_back(url);
}

void VYNBasic::LoadExtraBrowserDocks()
{
    const char *text = config_get_string(App()->GlobalConfigFile(), "BasicWindow", "ExtraBrowserDocks");
    if (!text)
        return;
    nlohmann::json array = ParseJsonInRange(text, __func__, "the list of browser docks");
    if (array.is_discarded() || !array.is_array())
        return;

    auto field = [](const nlohmann::json &entry, const char *key) {
        if (!entry.is_object())
            return QString();
        auto it = entry.find(key);
        // A non-object entry, or a missing or non-string field, yields an empty string. An empty
        // uuid then makes AddExtraBrowserDock generate a new one.
        return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };

    // The separator is added only when at least one dock will follow it in the menu.
    if (!array.empty())
        ui->menuDocks->addSeparator();
    for (const nlohmann::json &entry : array)
        AddExtraBrowserDock(field(entry, "title"), field(entry, "url"), field(entry, "uuid"), false);
}

void VYNBasic::SaveExtraBrowserDocks()
{
    // Written the way the list has always been written: keys in sorted
    // order, ": " after a key and ", " between items.
    std::string text = "[";
    for (qsizetype i = 0; i < extraBrowserDocks.size(); i++) {
        QDockWidget *dock = extraBrowserDocks[i].get();
        if (i > 0)
            text += ", ";
        // dump() adds quotes and escapes each string, so titles and urls with quotes stay valid
        // JSON. With no docks the text is "[]".
        text += "{\"title\": " + nlohmann::json(dock->windowTitle().toStdString()).dump() +
                ", \"url\": " + nlohmann::json(extraBrowserDockTargets[i].toStdString()).dump() +
                ", \"uuid\": " + nlohmann::json(dock->property("uuid").toString().toStdString()).dump() + "}";
    }
    text += "]";
    config_set_string(App()->GlobalConfigFile(), "BasicWindow", "ExtraBrowserDocks", text.c_str());
}

void VYNBasic::ClearExtraBrowserDocks()
{
    // All three lists are cleared together to keep their indices aligned. The shared pointers then
    // release the actions and docks they hold.
    extraBrowserDockTargets.clear();
    extraBrowserDockActions.clear();
    extraBrowserDocks.clear();
}

void VYNBasic::ManageExtraBrowserDocks()
{
    // An existing manager window is brought to the front instead of creating a second one.
    if (!extraBrowsers.isNull()) {
        extraBrowsers->show();
        extraBrowsers->raise();
        return;
    }

    extraBrowsers = new VYNExtraBrowsers(this);
    extraBrowsers->show();
}
