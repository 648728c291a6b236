/* Capture stand-ins of the platform (macOS): audio devices, windows,
 * displays, Syphon clients and cameras. Their device lists are fixed fake
 * entries. This machine has no device to capture, so a video capture keeps
 * the size of its device and draws nothing (it is transparent). Windows and
 * displays are chosen by number, as the platform names them. */

#include "synthetic.hpp"

#include <cstdio>
#include <cstring>

namespace synthetic
{
namespace
{

/* ---- audio ---- */

void AudioDefaults(void *, vyn_data_t *settings)
{
    // Preselects "default"; AudioUpdate treats any value other than "disabled" as a device.
    vyn_data_set_default_string(settings, "device_id", "default");
}

vyn_properties_t *AudioInputProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // The entries are the fixed list AddDeviceList gives for "audio_input"; output capture differs
    // only in the kind it asks for.
    AddDeviceList(props, "device_id", Text("CoreAudio.Device"), "audio_input");
    return props;
}

vyn_properties_t *AudioOutputProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    AddDeviceList(props, "device_id", Text("CoreAudio.Device"), "audio_output");
    return props;
}

/* "disabled" means no device: the source stays, silent. */
void AudioUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    // Only the exact id "disabled" silences the source; any other id, even one missing from the
    // list, keeps audio active.
    bool has_device = strcmp(vyn_data_get_string(settings, "device_id"), "disabled") != 0;
    vyn_source_set_audio_active(s->source, has_device);
}

void RegisterAudio(const char *id, const char *name, bool output)
{
    // Both kinds refuse duplication; output capture also refuses self-monitoring and takes the
    // output icon.
    vyn_source_info info =
        BaseInfo(id, name, VYN_SOURCE_TYPE_INPUT,
                 VYN_SOURCE_AUDIO | VYN_SOURCE_DO_NOT_DUPLICATE | (output ? VYN_SOURCE_DO_NOT_SELF_MONITOR : 0),
                 output ? VYN_ICON_TYPE_AUDIO_OUTPUT : VYN_ICON_TYPE_AUDIO_INPUT);
    info.get_defaults = AudioDefaults;
    info.get_properties = output ? AudioOutputProperties : AudioInputProperties;
    info.update = AudioUpdate;
    info.create = CreateAndUpdate<AudioUpdate>;
    vyn_register_source(&info);
}

/* ---- screens and windows ---- */

void ScreenDefaults(void *, vyn_data_t *settings)
{
    // Width and height become the source's size when InitSource reads them; the three cursor keys
    // cover the names the window ("cursor") and display ("show_cursor") property lists use.
    vyn_data_set_default_int(settings, "width", 1920);
    vyn_data_set_default_int(settings, "height", 1080);
    vyn_data_set_default_bool(settings, "show_cursor", true);
    vyn_data_set_default_bool(settings, "capture_cursor", true);
    vyn_data_set_default_bool(settings, "cursor", true);
}

vyn_properties_t *WindowProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // Fixed windows chosen by number; the closed player is listed but disabled, so it cannot be
    // picked.
    AddNumberedList(props, "window", Text("WindowUtils.Window"), "window");
    vyn_properties_add_bool(props, "cursor", Text("CaptureCursor"));
    return props;
}

/* A new display capture shows the first display. */
void DisplayDefaults(void *type_data, vyn_data_t *settings)
{
    // The shared screen defaults come first, then display 1 is added on top.
    ScreenDefaults(type_data, settings);
    vyn_data_set_default_int(settings, "display", 1);
}

vyn_properties_t *DisplayProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    AddNumberedList(props, "display", Text("DisplayCapture.Display"), "display");
    vyn_properties_add_bool(props, "show_cursor", Text("CaptureCursor"));
    return props;
}

void RegisterScreen(const char *id, const char *name, enum vyn_icon_type icon, vyn_properties_t *(*props)(void *),
                    void (*defaults)(void *, vyn_data_t *) = ScreenDefaults)
{
    // No update callback is set, so the size read from the settings at creation stays for the
    // source's life; RenderNothing leaves the picture transparent at that size.
    vyn_source_info info =
        BaseInfo(id, name, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_SRGB, icon);
    info.get_defaults = defaults;
    info.get_properties = props;
    info.video_render = RenderNothing;
    vyn_register_source(&info);
}

