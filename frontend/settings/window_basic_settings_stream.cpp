// The Stream page: the service kind, server, key and the WebRTC options.
// The two service buttons choose the firm's WebRTC or RTMP service; neither
// checked means a service of the engine's common list, which only a stored
// profile brings. The page reads the main window's service when it loads and
// builds a replacement service when a dirty page is saved.

#include "settings/window_basic_settings.hpp"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QUrl>

#include <cstring>

#include <vyn-frontend-api.h>

#include "autoconfig/auth_oauth.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/url_push_button.hpp"
#include "settings/stream_service_widgets.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

std::vector<std::string> webrtc_services = {"webrtc_brantovex", "webrtc_custom"};
uint64_t webrtc_count = webrtc_services.size();

namespace
{

// The checked ids of the service buttons; none checked is the common list.
enum ServiceKind { CommonKind = -1, WebrtcKind = 0, RtmpKind = 1 };

// Where the firm's WebRTC service takes an RTMP stream when no server is set.
constexpr const char *kIngestUrl = "rtmp://ingest.kelbo.live:1935/v2/pub/";

constexpr const char *kTwitch = "Twitch";

// The engine's service type of the chosen kind.
const char *ServiceType(const Ui_VYNBasicSettings *ui)
{
    switch (ui->serviceButtonGroup->checkedId()) {
    case RtmpKind:
        return "rtmp_custom";
    case WebrtcKind:
        return webrtc_services[ui->brantovexWebrtcRadioButton->isChecked() ? 0 : 1].c_str();
    default:
        return "rtmp_common";
    }
}

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

// Whether the service is of the given engine type.
bool ServiceTypeIs(vyn_service_t *service, const char *type)
{
    const char *own = vyn_service_get_type(service);
    return own && strcmp(own, type) == 0;
}

} // namespace

// The account rows show only once an account is connected; the service row,
// the login page and the stream key page sit half a row apart.
void VYNBasicSettings::InitStreamPage()
{
    SetVisible({ui->connectAccount2, ui->disconnectAccount, ui->bandwidthTestEnable, ui->twitchAddonDropdown,
                ui->twitchAddonLabel, ui->connectedAccountLabel, ui->connectedAccountText},
               false);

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

    OnServiceChosen(&VYNBasicSettings::UpdateServerList);
    OnServiceChosen(&VYNBasicSettings::UpdateKeyLink);
    connect(ui->customServer, SIGNAL(textChanged(const QString &)), this, SLOT(UpdateKeyLink()));
    connect(ui->customServer, SIGNAL(editingFinished()), this, SLOT(UpdateKeyLink()));
    connect(ui->serviceGroupBox, SIGNAL(clicked(bool)), this, SLOT(UpdateMoreInfoLink()));
    // The group box is no button of its own: a choice of service updates
    // the more-info link as well.
    OnServiceChosen(&VYNBasicSettings::UpdateMoreInfoLink);
}

// The checked button's text; with neither checked, the common-list service
// the page was loaded with, so that a save keeps that service.
QString VYNBasicSettings::ServiceName() const
{
    QAbstractButton *button = ui->serviceButtonGroup->checkedButton();
    return button ? button->text() : commonServiceName;
}

// ---------------------------------------------------------------------------
// Loading and saving

