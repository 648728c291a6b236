// The wizard's stream page: the service list and its full form, the rows a
// service and a bandwidth test call for, when the page is complete, what it
// hands the wizard, how it starts from the profile, and an account taken
// over from the main window that is let go only when the wizard is accepted.

#include "autoconfig_fixture.hpp"

#include "autoconfig/window_autoconfig_stream_page.hpp"
#include "log_capture.hpp"
#include "main-window/tests/browser_fakes.hpp"
#include "modal_watcher.hpp"
#include "return_key.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/url_push_button.hpp"
#include "test_home.hpp"

#include "ui_window_autoconfig_stream_page.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <mutex>

#include <core/vyn-test.h>
#include <util/platform-testing.h>
#include <util/platform.h>

using namespace vyn_test;

namespace
{
// An account type of the fixture's services list, with a login the test
// decides and a count of the login cookies deleted.
constexpr const char *kAccountService = "Acme Wizard";

// Returned by the login callback registered below; an empty pointer makes the login fail.
std::shared_ptr<Auth> nextLogin;
// Raised by the third callback registered below. Tests note it before an action and compare it
// afterwards.
int cookieDeletions = 0;

// An account of AccountKind::OAuthKey whose stream key is set at construction, so a test can hand
// one to the main window or to the login callback with a key it knows.
class KeyAccount : public OAuthStreamKey
{
public:
    KeyAccount(const std::string &service, const std::string &key)
        : OAuthStreamKey(Def{service, AccountKind::OAuthKey, false, false})
    {
        streamKey = key;
    }

protected:
    bool LoginAgain() override { return false; }
};

// std::call_once keeps the account type to one registration for the whole test process, however
// many tests call this from SetUp. Of the three callbacks, the first returns nullptr, the second
// hands out whatever nextLogin holds and the third counts in cookieDeletions.
void RegisterWizardAccounts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OAuth::RegisterOAuth(
            Auth::Def{kAccountService, Auth::AccountKind::OAuthKey, false, false}, [] { return nullptr; },
            [](QWidget *, const std::string &) { return nextLogin; }, [] { cookieDeletions++; });
    });
}

using ItemKind = AutoConfigStreamPage::ServiceItemKind;

class AutoConfigStreamPageTest : public AutoConfigTest
{
protected:
    // The services file setting is set before AutoConfigTest::SetUp, so it is already in place
    // while the main window's audio and video are reset. service.json is removed afterwards, so a
    // test sees no stored service unless it writes one itself.
    void SetUp() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", DataPath("wizard_services.json").c_str());
        AutoConfigTest::SetUp();
        RegisterWizardAccounts();
        unlink(ServiceJson().c_str());
    }

    // Undoes what the tests change: the pending login, the core counts set by the hardware test
    // (put back with 0, 0) and the services file setting.
    void TearDown() override
    {
        nextLogin.reset();
        os_testing_set_cores(0, 0);
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr);
        AutoConfigTest::TearDown();
    }

    // The generated form of the stream page, reached through the page the wizard holds.
    static Ui_AutoConfigStreamPage *Ui(AutoConfig &wizard) { return wizard.streamPage->ui.get(); }

    static QStringList Items(QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); i++)
            items << box->itemText(i);
        return items;
    }

    // A login whose account hands out the stream key: the key is filled in
    // behind the disconnect button.
    static void ExpectKeyAccount(AutoConfig &wizard, const std::shared_ptr<Auth> &account, const char *key)
    {
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        EXPECT_EQ(wizard.streamPage->account, account);
        EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
        EXPECT_EQ(ui->key->text(), key);
        EXPECT_TRUE(ui->streamKeyWidget->isHidden());
        EXPECT_FALSE(ui->disconnectAccount->isHidden());
        EXPECT_TRUE(ui->useStreamKeyAdv->isHidden());
        EXPECT_TRUE(wizard.streamPage->isComplete());
    }

    // Finish with the choices of the page, without a bandwidth test.
    static void FinishWithoutTest(AutoConfig &wizard)
    {
        Ui(wizard)->doBandwidthTest->setChecked(false);
        ASSERT_TRUE(wizard.streamPage->validatePage());
        wizard.done(QDialog::Accepted);
    }

    // "Custom" is found by its item data, as its text is translated; other services are found by
    // their visible text. On failure ASSERT_NE ends only this helper, not the calling test, as
    // with any gtest fatal assertion in a void function.
    static void Select(AutoConfig &wizard, const QString &service)
    {
        QComboBox *list = Ui(wizard)->service;
        const int index = service == "Custom" ? list->findData(int(ItemKind::Custom)) : list->findText(service);
        ASSERT_NE(index, -1) << service.toStdString();
        list->setCurrentIndex(index);
    }
};

