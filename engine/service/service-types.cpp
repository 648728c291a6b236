/* The built-in service types: the common services of the bundled list
 * ("rtmp_common"), a custom RTMP server ("rtmp_custom") and the WebRTC
 * services ("webrtc_brantovex", the firm's own, and "webrtc_custom"). */

#include <service/service-internal.h>
#include <core/vyn-internal.h>

#include <util/dstr.h>

#include <dlfcn.h>
#include <fstream>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

/* ------------------------------------------------------------------ */
/* Base of the built-in types */

struct BuiltinService {
    // Base of every built-in type: it holds the settings shared by all of them and answers the
    // service callbacks with defaults that the subclasses override.
    virtual ~BuiltinService() = default;

    std::string server, key, username, password;
    bool use_auth = false;

    // Overwrites all five fields on each update; the credentials are read even when use_auth is
    // off, and only user() and pass() apply that switch.
    virtual void update(vyn_data_t *settings)
    {
        server = vyn_data_get_string(settings, "server");
        key = vyn_data_get_string(settings, "key");
        use_auth = vyn_data_get_bool(settings, "use_auth");
        username = vyn_data_get_string(settings, "username");
        password = vyn_data_get_string(settings, "password");
    }
    virtual const char *url() { return server.c_str(); }
    virtual const char *stream_key() { return key.c_str(); }
    // Null rather than an empty string while authentication is off.
    virtual const char *user() { return use_auth ? username.c_str() : nullptr; }
    virtual const char *pass() { return use_auth ? password.c_str() : nullptr; }
    virtual const char *output_type() { return nullptr; }
    virtual void apply_encoder_settings(vyn_data_t *, vyn_data_t *) {}
    // Leaves both outputs untouched, so callers have to initialise them.
    virtual void resolutions(struct vyn_service_resolution **, size_t *) {}
    virtual int max_fps() { return 0; }
    virtual void max_bitrate(int *video, int *audio)
    {
        *video = 0;
        *audio = 0;
    }
    virtual const char **video_codecs() { return nullptr; }
};

/* A key with spaces or control characters cannot be a stream key. */
bool key_valid(void *, const char *key)
{
    // Rejects any byte up to 0x20 (space and control characters) and 0x7F. Bytes from 0x80 up
    // pass, so "ab cd" fails at the space while a UTF-8 key is accepted; an empty key passes.
    for (const unsigned char *p = (const unsigned char *)key; *p; p++)
        if (*p <= 0x20 || *p == 0x7F)
            return false;
    return true;
}

// Creation callback: it allocates the subclass and applies the initial settings at once, so the
// getters have values before any later update.
template <class T> void *create_service(vyn_data_t *settings, vyn_service_t *)
{
    T *service = new T;
    service->update(settings);
    return service;
}

// Every callback's data comes from create_service of some subclass, so the cast to the base lets
// the virtual calls reach that subclass.
BuiltinService *of(void *data)
{
    return static_cast<BuiltinService *>(data);
}

