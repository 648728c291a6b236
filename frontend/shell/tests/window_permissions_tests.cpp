/*
 * Tests the macOS permissions dialog. The fixture starts the app and deletes the stored
 * "MacOSPermissionsDialogLastShown" value before each test, so each test begins as if the dialog
 * had never been shown. Afterwards it sets all four privacy statuses back to authorized so that
 * changes made in one test do not carry into the next. The first test shows that the constructor's
 * four status arguments feed the screen capture, camera, microphone and accessibility rows, in
 * that order.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include <macos/permissions.h>

#include "log_capture.hpp"
#include <QApplication>
#include <QTimer>
#include "shell/vyn_app.hpp"
#include "shell/window_permissions.hpp"

namespace
{

class Permissions : public testing::Test
{
protected:
    void SetUp() override
    {
        // AppInit has to run before the config call below, because GetGlobalConfig reads the app's
        // settings.
        App()->AppInit();
        config_remove_value(GetGlobalConfig(), "General", "MacOSPermissionsDialogLastShown");
    }
    void TearDown() override
    {
        for (auto access :
             {VYN_PRIVACY_MICROPHONE, VYN_PRIVACY_CAMERA, VYN_PRIVACY_SCREEN_CAPTURE, VYN_PRIVACY_ACCESSIBILITY})
            vyn_privacy_set_status(access, VYN_PRIVACY_AUTHORIZED);
    }

    static QPushButton *Button(VYNPermissions &dialog, const char *name)
    {
        // Finds each row's button by its object name, which ties these tests to the dialog's
        // widget names.
        return dialog.findChild<QPushButton *>(name);
    }
};

} // namespace

TEST_F(Permissions, RowsShowTheirStates)
{
    // Each row gets a different status: capture authorized, video denied, audio not determined,
    // accessibility restricted.
    VYNPermissions dialog(nullptr, kPermissionAuthorized, kPermissionDenied, kPermissionNotDetermined,
                          kPermissionRestricted);
    EXPECT_EQ(dialog.windowTitle(), "Review App Permissions");

    QPushButton *capture = Button(dialog, "capturePermissionButton");
    QPushButton *video = Button(dialog, "videoPermissionButton");
    QPushButton *audio = Button(dialog, "audioPermissionButton");
    QPushButton *accessibility = Button(dialog, "accessibilityPermissionButton");

    EXPECT_EQ(capture->text(), "Access Granted");
    EXPECT_FALSE(capture->isEnabled());
    EXPECT_EQ(video->text(), "Open Camera Settings");
    EXPECT_TRUE(video->isEnabled());
    EXPECT_EQ(audio->text(), "Request Access");
    EXPECT_EQ(accessibility->text(), "Open Accessibility Settings");
    // The raw status is stored as a "status" property on the button, so a test can check it apart
    // from the label.
    EXPECT_EQ(video->property("status").toInt(), kPermissionDenied);
    EXPECT_EQ(accessibility->property("status").toInt(), kPermissionRestricted);
}

TEST_F(Permissions, DeviceButtonsPromptOnlyWhenUndetermined)
{
    // These statuses are what the privacy layer reports when a button is clicked, and they match
    // the rows given to the constructor.
    vyn_privacy_set_status(VYN_PRIVACY_MICROPHONE, VYN_PRIVACY_NOT_DETERMINED);
    vyn_privacy_set_status(VYN_PRIVACY_CAMERA, VYN_PRIVACY_DENIED);
    VYNPermissions dialog(nullptr, kPermissionAuthorized, kPermissionDenied, kPermissionNotDetermined,
                          kPermissionAuthorized);

    // Undetermined: the prompt is answered and the row follows the answer.
    vyn_test::LogCapture log;
    Button(dialog, "audioPermissionButton")->click();
    EXPECT_EQ(Button(dialog, "audioPermissionButton")->text(), "Access Granted");
    EXPECT_FALSE(Button(dialog, "audioPermissionButton")->isEnabled());
    EXPECT_TRUE(log.Contains("[macOS] Permission for audio device access granted."));

    // Denied: the settings pane is opened and the row stays as it is.
    Button(dialog, "videoPermissionButton")->click();
    EXPECT_EQ(Button(dialog, "videoPermissionButton")->text(), "Open Camera Settings");
    // A denied row must not prompt, so no "granted" message may be logged for video.
    EXPECT_FALSE(log.Contains("[macOS] Permission for video device access granted."));
}

TEST_F(Permissions, ContinueIsRememberedAndSuppressesTheDialog)
{
    {
        bool shown = false;
        // The timer lives in this block so it stops before the second call below and cannot click
        // through a second dialog.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // ShowPermissionsDialogIfNeeded runs the dialog modally, so this 5 ms poll fires
            // inside the dialog's event loop and clicks Continue.
            if (auto *dialog = qobject_cast<VYNPermissions *>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->findChild<QPushButton *>("continueButton")->click();
            }
        });
        poll.start(5);
        ShowPermissionsDialogIfNeeded(kPermissionAuthorized, kPermissionAuthorized, kPermissionAuthorized,
                                      kPermissionAuthorized);
        EXPECT_TRUE(shown);
    }
    // Continue stores 1 under this key, and the next call reads it.
    EXPECT_EQ(config_get_int(GetGlobalConfig(), "General", "MacOSPermissionsDialogLastShown"), 1);

    // Shown once: the next start goes straight on.
    bool shownAgain = false;
    // If a modal dialog opened, its event loop would run this zero-delay timer while the dialog is
    // active.
    QTimer::singleShot(0, [&] { shownAgain = QApplication::activeModalWidget() != nullptr; });
    ShowPermissionsDialogIfNeeded(kPermissionAuthorized, kPermissionAuthorized, kPermissionAuthorized,
                                  kPermissionAuthorized);
    EXPECT_FALSE(shownAgain);
}