// The short list holds Custom, three services and the full-list entry, and Twitch starts selected.
TEST_F(AutoConfigStreamPageTest, TheServiceListHasCustomFirstAndTheFullListLast)
{
    AutoConfig wizard(window.get());
    QComboBox *list = Ui(wizard)->service;
    const QString custom = QTStr("Basic.AutoConfig.StreamPage.Service.Custom");
    const QString showAll = QTStr("Basic.AutoConfig.StreamPage.Service.ShowAll");

    EXPECT_EQ(Items(list), (QStringList{custom, "Twitch", "Dacast", "Capped Live", showAll}));
    EXPECT_EQ(list->itemData(0).toInt(), int(ItemKind::Custom));
    EXPECT_EQ(list->itemData(1).toInt(), int(ItemKind::Service));
    EXPECT_EQ(list->itemData(4).toInt(), int(ItemKind::ShowAll));
    EXPECT_EQ(list->currentText(), "Twitch");

    // The full list keeps the chosen service and opens for the next choice.
    Select(wizard, "Dacast");
    // Choosing the full-list entry swaps the short list for every service in alphabetical order,
    // without the full-list entry. It keeps the service chosen before and opens the popup, which
    // is closed again below.
    list->setCurrentIndex(list->findData(int(ItemKind::ShowAll)));
    EXPECT_EQ(Items(list),
              (QStringList{custom, "Acme Wizard", "beta cast", "Capped Live", "Dacast", "Twitch", "zeta stream"}));
    EXPECT_EQ(list->currentText(), "Dacast");
    EXPECT_EQ(Items(Ui(wizard)->server), QStringList{"Default"});
    EXPECT_TRUE(list->view()->isVisible());
    list->hidePopup();

    // A service only the full list has lists its own servers.
    Select(wizard, "zeta stream");
    EXPECT_EQ(Ui(wizard)->server->currentData().toString(), "rtmp://zeta.example/live");
}

// The full list is chosen here while the start's Twitch is still selected, and the first service
// after Custom, "Acme Wizard", ends up chosen with its single server. validatePage then hands that
// service and its address to the wizard.
TEST_F(AutoConfigStreamPageTest, TheFullListChosenFirstShowsTheServersOfTheServiceItSelects)
{
    AutoConfig wizard(window.get());
    QComboBox *list = Ui(wizard)->service;
    list->setCurrentIndex(list->findData(int(ItemKind::ShowAll)));
    list->hidePopup();

    ASSERT_EQ(list->currentText(), "Acme Wizard");
    EXPECT_EQ(Items(Ui(wizard)->server), QStringList{"Default"});
    EXPECT_EQ(Ui(wizard)->server->currentData().toString(), "rtmp://acme.example/live");
    Ui(wizard)->key->setText("k");
    Ui(wizard)->doBandwidthTest->setChecked(false);
    ASSERT_TRUE(wizard.streamPage->validatePage());
    EXPECT_EQ(wizard.serviceName, "Acme Wizard");
    EXPECT_EQ(wizard.serverAddress, "rtmp://acme.example/live");
}

TEST_F(AutoConfigStreamPageTest, StartsFromTheProfilesService)
{
    // Set before any wizard is built, so each case can check that the bitrate box starts from the
    // profile's value.
    config_set_int(window->Config(), "SimpleOutput", "VBitrate", 4321);
    struct Case {
        const char *json;
        const char *selected;
        int firstItemKind;
        const char *server; // the chosen server's address, or the custom server
        const char *key;
    } cases[] = {
        {R"({"type":"rtmp_custom","settings":{"server":"rtmp://mine.example/live","key":"k-1"}})", "Custom",
         int(ItemKind::Custom), "rtmp://mine.example/live", "k-1"},
        {R"({"type":"rtmp_common","settings":{"service":"Twitch","server":"rtmp://sea.twitch.example/app","key":"k-2"}})",
         "Twitch", int(ItemKind::Custom), "rtmp://sea.twitch.example/app", "k-2"},
        // A server the list no longer has: the first one.
        {R"({"type":"rtmp_common","settings":{"service":"Capped Live","server":"rtmp://gone.example","key":"k-3"}})",
         "Capped Live", int(ItemKind::Custom), "rtmp://one.capped.example/live", "k-3"},
        // A service the list no longer has stays chosen, at the top.
        {R"({"type":"rtmp_common","settings":{"service":"Gone Service","server":"rtmp://gone.example"}})",
         "Gone Service", int(ItemKind::Service), "", ""},
    };
    // Each case writes service.json and builds a new wizard, which starts from it. A custom type
    // selects Custom and puts its server in the line edit of the second server page. A stored
    // Twitch server is kept, and a server no longer listed falls back to the service's first one.
    // A service no longer listed is added as the first item, so item 0 is a Service rather than
    // Custom, with an empty server and key.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        WriteServiceJson(c.json);
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);

        if (QString(c.selected) == "Custom") {
            EXPECT_EQ(ui->service->currentData().toInt(), int(ItemKind::Custom));
            EXPECT_EQ(ui->customServer->text(), c.server);
            EXPECT_EQ(ui->serverStackedWidget->currentIndex(), 1);
        } else {
            EXPECT_EQ(ui->service->currentText(), c.selected);
            EXPECT_EQ(ui->server->currentData().toString(), c.server);
        }
        EXPECT_EQ(ui->service->itemData(0).toInt(), c.firstItemKind);
        EXPECT_EQ(ui->key->text(), c.key);
        EXPECT_EQ(ui->bitrate->value(), 4321);
    }
}