void destroy_service(void *data)
{
    delete of(data);
}
void update_service(void *data, vyn_data_t *settings)
{
    of(data)->update(settings);
}
const char *service_url(void *data)
{
    return of(data)->url();
}
const char *service_key(void *data)
{
    return of(data)->stream_key();
}
const char *service_username(void *data)
{
    return of(data)->user();
}
const char *service_password(void *data)
{
    return of(data)->pass();
}
const char *service_output_type(void *data)
{
    return of(data)->output_type();
}
void service_apply(void *data, vyn_data_t *video, vyn_data_t *audio)
{
    of(data)->apply_encoder_settings(video, audio);
}
void service_resolutions(void *data, struct vyn_service_resolution **res, size_t *count)
{
    of(data)->resolutions(res, count);
}
void service_max_fps(void *data, int *fps)
{
    *fps = of(data)->max_fps();
}
void service_max_bitrate(void *data, int *video, int *audio)
{
    of(data)->max_bitrate(video, audio);
}
const char **service_video_codecs(void *data)
{
    return of(data)->video_codecs();
}
// Fills one service info with the shared forwarding callbacks, the subclass's creator and the
// type's defaults, then registers it; the display name is passed as type_data for
// vyn_av::type_data_name.
template <class T> void register_builtin(const char *id, const char *name, void (*defaults)(vyn_data_t *))
{
    struct vyn_service_info info = {};
    info.id = id;
    info.get_name = vyn_av::type_data_name;
    info.type_data = const_cast<char *>(name);
    info.create = create_service<T>;
    info.destroy = destroy_service;
    info.update = update_service;
    info.get_defaults = defaults;
    // Looked up by id, so a type with no property list in vyn_service_properties_of gets null.
    info.get_properties = vyn_service_properties_of(id);
    info.get_url = service_url;
    info.get_key = service_key;
    info.get_username = service_username;
    info.get_password = service_password;
    info.get_output_type = service_output_type;
    info.apply_encoder_settings = service_apply;
    info.get_supported_resolutions = service_resolutions;
    info.get_max_fps = service_max_fps;
    info.get_max_bitrate = service_max_bitrate;
    info.get_supported_video_codecs = service_video_codecs;
    info.key_valid = key_valid;
    vyn_register_service(&info);
}

/* Lowers an encoder setting to a maximum when the service has one. */
void clamp_setting(vyn_data_t *settings, const char *name, long long max)
{
    // Only lowers: a null settings object, a max of 0 or below, or a value already within the max
    // leaves the setting alone. For example, a bitrate of 8000 with a max of 6000 becomes 6000.
    if (settings && max > 0 && vyn_data_get_int(settings, name) > max)
        vyn_data_set_int(settings, name, max);
}

/* ------------------------------------------------------------------ */
/* "rtmp_custom" */

struct CustomRtmp : BuiltinService {
};

void custom_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_bool(settings, "use_auth", false);
    vyn_data_set_default_bool(settings, "bwtest", false);
}

/* ------------------------------------------------------------------ */
/* "rtmp_common": a service of the services list */

struct CommonRtmp : BuiltinService {
    std::string service_name;
    // The address url() returns: the chosen server or, for an empty server or "auto", the first
    // real server of the entry.
    std::string resolved_url;
    std::string output;
    int keyint = 0;
    int max_video = 0;
    int max_audio = 0;
    int fps = 0;
    std::vector<vyn_service_resolution> res;
    std::vector<std::string> codecs;
    // Pointers into codecs plus a trailing null, in the form video_codecs returns; they stay valid
    // until the next update clears codecs.
    std::vector<const char *> codec_ptrs;

    void update(vyn_data_t *settings) override
    {
        BuiltinService::update(settings);
        service_name = vyn_data_get_string(settings, "service");
        // Everything derived from the list is reset first, so a service missing from the list
        // reports no limits, resolutions or codecs rather than those of the previous service.
        resolved_url.clear();
        output.clear();
        keyint = max_video = max_audio = fps = 0;
        res.clear();
        codecs.clear();
        codec_ptrs.clear();

        nlohmann::json entry;
        // When the service is not found or the list cannot be read, the server setting is used as
        // given, even when it is "auto".
        if (!vyn_services_list_find(service_name.c_str(), entry)) {
            resolved_url = server;
            return;
        }
        read_entry(entry);
    }

    // Gives 0 for a missing or non-integer field, so a limit written as a string or a float counts
    // as no limit.
    static int number(const nlohmann::json &obj, const char *name)
    {
        auto it = obj.find(name);
        return it != obj.end() && it->is_number_integer() ? it->get<int>() : 0;
    }

