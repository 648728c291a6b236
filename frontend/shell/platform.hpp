#pragma once

// The few places where the program touches the operating system's
// application services: the bundle, running instances, default folders,
// window level, vertical sync, the dock tile and the privacy permissions.

#include <string>
#include <vector>

class QWidget;

enum MacPermissionType {
    kAudioDeviceAccess = 0,
    kVideoDeviceAccess = 1,
    kScreenCapture = 2,
    kAccessibility = 3,
};

enum MacPermissionStatus {
    kPermissionNotDetermined = 0,
    kPermissionRestricted = 1,
    kPermissionDenied = 2,
    kPermissionAuthorized = 3,
};

enum TaskbarOverlayStatus {
    TaskbarOverlayStatusInactive,
    TaskbarOverlayStatusActive,
    TaskbarOverlayStatusPaused,
};

bool isInBundle();
void InstallNSApplicationSubclass();
void InstallNSThreadLocks();
bool GetDataFilePath(const char *data, std::string &path);
void CheckIfAlreadyRunning(bool &already_running);
std::string GetDefaultVideoSavePath();
std::vector<std::string> GetPreferredLocaleTags();

bool IsAlwaysOnTop(QWidget *window);
void SetAlwaysOnTop(QWidget *window, bool enable);
void disableColorSpaceConversion(QWidget *window);
bool SetDisplayAffinitySupported();
void EnableOSXVSync(bool enable);
void EnableOSXDockIcon(bool show);

void TaskbarOverlayInit();
void TaskbarOverlaySetStatus(TaskbarOverlayStatus status);

MacPermissionStatus CheckPermissionWithPrompt(MacPermissionType type, bool prompt_for_permission);
void OpenMacOSPrivacyPreferences(const char *tab);