// Twitch with a test and its automatic server hides the server, bitrate and region rows. Without
// the automatic server it shows the regions and turns region filtering on. Without a test every
// service shows server and bitrate, and Custom keeps its server row even with a test.
TEST_F(AutoConfigStreamPageTest, RowsFollowTheServiceAndTheBandwidthTest)
{
    struct Case {
        const char *service;
        bool test;
        bool twitchAuto;
        bool serverShown, bitrateShown, regionShown, filterRegions;
    } cases[] = {
        {"Twitch", true, true, false, false, false, false}, {"Twitch", true, false, false, false, true, true},
        {"Twitch", false, false, true, true, false, false}, {"Dacast", true, false, false, false, false, false},
        {"Dacast", false, false, true, true, false, false}, {"Custom", true, false, true, false, false, false},
        {"Custom", false, false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + (c.test ? " test" : "") + (c.twitchAuto ? " auto" : ""));
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        wizard.twitchAutoServer = c.twitchAuto;
        Select(wizard, c.service);
        // Setting the opposite first makes the second call a real change, so the page reacts to
        // the toggle whatever state it started in.
        ui->doBandwidthTest->setChecked(!c.test);
        ui->doBandwidthTest->setChecked(c.test);

        EXPECT_EQ(!ui->serverLabel->isHidden(), c.serverShown);
        EXPECT_EQ(!ui->serverStackedWidget->isHidden(), c.serverShown);
        EXPECT_EQ(!ui->bitrate->isHidden(), c.bitrateShown);
        EXPECT_EQ(!ui->bitrateLabel->isHidden(), c.bitrateShown);
        EXPECT_EQ(!ui->region->isHidden(), c.regionShown);
        EXPECT_EQ(wizard.filterRegions, c.filterRegions);
        // Custom uses the second page of the server stack, the line edit; listed services use the
        // first, the combo box.
        EXPECT_EQ(ui->serverStackedWidget->currentIndex(), QString(c.service) == "Custom" ? 1 : 0);
        if (QString(c.service) == "Custom") {
            // The custom server is asked before the key.
            int serverRow = -1, keyRow = -1;
            QFormLayout::ItemRole role;
            ui->streamkeyPageLayout->getWidgetPosition(ui->serverStackedWidget, &serverRow, &role);
            ui->streamkeyPageLayout->getWidgetPosition(ui->streamKeyWidget, &keyRow, &role);
            EXPECT_LT(serverRow, keyRow);
            EXPECT_GE(serverRow, 0);
        }
    }
}

