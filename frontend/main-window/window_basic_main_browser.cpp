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

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

QCef *cef = nullptr;
QCefCookieManager *panel_cookies = nullptr;

namespace
{

constexpr const char *cookieStorePrefix = "vyn_profile_cookies/";

// The identifier form GenId makes: 16 characters, upper-case hexadecimal
// digits right-aligned and padded on the left with spaces, at least one digit.
// Only this form may name a cookie store folder.
bool ValidCookieId(const char *id)
{
    if (!id || strlen(id) != 16)
        return false;
    size_t i = 0;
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
    snprintf(id, sizeof(id), "%16llX", value);
    return id;
}

void VYNBasic::CheckExistingCookieId()
{
    config_t *config = Config();
    if (!config)
        return;
    if (config_has_user_value(config, "Panels", "CookieId") &&
        ValidCookieId(config_get_string(config, "Panels", "CookieId")))
        return;
    config_set_string(config, "Panels", "CookieId", GenId().c_str());
}

void VYNBasic::InitBrowserPanelCookies()
{
    if (!cef || panel_cookies)
        return;
    CheckExistingCookieId();
    const char *id = config_get_string(Config(), "Panels", "CookieId");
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
    std::string newId = GenId();

    BrowserPath src{cef->get_cookie_path(cookieStorePrefix + cookieId)};
    BrowserPath dst{cef->get_cookie_path(cookieStorePrefix + newId)};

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
    panel_cookies->FlushStore();
    delete panel_cookies;
    panel_cookies = nullptr;
}