    void read_entry(const nlohmann::json &entry)
    {
        output = entry.value("output", "");
        resolved_url = server;
        if (server.empty() || server == "auto") {
            /* "auto" picks the first real server of the service. */
            resolved_url.clear();
            // Skips non-object entries, empty URLs and "auto" itself; when no server qualifies,
            // the URL stays empty.
            for (const auto &s : entry.value("servers", nlohmann::json::array())) {
                std::string url = s.is_object() ? s.value("url", "") : "";
                if (!url.empty() && url != "auto") {
                    resolved_url = url;
                    break;
                }
            }
        }
        // A non-object "recommended" is replaced by an empty object, so every number reads as 0.
        nlohmann::json rec = entry.value("recommended", nlohmann::json::object());
        if (!rec.is_object())
            rec = nlohmann::json::object();
        keyint = number(rec, "keyint");
        max_video = number(rec, "max video bitrate");
        max_audio = number(rec, "max audio bitrate");
        fps = number(rec, "max fps");
        for (const auto &r : rec.value("supported resolutions", nlohmann::json::array())) {
            int cx = 0, cy = 0;
            // A resolution is a string such as "1280x720", parsed to 1280 and 720; non-strings,
            // unparsable strings and non-positive sizes are dropped.
            if (r.is_string() && sscanf(r.get<std::string>().c_str(), "%dx%d", &cx, &cy) == 2 && cx > 0 && cy > 0)
                res.push_back({cx, cy});
        }
        for (const auto &c : entry.value("supported video codecs", nlohmann::json::array()))
            if (c.is_string())
                codecs.push_back(c.get<std::string>());
        // The pointers are taken in a second loop, after codecs stops growing, because growing
        // codecs can move its strings.
        for (auto &c : codecs)
            codec_ptrs.push_back(c.c_str());
        // The null terminator is added only when there are codecs; with none, video_codecs returns
        // null.
        if (!codec_ptrs.empty())
            codec_ptrs.push_back(nullptr);
    }

    const char *url() override { return resolved_url.c_str(); }
    const char *output_type() override { return output.empty() ? nullptr : output.c_str(); }

    void apply_encoder_settings(vyn_data_t *video, vyn_data_t *audio) override
    {
        clamp_setting(video, "bitrate", max_video);
        clamp_setting(audio, "bitrate", max_audio);
        // A positive keyint is written as the keyframe interval in seconds, replacing the
        // encoder's value.
        if (video && keyint > 0)
            vyn_data_set_int(video, "keyint_sec", keyint);
    }

    void resolutions(struct vyn_service_resolution **out, size_t *count) override
    {
        // Without resolutions, the outputs keep whatever the caller set; otherwise the caller
        // receives a new bmem allocation and the count.
        if (res.empty())
            return;
        *out = static_cast<vyn_service_resolution *>(bmemdup(res.data(), res.size() * sizeof(res[0])));
        *count = res.size();
    }

    int max_fps() override { return fps; }
    void max_bitrate(int *video, int *audio) override
    {
        *video = max_video;
        *audio = max_audio;
    }
    const char **video_codecs() override { return codec_ptrs.empty() ? nullptr : codec_ptrs.data(); }
};

// The defaults pick a named service with server "auto", so a fresh setup resolves to the first
// real server of that entry.
void common_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_string(settings, "service", "Twitch");
    vyn_data_set_default_string(settings, "server", "auto");
    vyn_data_set_default_bool(settings, "show_all", false);
    vyn_data_set_default_bool(settings, "bwtest", false);
}

/* ------------------------------------------------------------------ */
/* WebRTC services */

struct WebrtcService : BuiltinService {
    std::string room;
    // A fixed null-terminated list returned by video_codecs, with the same values as the "codec"
    // property.
    const char *codec_list[3] = {"h264", "av1", nullptr};

