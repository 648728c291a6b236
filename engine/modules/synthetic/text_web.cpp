/* Text, browser and network video stand-ins. */

#include "synthetic.hpp"

#include <algorithm>

namespace synthetic
{
namespace
{

/* ---- text ---- */

void TextDefaults(void *, vyn_data_t *settings)
{
    // The font settings are a nested data object holding face, style, size and flags, and
    // TextUpdate later reads "size" back out of it. It is released once handed to settings, so
    // this function keeps no reference of its own.
    vyn_data_t *font = vyn_data_create();
    vyn_data_set_default_string(font, "face", "Sans Serif");
    vyn_data_set_default_string(font, "style", "Regular");
    vyn_data_set_default_int(font, "size", 256);
    vyn_data_set_default_int(font, "flags", 0);
    vyn_data_set_default_obj(settings, "font", font);
    vyn_data_release(font);
    // Both text types share these defaults. "color1" and "color2" are the keys Ft2Properties
    // shows, while "color" and "opacity" are the ones GdiplusProperties shows, so each type finds
    // its own keys filled. An opacity of 100 is the top of its 0..100 slider.
    vyn_data_set_default_int(settings, "color1", 0xFFFFFFFF);
    vyn_data_set_default_int(settings, "color2", 0xFFFFFFFF);
    vyn_data_set_default_int(settings, "color", 0xFFFFFF);
    vyn_data_set_default_int(settings, "opacity", 100);
}

/* The size of the text block: lines times the font size, the longest line
 * at about 0.6 em per character. */
void TextUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    // Either key turns on file reading because the two registered types name the switch
    // differently: "from_file" in Ft2Properties, "read_from_file" in GdiplusProperties.
    bool from_file = vyn_data_get_bool(settings, "from_file") || vyn_data_get_bool(settings, "read_from_file");
    std::string text;
    if (from_file) {
        // Only the first character is tested, so an empty "text_file" falls through to "file", the
        // path key of the GdiplusProperties layout.
        const char *path = *vyn_data_get_string(settings, "text_file") ? vyn_data_get_string(settings, "text_file")
                                                                       : vyn_data_get_string(settings, "file");
        // A null result leaves the text empty, which makes both width and height 0 below, yet the
        // path is still recorded in s->file. The buffer is freed once copied into `text`.
        char *contents = os_quick_read_utf8_file(path);
        text = contents ? contents : "";
        bfree(contents);
        s->file = path;
    } else {
        text = vyn_data_get_string(settings, "text");
        s->file.clear();
    }
    vyn_data_t *font = vyn_data_get_obj(settings, "font");
    // Clamping to 1..1024 keeps a zero or negative stored size from producing zero or negative
    // dimensions. It also bounds the products computed below.
    long long size = std::clamp<long long>(vyn_data_get_int(font, "size"), 1, 1024);
    vyn_data_release(font);

    // `lines` starts at 1 because a text without any newline is one line, and a trailing newline
    // counts an extra, empty line. `current` is the character count of the line being scanned.
    size_t lines = 1, longest = 0, current = 0;
    for (char c : text) {
        if (c == '\n') {
            lines++;
            current = 0;
        } else if (((unsigned char)c & 0xC0) != 0x80) {
            longest = std::max(longest, ++current);
        }
    }
    // Example: a longest line of 10 characters at size 256 gives 10*256*6/10 = 1536 wide, and 3
    // lines give 3*256 = 768 high. Both are capped at 16384. Integer division floors, so 1
    // character at size 1 gives width 0. A text made only of newlines has width 0 but a nonzero
    // height.
    s->width = text.empty() ? 0 : (uint32_t)std::min<long long>((long long)longest * size * 6 / 10, 16384);
    s->height = text.empty() ? 0 : (uint32_t)std::min<long long>((long long)lines * size, 16384);
}

// These keys differ from the GDI+ layout for the same ideas ("from_file"/"text_file" versus
// "read_from_file"/"file"), which is why TextUpdate checks both spellings.
vyn_properties_t *Ft2Properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_font(props, "font", Text("Font"));
    vyn_properties_add_text(props, "text", Text("Text"), VYN_TEXT_MULTILINE);
    vyn_properties_add_bool(props, "from_file", Text("ReadFromFile"));
    vyn_properties_add_path(props, "text_file", Text("TextFile"), VYN_PATH_FILE, "Text files (*.txt)", nullptr);
    vyn_properties_add_color_alpha(props, "color1", Text("Color1"));
    vyn_properties_add_color_alpha(props, "color2", Text("Color2"));
    vyn_properties_add_bool(props, "outline", Text("Outline"));
    vyn_properties_add_bool(props, "drop_shadow", Text("DropShadow"));
    vyn_properties_add_bool(props, "word_wrap", Text("WordWrap"));
    return props;
}