void VYNBasicSettings::LoadStream1Settings()
{
    loading = true;

    vyn_service_t *service = main->GetService();
    const std::string type = vyn_service_get_type(service) ? vyn_service_get_type(service) : "";
    VYNDataAutoRelease settings = vyn_service_get_settings(service);

    // A service without a name is one of the firm's: its RTMP ingest for a
    // custom server, else its WebRTC service.
    QString name = QString::fromUtf8(vyn_data_get_string(settings, "service"));
    if (name.isEmpty())
        name = type == "rtmp_custom" ? firmRtmpServiceName : firmWebrtcServiceName;
    const QString server = QString::fromUtf8(vyn_data_get_string(settings, "server"));
    const QString key = QString::fromUtf8(vyn_data_get_string(settings, "key"));

    // A name of the common list checks neither button, also when the page
    // is loaded again after the user picked one.
    QAbstractButton *match = nullptr;
    for (QAbstractButton *button : ui->serviceButtonGroup->buttons()) {
        if (button->text() == name) {
            match = button;
            break;
        }
    }
    if (match) {
        match->setChecked(true);
    } else if (QAbstractButton *checked = ui->serviceButtonGroup->checkedButton()) {
        ui->serviceButtonGroup->setExclusive(false);
        checked->setChecked(false);
        ui->serviceButtonGroup->setExclusive(true);
    }

    commonServiceName.clear();
    if (type == "rtmp_common") {
        if (!ui->serviceButtonGroup->checkedButton())
            commonServiceName = name;
        ui->bandwidthTestEnable->setChecked(vyn_data_get_bool(settings, "bwtest"));
        ui->twitchAddonDropdown->setCurrentIndex(config_get_int(main->Config(), "Twitch", "AddonChoice"));
    } else {
        ui->customServer->setText(server);
        if (type == "rtmp_custom") {
            ui->useAuth->setChecked(vyn_data_get_bool(settings, "use_auth"));
        } else {
            // The firm's WebRTC service always signs in.
            if (server.isEmpty())
                ui->customServer->setText(kIngestUrl);
            ui->useAuth->setChecked(true);
        }
        ui->authUsername->setText(QString::fromUtf8(vyn_data_get_string(settings, "username")));
        ui->authPw->setText(QString::fromUtf8(vyn_data_get_string(settings, "password")));

        // The engine's own default codec is lower case; the buttons say
        // the codec's usual name.
        QString codec = QString::fromUtf8(vyn_data_get_string(settings, "codec"));
        if (codec.isEmpty())
            codec = "vp9";
        for (QAbstractButton *button : ui->codecButtonGroup->buttons()) {
            if (button->text().compare(codec, Qt::CaseInsensitive) == 0) {
                button->setChecked(true);
                break;
            }
        }

        ui->room->setText(QString::fromUtf8(vyn_data_get_string(settings, "room")));
        QString protocol = QString::fromUtf8(vyn_data_get_string(settings, "protocol"));
        if (protocol.isEmpty())
            protocol = "Automatic";
        ui->streamProtocol->setCurrentIndex(ui->streamProtocol->findText(protocol, Qt::MatchExactly));
        ui->simulcastEnable->setChecked(vyn_data_get_bool(settings, "simulcast"));
        ui->multisourceEnable->setChecked(vyn_data_get_bool(settings, "multisource"));
        ui->sourceId->setText(QString::fromUtf8(vyn_data_get_string(settings, "sourceId")));
        ui->publishApiUrl->setText(QString::fromUtf8(vyn_data_get_string(settings, "publish_api_url")));
    }

    UpdateServerList();

    if (type == "rtmp_common") {
        int index = ui->server->findData(server, Qt::UserRole, Qt::MatchExactly);
        if (index == -1) {
            if (!server.isEmpty())
                ui->server->insertItem(0, server, server);
            index = 0;
        }
        ui->server->setCurrentIndex(index);
    }

    ui->key->setText(key);

    lastServiceName.clear();
    on_service_currentIndexChanged(nullptr);
    UpdateKeyLink();
    UpdateMoreInfoLink();

    ui->streamPage->setEnabled(!vyn_frontend_streaming_active());
    UpdateVodTrackSetting();
    // A reload after a discard may bring back another kind of service.
    UpdateAdvNetworkGroup();
    loading = false;
}