    void update(vyn_data_t *settings) override
    {
        BuiltinService::update(settings);
        room = vyn_data_get_string(settings, "room");
        // Falls back to "bearer_token", the field of the "webrtc_custom" properties, when "key" is
        // empty.
        if (key.empty())
            key = vyn_data_get_string(settings, "bearer_token");
    }
    // A non-empty room takes the place of the key.
    const char *stream_key() override { return !room.empty() ? room.c_str() : key.c_str(); }
    const char *output_type() override { return "webrtc_output"; }
    const char **video_codecs() override { return codec_list; }
};

void webrtc_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_string(settings, "server", "");
    vyn_data_set_default_string(settings, "room", "");
    vyn_data_set_default_bool(settings, "use_auth", false);
    vyn_data_set_default_string(settings, "codec", "h264");
    vyn_data_set_default_string(settings, "protocol", "UDP");
    vyn_data_set_default_bool(settings, "simulcast", false);
    vyn_data_set_default_bool(settings, "multisource", false);
    vyn_data_set_default_string(settings, "sourceId", "");
    vyn_data_set_default_string(settings, "publish_api_url", "");
}

} // namespace

/* ------------------------------------------------------------------ */
/* The services list */

std::string vyn_services_list_path(void)
{
    // A non-empty VYN_STANDIN_SERVICES_FILE setting is used instead of the bundled file.
    std::string env = vyn_standin_setting("VYN_STANDIN_SERVICES_FILE");
    if (!env.empty())
        return env;
    /* libvyn lives in Contents/Frameworks; its data in Contents/Resources. */
    Dl_info info;
    char lib[PATH_MAX];
    // Finds the library's own file through the address of this function and resolves it with
    // realpath; any failure gives an empty path, which then fails to open in
    // vyn_services_list_read.
    if (!dladdr((void *)vyn_services_list_path, &info) || !info.dli_fname || !realpath(info.dli_fname, lib))
        return {};
    std::string dir = lib;
    // Two cuts drop the file name and then its directory, so /App/Contents/Frameworks/libvyn.dylib
    // becomes /App/Contents, and the result is
    // /App/Contents/Resources/libvyn/services/services.json.
    dir = dir.substr(0, dir.rfind('/'));
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/Resources/libvyn/services/services.json";
}

bool vyn_services_list_read(nlohmann::json &list)
{
    std::string path = vyn_services_list_path();
    std::ifstream in(path);
    if (!in) {
        blog(LOG_WARNING, "rtmp_common: could not open the services list '%s'", path.c_str());
        return false;
    }
    // Parsing without exceptions gives a discarded value for bad JSON, which the next check
    // catches.
    list = nlohmann::json::parse(in, nullptr, false);
    // The list has to be an object whose "services" is an array, so callers can iterate
    // list["services"] without checking it again.
    if (list.is_discarded() || !list.is_object() || !list.value("services", nlohmann::json()).is_array()) {
        blog(LOG_WARNING, "rtmp_common: the services list '%s' is not valid", path.c_str());
        return false;
    }
    return true;
}

// Reads the file again on every lookup; the first entry whose non-empty name matches
// case-insensitively wins.
bool vyn_services_list_find(const char *name, nlohmann::json &entry)
{
    nlohmann::json list;
    if (!name || !*name || !vyn_services_list_read(list))
        return false;
    for (const auto &s : list["services"]) {
        if (s.is_object() && s.value("name", "").size() && astrcmpi(s.value("name", "").c_str(), name) == 0) {
            entry = s;
            return true;
        }
    }
    return false;
}

// Both WebRTC ids share one class and one set of defaults; they differ only in their display names
// and property lists.
void vyn_register_builtin_services(void)
{
    register_builtin<CommonRtmp>("rtmp_common", "Streaming Services", common_defaults);
    register_builtin<CustomRtmp>("rtmp_custom", "Custom", custom_defaults);
    register_builtin<WebrtcService>("webrtc_brantovex", "Brantovex WebRTC", webrtc_defaults);
    register_builtin<WebrtcService>("webrtc_custom", "WHIP", webrtc_defaults);
}
