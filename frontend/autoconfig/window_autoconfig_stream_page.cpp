/*
 * The wizard's stream page, where the user picks a service, a server and a stream key or a
 * connected account. Signals from the service list, the custom server field, the key field and the
 * bandwidth-test box rerun ServiceChanged, UpdateServerList, UpdateKeyLink and UpdateCompleted.
 * These rearrange the rows and keep the cached complete flag current. validatePage copies the
 * answers into the AutoConfig wizard's public members. Disconnecting an account only marks the
 * service. Its cookies go in ApplyDisconnect, which the wizard calls after it is accepted.
 */
#include "autoconfig/window_autoconfig_stream_page.hpp"

#include "autoconfig/auth_oauth.hpp"
#include "autoconfig/window_autoconfig.hpp"
#include "main-window/window_basic_main.hpp"
#include "settings/stream_service_widgets.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/url_push_button.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_autoconfig_stream_page.h"

#include <QFormLayout>
#include <QSignalBlocker>

namespace
{
// Compared exactly, case included, against the service list's text.
constexpr const char *kTwitch = "Twitch";

// Gives a layout's top or bottom margin, keeping the others.
void SetVerticalMargin(QLayout *layout, bool top, int margin)
{
    QMargins margins = layout->contentsMargins();
    if (top)
        margins.setTop(margin);
    else
        margins.setBottom(margin);
    layout->setContentsMargins(margins);
}
} // namespace

AutoConfigStreamPage::AutoConfigStreamPage(QWidget *parent) : QWizardPage(parent), ui(new Ui_AutoConfigStreamPage)
{
    SetupUiQuietly(ui.get(), this);
    NameControlsByTheirLabels(this);
    // Hidden at first. ServiceChanged shows the bitrate row when no bandwidth test is run, and the
    // account widgets show the account rows.
    SetVisible({ui->bitrateLabel, ui->bitrate, ui->connectAccount2, ui->disconnectAccount, ui->connectedAccountLabel,
                ui->connectedAccountText},
               false);
    // Return in the wizard goes on to the next page; it never lets the account go.
    KeepReturnOff(ui->disconnectAccount);

    // The service row, the login page and the stream key page sit half a
    // row apart.
    const int half = ui->topLayout->verticalSpacing() / 2;
    SetVerticalMargin(ui->topLayout, false, half);
    SetVerticalMargin(ui->loginPageLayout, true, half);
    SetVerticalMargin(ui->streamkeyPageLayout, true, half);

    setTitle(QTStr("Basic.AutoConfig.StreamPage"));
    setSubTitle(QTStr("Basic.AutoConfig.StreamPage.SubTitle"));

    // Filled before any connection is made, and under a signal blocker, so the first fill runs no
    // handler. The wizard's prefill runs them afterwards.
    LoadServices(false);

    // Qt calls the slots connected to one signal in the order they were connected, so a service
    // change runs ServiceChanged before the server list, the key link and the more-info link are
    // updated.
    connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->customServer, &QLineEdit::textChanged, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->customServer, &QLineEdit::textChanged, this, &AutoConfigStreamPage::UpdateKeyLink);
    connect(ui->customServer, &QLineEdit::editingFinished, this, &AutoConfigStreamPage::UpdateKeyLink);
    connect(ui->doBandwidthTest, &QCheckBox::toggled, this, &AutoConfigStreamPage::ServiceChanged);
    connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateServerList);
    connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateKeyLink);
    connect(ui->service, &QComboBox::currentIndexChanged, this, &AutoConfigStreamPage::UpdateMoreInfoLink);
    connect(ui->useStreamKeyAdv, &QPushButton::clicked, ui->streamKeyWidget, &QWidget::show);
    connect(ui->key, &QLineEdit::textChanged, this, &AutoConfigStreamPage::UpdateCompleted);
    for (QCheckBox *region : {ui->regionUS, ui->regionEU, ui->regionAsia, ui->regionOther})
        connect(region, &QCheckBox::toggled, this, &AutoConfigStreamPage::UpdateCompleted);
}

AutoConfigStreamPage::~AutoConfigStreamPage() = default;

AutoConfig *AutoConfigStreamPage::Wizard() const
{
    return qobject_cast<AutoConfig *>(wizard());
}