// Custom needs a key and a server that is more than spaces. A listed service needs only a key.
// Twitch with a test and region filtering also needs a region.
TEST_F(AutoConfigStreamPageTest, ThePageIsCompleteWithAKeyAServerAndARegion)
{
    struct Case {
        const char *name;
        const char *service;
        bool test;
        const char *key;
        const char *customServer;
        bool complete;
    } cases[] = {
        {"custom without key", "Custom", false, "", "rtmp://mine.example/live", false},
        {"custom without server", "Custom", false, "k", "", false},
        {"custom with blank server", "Custom", false, "k", "   ", false},
        {"custom with both", "Custom", false, "k", "rtmp://mine.example/live", true},
        {"listed without key", "Dacast", false, "", "", false},
        {"listed with key", "Dacast", true, "k", "", true},
        {"region filter, no region", "Twitch", true, "k", "", false},
        {"no region filter", "Twitch", false, "k", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        wizard.twitchAutoServer = false;
        ui->customServer->setText(c.customServer);
        Select(wizard, c.service);
        ui->doBandwidthTest->setChecked(!c.test);
        ui->doBandwidthTest->setChecked(c.test);

        // Connected only after the service and the test are set, so just the key edits are
        // counted. The key is changed three times, so at least one call changes the text whatever
        // it held, and completeChanged must fire at least once.
        int emitted = 0;
        QObject::connect(wizard.streamPage, &QWizardPage::completeChanged, [&] { emitted++; });
        ui->key->setText(c.key);
        ui->key->setText(QString(c.key) + "x");
        ui->key->setText(c.key);
        EXPECT_EQ(wizard.streamPage->isComplete(), c.complete);
        EXPECT_GE(emitted, 1);
    }

    // Any one region is enough for the test to try.
    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    wizard.twitchAutoServer = false;
    // Twitch starts selected, so choosing Dacast first makes choosing Twitch a real change. No
    // region is checked at this point, which keeps the page incomplete despite the key.
    Select(wizard, "Dacast");
    Select(wizard, "Twitch");
    ui->key->setText("k");
    EXPECT_FALSE(wizard.streamPage->isComplete());
    // Each region alone completes the page, and unchecking it makes the page incomplete again.
    for (QCheckBox *region : {ui->regionUS, ui->regionEU, ui->regionAsia, ui->regionOther}) {
        region->setChecked(true);
        EXPECT_TRUE(wizard.streamPage->isComplete()) << region->objectName().toStdString();
        region->setChecked(false);
        EXPECT_FALSE(wizard.streamPage->isComplete());
    }
}

// Dacast labels the field as an encoder key. Twitch has both a key link and a more-info link, and
// Capped Live has neither. A custom server of a known ingest gets the key link even with spaces
// around it, while an unknown server gets none.
TEST_F(AutoConfigStreamPageTest, KeyLabelAndLinksFollowTheService)
{
    struct Case {
        const char *service;
        const char *customServer;
        const char *label;
        const char *keyLink; // empty: no button
        const char *moreInfo;
    } cases[] = {
        {"Dacast", "", "Basic.AutoConfig.StreamPage.EncoderKey", "https://dacast.example/keys", ""},
        {"Twitch", "", "Basic.AutoConfig.StreamPage.StreamKey", "https://dashboard.twitch.example/settings/stream",
         "https://help.twitch.example/guidelines"},
        {"Capped Live", "", "Basic.AutoConfig.StreamPage.StreamKey", "", ""},
        {"Custom", " rtmp://live-api-s.facebook.com:443/rtmp/ ", "Basic.AutoConfig.StreamPage.StreamKey",
         "https://www.facebook.com/live/producer", ""},
        {"Custom", "rtmp://other.example/live", "Basic.AutoConfig.StreamPage.StreamKey", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + c.customServer);
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        Select(wizard, c.service);
        ui->customServer->setText(c.customServer);

        EXPECT_EQ(ui->streamKeyLabel->text(), QTStr(c.label));
        // An empty keyLink or moreInfo means the button is hidden; targetUrl is checked only for a
        // shown button.
        EXPECT_EQ(ui->streamKeyButton->isHidden(), !*c.keyLink);
        if (*c.keyLink)
            EXPECT_EQ(ui->streamKeyButton->targetUrl(), QUrl(c.keyLink));
        EXPECT_EQ(ui->moreInfoButton->isHidden(), !*c.moreInfo);
        if (*c.moreInfo)
            EXPECT_EQ(ui->moreInfoButton->targetUrl(), QUrl(c.moreInfo));
    }
}

// With a test, the starting and the ideal bitrate become the most the service takes, 6000 for
// Capped Live and 10000 for Twitch, whatever was typed. Without a test the typed rate is kept up
// to that most, so 8000 becomes 6000. A custom server is handed on trimmed of its spaces, as name
// and as address.
TEST_F(AutoConfigStreamPageTest, LeavingThePageHandsTheChoicesToTheWizard)
{
    struct Case {
        const char *service;
        bool test;
        int bitrate;
        int expectedBitrate;
        const char *serverName;
        const char *serverAddress;
        AutoConfig::ServiceKind kind;
    } cases[] = {
        // The test starts at the most the service takes.
        {"Capped Live", true, 2500, 6000, "Backup", "rtmp://two.capped.example/live", AutoConfig::ServiceKind::Other},
        {"Capped Live", false, 4000, 4000, "Backup", "rtmp://two.capped.example/live", AutoConfig::ServiceKind::Other},
        {"Capped Live", false, 8000, 6000, "Backup", "rtmp://two.capped.example/live", AutoConfig::ServiceKind::Other},
        {"Twitch", true, 2500, 10000, "EU: Frankfurt", "rtmp://fra.twitch.example/app",
         AutoConfig::ServiceKind::Twitch},
        {"Custom", false, 3000, 3000, " rtmp://mine.example/live ", "rtmp://mine.example/live",
         AutoConfig::ServiceKind::Other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + (c.test ? " test" : ""));
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        const bool custom = QString(c.service) == "Custom";
        Select(wizard, c.service);
        if (custom)
            ui->customServer->setText(c.serverName);
        else
            ui->server->setCurrentIndex(ui->server->findText(c.serverName));
        ui->doBandwidthTest->setChecked(c.test);
        ui->bitrate->setValue(c.bitrate);
        ui->key->setText("typed-key");
        ui->regionEU->setChecked(true);

        // A test on a service other than Twitch streams to the user's
        // channel: the user is asked first and may stay.
        const bool asks = c.test && c.kind != AutoConfig::ServiceKind::Twitch;
        {
            // The first watcher answers No: validatePage returns false and the page stays. The
            // second answers Yes, the page is left, and the warning's title has been shown exactly
            // once. Twitch asks nothing, so neither watcher sees a box.
            ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
            EXPECT_EQ(wizard.streamPage->validatePage(), !asks);
            EXPECT_EQ(no.Titles().size(), asks ? 1 : 0);
        }
        if (asks) {
            ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
            EXPECT_TRUE(wizard.streamPage->validatePage());
            EXPECT_EQ(yes.Titles(), QStringList{QTStr("Basic.AutoConfig.StreamPage.StreamWarning.Title")});
        }

        // Only the EU box was checked, so of the two region flags checked here only EU is on.
        EXPECT_EQ(wizard.useCustomServer, custom);
        EXPECT_EQ(wizard.serviceName,
                  custom ? QTStr("Basic.AutoConfig.StreamPage.Service.Custom").toStdString() : c.service);
        EXPECT_EQ(wizard.serverName, custom ? "rtmp://mine.example/live" : c.serverName);
        EXPECT_EQ(wizard.serverAddress, c.serverAddress);
        EXPECT_EQ(wizard.streamKey, "typed-key");
        EXPECT_EQ(wizard.bandwidthTest, c.test);
        EXPECT_EQ(wizard.startingBitrate, c.expectedBitrate);
        EXPECT_EQ(wizard.idealBitrate, c.expectedBitrate);
        EXPECT_EQ(wizard.serviceKind, c.kind);
        EXPECT_FALSE(wizard.regionUSEnabled);
        EXPECT_TRUE(wizard.regionEUEnabled);
    }
}

TEST_F(AutoConfigStreamPageTest, HardwareEncodingIsPreferredWithNvencOrFewCores)
{
    // The engine's registry only grows: the steps run in this order.
    struct Step {
        const char *extra; // null: none
        int cores;
        bool offered, preferred;
    } steps[] = {
        {nullptr, 4, false, false},
        {"vyn_qsv11", 4, true, true},
        {"vyn_qsv11", 8, true, false},
        {"vyn_qsv11,ffmpeg_nvenc", 8, true, true},
    };
    // With no hardware encoder the check box does not exist at all, not just hidden. With
    // vyn_qsv11 it is offered and checked on 4 cores but not on 8, and adding ffmpeg_nvenc checks
    // it on 8. The extra-encoder setting is cleared right after each wizard is built.
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.extra ? s.extra : "none") + " " + std::to_string(s.cores));
        if (s.extra)
            vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", s.extra);
        os_testing_set_cores(s.cores, s.cores);
        AutoConfig wizard(window.get());
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
        Ui_AutoConfigStreamPage *ui = Ui(wizard);

        ASSERT_EQ(ui->preferHardware != nullptr, s.offered);
        EXPECT_EQ(wizard.streamPage->findChild<QCheckBox *>("preferHardware") != nullptr, s.offered);
        if (s.offered)
            EXPECT_EQ(ui->preferHardware->isChecked(), s.preferred);

        Select(wizard, "Dacast");
        ui->key->setText("k");
        ui->doBandwidthTest->setChecked(false);
        // The wizard's flag is set to the opposite of what is expected, so validatePage can be
        // seen writing the check box's state. Without the check box the flag is left as it was.
        wizard.preferHardwareEncoding = !s.preferred;
        EXPECT_TRUE(wizard.streamPage->validatePage());
        EXPECT_EQ(wizard.preferHardwareEncoding, s.offered ? s.preferred : !s.preferred);
    }
}

