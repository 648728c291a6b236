#pragma once

/* Service internals shared with the outputs. C++ only. */

#include <encoder/av-object.hpp>
#include <service/vyn-service.h>

#include <nlohmann/json.hpp>

struct vyn_weak_service : vyn_weak_object {
};

struct vyn_service_type_entry {
    struct vyn_service_info info {
    };
    std::string id;
};

struct vyn_service {
    VYN_BMEM_ALLOCATED
    struct vyn_context_data context;
    const vyn_service_type_entry *type = nullptr;
    vyn_data_t *hotkey_data = nullptr;
    /* Serialises updates with the getters that return the type's text. */
    mutable std::recursive_mutex mutex;
};

const vyn_service_type_entry *vyn_find_service_type(const char *id);
/* False when the service refuses the key (the output then stops with the
 * invalid-stream code). */
bool vyn_service_key_valid(const vyn_service_t *service, const char *key);
/* Copies of the service's address and key, taken under its lock. */
std::string vyn_service_url_copy(const vyn_service_t *service);
std::string vyn_service_key_copy(const vyn_service_t *service);

/* Registers the built-in types ("rtmp_common", "rtmp_custom",
 * "webrtc_brantovex", "webrtc_custom"); called once by the registry. */
void vyn_register_builtin_services(void);

/* The path of the services list: the stand-in setting
 * VYN_STANDIN_SERVICES_FILE (from the environment, or set by a test through
 * core/vyn-test.h), else the engine's bundled services.json. */
std::string vyn_services_list_path(void);

/* The services list; false (logged) when it cannot be read. */
bool vyn_services_list_read(nlohmann::json &list);
/* The entry of the services list with that name (compared ignoring case). */
bool vyn_services_list_find(const char *name, nlohmann::json &entry);

/* The property-list callback of a built-in type, or null. */
vyn_properties_t *(*vyn_service_properties_of(const char *id))(void *);