void VYNBasicSettings::SaveStream1Settings()
{
    const int kind = ui->serviceButtonGroup->checkedId();
    const char *type = ServiceType(ui.get());

    VYNDataAutoRelease hotkeyData = vyn_hotkeys_save_service(main->GetService());
    VYNDataAutoRelease settings = vyn_data_create();

    vyn_data_set_string(settings, "service", Utf8(ServiceName()).c_str());

    auto setText = [&](const char *name, const QString &text) {
        vyn_data_set_string(settings, name, Utf8(text).c_str());
    };
    // Each kind writes the keys of its own service only. The rows of the
    // other kinds keep what was loaded into them, and written out they came
    // back with every later load: an RTMP service kept the WebRTC options,
    // and with them the WebRTC sign-in, which went to the RTMP server.
    if (kind == CommonKind) {
        setText("server", ui->server->currentData().toString());
    } else if (kind == RtmpKind) {
        setText("server", ui->customServer->text());
        // The sign-in rows hold an RTMP service's own sign-in only when the
        // page loaded an RTMP service; otherwise they hold the WebRTC
        // service's, which the RTMP layout does not show.
        if (ServiceTypeIs(main->GetService(), "rtmp_custom")) {
            vyn_data_set_bool(settings, "use_auth", ui->useAuth->isChecked());
            setText("username", ui->authUsername->text());
            setText("password", ui->authPw->text());
        }
    } else {
        setText("server", ui->customServer->text());
        setText("room", ui->room->text());
        vyn_data_set_bool(settings, "use_auth", ui->useAuth->isChecked());
        setText("username", ui->authUsername->text());
        setText("password", ui->authPw->text());
        setText("protocol", ui->streamProtocol->currentText());
        vyn_data_set_bool(settings, "simulcast", ui->simulcastEnable->isChecked());
        vyn_data_set_bool(settings, "multisource", ui->multisourceEnable->isChecked());
        setText("sourceId", ui->sourceId->text());
        setText("publish_api_url", ui->publishApiUrl->text());
        QAbstractButton *codec = ui->codecButtonGroup->checkedButton();
        setText("codec", codec ? codec->text() : QString());
    }

    if (auth && auth->service() == kTwitch) {
        config_t *config = main->Config();
        const bool hadChoice = config_has_user_value(config, "Twitch", "AddonChoice");
        const int previous = config_get_int(config, "Twitch", "AddonChoice");
        const int choice = ui->twitchAddonDropdown->currentIndex();
        config_set_int(config, "Twitch", "AddonChoice", choice);
        if (hadChoice && previous != choice)
            authReloadPending = true;
    }
    // The bandwidth test is a Twitch account's, of the common list; the
    // WebRTC service has always stored it too, turned off.
    if (kind != RtmpKind)
        vyn_data_set_bool(settings, "bwtest",
                          auth && auth->service() == kTwitch && ui->bandwidthTestEnable->isChecked());

    setText("key", ui->key->text());

    VYNServiceAutoRelease created = vyn_service_create(type, "default_service", settings, hotkeyData);
    if (!created) {
        PageSaveFailed(StreamPage, QTStr("Basic.Settings.SaveFailed.Stream"));
        return;
    }

    main->SetService(created);
    if (!main->SaveService())
        PageSaveFailed(StreamPage, QTStr("Basic.Settings.SaveFailed.Stream"));

    main->auth = auth;
    if (main->auth) {
        main->auth->LoadUI();
        main->SetBroadcastFlowEnabled(main->auth->broadcastFlow());
    } else {
        main->SetBroadcastFlowEnabled(false);
    }
}

// The service the page describes, for the pages that ask what the chosen
// service allows: its kind, server and key, never saved.
VYNService VYNBasicSettings::SpawnTempService()
{
    const int kind = ui->serviceButtonGroup->checkedId();
    VYNDataAutoRelease settings = vyn_data_create();

    if (kind == CommonKind) {
        vyn_data_set_string(settings, "service", Utf8(ServiceName()).c_str());
        vyn_data_set_string(settings, "server", Utf8(ui->server->currentData().toString()).c_str());
    } else {
        vyn_data_set_string(settings, "server", Utf8(ui->customServer->text().trimmed()).c_str());
    }
    vyn_data_set_string(settings, "key", Utf8(ui->key->text()).c_str());

    VYNServiceAutoRelease created = vyn_service_create(ServiceType(ui.get()), "temp_service", settings, nullptr);
    return VYNService(created.Get());
}

// Whether the chosen service streams through the RTMP output, whose network
// options the advanced page offers.
bool VYNBasicSettings::IsServiceOutputHasNetworkFeatures()
{
    if (ui->serviceButtonGroup->checkedId() == RtmpKind)
        return ui->customServer->text().startsWith("rtmp");

    VYNService service = SpawnTempService();
    const char *output = vyn_service_get_output_type(service);
    return !output || strcmp(output, "rtmp_output") == 0;
}

