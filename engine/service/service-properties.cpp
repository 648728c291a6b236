/* Property lists of the built-in service types. */

#include <service/service-internal.h>

#include <core/vyn-properties.h>

namespace
{

/* Fills the "service" list from the services list: the common services,
 * or all of them with "show_all". */
void fill_service_list(vyn_property_t *list, bool show_all)
{
    // Cleared first so a refill after toggling "show_all" keeps no earlier items; on a read
    // failure the list stays empty.
    vyn_property_list_clear(list);
    nlohmann::json services;
    if (!vyn_services_list_read(services))
        return;
    // An entry needs to be an object with a non-empty "name"; an entry without "common" counts as
    // not common and is skipped unless show_all is set. The name is both the label and the value.
    for (const auto &s : services["services"]) {
        if (!s.is_object() || !s.value("name", "").size())
            continue;
        if (!show_all && !s.value("common", false))
            continue;
        std::string name = s.value("name", "");
        vyn_property_list_add_string(list, name.c_str(), name.c_str());
    }
}

// Modified callback of "show_all": it rebuilds the "service" list from the new setting and returns
// true in every case.
bool show_all_modified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    vyn_property_t *list = vyn_properties_get(props, "service");
    if (list)
        fill_service_list(list, vyn_data_get_bool(settings, "show_all"));
    return true;
}

/* The chosen service's servers, and its links written into the settings. */
bool service_modified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    // A missing or empty name leaves found false, because vyn_services_list_find rejects it, which
    // empties the servers and both links.
    const char *name = vyn_data_get_string(settings, "service");
    nlohmann::json entry;
    bool found = vyn_services_list_find(name, entry);
    vyn_property_t *servers = vyn_properties_get(props, "server");
    if (servers) {
        vyn_property_list_clear(servers);
        if (found) {
            // Each server entry becomes one item labelled by its "name" with its "url" as the
            // value; non-object entries are skipped, and a missing field gives an empty string.
            for (const auto &s : entry.value("servers", nlohmann::json::array())) {
                if (!s.is_object())
                    continue;
                vyn_property_list_add_string(servers, s.value("name", "").c_str(), s.value("url", "").c_str());
            }
        }
    }
    // Both links are written even when nothing is found, as empty strings, so the links of a
    // previously chosen service do not linger.
    vyn_data_set_string(settings, "stream_key_link", found ? entry.value("stream_key_link", "").c_str() : "");
    vyn_data_set_string(settings, "more_info_link", found ? entry.value("more_info_link", "").c_str() : "");
    return true;
}

vyn_properties_t *common_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *list =
        vyn_properties_add_list(props, "service", "Service", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    // The list starts with the common services only, matching the "show_all" default of false.
    fill_service_list(list, false);
    vyn_property_set_modified_callback(list, service_modified);
    vyn_property_t *show_all = vyn_properties_add_bool(props, "show_all", "Show all services");
    vyn_property_set_modified_callback(show_all, show_all_modified);
    vyn_properties_add_list(props, "server", "Server", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_properties_add_text(props, "key", "Stream Key", VYN_TEXT_PASSWORD);
    return props;
}

// Shows the user name and password fields only while "use_auth" is on; a field absent from the
// list is skipped.
bool use_auth_modified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    bool use_auth = vyn_data_get_bool(settings, "use_auth");
    for (const char *name : {"username", "password"})
        if (vyn_property_t *p = vyn_properties_get(props, name))
            vyn_property_set_visible(p, use_auth);
    return true;
}

/* "use_auth" with the user name and password it shows. */
void add_credentials(vyn_properties_t *props)
{
    vyn_property_t *auth = vyn_properties_add_bool(props, "use_auth", "Use authentication");
    vyn_property_set_modified_callback(auth, use_auth_modified);
    vyn_properties_add_text(props, "username", "Username", VYN_TEXT_DEFAULT);
    vyn_properties_add_text(props, "password", "Password", VYN_TEXT_PASSWORD);
}

// Properties of "rtmp_custom": a free URL and key, plus optional credentials.
vyn_properties_t *custom_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_text(props, "server", "URL", VYN_TEXT_DEFAULT);
    vyn_properties_add_text(props, "key", "Stream Key", VYN_TEXT_PASSWORD);
    add_credentials(props);
    return props;
}

// Properties of the room-based WebRTC type; the codec values "h264" and "av1" are the same names
// that WebrtcService reports as its video codecs.
vyn_properties_t *webrtc_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_text(props, "server", "Server", VYN_TEXT_DEFAULT);
    vyn_properties_add_text(props, "room", "Room", VYN_TEXT_DEFAULT);
    add_credentials(props);
    vyn_property_t *codec =
        vyn_properties_add_list(props, "codec", "Video codec", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_property_list_add_string(codec, "H.264", "h264");
    vyn_property_list_add_string(codec, "AV1", "av1");
    vyn_property_t *protocol =
        vyn_properties_add_list(props, "protocol", "Protocol", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_property_list_add_string(protocol, "UDP", "UDP");
    vyn_property_list_add_string(protocol, "TCP", "TCP");
    vyn_properties_add_bool(props, "simulcast", "Simulcast");
    return props;
}

// Properties of "webrtc_custom": only a server and a bearer token, which WebrtcService uses as its
// key when "key" is empty.
vyn_properties_t *whip_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_text(props, "server", "Server", VYN_TEXT_DEFAULT);
    vyn_properties_add_text(props, "bearer_token", "Bearer Token", VYN_TEXT_PASSWORD);
    return props;
}

} // namespace

vyn_properties_t *(*vyn_service_properties_of(const char *id))(void *)
{
    // A null id is treated like an empty one and gets null; the match is exact and case-sensitive.
    std::string type = id ? id : "";
    if (type == "rtmp_common")
        return common_properties;
    if (type == "rtmp_custom")
        return custom_properties;
    if (type == "webrtc_brantovex")
        return webrtc_properties;
    if (type == "webrtc_custom")
        return whip_properties;
    return nullptr;
}
