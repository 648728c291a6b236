// What the main window takes from the maker's web service: the news file and
// the about box's patron list.

#include "window_basic_main.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include <browser-panel.hpp>
#include <util/config-file.h>

#include "shell/json_fields.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Release numbers as kept in [General] InfoLastVersion.
constexpr uint64_t InfoVersion(uint64_t major, uint64_t minor, uint64_t patch)
{
    return major << 40 | minor << 32 | patch << 16;
}

constexpr uint64_t ThisInfoVersion = InfoVersion(VYN_VERSION_MAJOR, VYN_VERSION_MINOR, VYN_VERSION_PATCH);
// Everything below this release line counts as older.
constexpr uint64_t ThisReleaseLine = InfoVersion(VYN_VERSION_MAJOR, VYN_VERSION_MINOR, 0);

} // namespace

void VYNBasic::StartWhatsNewFetch()
{
    // The thread reads its address and the installation identifier here, on
    // the GUI thread, so it never touches the global configuration itself.
    whatsNewInfoThread = std::make_unique<WhatsNewInfoThread>();
    connect(whatsNewInfoThread.get(), &WhatsNewInfoThread::Result, this, &VYNBasic::ReceivedIntroJson,
            Qt::QueuedConnection);
    whatsNewInfoThread->start();
}

void VYNBasic::ReceivedIntroJson(const QString &text)
{
    if (closing)
        return;

    nlohmann::json news = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (news.is_discarded())
        return;
    if (!news.is_array())
        news = nlohmann::json::array();

    int64_t increment = -1;
    bool matched = false;

    for (const nlohmann::json &entry : news) {
        if (!entry.is_object())
            continue;

        int major = 0;
        int minor = 0;
        sscanf(JsonStringField(entry, "version").c_str(), "%d.%d", &major, &minor);
        bool beta = JsonIntegerField(entry, "Beta") != 0;
        bool rc = JsonIntegerField(entry, "RC") != 0;

        if (major == VYN_VERSION_MAJOR && minor == VYN_VERSION_MINOR && !rc && !beta) {
            increment = JsonIntegerField(entry, "increment");
            matched = true;
        }
    }

    if (!matched || increment == -1)
        return;

    config_t *config = App()->GlobalConfigFile();
    int64_t storedIncrement;
    if (config_get_uint(config, "General", "InfoLastVersion") < ThisReleaseLine) {
        config_set_int(config, "General", "InfoIncrement", -1);
        config_set_uint(config, "General", "InfoLastVersion", ThisInfoVersion);
        storedIncrement = -1;
    } else {
        storedIncrement = config_get_int(config, "General", "InfoIncrement");
    }

    if (increment <= storedIncrement)
        return;

    config_set_int(config, "General", "InfoIncrement", increment);
    config_save_safe(config, "tmp", nullptr);

    // New news readies the embedded browser; its page is not shown here.
    if (cef)
        cef->init_browser();
}

void VYNBasic::UpdatePatronJson(const QString &text, const QString &error)
{
    if (!error.isEmpty())
        return;
    patronJson = text.toStdString();
}
