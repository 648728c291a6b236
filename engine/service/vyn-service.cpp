/* Service-type registry and service objects. */

#include <service/service-internal.h>

namespace
{

using ServiceRegistry = vyn_av::TypeRegistry<vyn_service_type_entry>;

// The registry is a function-local static, so it is built on first use whatever order static
// initializers run in; every lookup, registration and enumeration below shares this one instance.
ServiceRegistry &service_registry()
{
    static ServiceRegistry reg;
    return reg;
}

// Registering a type through vyn_register_service_s does not trigger this, so built-in types are
// added when a lookup or an enumeration first runs; std::call_once makes any concurrent first
// callers wait until that registration has finished.
void ensure_builtin_services()
{
    static std::once_flag once;
    std::call_once(once, vyn_register_builtin_services);
}

// Runs one of the type's callbacks on the service's data under the service mutex. When the
// callback is null, or the service has no data (its type has no create), the callback is not
// called and fallback is returned: a type without get_url makes vyn_service_get_url return
// nullptr.
template <class T> T call_type(const vyn_service_t *service, T (*fn)(void *), T fallback)
{
    std::lock_guard lock(service->mutex);
    return fn && service->context.data ? fn(service->context.data) : fallback;
}

} // namespace

const vyn_service_type_entry *vyn_find_service_type(const char *id)
{
    ensure_builtin_services();
    return service_registry().find(id);
}

// Passes on the caller's struct size, taken by the vyn_register_service macro, with the public
// macro's name.
void vyn_register_service_s(const struct vyn_service_info *info, size_t size)
{
    service_registry().add(info, size, "vyn_register_service");
}

bool vyn_enum_service_types(size_t idx, const char **id)
{
    ensure_builtin_services();
    return service_registry().at(idx, id);
}

const char *vyn_service_get_display_name(const char *id)
{
    const vyn_service_type_entry *t = vyn_find_service_type(id);
    return t && t->info.get_name ? t->info.get_name(t->info.type_data) : nullptr;
}

vyn_properties_t *vyn_get_service_properties(const char *id)
{
    const vyn_service_type_entry *t = vyn_find_service_type(id);
    // No service object exists here, so get_properties is called with null data; a type's callback
    // must accept null.
    return t && t->info.get_properties ? t->info.get_properties(nullptr) : nullptr;
}

vyn_data_t *vyn_service_defaults(const char *id)
{
    const vyn_service_type_entry *t = vyn_find_service_type(id);
    // An unknown id gives null; otherwise the type's defaults are filled in with no caller
    // settings on top.
    return t ? vyn_av::settings_with_defaults(t->info.get_defaults, nullptr) : nullptr;
}

static void service_destroy(vyn_service_t *service)
{
    if (service->context.data && service->type->info.destroy)
        service->type->info.destroy(service->context.data);
    vyn_data_release(service->hotkey_data);
    vyn_av::context_free(service->context);
    delete service;
}

static void service_release_context(vyn_context_data *context)
{
    // Installed as context.release in service_create, so releasing through the generic context
    // ends up in vyn_service_release.
    vyn_service_release(reinterpret_cast<vyn_service_t *>(context));
}

static const char *service_context_id(vyn_context_data *context)
{
    return reinterpret_cast<vyn_service_t *>(context)->type->id.c_str();
}

static vyn_service_t *service_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data,
                                     bool is_private)
{
    VYN_CHECK_PTR(id, "id", nullptr);
    const vyn_service_type_entry *type = vyn_find_service_type(id);
    if (!type) {
        blog(LOG_ERROR, "vyn_service_create: service '%s' not found", id);
        return nullptr;
    }
    vyn_service_t *service = new vyn_service;
    vyn_av::context_init(service->context, VYN_OBJ_TYPE_SERVICE, name, is_private);
    service->context.release = service_release_context;
    service->context.get_id = service_context_id;
    service->type = type;
    // The merged settings must exist before the type's create, which receives them; the caller's
    // settings are layered over the type's defaults.
    service->context.settings = vyn_av::settings_with_defaults(type->info.get_defaults, settings);
    if (type->info.create) {
        // The type gets the service pointer along with the settings. A null result from create
        // means failure; a type with no create leaves data null and still succeeds.
        service->context.data = type->info.create(service->context.settings, service);
        if (!service->context.data) {
            blog(LOG_ERROR, "vyn_service_create: failed to create service '%s'", name ? name : "");
            // hotkey_data is not yet set at this point, so the cleanup does not release the
            // caller's hotkey reference.
            service_destroy(service);
            return nullptr;
        }
    }
    if (hotkey_data) {
        // The reference is taken only once creation has succeeded; the service owns it and
        // service_destroy releases it.
        vyn_data_addref(hotkey_data);
        service->hotkey_data = hotkey_data;
    }
    blog(LOG_DEBUG, "service '%s' (%s) created", service->context.name.c_str(), id);
    return service;
}

