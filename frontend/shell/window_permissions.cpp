/*
 * Builds a dialog with one button per macOS permission, whose text and enabled state follow the
 * status it was given; that status is also stored in the button's "status" property. Camera and
 * microphone buttons prompt for access while the status is undetermined and otherwise open their
 * privacy pane. Screen recording and accessibility buttons open their pane and then prompt.
 * Continue sets a global config value that makes ShowPermissionsDialogIfNeeded skip the dialog
 * from then on.
 */
#include "window_permissions.hpp"

#include "shell/vyn_app.hpp"
#include "ui_window_permissions.h"

VYNPermissions::VYNPermissions(QWidget *parent, MacPermissionStatus capture, MacPermissionStatus video,
                               MacPermissionStatus audio, MacPermissionStatus accessibility)
    : QDialog(parent), ui(new Ui_VYNPermissions)
{
    ui->setupUi(this);
    ui->openDialogNote->setContentsMargins(0, 0, 0, 8);

    SetStatus(ui->capturePermissionButton, capture, QTStr("MacPermissions.Item.ScreenRecording"));
    SetStatus(ui->videoPermissionButton, video, QTStr("MacPermissions.Item.Camera"));
    SetStatus(ui->audioPermissionButton, audio, QTStr("MacPermissions.Item.Microphone"));
    SetStatus(ui->accessibilityPermissionButton, accessibility, QTStr("MacPermissions.Item.Accessibility"));
}

VYNPermissions::~VYNPermissions() = default;

void VYNPermissions::SetStatus(QPushButton *btn, MacPermissionStatus status, const QString &preference)
{
    switch (status) {
    case kPermissionNotDetermined:
        btn->setText(QTStr("MacPermissions.RequestAccess"));
        btn->setEnabled(true);
        break;
    case kPermissionAuthorized:
        btn->setText(QTStr("MacPermissions.AccessGranted"));
        btn->setEnabled(false);
        break;
    case kPermissionRestricted:
    case kPermissionDenied:
        btn->setText(QTStr("MacPermissions.OpenPreferences").arg(preference));
        btn->setEnabled(true);
        break;
    }
    // Stored as an int so that RequestDeviceAccess can tell a first click from later ones.
    btn->setProperty("status", static_cast<int>(status));
}

void VYNPermissions::RequestDeviceAccess(QPushButton *btn, MacPermissionType type, const char *pane,
                                         const char *itemKey)
{
    // Only an undetermined device can prompt. A restricted or denied device can only be changed in
    // the system's privacy pane named by pane, so that pane is opened instead.
    if (btn->property("status").toInt() != kPermissionNotDetermined) {
        OpenMacOSPrivacyPreferences(pane);
        return;
    }
    // The button is refreshed with the prompt's answer, so a second click takes the preferences
    // branch above.
    MacPermissionStatus status = CheckPermissionWithPrompt(type, true);
    SetStatus(btn, status, QTStr(itemKey));
}

void VYNPermissions::on_capturePermissionButton_clicked()
{
    OpenMacOSPrivacyPreferences("ScreenCapture");
    CheckPermissionWithPrompt(kScreenCapture, true);
}

void VYNPermissions::on_accessibilityPermissionButton_clicked()
{
    OpenMacOSPrivacyPreferences("Accessibility");
    CheckPermissionWithPrompt(kAccessibility, true);
}

void VYNPermissions::on_videoPermissionButton_clicked()
{
    RequestDeviceAccess(ui->videoPermissionButton, kVideoDeviceAccess, "Camera", "MacPermissions.Item.Camera");
}

void VYNPermissions::on_audioPermissionButton_clicked()
{
    RequestDeviceAccess(ui->audioPermissionButton, kAudioDeviceAccess, "Microphone", "MacPermissions.Item.Microphone");
}

void VYNPermissions::on_continueButton_clicked()
{
    // Any value above zero makes ShowPermissionsDialogIfNeeded return early on later starts.
    config_set_int(GetGlobalConfig(), "General", "MacOSPermissionsDialogLastShown", 1);
    close();
}

void ShowPermissionsDialogIfNeeded(MacPermissionStatus capture, MacPermissionStatus video, MacPermissionStatus audio,
                                   MacPermissionStatus accessibility)
{
    if (config_get_int(GetGlobalConfig(), "General", "MacOSPermissionsDialogLastShown") > 0)
        return;

    VYNPermissions check(nullptr, capture, video, audio, accessibility);
    // The dialog is modal and has no parent, so the caller waits here until it is closed.
    check.exec();
}
