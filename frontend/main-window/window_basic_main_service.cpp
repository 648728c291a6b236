// The profile's stream service, kept in service.json. The file holds the
// stream key and passwords, so it is readable by its owner only and its
// contents never reach the log.

#include "main-window/window_basic_main.hpp"

#include <util/platform.h>

#include <sys/stat.h>

#include <string>

namespace
{

constexpr const char *kDefaultServiceType = "webrtc_brantovex";

// Makes the file owner-only; a missing file is fine. Files written before
// this rule, copied or imported from elsewhere, are closed to others as soon
// as the program sees them.
void RestrictToOwner(const std::string &path)
{
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
        blog(LOG_WARNING, "Could not restrict the permissions of '%s'", path.c_str());
}

void RestrictServiceFiles(const std::string &path)
{
    RestrictToOwner(path);
    RestrictToOwner(path + ".bak");
}

} // namespace

bool VYNBasic::InitService()
{
    ProfileScope("VYNBasic::InitService");

    if (LoadService())
        return true;

    VYNServiceAutoRelease created = vyn_service_create(kDefaultServiceType, "default_service", nullptr, nullptr);
    service = created.Get();
    return service != nullptr;
}

bool VYNBasic::LoadService()
{
    char serviceJsonPath[512];
    int ret = GetProfilePath(serviceJsonPath, sizeof(serviceJsonPath), "service.json");
    if (ret <= 0)
        return false;

    RestrictServiceFiles(serviceJsonPath);
    VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(serviceJsonPath, "bak");
    if (!data)
        return false;

    vyn_data_set_default_string(data, "type", kDefaultServiceType);
    const char *type = vyn_data_get_string(data, "type");

    VYNDataAutoRelease settings = vyn_data_get_obj(data, "settings");
    VYNDataAutoRelease hotkeyData = vyn_data_get_obj(data, "hotkeys");

    VYNServiceAutoRelease created = vyn_service_create(type, "default_service", settings, hotkeyData);
    service = created.Get();
    return service != nullptr;
}

bool VYNBasic::SaveService()
{
    if (!service)
        return false;

    char serviceJsonPath[512];
    int ret = GetProfilePath(serviceJsonPath, sizeof(serviceJsonPath), "service.json");
    if (ret <= 0) {
        blog(LOG_WARNING, "Failed to save service");
        return false;
    }

    VYNDataAutoRelease data = vyn_data_create();
    VYNDataAutoRelease settings = vyn_service_get_settings(service);

    vyn_data_set_string(data, "type", vyn_service_get_type(service));
    vyn_data_set_obj(data, "settings", settings);

    // The backup is a link to (or a copy of) the file being replaced, so
    // that file is closed to others first; the new one is owner-only from
    // its temporary file on.
    RestrictServiceFiles(serviceJsonPath);
    std::string text = vyn_data_get_json_pretty(data) ? std::string(vyn_data_get_last_json(data)) + "\n" : "";
    bool saved = !text.empty() &&
                 os_quick_write_utf8_file_private(serviceJsonPath, text.c_str(), text.size(), false, "tmp", "bak");
    if (!saved)
        blog(LOG_WARNING, "Failed to save service");
    return saved;
}

vyn_service_t *VYNBasic::GetService()
{
    if (!service) {
        VYNServiceAutoRelease created = vyn_service_create(kDefaultServiceType, nullptr, nullptr, nullptr);
        service = created.Get();
    }
    return service;
}

void VYNBasic::SetService(vyn_service_t *newService)
{
    if (newService)
        service = newService;
}