vyn_service_t *vyn_service_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data)
{
    return service_create(id, name, settings, hotkey_data, false);
}

vyn_service_t *vyn_service_create_private(const char *id, const char *name, vyn_data_t *settings)
{
    // Private services carry no hotkey data.
    return service_create(id, name, settings, nullptr, true);
}

vyn_service_t *vyn_service_get_ref(vyn_service_t *service)
{
    if (!service)
        return nullptr;
    // A null result means no reference was taken, so the caller must not release it.
    return vyn_av::try_addref(service->context.control) ? service : nullptr;
}

void vyn_service_release(vyn_service_t *service)
{
    // service_destroy runs only when release reports that the last strong reference went.
    if (service && vyn_av::release(service->context.control))
        service_destroy(service);
}

vyn_weak_service_t *vyn_service_get_weak_service(vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    // The weak handle is the service's control block itself, with a weak count added.
    return static_cast<vyn_weak_service_t *>(vyn_av::weak_addref(service->context.control));
}

vyn_service_t *vyn_weak_service_get_service(vyn_weak_service_t *weak)
{
    if (!weak || !vyn_av::try_addref(weak))
        return nullptr;
    // On success the caller holds a new strong reference and must release it with
    // vyn_service_release.
    return reinterpret_cast<vyn_service_t *>(weak->object);
}

void vyn_weak_service_addref(vyn_weak_service_t *weak)
{
    vyn_av::weak_addref(weak);
}

void vyn_weak_service_release(vyn_weak_service_t *weak)
{
    vyn_av::weak_release(weak);
}

bool vyn_weak_service_references_service(vyn_weak_service_t *weak, vyn_service_t *service)
{
    // True only when weak is this service's own control block and the strong count is still above
    // zero. No reference is taken, so the answer can change as soon as it returns.
    return weak && service && service->context.control == weak && weak->refs.load() > 0;
}

const char *vyn_service_get_type(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return service->type->id.c_str();
}

const char *vyn_service_get_id(const vyn_service_t *service)
{
    return vyn_service_get_type(service);
}

const char *vyn_service_get_name(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return service->context.name.c_str();
}

vyn_data_t *vyn_service_get_settings(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    // The caller gets its own reference to the live settings object and must release it.
    vyn_data_addref(service->context.settings);
    return service->context.settings;
}

void vyn_service_update(vyn_service_t *service, vyn_data_t *settings)
{
    VYN_CHECK_PTR(service, "service", );
    // Null settings is a no-op; the type's update is not called.
    if (!settings)
        return;
    std::lock_guard lock(service->mutex);
    // The changes are applied onto the stored settings under the mutex, so the type's update
    // receives the full merged settings, not only the changes.
    vyn_data_apply(service->context.settings, settings);
    if (service->context.data && service->type->info.update)
        service->type->info.update(service->context.data, service->context.settings);
}

vyn_properties_t *vyn_service_properties(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<vyn_properties_t *>(service, service->type->info.get_properties, nullptr);
}

const char *vyn_service_get_url(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char *>(service, service->type->info.get_url, nullptr);
}

const char *vyn_service_get_key(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char *>(service, service->type->info.get_key, nullptr);
}

const char *vyn_service_get_username(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char *>(service, service->type->info.get_username, nullptr);
}

const char *vyn_service_get_password(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char *>(service, service->type->info.get_password, nullptr);
}

const char *vyn_service_get_output_type(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char *>(service, service->type->info.get_output_type, nullptr);
}

const char **vyn_service_get_supported_video_codecs(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return call_type<const char **>(service, service->type->info.get_supported_video_codecs, nullptr);
}

