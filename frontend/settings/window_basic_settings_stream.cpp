// The Stream page: the service kind, server, key and the WebRTC options.
// Until the page is built, its loader and saver leave the main window's
// service as it is, and the page logic the frame connects does nothing.

#include "settings/window_basic_settings.hpp"

#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

// The account rows show only once an account is connected; the service row,
// the login page and the stream key page sit half a row apart.
void VYNBasicSettings::InitStreamPage()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->connectAccount2, ui->disconnectAccount, ui->bandwidthTestEnable, ui->twitchAddonDropdown,
             ui->twitchAddonLabel, ui->connectedAccountLabel, ui->connectedAccountText})
        widget->setVisible(false);

    const int half = ui->topStreamLayout->verticalSpacing() / 2;
    auto setMargin = [](QLayout *layout, int top, int bottom) {
        QMargins margins = layout->contentsMargins();
        if (top >= 0)
            margins.setTop(top);
        if (bottom >= 0)
            margins.setBottom(bottom);
        layout->setContentsMargins(margins);
    };
    setMargin(ui->topStreamLayout, -1, half);
    setMargin(ui->loginPageLayout, half, -1);
    setMargin(ui->streamkeyPageLayout, half, -1);

    for (const char *addon : {"Basic.Settings.Stream.TTVAddon.None", "Basic.Settings.Stream.TTVAddon.BTTV",
                              "Basic.Settings.Stream.TTVAddon.FFZ", "Basic.Settings.Stream.TTVAddon.Both"})
        ui->twitchAddonDropdown->addItem(QTStr(addon));
}

void VYNBasicSettings::LoadStream1Settings() {}

void VYNBasicSettings::SaveStream1Settings() {}

// The network options of the advanced page stay offered until the page can
// tell which output the chosen service streams through.
bool VYNBasicSettings::IsServiceOutputHasNetworkFeatures()
{
    return true;
}

void VYNBasicSettings::on_service_currentIndexChanged(QAbstractButton *) {}

void VYNBasicSettings::on_video_codec_changed() {}

void VYNBasicSettings::on_simulcast_box_checked() {}

void VYNBasicSettings::AdvancedStreamingSettingsChanged() {}

void VYNBasicSettings::UseStreamKeyAdvClicked() {}