/* ---- cameras ---- */

void CameraDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "width", 1280);
    vyn_data_set_default_int(settings, "height", 720);
    vyn_data_set_default_bool(settings, "active", true);
    vyn_data_set_default_string(settings, "resolution", "1280x720");
}

vyn_properties_t *CameraProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    AddDeviceList(props, "video_device_id", Text("Device"), "camera");
    // Editable, so any text can be typed; CameraUpdate keeps only what parses as a valid size.
    vyn_property_t *res = vyn_properties_add_list(props, "resolution", Text("Resolution"), VYN_COMBO_TYPE_EDITABLE,
                                                  VYN_COMBO_FORMAT_STRING);
    vyn_property_list_add_string(res, "1920x1080", "1920x1080");
    vyn_property_list_add_string(res, "1280x720", "1280x720");
    vyn_property_list_add_string(res, "640x480", "640x480");
    return props;
}

void CameraUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    unsigned w = 0, h = 0;
    // E.g. "1920x1080" sets 1920 by 1080; "abc", "0x720" or "20000x100" leave the previous size in
    // place.
    if (sscanf(vyn_data_get_string(settings, "resolution"), "%ux%u", &w, &h) == 2 && w && h && w <= 16384 &&
        h <= 16384) {
        s->width = w;
        s->height = h;
    }
    // An inactive camera reports size 0 whatever resolution is set.
    if (!vyn_data_get_bool(settings, "active"))
        s->width = s->height = 0;
}

/* The "activate" procedure switches the device on and off. */
void CameraActivate(void *data, calldata_t *cd)
{
    Source *s = static_cast<Source *>(data);
    bool active = calldata_bool(cd, "active");
    // The change goes through vyn_source_update, the same path as a settings edit, so CameraUpdate
    // applies it.
    vyn_data_t *change = vyn_data_create();
    vyn_data_set_bool(change, "active", active);
    vyn_source_update(s->source, change);
    vyn_data_release(change);
}

void *CameraCreate(vyn_data_t *settings, vyn_source_t *source)
{
    // CreateSource sets the size from the width and height settings, then CameraUpdate replaces it
    // from the resolution and active flag before the activate procedure is registered with this
    // source as its data.
    Source *s = static_cast<Source *>(CreateSource(settings, source));
    CameraUpdate(s, settings);
    proc_handler_add(vyn_source_get_proc_handler(source), "void activate(bool active)", CameraActivate, s);
    return s;
}

void RegisterCamera(const char *id)
{
    vyn_source_info info =
        BaseInfo(id, "VideoCaptureDevice", VYN_SOURCE_TYPE_INPUT,
                 VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_DO_NOT_DUPLICATE | VYN_SOURCE_AUDIO,
                 VYN_ICON_TYPE_CAMERA);
    info.create = CameraCreate;
    info.update = CameraUpdate;
    info.get_defaults = CameraDefaults;
    info.get_properties = CameraProperties;
    info.video_render = RenderNothing;
    vyn_register_source(&info);
}

} // namespace

void RegisterMacCaptureTypes()
{
    RegisterAudio("coreaudio_input_capture", "CoreAudio.InputCapture", false);
    RegisterAudio("coreaudio_output_capture", "CoreAudio.OutputCapture", true);
    RegisterScreen("window_capture", "WindowCapture", VYN_ICON_TYPE_WINDOW_CAPTURE, WindowProperties);
    // Display and screen capture share the same display list and defaults under different ids and
    // names.
    RegisterScreen("display_capture", "DisplayCapture", VYN_ICON_TYPE_DESKTOP_CAPTURE, DisplayProperties,
                   DisplayDefaults);
    RegisterScreen("screen_capture", "ScreenCapture", VYN_ICON_TYPE_DESKTOP_CAPTURE, DisplayProperties,
                   DisplayDefaults);
}

void RegisterCameraTypes()
{
    RegisterCamera("av_capture_input");
}

void RegisterSyphonTypes()
{
    // Syphon input reuses the window list, so its clients are chosen by the same numbers.
    RegisterScreen("syphon-input", "SyphonInput", VYN_ICON_TYPE_CUSTOM, WindowProperties);
}

} // namespace synthetic
