/*
 * Answers the shell's questions about the operating system through the vyn bundle, running-app,
 * window-server and privacy helpers, and through window flags on the toolkit side. Several entry
 * points only log or do nothing, so callers can keep one set of calls. Strings handed out by the
 * helpers are copied into std::string and released before returning.
 */
#include "platform.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <macos/bundle.h>
#include <macos/permissions.h>
#include <macos/running_apps.h>
#include <macos/window_server.h>
#include <util/base.h>
#include <util/bmem.h>

bool isInBundle()
{
    // Being in a bundle means the helpers report a main bundle identifier.
    return vyn_bundle_main_identifier() != nullptr;
}

void InstallNSApplicationSubclass()
{
    // The Qt application object is the native application on this platform.
}

void InstallNSThreadLocks()
{
    // Thread support of the native frameworks is always on here.
}

bool GetDataFilePath(const char *data, std::string &path)
{
    const char *contents = vyn_bundle_main_contents_path();
    // Example: data "themes/x.qss" gives "<contents>/Resources/themes/x.qss". path is set even
    // when the result is false, which means the file is missing or unreadable.
    path = std::string(contents ? contents : "") + "/Resources/" + data;
    return access(path.c_str(), R_OK) == 0;
}

void CheckIfAlreadyRunning(bool &already_running)
{
    already_running = false;

    if (!vyn_bundle_main_contents_path()) {
        blog(LOG_ERROR, "CheckIfAlreadyRunning: %s", "Could not find main bundle");
        return;
    }
    const char *identifier = vyn_bundle_main_identifier();
    if (!identifier) {
        blog(LOG_ERROR, "CheckIfAlreadyRunning: %s", "Could not find bundle identifier");
        return;
    }
    // The count is taken as including this instance, so more than one means another copy runs.
    // Without a bundle or identifier the answer stays false after logging.
    already_running = vyn_running_apps_count_with_identifier(identifier) > 1;
}

std::string GetDefaultVideoSavePath()
{
    char *path = vyn_bundle_movies_path();
    // A null path gives the empty text; the helper's string is freed after copying.
    std::string result = path ? path : "";
    bfree(path);
    return result;
}

std::vector<std::string> GetPreferredLocaleTags()
{
    char **tags = nullptr;
    size_t count = vyn_bundle_preferred_languages(&tags);
    // Each tag is copied into the vector before the list is freed; a count of 0 gives an empty
    // vector.
    std::vector<std::string> result(tags, tags + count);
    vyn_bundle_free_languages(tags);
    return result;
}

bool IsAlwaysOnTop(QWidget *window)
{
    return (window->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
}

void SetAlwaysOnTop(QWidget *window, bool enable)
{
    Qt::WindowFlags flags = window->windowFlags();
    if (enable) {
        // Window levels belong to the window manager here; the hint is enough.
        blog(LOG_DEBUG, "Window level of '%s' set to 1024", qUtf8Printable(window->windowTitle()));
        flags |= Qt::WindowStaysOnTopHint;
    } else {
        flags &= ~Qt::WindowStaysOnTopHint;
    }
    // Changing the flags hides a visible window in the toolkit, so show() follows. It runs in both
    // branches, so a hidden window is shown as well.
    window->setWindowFlags(flags);
    window->show();
}

void disableColorSpaceConversion(QWidget *window)
{
    // Windows are shown without colour conversion on this platform already.
    Q_UNUSED(window);
}

bool SetDisplayAffinitySupported()
{
    return false;
}

void EnableOSXVSync(bool enable)
{
    // The two window-server functions are looked up by name once per process. initialized is set
    // even when a lookup fails, so that failure is never retried and every later call returns at
    // once.
    static bool initialized = false;
    static vyn_cgs_set_debug_options_t set_debug_options = nullptr;
    static vyn_cgs_deferred_updates_t deferred_updates = nullptr;

    if (!initialized) {
        set_debug_options =
            reinterpret_cast<vyn_cgs_set_debug_options_t>(vyn_window_server_lookup("CGSSetDebugOptions"));
        deferred_updates = reinterpret_cast<vyn_cgs_deferred_updates_t>(vyn_window_server_lookup("CGSDeferredUpdates"));
        initialized = true;
    }

    if (!set_debug_options || !deferred_updates)
        return;

    set_debug_options(enable ? 0 : 0x08000000);
    deferred_updates(enable);
}

void EnableOSXDockIcon(bool show)
{
    // No dock here; the taskbar follows the window itself.
    blog(LOG_DEBUG, "Dock icon %s", show ? "shown" : "hidden");
}

void TaskbarOverlayInit() {}

void TaskbarOverlaySetStatus(TaskbarOverlayStatus status)
{
    // The window manager draws no status overlay on the application icon.
    blog(LOG_DEBUG, "Taskbar overlay status %d", static_cast<int>(status));
}

MacPermissionStatus CheckPermissionWithPrompt(MacPermissionType type, bool prompt_for_permission)
{
    static const struct {
        vyn_privacy_access access;
        const char *logText;
    } permissions[] = {
        {VYN_PRIVACY_MICROPHONE, "[macOS] Permission for audio device access %s."},
        {VYN_PRIVACY_CAMERA, "[macOS] Permission for video device access %s."},
        {VYN_PRIVACY_SCREEN_CAPTURE, "[macOS] Permission for screen capture %s."},
        {VYN_PRIVACY_ACCESSIBILITY, "[macOS] Permission for accessibility %s."},
    };

    // The table above is indexed by the enum value, so its order must follow kAudioDeviceAccess
    // through kAccessibility. Other values return not determined without logging.
    if (type < kAudioDeviceAccess || type > kAccessibility)
        return kPermissionNotDetermined;

    vyn_privacy_access access = permissions[type].access;
    // The cast takes the helper's status numbers as this enum's values.
    auto status = static_cast<MacPermissionStatus>(vyn_privacy_status(access));

    if (type == kScreenCapture || type == kAccessibility) {
        // These two know only granted and denied.
        if (status != kPermissionAuthorized)
            status = kPermissionDenied;
        // Restricted and not-determined have just been folded into denied. Only then, if asked, is
        // a prompt shown, and its answer maps to granted or denied.
        if (status == kPermissionDenied && prompt_for_permission)
            status = vyn_privacy_request(access) == VYN_PRIVACY_AUTHORIZED ? kPermissionAuthorized : kPermissionDenied;
    } else if (status == kPermissionNotDetermined && prompt_for_permission) {
        // Microphone and camera prompt only while undetermined; restricted or denied come back
        // unchanged.
        status = static_cast<MacPermissionStatus>(vyn_privacy_request(access));
    }

    // Every status other than authorized is logged as denied, not determined included.
    blog(LOG_INFO, permissions[type].logText, status == kPermissionAuthorized ? "granted" : "denied");
    return status;
}

void OpenMacOSPrivacyPreferences(const char *tab)
{
    // The tab name is appended after "Privacy_"; failing to open the settings is only logged.
    QUrl url(QString("x-apple.systempreferences:com.apple.preference.security?Privacy_") + tab);
    if (!QDesktopServices::openUrl(url))
        blog(LOG_WARNING, "Could not open the privacy settings '%s'", tab);
}