// Services added by name alone carry no data and read as kind 0. Only the Custom and "show all"
// entries are added with a kind of their own.
AutoConfigStreamPage::ServiceItemKind AutoConfigStreamPage::SelectedKind() const
{
    return ServiceItemKind(ui->service->currentData().toInt());
}

StreamAccountWidgets AutoConfigStreamPage::AccountWidgets() const
{
    return {ui->stackedWidget,   ui->streamKeyWidget,       ui->streamKeyLabel,       ui->connectAccount2,
            ui->useStreamKeyAdv, ui->connectedAccountLabel, ui->connectedAccountText, ui->disconnectAccount};
}

bool AutoConfigStreamPage::isComplete() const
{
    // Cached by UpdateCompleted, which emits completeChanged so that the wizard asks again.
    return complete;
}

int AutoConfigStreamPage::nextId() const
{
    AutoConfig *wiz = Wizard();
    // Whatever is chosen here, the tests come next, or the wizard finishes when it has no test
    // page.
    return wiz ? wiz->NextPageOrFinish(AutoConfig::TestPage) : -1;
}

// The listed services (or all of them), the entry that lists all of them,
// and the custom server first.
void AutoConfigStreamPage::LoadServices(bool showAll)
{
    QSignalBlocker block(ui->service);
    ui->service->clear();

    for (const QString &name : CommonServiceNames(showAll))
        ui->service->addItem(name);
    if (!showAll)
        ui->service->addItem(QTStr("Basic.AutoConfig.StreamPage.Service.ShowAll"), int(ServiceItemKind::ShowAll));
    // Inserted at the front after the others, so the custom server is always the first entry.
    ui->service->insertItem(0, QTStr("Basic.AutoConfig.StreamPage.Service.Custom"), int(ServiceItemKind::Custom));

    // Reselects the service kept from before the reload. A name the new list lacks leaves the
    // selection where the fill put it.
    if (!lastServiceName.isEmpty()) {
        const int index = ui->service->findText(lastServiceName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index != -1)
            ui->service->setCurrentIndex(index);
    }
}

void AutoConfigStreamPage::UpdateServerList()
{
    // Choosing "show all" reloads the list with every service. The popup opens again so the user
    // can pick from the full list straight away.
    if (SelectedKind() == ServiceItemKind::ShowAll) {
        LoadServices(true);
        // Without a service to keep, the full list selects one of its own:
        // its rows and servers follow it, as for a choice of the user.
        if (ui->service->currentText() != lastServiceName) {
            ServiceChanged();
            lastServiceName = ui->service->currentText();
            FillServerList(ui->server, lastServiceName);
        }
        ui->service->showPopup();
        return;
    }

    // Kept so that a later reload can select the same service again.
    lastServiceName = ui->service->currentText();
    FillServerList(ui->server, lastServiceName);
}

void AutoConfigStreamPage::ServiceChanged()
{
    const ServiceItemKind kind = SelectedKind();
    // The "show all" entry is not a service, and UpdateServerList handles it.
    if (kind == ServiceItemKind::ShowAll)
        return;

    std::string service = ui->service->currentText().toStdString();
    bool regionBased = service == kTwitch;
    const bool testBandwidth = ui->doBandwidthTest->isChecked();
    const bool custom = kind == ServiceItemKind::Custom;

    // Resets the account and key rows before the server rows are rearranged.
    reset_service_ui_fields(service);

    AutoConfig *wiz = Wizard();
    // With automatic ingest choice Twitch picks its server itself.
    if (service == kTwitch && wiz && wiz->twitchAutoServer)
        regionBased = false;

    QFormLayout *rows = ui->streamkeyPageLayout;
    if (custom) {
        MoveRow(rows, 1, ui->serverLabel, ui->serverStackedWidget);
        ui->region->setVisible(false);
        ui->serverStackedWidget->setCurrentIndex(1);
        SetVisible({ui->serverStackedWidget, ui->serverLabel}, true);
    } else {
        // A bandwidth test picks the server: the row goes.
        if (testBandwidth) {
            // With a bandwidth test the server row is taken out of the layout and hidden below.
            rows->removeWidget(ui->serverLabel);
            rows->removeWidget(ui->serverStackedWidget);
        } else {
            MoveRow(rows, 2, ui->serverLabel, ui->serverStackedWidget);
        }
        ui->region->setVisible(regionBased && testBandwidth);
        ui->serverStackedWidget->setCurrentIndex(0);
        SetVisible({ui->serverStackedWidget, ui->serverLabel}, !testBandwidth);
    }

    // Read by CanTestServer and by UpdateCompleted, so it is set before UpdateCompleted runs at
    // the end.
    if (wiz)
        wiz->filterRegions = regionBased && testBandwidth;

    // The test finds the bitrate too.
    SetVisible({ui->bitrateLabel, ui->bitrate}, !testBandwidth);

    VYNBasic *main = VYNBasic::Get();
    // The main window's login is reused for a matching service unless the page has disconnected an
    // account. accountDisconnected is never reset, so a later service change cannot bring the
    // login back.
    if (!accountDisconnected && main && main->auth && AuthServiceMatches(main->auth->service(), service)) {
        account = main->auth;
        OnAuthConnected();
    }

    UpdateCompleted();
}