// ---------------------------------------------------------------------------
// Layout per service kind

void VYNBasicSettings::on_service_currentIndexChanged(QAbstractButton *)
{
    const QString serviceName = ServiceName();
    const int kind = ui->serviceButtonGroup->checkedId();
    QFormLayout *rows = ui->streamkeyPageLayout;

    SetVisible({ui->disconnectAccount, ui->bandwidthTestEnable, ui->twitchAddonDropdown, ui->twitchAddonLabel}, false);

    if (lastServiceName != serviceName)
        ResetAccountWidgets(serviceName);

    ui->useAuth->setVisible(false);
    SetVisible({ui->authUsernameLabel, ui->authUsername}, kind == WebrtcKind);
    SetVisible({ui->authPwLabel, ui->authPwWidget}, false);

    std::initializer_list<QWidget *> codecButtons = {ui->h264RadioButton, ui->vp8RadioButton, ui->vp9RadioButton,
                                                     ui->av1RadioButton};
    std::initializer_list<QWidget *> webrtcRows = {ui->roomLabel,
                                                   ui->room,
                                                   ui->codecLabel,
                                                   ui->codecGroupBox,
                                                   ui->streamProtocolLabel,
                                                   ui->streamProtocol,
                                                   ui->streamingAdvancedSettingsButton,
                                                   ui->simulcastEnable,
                                                   ui->multisourceLabel,
                                                   ui->multisourceEnable,
                                                   ui->sourceIdLabel,
                                                   ui->sourceId,
                                                   ui->publishApiUrlLabel,
                                                   ui->publishApiUrl};

    if (kind == RtmpKind) {
        MoveRow(rows, 1, ui->serverLabel, ui->serverStackedWidget);
        ui->serverLabel->setText(QTStr("Basic.AutoConfig.StreamPage.Server"));
        ui->serverStackedWidget->setCurrentIndex(1);
        SetVisible({ui->serverLabel, ui->serverStackedWidget, ui->streamKeyLabel, ui->streamKeyWidget}, true);
        SetVisible(webrtcRows, false);
        SetVisible(codecButtons, false);
    } else if (kind == WebrtcKind) {
        SetVisible({ui->streamKeyLabel, ui->streamKeyWidget}, false);
        ui->serverStackedWidget->setCurrentIndex(1);
        SetVisible({ui->serverLabel, ui->serverStackedWidget}, true);

        // The service type decides which of its settings the page offers,
        // what they are called and in which order they come.
        VYNProperties props = vyn_get_service_properties(ServiceType(ui.get()));
        vyn_property_t *server = vyn_properties_get(props, "server");
        vyn_property_t *room = vyn_properties_get(props, "room");
        vyn_property_t *username = vyn_properties_get(props, "username");
        vyn_property_t *password = vyn_properties_get(props, "password");
        vyn_property_t *codec = vyn_properties_get(props, "codec");
        vyn_property_t *protocol = vyn_properties_get(props, "protocol");

        auto describe = [](QLabel *label, vyn_property_t *property) {
            label->setText(QString::fromUtf8(vyn_property_description(property)));
        };
        describe(ui->serverLabel, server);
        describe(ui->roomLabel, room);
        describe(ui->authUsernameLabel, username);
        describe(ui->authPwLabel, password);

        int row = 1;
        if (vyn_property_visible(server))
            MoveRow(rows, row++, ui->serverLabel, ui->serverStackedWidget);
        const std::pair<vyn_property_t *, std::pair<QWidget *, QWidget *>> ordered[] = {
            {room, {ui->roomLabel, ui->room}},
            {username, {ui->authUsernameLabel, ui->authUsername}},
            {password, {ui->authPwLabel, ui->authPwWidget}}};
        for (const auto &[property, widgets] : ordered) {
            if (vyn_property_visible(property))
                MoveRow(rows, row++, widgets.first, widgets.second);
        }
        if (vyn_property_visible(protocol))
            MoveRow(rows, row, ui->streamProtocolLabel, ui->streamProtocol);

        SetVisible({ui->serverLabel, ui->serverStackedWidget}, vyn_property_visible(server));
        for (const auto &[property, widgets] : ordered)
            SetVisible({widgets.first, widgets.second}, vyn_property_visible(property));
        ui->codecLabel->setVisible(vyn_property_visible(codec));
        SetVisible(codecButtons, vyn_property_visible(codec));
        SetVisible({ui->streamProtocolLabel, ui->streamProtocol}, vyn_property_visible(protocol));
        SetVisible({ui->codecGroupBox, ui->streamingAdvancedSettingsButton, ui->multisourceLabel, ui->multisourceEnable,
                    ui->sourceIdLabel, ui->sourceId},
                   true);
        // Simulcast waits behind the advanced settings button.
        SetVisible({ui->simulcastEnable, ui->publishApiUrlLabel, ui->publishApiUrl}, false);
    } else {
        ui->authUsernameLabel->setText(QTStr("Basic.Settings.Stream.Custom.Username"));
        ui->authPwLabel->setText(QTStr("Basic.Settings.Stream.Custom.Password"));
        MoveRow(rows, 1, ui->serverLabel, ui->serverStackedWidget);
        MoveRow(rows, 2, ui->streamKeyLabel, ui->streamKeyWidget);
        MoveRow(rows, 3, nullptr, ui->useAuth);
        MoveRow(rows, 4, ui->authUsernameLabel, ui->authUsername);
        MoveRow(rows, 5, ui->authPwLabel, ui->authPwWidget);
        MoveRow(rows, 7, ui->streamProtocolLabel, ui->streamProtocol);
        ui->serverStackedWidget->setCurrentIndex(0);
        SetVisible({ui->serverLabel, ui->serverStackedWidget, ui->streamKeyLabel, ui->streamKeyWidget}, true);
        SetVisible(webrtcRows, false);
        SetVisible(codecButtons, false);
    }

    AdoptMainAccount(serviceName);
}