// Finish writes service.json as rtmp_common with the chosen service, the second server and the
// typed key, readable by its owner only (0600). The bitrate goes to SimpleOutput VBitrate with
// x264 as stream encoder. UseAdvanced loses its user value while RecEncoder is untouched, and no
// log line carries the key.
TEST_F(AutoConfigStreamPageTest, FinishingAStreamingSetUpWritesTheChosenService)
{
    config_t *profile = window->Config();
    config_set_string(profile, "SimpleOutput", "UseAdvanced", "true");
    config_set_string(profile, "SimpleOutput", "RecEncoder", "keep");
    WriteServiceJson(R"({"type":"rtmp_custom","settings":{"server":"rtmp://old.example","key":"old-key"}})");

    LogCapture log;
    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    Select(wizard, "Capped Live");
    // Index 1 is the service's second server, whose address the stored settings must hold.
    ui->server->setCurrentIndex(1);
    ui->doBandwidthTest->setChecked(false);
    ui->bitrate->setValue(3300);
    ui->key->setText("sk_live_wizard_4242");
    ASSERT_TRUE(wizard.streamPage->isComplete());
    ASSERT_TRUE(wizard.streamPage->validatePage());
    wizard.done(QDialog::Accepted);

    VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
    ASSERT_NE(stored.Get(), nullptr);
    EXPECT_STREQ(vyn_data_get_string(stored, "type"), "rtmp_common");
    VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
    EXPECT_STREQ(vyn_data_get_string(settings, "service"), "Capped Live");
    EXPECT_STREQ(vyn_data_get_string(settings, "server"), "rtmp://two.capped.example/live");
    EXPECT_STREQ(vyn_data_get_string(settings, "key"), "sk_live_wizard_4242");
    EXPECT_EQ(Mode(ServiceJson()), 0600u);
    EXPECT_EQ(Value("SimpleOutput", "VBitrate"), "3300");
    EXPECT_EQ(Value("SimpleOutput", "StreamEncoder"), "x264");
    EXPECT_FALSE(config_has_user_value(profile, "SimpleOutput", "UseAdvanced"));
    EXPECT_EQ(Value("SimpleOutput", "RecEncoder"), "keep");
    // Every line captured while the wizard was built, filled in and accepted is searched for the
    // key.
    for (const auto &[level, line] : log.Lines())
        EXPECT_EQ(line.find("sk_live_wizard_4242"), std::string::npos) << line;
}

// Finish writes the service the page showed, and the settings' Stream page
// shows that same service afterwards: a custom server is the firm's RTMP
// ingest there.
TEST_F(AutoConfigStreamPageTest, FinishWritesTheServiceTheSettingsShowAgain)
{
    struct Case {
        const char *what;
        const char *json;
        const char *type, *service, *server, *key;
        const char *button; // the settings' service button then checked; null: none, the common list
    } cases[] = {
        {"the firm's RTMP ingest",
         R"({"type":"rtmp_custom","settings":{"service":"Kelbo RTMP","server":"rtmp://mine.example/live","key":"k-1"}})",
         "rtmp_custom", "Kelbo RTMP", "rtmp://mine.example/live", "k-1", "brantovexRtmpRadioButton"},
        {"a custom server stored without its name",
         R"({"type":"rtmp_custom","settings":{"server":"rtmp://mine.example/live","key":"k-2"}})", "rtmp_custom",
         "Kelbo RTMP", "rtmp://mine.example/live", "k-2", "brantovexRtmpRadioButton"},
        {"a service of the common list",
         R"({"type":"rtmp_common","settings":{"service":"Capped Live","server":"rtmp://two.capped.example/live","key":"k-3"}})",
         "rtmp_common", "Capped Live", "rtmp://two.capped.example/live", "k-3", nullptr},
    };
    // Each case lets a fresh wizard start from the stored file and finish unchanged, then opens
    // the settings dialog on the same window to see which service it shows. The inner block
    // destroys the wizard before the file is read back and the dialog is built.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteServiceJson(c.json);
        {
            AutoConfig wizard(window.get());
            // The custom entry stands for the ingest; the list holds no
            // service of its name.
            EXPECT_EQ(Ui(wizard)->service->findText("Kelbo RTMP"), -1);
            FinishWithoutTest(wizard);
        }

        VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
        ASSERT_NE(stored.Get(), nullptr);
        EXPECT_STREQ(vyn_data_get_string(stored, "type"), c.type);
        VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
        EXPECT_STREQ(vyn_data_get_string(settings, "service"), c.service);
        EXPECT_STREQ(vyn_data_get_string(settings, "server"), c.server);
        EXPECT_STREQ(vyn_data_get_string(settings, "key"), c.key);

        VYNBasicSettings dialog(window.get());
        // The WebRTC radio button is only the way to its button group. The group's checked button
        // is compared, and no checked button stands for the common list.
        auto *webrtc = dialog.findChild<QRadioButton *>("brantovexWebrtcRadioButton");
        ASSERT_NE(webrtc, nullptr);
        QAbstractButton *checked = webrtc->group()->checkedButton();
        EXPECT_EQ(checked ? checked->objectName() : QString(), c.button ? QString(c.button) : QString());
        // With a button checked the server sits in the custom server field; otherwise it is the
        // data of the selected entry of the server combo box.
        if (c.button)
            EXPECT_EQ(dialog.findChild<QLineEdit *>("customServer")->text(), c.server);
        else
            EXPECT_EQ(dialog.findChild<QComboBox *>("server")->currentData().toString(), c.server);
        EXPECT_EQ(dialog.findChild<QLineEdit *>("key")->text(), c.key);
    }
}