void AutoConfigStreamPage::reset_service_ui_fields(std::string &service)
{
    AccountWidgets().Reset(service, !ui->key->text().isEmpty(), true);
}

void AutoConfigStreamPage::UpdateKeyLink()
{
    UpdateStreamKeyLink(ui->streamKeyLabel, ui->streamKeyButton, ui->service->currentText(),
                        SelectedKind() == ServiceItemKind::Custom, ui->customServer->text());
}

void AutoConfigStreamPage::UpdateMoreInfoLink()
{
    if (SelectedKind() == ServiceItemKind::Custom) {
        ui->moreInfoButton->hide();
        return;
    }
    UpdateMoreInfoButton(ui->moreInfoButton, ui->service->currentText());
}

void AutoConfigStreamPage::UpdateCompleted()
{
    AutoConfig *wiz = Wizard();
    // The checks run in order: the login page (index 0) is never complete; a key or an account is
    // needed; a custom server needs non-blank text; and region filtering needs at least one
    // region. Example: Twitch with a bandwidth test and every region unchecked is incomplete.
    if (ui->stackedWidget->currentIndex() == 0)
        complete = false;
    else if (ui->key->text().isEmpty() && !account)
        complete = false;
    else if (SelectedKind() == ServiceItemKind::Custom)
        complete = !ui->customServer->text().trimmed().isEmpty();
    else if (!wiz || !wiz->filterRegions)
        complete = true;
    else
        complete = ui->regionUS->isChecked() || ui->regionEU->isChecked() || ui->regionAsia->isChecked() ||
                   ui->regionOther->isChecked();
    emit completeChanged();
}

bool AutoConfigStreamPage::validatePage()
{
    AutoConfig *wiz = Wizard();
    if (!wiz)
        return true;

    const bool custom = SelectedKind() == ServiceItemKind::Custom;
    wiz->useCustomServer = custom;

    VYNDataAutoRelease serviceSettings = vyn_data_create();
    if (!custom)
        vyn_data_set_string(serviceSettings, "service", ui->service->currentText().toStdString().c_str());
    // A temporary service that is never kept. It only limits the bitrate to what the chosen
    // service accepts.
    VYNServiceAutoRelease service =
        vyn_service_create(custom ? "rtmp_custom" : "rtmp_common", "temp_service", serviceSettings, nullptr);

    // The test starts high; the service lowers either to what it takes.
    VYNDataAutoRelease encoderSettings = vyn_data_create();
    // With a bandwidth test the starting bitrate is 10000, and otherwise it is the user's value.
    // The service may lower either, and the lowered value is read back as startingBitrate below.
    vyn_data_set_int(encoderSettings, "bitrate", ui->doBandwidthTest->isChecked() ? 10000 : ui->bitrate->value());
    vyn_service_apply_encoder_settings(service, encoderSettings, nullptr);

    if (custom) {
        wiz->serverName = ui->customServer->text().trimmed().toStdString();
        wiz->serverAddress = wiz->serverName;
    } else {
        wiz->serverName = ui->server->currentText().toStdString();
        wiz->serverAddress = ui->server->currentData().toString().toStdString();
    }

    wiz->bandwidthTest = ui->doBandwidthTest->isChecked();
    wiz->startingBitrate = int(vyn_data_get_int(encoderSettings, "bitrate"));
    // The ideal bitrate starts at the starting one. This is the value SaveStreamSettings writes
    // unless the test changes it.
    wiz->idealBitrate = wiz->startingBitrate;
    wiz->regionUSEnabled = ui->regionUS->isChecked();
    wiz->regionEUEnabled = ui->regionEU->isChecked();
    wiz->regionAsiaEnabled = ui->regionAsia->isChecked();
    wiz->regionOtherEnabled = ui->regionOther->isChecked();
    wiz->serviceName = ui->service->currentText().toStdString();
    // Null when the wizard deleted the box because no hardware encoder is available.
    if (ui->preferHardware)
        wiz->preferHardwareEncoding = ui->preferHardware->isChecked();
    wiz->streamKey = ui->key->text().toStdString();
    wiz->serviceKind =
        !custom && wiz->serviceName == kTwitch ? AutoConfig::ServiceKind::Twitch : AutoConfig::ServiceKind::Other;

    // A bandwidth test for any service other than Twitch goes live only after confirmation. Any
    // answer but Yes keeps the wizard on this page.
    if (wiz->serviceKind != AutoConfig::ServiceKind::Twitch && wiz->bandwidthTest) {
        QMessageBox::StandardButton button =
            VYNMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.StreamWarning.Title"),
                                    QTStr("Basic.AutoConfig.StreamPage.StreamWarning.Text"));
        if (button != QMessageBox::Yes)
            return false;
    }
    return true;
}