// The servers of the chosen common-list service, each with its address.
void VYNBasicSettings::UpdateServerList()
{
    lastServiceName = ServiceName();
    FillServerList(ui->server, lastServiceName);
}

void VYNBasicSettings::UpdateKeyLink()
{
    UpdateStreamKeyLink(ui->streamKeyLabel, static_cast<UrlPushButton *>(ui->getStreamKeyButton), ServiceName(),
                        ui->serviceButtonGroup->checkedId() == RtmpKind, ui->customServer->text());
}

void VYNBasicSettings::UpdateMoreInfoLink()
{
    const int kind = ui->serviceButtonGroup->checkedId();
    if (kind == RtmpKind) {
        ui->moreInfoButton->setVisible(false);
        return;
    }

    UpdateMoreInfoButton(static_cast<UrlPushButton *>(ui->moreInfoButton),
                         kind == WebrtcKind ? QString() : ServiceName());
}

void VYNBasicSettings::on_show_clicked()
{
    ToggleSecret(ui->key, ui->show);
}

void VYNBasicSettings::on_authPwShow_clicked()
{
    ToggleSecret(ui->authPw, ui->authPwShow);
}

// Only a custom RTMP server asks for credentials behind the check box.
void VYNBasicSettings::on_useAuth_toggled()
{
    if (ui->serviceButtonGroup->checkedId() != RtmpKind)
        return;
    SetVisible({ui->authUsernameLabel, ui->authUsername, ui->authPwLabel, ui->authPwWidget}, ui->useAuth->isChecked());
}

// VP9 and AV1 streams cannot be sent as simulcast: choosing either with
// simulcast on turns it off and says why at the cursor.
void VYNBasicSettings::CheckSimulcastApplicableToCodec()
{
    QAbstractButton *codec = ui->vp9RadioButton->group() ? ui->vp9RadioButton->group()->checkedButton() : nullptr;
    if (!codec)
        return;
    QString name = codec->text();
    if (name != "VP9" && name != "AV1")
        return;
    QString text =
        QCoreApplication::translate("QDialog", "Error: Simulcast is not applicable to %1\nDisabling simulcast");
    QToolTip::showText(QCursor::pos(), text.arg(name), this);
    ui->simulcastEnable->setChecked(false);
}