// The check boxes show their whole texts: the wizard is as wide as the
// page's rows need.
TEST_F(AutoConfigStreamPageTest, CheckBoxTextsAreShownWhole)
{
    // ffmpeg_nvenc is added so the hardware check box exists and is measured too.
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "ffmpeg_nvenc");
    AutoConfig wizard(window.get());
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    ASSERT_NE(ui->preferHardware, nullptr);
    wizard.twitchAutoServer = false;
    // The wizard is shown on the stream page, so the check boxes get real sizes.
    wizard.setStartId(AutoConfig::StreamPage);
    wizard.show();

    // Twitch with a bandwidth test shows the region boxes too.
    for (const char *service : {"Dacast", "Twitch"}) {
        SCOPED_TRACE(service);
        Select(wizard, service);
        ui->doBandwidthTest->setChecked(true);
        int shown = 0;
        for (QCheckBox *box : wizard.streamPage->findChildren<QCheckBox *>()) {
            if (!box->isVisibleTo(&wizard))
                continue;
            shown++;
            // Each width is waited for, up to five seconds, until it reaches the box's size hint,
            // as the layout settles only while events run.
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->width() >= box->sizeHint().width(); }, 5000))
                << box->objectName().toStdString() << ": " << box->width() << " of " << box->sizeHint().width();
        }
        // Dacast shows at least two boxes; Twitch with a test adds the four region boxes, six or
        // more.
        EXPECT_GE(shown, QString(service) == "Twitch" ? 6 : 2);
    }
}

// The stored service is the main window's account's service, so the page takes that account over.
// The account's key replaces the stored "typed" key, and the page shows the key page with
// Disconnect Account instead of the key field.
TEST_F(AutoConfigStreamPageTest, TheMainWindowsAccountIsTakenOverForItsService)
{
    WriteServiceJson(R"({"type":"rtmp_common","settings":{"service":"Acme Wizard","key":"typed"}})");
    auto account = std::make_shared<KeyAccount>(kAccountService, "account-key");
    window->auth = account;

    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    EXPECT_EQ(wizard.streamPage->account, window->auth);
    EXPECT_EQ(ui->key->text(), "account-key");
    EXPECT_TRUE(ui->streamKeyWidget->isHidden());
    EXPECT_FALSE(ui->disconnectAccount->isHidden());
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);

    // Another service keeps the account; an account of another service is
    // not taken.
    Select(wizard, "Dacast");
    EXPECT_EQ(wizard.streamPage->account, window->auth);
    // A new wizard does not take an account of a service it does not start on. window->auth is
    // reset so the account does not outlive the test.
    window->auth = std::make_shared<KeyAccount>("Other Service", "other-key");
    AutoConfig other(window.get());
    EXPECT_FALSE(other.streamPage->account);
    window->auth.reset();
}