void AutoConfigStreamPage::on_show_clicked()
{
    ToggleSecret(ui->key, ui->show);
}

void AutoConfigStreamPage::on_useStreamKey_clicked()
{
    ui->stackedWidget->setCurrentIndex(1);
    UpdateCompleted();
}

void AutoConfigStreamPage::on_connectAccount_clicked()
{
    const std::string service = ui->service->currentText().toStdString();
    // The service's cookies are cleared first, so the login does not reuse an earlier session.
    OAuth::DeleteCookies(service);

    account = OAuth::Login(this, service);
    if (account) {
        // The new login owns the service's cookies now.
        if (disconnectedService == service)
            disconnectedService.clear();
        OnAuthConnected();
        ui->useStreamKeyAdv->hide();
    }
}

void AutoConfigStreamPage::OnAuthConnected()
{
    const Auth::AccountKind kind = Auth::AuthType(ui->service->currentText().toStdString());
    // Only the kinds whose account supplies a stream key switch to the key page with the account
    // shown.
    if (kind == Auth::AccountKind::OAuthKey || kind == Auth::AccountKind::OAuthKeyAlt)
        OnOAuthStreamKeyConnected();
}

void AutoConfigStreamPage::OnOAuthStreamKeyConnected()
{
    if (account)
        AccountWidgets().ShowStreamKeyAccount(account.get(), ui->key);
    ui->stackedWidget->setCurrentIndex(1);
    UpdateCompleted();
}

// The page lets the account go; the main window and the service's login
// keep it until the wizard is accepted, so that Cancel changes nothing.
void AutoConfigStreamPage::on_disconnectAccount_clicked()
{
    QMessageBox::StandardButton button =
        VYNMessageBox::question(this, QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title"),
                                QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Text"));
    if (button != QMessageBox::Yes)
        return;

    // Only the page's own pointer is dropped. main->auth is replaced only when the wizard is
    // accepted.
    account.reset();
    accountDisconnected = true;
    std::string service = ui->service->currentText().toStdString();
    disconnectedService = service;

    // After the reset, the key field is shown again and emptied, so the user must enter a key or
    // connect again before the page is complete.
    reset_service_ui_fields(service);
    SetVisible({ui->streamKeyWidget, ui->streamKeyLabel}, true);
    ui->key->setText("");
    SetVisible({ui->connectedAccountLabel, ui->connectedAccountText}, false);
    UpdateKeyLink();
}

void AutoConfigStreamPage::ApplyDisconnect()
{
    // Runs once, on accept, and is cleared afterwards so that a second call deletes nothing.
    if (!disconnectedService.empty())
        OAuth::DeleteCookies(disconnectedService);
    disconnectedService.clear();
}