// This layout uses one opaque "color" plus a separate 0..100 "opacity" slider instead of colours
// with alpha. Custom extents are limited to 32..8000 on each side.
vyn_properties_t *GdiplusProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_font(props, "font", Text("Font"));
    vyn_properties_add_bool(props, "read_from_file", Text("ReadFromFile"));
    vyn_properties_add_path(props, "file", Text("TextFile"), VYN_PATH_FILE, "Text files (*.txt)", nullptr);
    vyn_properties_add_text(props, "text", Text("Text"), VYN_TEXT_MULTILINE);
    vyn_properties_add_color(props, "color", Text("Color"));
    vyn_properties_add_int_slider(props, "opacity", Text("Opacity"), 0, 100, 1);
    vyn_properties_add_bool(props, "vertical", Text("Vertical"));
    vyn_properties_add_bool(props, "outline", Text("Outline"));
    vyn_properties_add_bool(props, "extents", Text("UseCustomExtents"));
    vyn_properties_add_int(props, "extents_cx", Text("Width"), 32, 8000, 1);
    vyn_properties_add_int(props, "extents_cy", Text("Height"), 32, 8000, 1);
    return props;
}

/* ---- browser ---- */

void BrowserDefaults(void *, vyn_data_t *settings)
{
    // The 800x600 defaults lie inside the 1..8192 range that BrowserUpdate clamps to and
    // BrowserProperties offers.
    vyn_data_set_default_string(settings, "url", "https://example.com/");
    vyn_data_set_default_int(settings, "width", 800);
    vyn_data_set_default_int(settings, "height", 600);
    vyn_data_set_default_string(settings, "css",
                                "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; "
                                "overflow: hidden; }");
    vyn_data_set_default_bool(settings, "is_local_file", false);
}

void BrowserUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    // The clamp matches the property range, so a zero or negative stored value still yields at
    // least a 1x1 source.
    s->width = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "width"), 1, 8192);
    s->height = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "height"), 1, 8192);
    // The local path is recorded only while "is_local_file" is set. Otherwise s->file is emptied,
    // so a stale path from an earlier update does not linger.
    s->file = vyn_data_get_bool(settings, "is_local_file") ? vyn_data_get_string(settings, "local_file") : "";
}

/* "refreshnocache" reloads the page: the stand-in counts the reloads in the
 * source's private settings, where a test can read them. */
bool BrowserRefresh(vyn_properties_t *, vyn_property_t *, void *data)
{
    Source *s = static_cast<Source *>(data);
    // A null data pointer returns early without touching settings. Both paths return false.
    if (!s)
        return false;
    vyn_data_t *priv = vyn_source_get_private_settings(s->source);
    // The count lives in the private settings, apart from the settings that BrowserUpdate reads.
    // Each press adds one to the stored value, and the reference taken by
    // vyn_source_get_private_settings is released afterwards.
    vyn_data_set_int(priv, "reloads", vyn_data_get_int(priv, "reloads") + 1);
    vyn_data_release(priv);
    return false;
}

