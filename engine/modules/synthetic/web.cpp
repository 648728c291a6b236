/* Browser and network video stand-ins: no page is loaded and no network
 * source is received here, so both keep their size, draw nothing and give
 * no sound. */

#include "synthetic.hpp"

#include <algorithm>

namespace synthetic
{
namespace
{

/* ---- browser ---- */

void BrowserDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_string(settings, "url", "https://example.com/");
    vyn_data_set_default_int(settings, "width", 800);
    vyn_data_set_default_int(settings, "height", 600);
    vyn_data_set_default_string(settings, "css",
                                "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; "
                                "overflow: hidden; }");
    vyn_data_set_default_bool(settings, "is_local_file", false);
}

/* Nothing plays here that would give sound. */
void *CreateSilent(vyn_data_t *settings, vyn_source_t *source)
{
    vyn_source_set_audio_active(source, false);
    return CreateSource(settings, source);
}

void BrowserUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    // The clamp keeps width and height within 1..8192, the range the Width and Height fields
    // offer, so the cast to uint32_t gets no negative or oversized value. For example, 0 becomes 1
    // and 10000 becomes 8192.
    s->width = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "width"), 1, 8192);
    s->height = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "height"), 1, 8192);
    // The local path is stored only while the box is ticked; otherwise the file becomes the empty
    // string, so no path from an earlier setting is left behind.
    s->file = vyn_data_get_bool(settings, "is_local_file") ? vyn_data_get_string(settings, "local_file") : "";
}

/* "refreshnocache" reloads the page: the stand-in counts the reloads in the
 * source's private settings, where a test can read them. */
bool BrowserRefresh(vyn_properties_t *, vyn_property_t *, void *data)
{
    Source *s = static_cast<Source *>(data);
    // With no source data behind the property list, the button does nothing.
    if (!s)
        return false;
    // The private settings come with a reference, which is released once the count is written.
    vyn_data_t *priv = vyn_source_get_private_settings(s->source);
    vyn_data_set_int(priv, "reloads", vyn_data_get_int(priv, "reloads") + 1);
    vyn_data_release(priv);
    // Nothing in the property list changes here, so false is returned. BrowserLocalFileModified
    // returns true after it changes which fields show.
    return false;
}

/* A page comes from a local file or from an address, never both: only the
 * field of the one chosen is shown. */
bool BrowserLocalFileModified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    // This runs as the modified callback of the checkbox, set in BrowserProperties. It reads the
    // saved setting rather than the property itself.
    bool local = vyn_data_get_bool(settings, "is_local_file");
    vyn_property_set_visible(vyn_properties_get(props, "local_file"), local);
    vyn_property_set_visible(vyn_properties_get(props, "url"), !local);
    return true;
}

// The list is built afresh on each call and ignores the source data, so every browser source shows
// the same fields.
vyn_properties_t *BrowserProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *local = vyn_properties_add_bool(props, "is_local_file", Text("LocalFile"));
    vyn_property_set_modified_callback(local, BrowserLocalFileModified);
    // The file picker shows only .html and .htm files and has no starting path.
    vyn_properties_add_path(props, "local_file", Text("LocalHtmlFile"), VYN_PATH_FILE, "HTML files (*.html *.htm)",
                            nullptr);
    vyn_properties_add_text(props, "url", Text("URL"), VYN_TEXT_DEFAULT);
    vyn_properties_add_int(props, "width", Text("Width"), 1, 8192, 1);
    vyn_properties_add_int(props, "height", Text("Height"), 1, 8192, 1);
    // CSS gets a multi-line field. Its default comes from BrowserDefaults.
    vyn_properties_add_text(props, "css", Text("CSS"), VYN_TEXT_MULTILINE);
    // Pressing this button calls BrowserRefresh with the source's data.
    vyn_properties_add_button(props, "refreshnocache", Text("RefreshNoCache"), BrowserRefresh);
    return props;
}

} // namespace

void RegisterWebTypes()
{
    // Each type's vyn_source_info is filled on the stack and handed to vyn_register_source.
    vyn_source_info browser = BaseInfo("browser_source", "BrowserSource", VYN_SOURCE_TYPE_INPUT,
                                       VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_CUSTOM_DRAW |
                                           VYN_SOURCE_INTERACTION | VYN_SOURCE_DO_NOT_DUPLICATE | VYN_SOURCE_SRGB,
                                       VYN_ICON_TYPE_BROWSER);
    // Creation also applies the settings at once, so width, height and file hold clamped values
    // before the first render.
    browser.create = [](vyn_data_t *settings, vyn_source_t *source) {
        void *data = CreateSilent(settings, source);
        BrowserUpdate(data, settings);
        return data;
    };
    browser.update = BrowserUpdate;
    browser.get_defaults = BrowserDefaults;
    browser.get_properties = BrowserProperties;
    // RenderNothing draws nothing, so the size set by BrowserUpdate is all the source shows.
    browser.video_render = RenderNothing;
    // These empty handlers accept mouse, focus and key input and drop it.
    browser.mouse_click = [](void *, const struct vyn_mouse_event *, int32_t, bool, uint32_t) {};
    browser.mouse_move = [](void *, const struct vyn_mouse_event *, bool) {};
    browser.mouse_wheel = [](void *, const struct vyn_mouse_event *, int, int) {};
    browser.focus = [](void *, bool) {};
    browser.key_click = [](void *, const struct vyn_key_event *, bool) {};
    vyn_register_source(&browser);

    // The network source has no update callback, so settings changed after creation are not
    // applied by code here.
    vyn_source_info ndi =
        BaseInfo("ndi_source", "NDISource", VYN_SOURCE_TYPE_INPUT,
                 VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_DO_NOT_DUPLICATE,
                 VYN_ICON_TYPE_CUSTOM);
    // The defaults give only a size; the source name has no default.
    ndi.get_defaults = [](void *, vyn_data_t *settings) {
        vyn_data_set_default_int(settings, "width", 1920);
        vyn_data_set_default_int(settings, "height", 1080);
    };
    ndi.create = CreateSilent;
    ndi.video_render = RenderNothing;
    ndi.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        vyn_properties_add_text(props, "ndi_source_name", Text("SourceName"), VYN_TEXT_DEFAULT);
        return props;
    };
    vyn_register_source(&ndi);
}

} // namespace synthetic
