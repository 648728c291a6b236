// The main window's icon for each kind of source, as the theme sets them.

#include "main-window/window_basic_main.hpp"

// Maps the icon type that vyn_source_get_icon_type reports for the kind id to the matching theme
// icon member. The QIcon is returned by value, so callers get their own handle.
QIcon VYNBasic::GetSourceIcon(const char *id) const
{
    switch (vyn_source_get_icon_type(id)) {
    case VYN_ICON_TYPE_IMAGE:
        return imageIcon;
    case VYN_ICON_TYPE_COLOR:
        return colorIcon;
    case VYN_ICON_TYPE_SLIDESHOW:
        return slideshowIcon;
    case VYN_ICON_TYPE_AUDIO_INPUT:
        return audioInputIcon;
    case VYN_ICON_TYPE_AUDIO_OUTPUT:
        return audioOutputIcon;
    case VYN_ICON_TYPE_DESKTOP_CAPTURE:
        return desktopCapIcon;
    case VYN_ICON_TYPE_WINDOW_CAPTURE:
        return windowCapIcon;
    case VYN_ICON_TYPE_GAME_CAPTURE:
        return gameCapIcon;
    case VYN_ICON_TYPE_CAMERA:
        return cameraIcon;
    case VYN_ICON_TYPE_TEXT:
        return textIcon;
    case VYN_ICON_TYPE_MEDIA:
        return mediaIcon;
    case VYN_ICON_TYPE_BROWSER:
        return browserIcon;
    case VYN_ICON_TYPE_PROCESS_AUDIO_OUTPUT:
        return audioProcessOutputIcon;
    // Every type without a case above, including any added to the engine later, gets defaultIcon
    // until a case is written for it.
    default:
        return defaultIcon;
    }
}