vyn_properties_t *BrowserProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_bool(props, "is_local_file", Text("LocalFile"));
    vyn_properties_add_path(props, "local_file", Text("File"), VYN_PATH_FILE, "HTML files (*.html *.htm)", nullptr);
    vyn_properties_add_text(props, "url", Text("URL"), VYN_TEXT_DEFAULT);
    vyn_properties_add_int(props, "width", Text("Width"), 1, 8192, 1);
    vyn_properties_add_int(props, "height", Text("Height"), 1, 8192, 1);
    vyn_properties_add_text(props, "css", Text("CSS"), VYN_TEXT_MULTILINE);
    // Pressing the button calls BrowserRefresh with this source's data.
    vyn_properties_add_button(props, "refreshnocache", Text("RefreshNoCache"), BrowserRefresh);
    return props;
}

} // namespace

void RegisterTextTypes()
{
    // Both text types use TextUpdate for create and update and share TextDefaults. They differ
    // only in their properties and in ft2 declaring version 2.
    vyn_source_info ft2 = BaseInfo("text_ft2_source", "TextFreetype2", VYN_SOURCE_TYPE_INPUT,
                                   VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_SRGB, VYN_ICON_TYPE_TEXT);
    ft2.version = 2;
    ft2.create = CreateAndUpdate<TextUpdate>;
    ft2.update = TextUpdate;
    ft2.get_defaults = TextDefaults;
    ft2.get_properties = Ft2Properties;
    vyn_register_source(&ft2);

    vyn_source_info gdi = BaseInfo("text_gdiplus", "TextGDIPlus", VYN_SOURCE_TYPE_INPUT,
                                   VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_SRGB, VYN_ICON_TYPE_TEXT);
    gdi.create = CreateAndUpdate<TextUpdate>;
    gdi.update = TextUpdate;
    gdi.get_defaults = TextDefaults;
    gdi.get_properties = GdiplusProperties;
    vyn_register_source(&gdi);
}

void RegisterWebTypes()
{
    // The interaction flag is set, and the mouse, focus and key handlers assigned below are empty,
    // so input events are accepted and dropped. Frames come from RenderTestPattern.
    vyn_source_info browser = BaseInfo("browser_source", "BrowserSource", VYN_SOURCE_TYPE_INPUT,
                                       VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_CUSTOM_DRAW |
                                           VYN_SOURCE_INTERACTION | VYN_SOURCE_DO_NOT_DUPLICATE | VYN_SOURCE_SRGB,
                                       VYN_ICON_TYPE_BROWSER);
    browser.create = CreateAndUpdate<BrowserUpdate>;
    browser.update = BrowserUpdate;
    browser.get_defaults = BrowserDefaults;
    browser.get_properties = BrowserProperties;
    browser.video_render = RenderTestPattern;
    browser.mouse_click = [](void *, const struct vyn_mouse_event *, int32_t, bool, uint32_t) {};
    browser.mouse_move = [](void *, const struct vyn_mouse_event *, bool) {};
    browser.mouse_wheel = [](void *, const struct vyn_mouse_event *, int, int) {};
    browser.focus = [](void *, bool) {};
    browser.key_click = [](void *, const struct vyn_key_event *, bool) {};
    vyn_register_source(&browser);

    // The copy inherits every callback and flag set on `browser` above, so it must be made after
    // those assignments. Only its id and type_data change, and the deprecated flag is added.
    vyn_source_info linux_browser = browser;
    linux_browser.id = "linuxbrowser-source";
    linux_browser.type_data = const_cast<char *>("LinuxBrowser");
    linux_browser.output_flags |= VYN_SOURCE_DEPRECATED;
    vyn_register_source(&linux_browser);

    vyn_source_info ndi =
        BaseInfo("ndi_source", "NDISource", VYN_SOURCE_TYPE_INPUT,
                 VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_DO_NOT_DUPLICATE,
                 VYN_ICON_TYPE_CUSTOM);
    // The captureless lambdas convert to the plain function pointers that vyn_source_info holds.
    ndi.get_defaults = [](void *, vyn_data_t *settings) {
        vyn_data_set_default_int(settings, "width", 1920);
        vyn_data_set_default_int(settings, "height", 1080);
    };
    ndi.video_render = RenderTestPattern;
    ndi.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        vyn_properties_add_text(props, "ndi_source_name", Text("SourceName"), VYN_TEXT_DEFAULT);
        return props;
    };
    vyn_register_source(&ndi);
}

} // namespace synthetic
