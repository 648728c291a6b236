// The profile's stream service, kept in service.json. The file holds the
// stream key and passwords, so it is readable by its owner only and its
// contents never reach the log.

#include "main-window/window_basic_main.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{

constexpr const char *kDefaultServiceType = "webrtc_brantovex";

// Makes the file owner-only; a missing file is fine.
void RestrictToOwner(const std::string &path)
{
    if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
        blog(LOG_WARNING, "Could not restrict the permissions of '%s'", path.c_str());
}

// The safe save writes its temporary file in place and renames it over the
// target; creating that file owner-only first means the secrets are never
// readable by others, not even for a moment.
bool PrepareOwnerOnlyFile(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    close(fd);
    return ok;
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

    std::string path(serviceJsonPath);
    bool saved = PrepareOwnerOnlyFile(path + ".tmp") && vyn_data_save_json_safe(data, serviceJsonPath, "tmp", "bak");
    if (!saved) {
        unlink((path + ".tmp").c_str());
        blog(LOG_WARNING, "Failed to save service");
    }

    // Files written before this rule, and their backup copies, are closed
    // to others as well.
    RestrictToOwner(path);
    RestrictToOwner(path + ".bak");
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
