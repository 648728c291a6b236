/*
 * Asks the user, through modal message boxes, whether an output may start. One check counts the
 * sources that produce video and asks only when there are none. The other inspects a stream
 * service's address and key and asks only when one is lacking.
 */
#include "output_preflight.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <cstring>

#include "shell/vyn_app.hpp"

namespace
{

bool HasText(const char *text)
{
    return text && *text;
}

} // namespace

bool UIValidation::NoSourcesConfirmation(QWidget *parent)
{
    int videoSources = 0;
    // The callback adds one for each source carrying the video output flag and returns true, so
    // the enumeration visits every source.
    vyn_enum_sources(
        [](void *param, vyn_source_t *source) {
            if (source && (vyn_source_get_output_flags(source) & VYN_SOURCE_VIDEO))
                (*static_cast<int *>(param))++;
            return true;
        },
        &videoSources);

    // No question is asked while the parent is missing or hidden, so the output simply goes ahead
    // then.
    if (videoSources != 0 || !parent || !parent->isVisible())
        return true;

    QString text = QTStr("NoSources.Text") + "\n\n" + QTStr("NoSources.Text.AddSource");

    QMessageBox messageBox(parent);
    messageBox.setWindowTitle(QTStr("NoSources.Title"));
    messageBox.setText(text);
    QAbstractButton *yesButton = messageBox.addButton(QTStr("Yes"), QMessageBox::YesRole);
    messageBox.addButton(QTStr("No"), QMessageBox::NoRole);
    messageBox.setIcon(QMessageBox::Question);
    messageBox.exec();

    // Only Yes goes on; No or closing the box gives false.
    return messageBox.clickedButton() == yesButton;
}

StreamSettingsChoice UIValidation::StreamSettingsConfirmation(QWidget *parent, VYNService service)
{
    const char *type = vyn_service_get_type(service);
    // strncmp over 6 characters matches any type that begins with "webrtc", and those services
    // skip the address and key checks.
    if (type && strncmp(type, "webrtc", 6) == 0)
        return StreamSettingsChoice::Proceed;

    bool hasUrl = HasText(vyn_service_get_url(service));
    // A custom RTMP service counts as having a key even when its key is empty, so only its address
    // is required.
    bool hasKey = HasText(vyn_service_get_key(service)) || (type && strcmp(type, "rtmp_custom") == 0);

    if (hasUrl && hasKey)
        return StreamSettingsChoice::Proceed;

    QString message;
    if (!hasUrl && !hasKey)
        message = QTStr("Basic.Settings.Stream.MissingUrlAndApiKey");
    else if (!hasUrl)
        message = QTStr("Basic.Settings.Stream.MissingUrl");
    else
        message = QTStr("Basic.Settings.Stream.MissingStreamKey");

    QMessageBox messageBox(parent);
    messageBox.setWindowTitle(QTStr("Basic.Settings.Stream.MissingSettingAlert"));
    messageBox.setText(message);
    QPushButton *settingsButton =
        messageBox.addButton(QTStr("Basic.Settings.Stream.StreamSettingsWarning"), QMessageBox::AcceptRole);
    QPushButton *cancelButton = messageBox.addButton(QTStr("Cancel"), QMessageBox::ResetRole);
    messageBox.setDefaultButton(settingsButton);
    messageBox.setEscapeButton(cancelButton);
    messageBox.setIcon(QMessageBox::Warning);
    messageBox.exec();

    // The settings button is the default and Cancel the escape button; any other outcome falls
    // through to Proceed.
    if (messageBox.clickedButton() == settingsButton)
        return StreamSettingsChoice::EditSettings;
    if (messageBox.clickedButton() == cancelButton)
        return StreamSettingsChoice::Abort;
    return StreamSettingsChoice::Proceed;
}