// The same account goes through a cancelled wizard and then an accepted one. The main window's
// account and broadcast flow are set again at the start of each pass, and the cookie count is
// noted to compare against.
TEST_F(AutoConfigStreamPageTest, ADisconnectedAccountGoesOnlyWhenTheWizardIsAccepted)
{
    WriteServiceJson(R"({"type":"rtmp_common","settings":{"service":"Acme Wizard"}})");
    auto account = std::make_shared<KeyAccount>(kAccountService, "account-key");
    const std::string service = ReadFile(ServiceJson());

    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        window->auth = account;
        window->SetBroadcastFlowEnabled(true);
        const int deletions = cookieDeletions;

        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        ASSERT_EQ(wizard.streamPage->account, account);

        {
            // Answering No to the confirmation keeps the account and its key. Answering Yes drops
            // it from the page only: the key is emptied, the key field comes back and the page is
            // incomplete.
            ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
            ui->disconnectAccount->click();
        }
        EXPECT_EQ(wizard.streamPage->account, account);
        EXPECT_EQ(ui->key->text(), "account-key");
        {
            ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
            ui->disconnectAccount->click();
            EXPECT_EQ(yes.Titles(), QStringList{QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title")});
        }
        EXPECT_FALSE(wizard.streamPage->account);
        EXPECT_EQ(ui->key->text(), "");
        EXPECT_FALSE(ui->streamKeyWidget->isHidden());
        EXPECT_TRUE(ui->disconnectAccount->isHidden());
        EXPECT_FALSE(wizard.streamPage->isComplete());

        // Until the wizard is accepted the main window keeps its account,
        // also when the page comes back to the account's service.
        EXPECT_EQ(window->auth, account);
        EXPECT_EQ(cookieDeletions, deletions);
        // Going to another service and back does not take the main window's account again once the
        // page has let it go.
        Select(wizard, "Dacast");
        Select(wizard, kAccountService);
        EXPECT_FALSE(wizard.streamPage->account);

        ui->key->setText("typed-key");
        ASSERT_TRUE(wizard.streamPage->isComplete());
        // Rejecting leaves the main window's account, the cookie count, the broadcast button and
        // service.json as they were.
        if (!accept) {
            wizard.done(QDialog::Rejected);
            EXPECT_EQ(window->auth, account);
            EXPECT_EQ(cookieDeletions, deletions);
            EXPECT_FALSE(BroadcastButton()->isHidden());
            EXPECT_EQ(ReadFile(ServiceJson()), service);
            continue;
        }
        // Accepting is what lets the account go: the main window loses it, one cookie deletion is
        // counted, the broadcast button hides and the typed key is stored.
        ui->doBandwidthTest->setChecked(false);
        ASSERT_TRUE(wizard.streamPage->validatePage());
        wizard.done(QDialog::Accepted);
        EXPECT_FALSE(window->auth);
        EXPECT_EQ(cookieDeletions, deletions + 1);
        EXPECT_TRUE(BroadcastButton()->isHidden());
        VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
        VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
        EXPECT_STREQ(vyn_data_get_string(settings, "key"), "typed-key");
    }
}

// Return goes on with the wizard and lets no account go, also with the focus
// on Disconnect Account: only a click asks.
TEST_F(AutoConfigStreamPageTest, ReturnOnDisconnectAccountKeepsTheAccount)
{
    WriteServiceJson(R"({"type":"rtmp_common","settings":{"service":"Acme Wizard"}})");
    auto account = std::make_shared<KeyAccount>(kAccountService, "account-key");
    window->auth = account;

    // Starting on the stream page puts Disconnect Account on screen at once, since the stored
    // service is the account's.
    AutoConfig wizard(window.get());
    wizard.setStartId(AutoConfig::StreamPage);
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    // The wizard must take keyboard input before keys are sent. The bandwidth test is unchecked,
    // so leaving the page raises no stream warning that the Yes watcher would count.
    ASSERT_TRUE(vyn_test::ShowWithKeyboard(&wizard));
    ui->doBandwidthTest->setChecked(false);
    ASSERT_EQ(wizard.currentId(), AutoConfig::StreamPage);
    ASSERT_FALSE(ui->disconnectAccount->isHidden());

    ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    ASSERT_TRUE(vyn_test::PressReturnOn(ui->disconnectAccount));
    EXPECT_TRUE(yes.Titles().isEmpty()) << yes.Titles().join(", ").toStdString();
    EXPECT_EQ(wizard.streamPage->account, account);
    EXPECT_EQ(ui->key->text(), "account-key");
    // Return moves the wizard on to the test page instead of clicking Disconnect Account.
    EXPECT_EQ(wizard.currentId(), AutoConfig::TestPage) << "Return runs Next";
    wizard.done(QDialog::Rejected);
    EXPECT_EQ(window->auth, account);
    // Reset so the account does not outlive the test.
    window->auth.reset();
}

// Dacast is chosen and a key typed before any login is tried.
TEST_F(AutoConfigStreamPageTest, AConnectedAccountSuppliesTheKey)
{
    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    Select(wizard, "Dacast");
    ui->key->setText("typed");

    // A failed login changes nothing.
    nextLogin.reset();
    // With nextLogin empty the login fails, and the click leaves the page without an account and
    // the typed key as it was.
    ui->connectAccount->click();
    EXPECT_FALSE(wizard.streamPage->account);
    EXPECT_EQ(ui->key->text(), "typed");

    // The account service is only in the full list, so the full list is chosen first and its popup
    // closed.
    ui->service->setCurrentIndex(ui->service->findData(int(ItemKind::ShowAll)));
    ui->service->hidePopup();
    Select(wizard, kAccountService);
    // Set before the click, as the login callback returns it. The login counts one cookie deletion
    // and fills the key page from the account.
    nextLogin = std::make_shared<KeyAccount>(kAccountService, "login-key");
    const int deletions = cookieDeletions;
    ui->connectAccount2->click();
    EXPECT_EQ(cookieDeletions, deletions + 1);
    ExpectKeyAccount(wizard, nextLogin, "login-key");

    // Finish makes it the main window's account.
    FinishWithoutTest(wizard);
    EXPECT_EQ(window->auth, nextLogin);
    window->auth.reset();
}

// With the browser module present a service that has accounts starts on its
// login page; the user may still take the stream key instead.
class AutoConfigStreamPageBrowserTest : public AutoConfigStreamPageTest
{
protected:
    // The browser support is created after the base set-up, and cef points into it. TearDown
    // clears cef before the browser object goes, so the pointer never outlives what it points to.
    void SetUp() override
    {
        AutoConfigStreamPageTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateBrowserSupport(browser);
        cef = browser.get();
    }

    void TearDown() override
    {
        cef = nullptr;
        browser.reset();
        AutoConfigStreamPageTest::TearDown();
    }

    std::unique_ptr<QCef> browser;
};

// With browser support, the account service without a stored key opens on the login page (index 0)
// and is incomplete, while a stored key goes to the key page and completes it. Dacast and a custom
// server have no accounts: they show the key page without a connect button, and with no key they
// are incomplete.
TEST_F(AutoConfigStreamPageBrowserTest, TheLoginPageComesFirstForAServiceWithAccounts)
{
    struct Case {
        const char *json;
        int page; // 0 the login page, 1 the stream key
        bool connectOffered;
        bool complete;
    } cases[] = {
        {R"({"type":"rtmp_common","settings":{"service":"Acme Wizard"}})", 0, true, false},
        // A key the profile already has is used as it is.
        {R"({"type":"rtmp_common","settings":{"service":"Acme Wizard","key":"stored"}})", 1, true, true},
        // A service without accounts has nothing to log in to.
        {R"({"type":"rtmp_common","settings":{"service":"Dacast"}})", 1, false, false},
        {R"({"type":"rtmp_custom","settings":{"server":"rtmp://mine.example/live"}})", 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        WriteServiceJson(c.json);
        AutoConfig wizard(window.get());
        Ui_AutoConfigStreamPage *ui = Ui(wizard);
        EXPECT_EQ(ui->stackedWidget->currentIndex(), c.page);
        EXPECT_EQ(ui->connectAccount2->isHidden(), !c.connectOffered);
        EXPECT_FALSE(ui->streamKeyWidget->isHidden());
        EXPECT_TRUE(ui->useStreamKeyAdv->isHidden());
        EXPECT_TRUE(ui->disconnectAccount->isHidden());
        EXPECT_EQ(wizard.streamPage->isComplete(), c.complete);
    }
}

TEST_F(AutoConfigStreamPageBrowserTest, UseStreamKeyLeavesTheLoginPageAndFinishWritesTheTypedKey)
{
    // A custom service with a key is stored, so the wizard starts on Custom with a key typed.
    WriteServiceJson(R"({"type":"rtmp_custom","settings":{"server":"rtmp://old.example","key":"old-key"}})");
    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    Select(wizard, "Dacast");
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
    // The key is cleared so the account service finds no typed key and opens on its login page.
    ui->key->clear();
    ui->service->setCurrentIndex(ui->service->findData(int(ItemKind::ShowAll)));
    ui->service->hidePopup();
    Select(wizard, kAccountService);
    ASSERT_EQ(ui->stackedWidget->currentIndex(), 0);
    EXPECT_FALSE(wizard.streamPage->isComplete());

    // Use Stream Key leaves the login page for the key page. The key is still empty, so the page
    // stays incomplete.
    ui->useStreamKey->click();
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
    EXPECT_FALSE(wizard.streamPage->isComplete());
    // Connecting stays on offer beside the key field.
    EXPECT_FALSE(ui->connectAccount2->isHidden());
    ui->key->setText("typed-instead");
    EXPECT_TRUE(wizard.streamPage->isComplete());

    // Another service and back: the typed key keeps the key page.
    Select(wizard, "Dacast");
    Select(wizard, kAccountService);
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);

    // Finish stores the account service with its only server and the typed key, readable by its
    // owner only. The main window gets no account, as none was connected.
    FinishWithoutTest(wizard);

    VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
    ASSERT_NE(stored.Get(), nullptr);
    EXPECT_STREQ(vyn_data_get_string(stored, "type"), "rtmp_common");
    VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
    EXPECT_STREQ(vyn_data_get_string(settings, "service"), kAccountService);
    EXPECT_STREQ(vyn_data_get_string(settings, "server"), "rtmp://acme.example/live");
    EXPECT_STREQ(vyn_data_get_string(settings, "key"), "typed-instead");
    EXPECT_EQ(Mode(ServiceJson()), 0600u);
    EXPECT_FALSE(window->auth);
}

// Connecting from the login page fills the key page from the account. Finish stores the account's
// key and makes the account the main window's, which is reset at the end.
TEST_F(AutoConfigStreamPageBrowserTest, ConnectingOnTheLoginPageMakesTheAccountTheMainWindows)
{
    WriteServiceJson(R"({"type":"rtmp_common","settings":{"service":"Acme Wizard"}})");
    AutoConfig wizard(window.get());
    Ui_AutoConfigStreamPage *ui = Ui(wizard);
    ASSERT_EQ(ui->stackedWidget->currentIndex(), 0);

    nextLogin = std::make_shared<KeyAccount>(kAccountService, "login-key");
    ui->connectAccount->click();
    ExpectKeyAccount(wizard, nextLogin, "login-key");

    FinishWithoutTest(wizard);
    EXPECT_EQ(window->auth, nextLogin);
    VYNDataAutoRelease stored = vyn_data_create_from_json_file(ServiceJson().c_str());
    VYNDataAutoRelease settings = vyn_data_get_obj(stored, "settings");
    EXPECT_STREQ(vyn_data_get_string(settings, "service"), kAccountService);
    EXPECT_STREQ(vyn_data_get_string(settings, "key"), "login-key");
    window->auth.reset();
}
} // namespace