void vyn_service_apply_encoder_settings(vyn_service_t *service, vyn_data_t *video_encoder_settings,
                                        vyn_data_t *audio_encoder_settings)
{
    VYN_CHECK_PTR(service, "service", );
    std::lock_guard lock(service->mutex);
    // Either encoder settings object may be null and is passed through as given.
    if (service->context.data && service->type->info.apply_encoder_settings)
        service->type->info.apply_encoder_settings(service->context.data, video_encoder_settings,
                                                   audio_encoder_settings);
}

void vyn_service_get_supported_resolutions(const vyn_service_t *service, struct vyn_service_resolution **resolutions,
                                           size_t *count)
{
    // The outputs are cleared before any check, so every early return (null service, a missing
    // output pointer, no callback) leaves null and 0 behind. For example, a null service with
    // valid pointers gives *resolutions = nullptr and *count = 0.
    if (resolutions)
        *resolutions = nullptr;
    if (count)
        *count = 0;
    VYN_CHECK_PTR(service, "service", );
    if (!resolutions || !count)
        return;
    std::lock_guard lock(service->mutex);
    if (service->context.data && service->type->info.get_supported_resolutions)
        service->type->info.get_supported_resolutions(service->context.data, resolutions, count);
}

void vyn_service_get_max_fps(const vyn_service_t *service, int *fps)
{
    // Cleared first, so a null service or a type without get_max_fps reports 0, which means no
    // limit.
    if (fps)
        *fps = 0;
    VYN_CHECK_PTR(service, "service", );
    if (!fps)
        return;
    std::lock_guard lock(service->mutex);
    if (service->context.data && service->type->info.get_max_fps)
        service->type->info.get_max_fps(service->context.data, fps);
}

void vyn_service_get_max_bitrate(const vyn_service_t *service, int *video_bitrate, int *audio_bitrate)
{
    if (video_bitrate)
        *video_bitrate = 0;
    if (audio_bitrate)
        *audio_bitrate = 0;
    VYN_CHECK_PTR(service, "service", );
    // The callback writes into these locals, so it always gets two valid pointers even when the
    // caller passes null for one; unlike the calls above, a null output does not stop the query.
    // The results are copied out after the mutex is released.
    int video = 0, audio = 0;
    {
        std::lock_guard lock(service->mutex);
        if (service->context.data && service->type->info.get_max_bitrate)
            service->type->info.get_max_bitrate(service->context.data, &video, &audio);
    }
    if (video_bitrate)
        *video_bitrate = video;
    if (audio_bitrate)
        *audio_bitrate = audio;
}

signal_handler_t *vyn_service_get_signal_handler(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return service->context.signals;
}

proc_handler_t *vyn_service_get_proc_handler(const vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    return service->context.procs;
}

vyn_data_t *vyn_hotkeys_save_service(vyn_service_t *service)
{
    VYN_CHECK_PTR(service, "service", nullptr);
    std::lock_guard lock(service->mutex);
    if (service->hotkey_data) {
        vyn_data_addref(service->hotkey_data);
        return service->hotkey_data;
    }
    // With no saved hotkey data, the caller gets a new empty object; either way it receives a
    // reference it must release.
    return vyn_data_create();
}

bool vyn_service_key_valid(const vyn_service_t *service, const char *key)
{
    // A null service rejects every key. A type without key_valid, or a service without data,
    // accepts any key, and a null key is passed to the type as "".
    if (!service)
        return false;
    std::lock_guard lock(service->mutex);
    if (service->context.data && service->type->info.key_valid)
        return service->type->info.key_valid(service->context.data, key ? key : "");
    return true;
}

std::string vyn_service_url_copy(const vyn_service_t *service)
{
    // The result is a copy owned by the caller; a null service or a null URL gives an empty
    // string.
    if (!service)
        return {};
    std::lock_guard lock(service->mutex);
    const char *url = vyn_service_get_url(service);
    return url ? url : "";
}

std::string vyn_service_key_copy(const vyn_service_t *service)
{
    // The result is a copy owned by the caller; a null service or a null key gives an empty
    // string.
    if (!service)
        return {};
    std::lock_guard lock(service->mutex);
    const char *key = vyn_service_get_key(service);
    return key ? key : "";
}