void VYNBasicSettings::OnServiceChosen(void (VYNBasicSettings::*update)())
{
    connect(ui->serviceButtonGroup, &QButtonGroup::idToggled, this, [this, update](int, bool checked) {
        if (checked && !loading)
            (this->*update)();
    });
}

void VYNBasicSettings::on_video_codec_changed()
{
    if (ui->simulcastEnable->isChecked())
        CheckSimulcastApplicableToCodec();
}

void VYNBasicSettings::on_simulcast_box_checked()
{
    if (ui->simulcastEnable->isChecked())
        CheckSimulcastApplicableToCodec();
}

void VYNBasicSettings::AdvancedStreamingSettingsChanged()
{
    ui->simulcastEnable->setVisible(ui->simulcastEnable->isHidden());
}

// ---------------------------------------------------------------------------
// Accounts

StreamAccountWidgets VYNBasicSettings::AccountWidgets() const
{
    return {ui->streamStackWidget, ui->streamKeyWidget,       ui->streamKeyLabel,       ui->connectAccount2,
            ui->useStreamKeyAdv,   ui->connectedAccountLabel, ui->connectedAccountText, ui->disconnectAccount};
}

// A service that came to the page fresh: a login page where the service has
// an account type, the stream key page otherwise.
void VYNBasicSettings::ResetAccountWidgets(const QString &serviceName)
{
    AccountWidgets().Reset(Utf8(serviceName), loading && !ui->key->text().isEmpty(), false);
}

// The main window's account follows the page to every service it serves.
void VYNBasicSettings::AdoptMainAccount(const QString &serviceName)
{
    auth.reset();
    if (main->auth && serviceName.contains(QString::fromStdString(main->auth->service()))) {
        auth = main->auth;
        OnAuthConnected();
    }
}

void VYNBasicSettings::OnAuthConnected()
{
    const Auth::AccountKind kind = Auth::AuthType(Utf8(ServiceName()));
    if (kind == Auth::AccountKind::OAuthKey || kind == Auth::AccountKind::OAuthKeyAlt)
        OnOAuthStreamKeyConnected();

    if (!loading) {
        stream1Changed = true;
        ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);
    }
}

void VYNBasicSettings::OnOAuthStreamKeyConnected()
{
    if (auth) {
        AccountWidgets().ShowStreamKeyAccount(auth.get(), ui->key);
        if (auth->service() == kTwitch)
            SetVisible({ui->bandwidthTestEnable, ui->twitchAddonLabel, ui->twitchAddonDropdown}, true);
        else
            ui->bandwidthTestEnable->setChecked(false);
    }
    ui->streamStackWidget->setCurrentIndex(1);
}

void VYNBasicSettings::on_connectAccount_clicked()
{
    const std::string service = Utf8(ServiceName());
    OAuth::DeleteCookies(service);

    auth = OAuth::Login(this, service);
    if (auth) {
        OnAuthConnected();
        ui->useStreamKeyAdv->setVisible(false);
    }
}

void VYNBasicSettings::on_disconnectAccount_clicked()
{
    QMessageBox::StandardButton button =
        VYNMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
                                QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (button != QMessageBox::Yes)
        return;

    main->auth.reset();
    auth.reset();
    main->SetBroadcastFlowEnabled(false);

    OAuth::DeleteCookies(Utf8(ServiceName()));

    ui->bandwidthTestEnable->setChecked(false);
    SetVisible({ui->streamKeyWidget, ui->streamKeyLabel, ui->connectAccount2}, true);
    SetVisible({ui->disconnectAccount, ui->bandwidthTestEnable, ui->twitchAddonDropdown, ui->twitchAddonLabel}, false);
    ui->key->setText("");
    SetVisible({ui->connectedAccountLabel, ui->connectedAccountText}, false);
}

void VYNBasicSettings::on_useStreamKey_clicked()
{
    ui->streamStackWidget->setCurrentIndex(1);
}

void VYNBasicSettings::UseStreamKeyAdvClicked()
{
    ui->streamKeyWidget->setVisible(true);
}
