// The Stream page: every service kind loads its rows and saves back what it
// loaded, the rows and labels follow the kind and the WebRTC type's
// properties, the links open only web pages, the secrets show on demand, a
// failed save keeps the page dirty, accounts connect and disconnect, and a
// custom RTMP server entered here is where the stream goes.

#include "settings_window_fixture.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolTip>

#include <sys/stat.h>

#include <mutex>
#include <vector>
#include <nlohmann/json.hpp>

#include <core/vyn-test.h>
#include <util/safe-file.h>

#include "autoconfig/auth_oauth.hpp"
#include "log_capture.hpp"
#include "main-window/tests/browser_fakes.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "return_key.hpp"
#include "shell/url_push_button.hpp"
#include "test_home.hpp"

namespace
{

using Kind = Auth::AccountKind;

// The account type of the "Acme Live" service of the test's services list.
constexpr const char *kAcme = "Acme Live";

class TestStreamKeyAccount : public OAuthStreamKey
{
public:
    TestStreamKeyAccount(const std::string &service, const std::string &key)
        : OAuthStreamKey(Def{service, Kind::OAuthKey, false, false})
    {
        streamKey = key;
    }

protected:
    bool LoginAgain() override { return false; }
};

std::shared_ptr<Auth> nextLogin;
int cookieDeletions = 0;
int twitchAccountsMade = 0;

void RegisterAcmeAccounts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OAuth::RegisterOAuth(
            Auth::Def{kAcme, Kind::OAuthKey, false, false}, [] { return nullptr; },
            [](QWidget *, const std::string &) { return nextLogin; }, [] { cookieDeletions++; });
        OAuth::RegisterOAuth(
            Auth::Def{"Twitch", Kind::OAuthKey, false, false},
            [] {
                twitchAccountsMade++;
                return std::make_shared<TestStreamKeyAccount>("Twitch", "twitch-key");
            },
            [](QWidget *, const std::string &) { return nullptr; }, [] {});
    });
}

// Puts another service type in the place of the firm's WebRTC type while
// it lives.
struct WebrtcTypeOverride {
    explicit WebrtcTypeOverride(const char *type) : saved(webrtc_services[0]) { webrtc_services[0] = type; }
    ~WebrtcTypeOverride() { webrtc_services[0] = saved; }

    std::string saved;
};

// A WebRTC service type whose property list the test chooses.
struct RowsType {
    static inline std::function<vyn_properties_t *()> makeProperties;

    explicit RowsType(std::function<vyn_properties_t *()> make) : use("test_webrtc_rows")
    {
        makeProperties = std::move(make);
        vyn_service_info info = {};
        info.id = "test_webrtc_rows";
        info.get_name = [](void *) { return "Rows"; };
        info.create = [](vyn_data_t *, vyn_service_t *) -> void * { return new int(0); };
        info.destroy = [](void *data) { delete static_cast<int *>(data); };
        info.get_properties = [](void *) { return makeProperties(); };
        vyn_register_service(&info);
    }

    WebrtcTypeOverride use;
};

} // namespace

class SettingsStream : public SettingsWindowTest
{
protected:
    void SetUp() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", vyn_test::DataPath("stream_services.json").c_str());
        SettingsWindowTest::SetUp();
        RegisterAcmeAccounts();
    }

    void TearDown() override
    {
        cef = nullptr;
        nextLogin.reset();
        vyn_test_set_standin_setting("VYN_STANDIN_SERVICES_FILE", nullptr);
        SettingsWindowTest::TearDown();
    }

    // Writes the profile's service.json, then starts the window over it.
    void StartWithService(const nlohmann::json &record)
    {
        char path[512];
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), ""), 0);
        os_mkdirs(path);
        std::ofstream(ProfileFile("service.json"), std::ios::trunc) << record.dump();
        StartWindow();
    }

    // Hands the main window a service as a profile would.
    void UseService(const nlohmann::json &record)
    {
        VYNDataAutoRelease settings = vyn_data_create_from_json(record["settings"].dump().c_str());
        VYNServiceAutoRelease created =
            vyn_service_create(record["type"].get<std::string>().c_str(), "default_service", settings, nullptr);
        ASSERT_TRUE(created);
        window->SetService(created);
    }

    nlohmann::json StoredService() const
    {
        std::ifstream in(ProfileFile("service.json"));
        return nlohmann::json::parse(in, nullptr, false);
    }

    static bool Shown(QWidget *widget) { return !widget->isHidden(); }

    // The row of a widget in the stream key page's form; -1 outside it.
    static int Row(QWidget *dialog, const char *name)
    {
        auto *layout = Widget<QFormLayout>(dialog, "streamkeyPageLayout");
        int row = -1;
        QFormLayout::ItemRole role;
        layout->getWidgetPosition(Widget<QWidget>(dialog, name), &row, &role);
        return row;
    }

    // Marks the page changed without changing what it holds.
    static void TouchPage(QWidget *dialog)
    {
        auto *useAuth = Widget<QCheckBox>(dialog, "useAuth");
        useAuth->click();
        useAuth->click();
    }
};

namespace
{

// A service as stored, what the page saves back from it untouched, and the
// service kind button it checks (none for the common list).
struct SavedKindCase {
    const char *name;
    const char *type;
    nlohmann::json stored;
    nlohmann::json saved;
    const char *checked;
};

// The firm's WebRTC service with every row of its page filled in.
nlohmann::json FilledWebrtcSettings()
{
    return {{"service", "Kelbo WebRTC"},
            {"server", "https://rtc.example/whip"},
            {"room", "stage"},
            {"use_auth", true},
            {"username", "ann"},
            {"password", "pw1"},
            {"protocol", "TCP"},
            {"simulcast", true},
            {"multisource", true},
            {"sourceId", "cam-2"},
            {"publish_api_url", "https://publish.example/api"},
            {"codec", "AV1"},
            {"bwtest", false},
            {"key", "webrtc-key"}};
}

std::vector<SavedKindCase> SavedKindCases()
{
    const nlohmann::json webrtc = FilledWebrtcSettings();
    nlohmann::json webrtcEmpty = webrtc;
    webrtcEmpty["server"] = "";
    nlohmann::json webrtcShown = webrtc;
    webrtcShown["server"] = "rtmp://ingest.kelbo.live:1935/v2/pub/";

    const nlohmann::json rtmp = {{"service", "Kelbo RTMP"}, {"server", "rtmp://127.0.0.1/live"},
                                 {"use_auth", true},        {"username", "bob"},
                                 {"password", "pw2"},       {"room", ""},
                                 {"protocol", "UDP"},       {"simulcast", false},
                                 {"multisource", false},    {"sourceId", ""},
                                 {"publish_api_url", ""},   {"codec", "h264"},
                                 {"bwtest", false},         {"key", "rtmp-key"}};

    const nlohmann::json commonGone = {{"service", "Twitch"},
                                       {"server", "rtmp://gone.example/app"},
                                       {"codec", "VP9"},
                                       {"bwtest", false},
                                       {"key", "common-key"}};
    nlohmann::json commonEmpty = commonGone;
    commonEmpty["server"] = "";
    nlohmann::json commonShown = commonGone;
    commonShown["server"] = "auto";

    // Files written before each kind kept only its own keys carry the other
    // kinds' keys too: they load as before and are saved without them. The
    // RTMP layout shows no sign-in, so a stored RTMP service keeps its own.
    const nlohmann::json rtmpSaved = {{"service", "Kelbo RTMP"}, {"server", "rtmp://127.0.0.1/live"},
                                      {"use_auth", true},        {"username", "bob"},
                                      {"password", "pw2"},       {"key", "rtmp-key"}};
    nlohmann::json commonGoneSaved = commonGone;
    commonGoneSaved.erase("codec");
    nlohmann::json commonShownSaved = commonShown;
    commonShownSaved.erase("codec");

    return {
        {"WebRTC", "webrtc_brantovex", webrtc, webrtc, "brantovexWebrtcRadioButton"},
        {"WebRTCEmptyServer", "webrtc_brantovex", webrtcEmpty, webrtcShown, "brantovexWebrtcRadioButton"},
        {"CustomRTMP", "rtmp_custom", rtmp, rtmpSaved, "brantovexRtmpRadioButton"},
        {"CommonListServerNotListed", "rtmp_common", commonGone, commonGoneSaved, nullptr},
        {"CommonListEmptyServer", "rtmp_common", commonEmpty, commonShownSaved, nullptr},
    };
}

} // namespace

// Each case opens the dialog twice, and the dialog builds every page each
// time: the cases run as tests of their own.
class SettingsStreamKinds : public SettingsStream, public testing::WithParamInterface<SavedKindCase>
{
};

// What the page saves when nothing was edited is what it loaded of its
// kind's keys; an empty server is saved as the one the page shows in its
// place.
TEST_P(SettingsStreamKinds, EveryKindSavesBackWhatItLoaded)
{
    const SavedKindCase &c = GetParam();
    StartWindow();
    UseService({{"type", c.type}, {"settings", c.stored}});

    VYNBasicSettings settings(window.get());
    auto *group = Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->group();
    QAbstractButton *checked = group->checkedButton();
    EXPECT_EQ(checked ? checked->objectName() : QString(), c.checked ? QString(c.checked) : QString());
    EXPECT_FALSE(ApplyEnabled(&settings)) << "loading marks nothing";

    TouchPage(&settings);
    ASSERT_TRUE(ApplyEnabled(&settings));
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(ApplyEnabled(&settings));

    nlohmann::json stored = StoredService();
    EXPECT_EQ(stored["type"], c.type);
    EXPECT_EQ(stored["settings"], c.saved) << stored["settings"].dump(1);
    EXPECT_STREQ(vyn_service_get_name(window->GetService()), "default_service");

    // A second load of the saved file shows the same kind again.
    VYNBasicSettings again(window.get());
    checked = Widget<QRadioButton>(&again, "brantovexWebrtcRadioButton")->group()->checkedButton();
    EXPECT_EQ(checked ? checked->objectName() : QString(), c.checked ? QString(c.checked) : QString());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsStreamKinds, testing::ValuesIn(SavedKindCases()),
                         [](const testing::TestParamInfo<SavedKindCase> &info) { return info.param.name; });

TEST_F(SettingsStream, LoadingFillsTheRowsOfEachKind)
{
    // A service without a name is the firm's WebRTC service, which always
    // signs in whatever was stored.
    StartWithService(
        {{"type", "webrtc_brantovex"},
         {"settings", {{"server", "https://rtc.example"}, {"use_auth", false}, {"codec", "vp8"}, {"protocol", ""}}}});
    {
        VYNBasicSettings settings(window.get());
        EXPECT_TRUE(Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->isChecked());
        EXPECT_EQ(Widget<QLineEdit>(&settings, "customServer")->text(), "https://rtc.example");
        EXPECT_TRUE(Widget<QCheckBox>(&settings, "useAuth")->isChecked());
        // An empty protocol is automatic.
        EXPECT_EQ(Widget<QComboBox>(&settings, "streamProtocol")->currentText(), "Automatic");
    }

    // A custom server without a name is the firm's RTMP ingest.
    UseService({{"type", "rtmp_custom"}, {"settings", {{"server", "rtmp://mine.example/live"}, {"key", "k"}}}});
    {
        VYNBasicSettings settings(window.get());
        EXPECT_TRUE(Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->isChecked());
        EXPECT_EQ(Widget<QLineEdit>(&settings, "customServer")->text(), "rtmp://mine.example/live");
    }

    // The common list: the stored server joins the list at the top when the
    // list no longer has it.
    UseService({{"type", "rtmp_common"},
                {"settings", {{"service", "Twitch"}, {"server", "rtmp://gone.example/app"}, {"bwtest", true}}}});
    {
        VYNBasicSettings settings(window.get());
        auto *server = Widget<QComboBox>(&settings, "server");
        EXPECT_EQ(ItemTexts(server),
                  (QStringList{"rtmp://gone.example/app", "Auto (Recommended)", "EU: Frankfurt, DE"}));
        EXPECT_EQ(server->currentIndex(), 0);
        EXPECT_EQ(server->itemData(2).toString(), "rtmp://fra.contribute.live-video.net/app");
        EXPECT_TRUE(Widget<QCheckBox>(&settings, "bandwidthTestEnable")->isChecked());
    }
}

// Each WebRTC field alone marks the page, and a save writes what it shows.
TEST_F(SettingsStream, EditingOneWebrtcFieldSavesIt)
{
    StartWindow();
    struct Case {
        const char *key;
        std::function<void(QWidget *)> edit;
        nlohmann::json saved;
    } cases[] = {
        {"room", [](QWidget *d) { Widget<QLineEdit>(d, "room")->setText("green room"); }, "green room"},
        {"protocol", [](QWidget *d) { Widget<QComboBox>(d, "streamProtocol")->setCurrentText("TCP"); }, "TCP"},
        {"sourceId", [](QWidget *d) { Widget<QLineEdit>(d, "sourceId")->setText("cam-9"); }, "cam-9"},
        {"multisource", [](QWidget *d) { Widget<QCheckBox>(d, "multisourceEnable")->click(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        UseService({{"type", "webrtc_brantovex"},
                    {"settings", {{"service", "Kelbo WebRTC"}, {"room", "r"}, {"protocol", "UDP"}}}});
        VYNBasicSettings settings(window.get());
        c.edit(&settings);
        EXPECT_TRUE(ApplyEnabled(&settings));
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_EQ(StoredService()["settings"][c.key], c.saved);
    }
}

// Changes the user discards go: the page shows the stored service again,
// of the common list too.
TEST_F(SettingsStream, DiscardedChangesReloadTheStoredKind)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", "Twitch"}, {"server", "auto"}}}});
    VYNBasicSettings settings(window.get());
    auto *group = Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->group();
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    ASSERT_TRUE(group->checkedButton());

    vyn_test::ModalWatcher discard([](QMessageBox *box) { return box->button(QMessageBox::No); });
    settings.reject();
    EXPECT_EQ(group->checkedButton(), nullptr);
    EXPECT_EQ(Widget<QStackedWidget>(&settings, "serverStackedWidget")->currentIndex(), 0);
    EXPECT_EQ(Widget<QComboBox>(&settings, "server")->currentData().toString(), "auto");
    EXPECT_STREQ(vyn_service_get_type(window->GetService()), "rtmp_common");
}

// The codec the engine stores by default is lower case; the buttons carry
// the codec's usual name.
TEST_F(SettingsStream, StoredCodecChecksItsButtonWhateverItsCase)
{
    struct Case {
        const char *stored;
        const char *button;
    } cases[] = {
        {"vp8", "vp8RadioButton"}, {"H264", "h264RadioButton"}, {"av1", "av1RadioButton"},
        {"", "vp9RadioButton"},    {"h265", "vp9RadioButton"},
    };
    StartWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        UseService({{"type", "webrtc_brantovex"}, {"settings", {{"service", "Kelbo WebRTC"}, {"codec", c.stored}}}});
        VYNBasicSettings settings(window.get());
        QAbstractButton *checked = Widget<QRadioButton>(&settings, "vp9RadioButton")->group()->checkedButton();
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->objectName(), c.button);
    }
}

// Simulcast fits H.264 and VP8 only: picking VP9 or AV1 with simulcast on
// turns it off and says so; the other codecs leave it on.
TEST_F(SettingsStream, SimulcastIsTurnedOffForCodecsThatCannotCarryIt)
{
    struct Case {
        const char *button;
        bool keepsSimulcast;
    } cases[] = {
        {"h264RadioButton", true}, {"vp8RadioButton", true}, {"vp9RadioButton", false}, {"av1RadioButton", false}};
    StartWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        UseService({{"type", "webrtc_brantovex"},
                    {"settings", {{"service", "Kelbo WebRTC"}, {"codec", "h264"}, {"simulcast", true}}}});
        VYNBasicSettings settings(window.get());
        settings.show();
        auto *simulcast = Widget<QCheckBox>(&settings, "simulcastEnable");
        ASSERT_TRUE(simulcast->isChecked());
        QToolTip::hideText();

        auto *codec = Widget<QRadioButton>(&settings, c.button);
        codec->click();
        EXPECT_EQ(simulcast->isChecked(), c.keepsSimulcast);
        if (c.keepsSimulcast) {
            EXPECT_FALSE(QToolTip::isVisible());
        } else {
            EXPECT_EQ(QToolTip::text(),
                      QString("Error: Simulcast is not applicable to %1\nDisabling simulcast").arg(codec->text()));
        }
    }

    // Turning simulcast on while VP9 is chosen is refused the same way.
    UseService({{"type", "webrtc_brantovex"}, {"settings", {{"service", "Kelbo WebRTC"}, {"codec", "vp9"}}}});
    VYNBasicSettings settings(window.get());
    settings.show();
    auto *simulcast = Widget<QCheckBox>(&settings, "simulcastEnable");
    ASSERT_FALSE(simulcast->isChecked());
    simulcast->setVisible(true);
    simulcast->click();
    EXPECT_FALSE(simulcast->isChecked());
}

TEST_F(SettingsStream, RowsFollowTheServiceKind)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", "Twitch"}, {"server", "auto"}}}});
    VYNBasicSettings settings(window.get());
    auto *stack = Widget<QStackedWidget>(&settings, "serverStackedWidget");
    auto *serverLabel = Widget<QLabel>(&settings, "serverLabel");

    // The common list: the server list, the key, and the credentials and
    // protocol rows at their places, all without the WebRTC rows.
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(Row(&settings, "serverStackedWidget"), 1);
    EXPECT_EQ(Row(&settings, "streamKeyWidget"), 2);
    EXPECT_EQ(Row(&settings, "useAuth"), 3);
    EXPECT_EQ(Row(&settings, "authUsername"), 4);
    EXPECT_EQ(Row(&settings, "authPwWidget"), 5);
    EXPECT_EQ(Row(&settings, "streamProtocol"), 7);
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));
    for (const char *name : {"room", "codecGroupBox", "streamProtocol", "multisourceEnable", "sourceId", "useAuth"})
        EXPECT_FALSE(Shown(Widget<QWidget>(&settings, name))) << name;

    // WebRTC: no key row, the server row named by the type, the WebRTC rows.
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(serverLabel->text(), "Server");
    EXPECT_EQ(Widget<QLabel>(&settings, "roomLabel")->text(), "Room");
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));
    for (const char *name : {"room", "authUsername", "authPwWidget", "codecGroupBox", "h264RadioButton",
                             "streamProtocol", "multisourceEnable", "sourceId", "streamingAdvancedSettingsButton"})
        EXPECT_TRUE(Shown(Widget<QWidget>(&settings, name))) << name;
    EXPECT_EQ(Row(&settings, "serverStackedWidget"), 1);
    EXPECT_EQ(Row(&settings, "room"), 2);
    EXPECT_EQ(Row(&settings, "authUsername"), 3);
    EXPECT_EQ(Row(&settings, "authPwWidget"), 4);
    EXPECT_EQ(Row(&settings, "streamProtocol"), 5);
    EXPECT_TRUE(ApplyEnabled(&settings));

    // Simulcast waits behind the advanced settings button even when stored.
    auto *simulcast = Widget<QCheckBox>(&settings, "simulcastEnable");
    EXPECT_FALSE(Shown(simulcast));
    Widget<QPushButton>(&settings, "streamingAdvancedSettingsButton")->click();
    EXPECT_TRUE(Shown(simulcast));
    Widget<QPushButton>(&settings, "streamingAdvancedSettingsButton")->click();
    EXPECT_FALSE(Shown(simulcast));

    // RTMP: the key row is back and the server row is the plain one; the
    // credentials show only with authentication.
    serverLabel->setText("renamed");
    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    EXPECT_EQ(serverLabel->text(), "Server");
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));
    for (const char *name : {"room", "codecGroupBox", "streamProtocol", "multisourceEnable", "authUsername"})
        EXPECT_FALSE(Shown(Widget<QWidget>(&settings, name))) << name;
    auto *useAuth = Widget<QCheckBox>(&settings, "useAuth");
    useAuth->setChecked(false);
    useAuth->setChecked(true);
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "authUsername")));
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "authPwWidget")));
    useAuth->setChecked(false);
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "authUsername")));
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "authPwWidget")));

    // Outside RTMP the box moves nothing.
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    useAuth->setChecked(true);
    useAuth->setChecked(false);
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "authUsername")));
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "authPwWidget")));
}

// The WebRTC type's property list decides the rows, their labels and order.
TEST_F(SettingsStream, WebrtcRowsComeFromTheTypesProperties)
{
    RowsType rows([] {
        vyn_properties_t *props = vyn_properties_create();
        vyn_property_t *server = vyn_properties_add_text(props, "server", "Endpoint", VYN_TEXT_DEFAULT);
        vyn_property_set_visible(server, false);
        vyn_properties_add_text(props, "room", "Channel", VYN_TEXT_DEFAULT);
        vyn_properties_add_text(props, "password", "Token", VYN_TEXT_PASSWORD);
        return props;
    });
    StartWithService({{"type", "rtmp_custom"}, {"settings", {{"service", "Kelbo RTMP"}}}});
    VYNBasicSettings settings(window.get());
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();

    EXPECT_EQ(Row(&settings, "room"), 1);
    EXPECT_EQ(Row(&settings, "authPwWidget"), 2);
    EXPECT_EQ(Widget<QLabel>(&settings, "roomLabel")->text(), "Channel");
    EXPECT_EQ(Widget<QLabel>(&settings, "authPwLabel")->text(), "Token");
    // What the type lacks or hides has no row and no label.
    EXPECT_EQ(Widget<QLabel>(&settings, "authUsernameLabel")->text(), "");
    for (const char *name : {"serverStackedWidget", "authUsername", "streamProtocol", "codecLabel", "vp9RadioButton"})
        EXPECT_FALSE(Shown(Widget<QWidget>(&settings, name))) << name;
    for (const char *name : {"room", "authPwWidget", "codecGroupBox", "sourceId"})
        EXPECT_TRUE(Shown(Widget<QWidget>(&settings, name))) << name;
}

TEST_F(SettingsStream, LinksOpenOnlyWebPages)
{
    struct Case {
        const char *service;
        const char *keyLink;
        const char *moreInfo;
        const char *keyLabel;
    } cases[] = {
        {"Twitch", "https://dashboard.twitch.tv/settings/stream",
         "https://help.twitch.tv/s/article/broadcasting-guidelines", "Basic.AutoConfig.StreamPage.StreamKey"},
        {"Dacast", "http://dacast.example/keys", nullptr, "Basic.AutoConfig.StreamPage.EncoderKey"},
        // Script and file links from the list are no links.
        {"Sneaky", nullptr, nullptr, "Basic.AutoConfig.StreamPage.StreamKey"},
    };
    StartWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        UseService({{"type", "rtmp_common"}, {"settings", {{"service", c.service}}}});
        VYNBasicSettings settings(window.get());
        auto *keyButton = Widget<UrlPushButton>(&settings, "getStreamKeyButton");
        auto *moreInfo = Widget<UrlPushButton>(&settings, "moreInfoButton");
        EXPECT_EQ(Shown(keyButton), c.keyLink != nullptr);
        if (c.keyLink)
            EXPECT_EQ(keyButton->targetUrl(), QUrl(c.keyLink));
        EXPECT_EQ(Shown(moreInfo), c.moreInfo != nullptr);
        if (c.moreInfo)
            EXPECT_EQ(moreInfo->targetUrl(), QUrl(c.moreInfo));
        EXPECT_EQ(Widget<QLabel>(&settings, "streamKeyLabel")->text(), QTStr(c.keyLabel));

        // The firm's services have neither link.
        Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
        EXPECT_FALSE(Shown(keyButton));
        EXPECT_FALSE(Shown(moreInfo));
    }

    // A custom server at Facebook's ingest gets the producer page, but only
    // as an RTMP server.
    VYNBasicSettings settings(window.get());
    auto *keyButton = Widget<UrlPushButton>(&settings, "getStreamKeyButton");
    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    EXPECT_FALSE(Shown(keyButton));
    Widget<QLineEdit>(&settings, "customServer")->setText("rtmps://live-api-s.facebook.com:443/rtmp/");
    EXPECT_TRUE(Shown(keyButton));
    EXPECT_EQ(keyButton->targetUrl().host(), "www.facebook.com");
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    EXPECT_FALSE(Shown(keyButton));
}

TEST_F(SettingsStream, SecretsShowOnlyOnRequest)
{
    StartWithService({{"type", "rtmp_custom"}, {"settings", {{"service", "Kelbo RTMP"}}}});
    VYNBasicSettings settings(window.get());
    for (auto [edit, button] : {std::pair{"key", "show"}, std::pair{"authPw", "authPwShow"}}) {
        SCOPED_TRACE(edit);
        auto *line = Widget<QLineEdit>(&settings, edit);
        auto *toggle = Widget<QPushButton>(&settings, button);
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        toggle->click();
        EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(toggle->text(), QTStr("Hide"));
        toggle->click();
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        EXPECT_EQ(toggle->text(), QTStr("Show"));
    }
}

// The advanced page offers the network options only to services that
// stream through the RTMP output.
TEST_F(SettingsStream, NetworkOptionsFollowTheServicesOutput)
{
    struct Case {
        const char *type;
        nlohmann::json settings;
        bool network;
    } cases[] = {
        {"rtmp_custom", {{"service", "Kelbo RTMP"}, {"server", "rtmps://a.example/live"}}, true},
        {"rtmp_custom", {{"service", "Kelbo RTMP"}, {"server", "srt://a.example"}}, false},
        {"webrtc_brantovex", {{"service", "Kelbo WebRTC"}}, false},
        {"rtmp_common", {{"service", "Twitch"}}, true},
        {"rtmp_common", {{"service", "Beamline"}}, false},
    };
    StartWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings.dump());
        UseService({{"type", c.type}, {"settings", c.settings}});
        VYNBasicSettings settings(window.get());
        EXPECT_EQ(Shown(Widget<QWidget>(&settings, "bindToIP")), c.network);
        EXPECT_EQ(Shown(Widget<QWidget>(&settings, "advNetworkDisabled")), !c.network);
    }
}

// A service chosen on the Stream page changes what the Advanced page offers
// at once, and a discarded choice takes it back.
TEST_F(SettingsStream, NetworkOptionsFollowAServiceChosenInTheSameDialog)
{
    StartWindow();
    UseService({{"type", "webrtc_brantovex"}, {"settings", {{"service", "Kelbo WebRTC"}}}});
    VYNBasicSettings settings(window.get());
    auto *server = Widget<QLineEdit>(&settings, "customServer");
    auto expectNetwork = [&](bool network) {
        EXPECT_EQ(Shown(Widget<QWidget>(&settings, "advNetworkDisabled")), !network);
        for (const char *name : {"bindToIPLabel", "bindToIP", "dynBitrate"})
            EXPECT_EQ(Shown(Widget<QWidget>(&settings, name)), network) << name;
    };
    expectNetwork(false);

    // The WebRTC page showed the firm's RTMP ingest as its server.
    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    ASSERT_TRUE(server->text().startsWith("rtmp://"));
    expectNetwork(true);

    server->setText("srt://a.example:9000");
    expectNetwork(false);
    server->setText("rtmp://a.example/live");
    expectNetwork(true);

    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    expectNetwork(false);

    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    expectNetwork(true);
    vyn_test::ModalWatcher discard([](QMessageBox *box) { return box->button(QMessageBox::No); });
    settings.reject();
    EXPECT_TRUE(Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->isChecked());
    expectNetwork(false);
}

// A WebRTC service switched to RTMP is saved with the RTMP service's keys
// only: the WebRTC rows the RTMP layout hides stay out of service.json, and
// the WebRTC sign-in never reaches the RTMP server.
TEST_F(SettingsStream, AServiceSwitchedToRtmpSavesOnlyItsOwnKeys)
{
    StartWindow();
    UseService({{"type", "webrtc_brantovex"}, {"settings", FilledWebrtcSettings()}});
    VYNBasicSettings settings(window.get());
    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    Widget<QLineEdit>(&settings, "customServer")->setText("rtmp://127.0.0.1/live");
    Widget<QLineEdit>(&settings, "key")->setText("rtmp-key");
    Button(&settings, QDialogButtonBox::Apply)->click();

    const nlohmann::json stored = StoredService();
    EXPECT_EQ(stored["type"], "rtmp_custom");
    EXPECT_EQ(stored["settings"],
              nlohmann::json({{"service", "Kelbo RTMP"}, {"server", "rtmp://127.0.0.1/live"}, {"key", "rtmp-key"}}))
        << stored["settings"].dump(1);
    EXPECT_EQ(vyn_service_get_username(window->GetService()), nullptr);
    EXPECT_EQ(vyn_service_get_password(window->GetService()), nullptr);

    // And back: the WebRTC service gets its rows again, as the page shows them.
    Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
    Button(&settings, QDialogButtonBox::Apply)->click();
    const nlohmann::json webrtc = StoredService()["settings"];
    EXPECT_EQ(webrtc["room"], "stage");
    EXPECT_EQ(webrtc["username"], "ann");
    EXPECT_EQ(webrtc["codec"], "AV1");
}

// A service the engine cannot make, or a service.json that cannot be
// written, is reported and leaves the page to save again.
TEST_F(SettingsStream, FailedSaveIsReportedAndKeepsThePageDirty)
{
    const nlohmann::json record = {{"type", "rtmp_custom"},
                                   {"settings", {{"service", "Kelbo RTMP"}, {"server", "rtmp://old.example/live"}}}};
    {
        StartWithService(record);
        WebrtcTypeOverride missing("no_such_service_type");
        vyn_test::ModalWatcher watcher;
        VYNBasicSettings settings(window.get());
        Widget<QRadioButton>(&settings, "brantovexWebrtcRadioButton")->click();
        Button(&settings, QDialogButtonBox::Apply)->click();

        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Basic.Settings.SaveFailed.Title")});
        EXPECT_TRUE(watcher.Texts().value(0).contains(QTStr("Basic.Settings.SaveFailed.Stream")));
        EXPECT_TRUE(ApplyEnabled(&settings));
        EXPECT_STREQ(vyn_service_get_type(window->GetService()), "rtmp_custom");
        EXPECT_EQ(StoredService(), record);
    }

    UseService(record);
    std::string target = ProfileFile("service.json");
    safe_file_set_fault_hook(
        [](enum safe_file_op op, const char *file, void *param) {
            return op == SAFE_FILE_RENAME && file && *static_cast<std::string *>(param) == file;
        },
        &target);
    vyn_test::ModalWatcher watcher;
    VYNBasicSettings settings(window.get());
    Widget<QLineEdit>(&settings, "customServer")->setText("rtmp://new.example/live");
    Button(&settings, QDialogButtonBox::Apply)->click();
    safe_file_set_fault_hook(nullptr, nullptr);

    EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Basic.Settings.SaveFailed.Title")});
    EXPECT_TRUE(ApplyEnabled(&settings));
    EXPECT_EQ(StoredService(), record);

    // The next Apply writes it.
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(ApplyEnabled(&settings));
    EXPECT_EQ(StoredService()["settings"]["server"], "rtmp://new.example/live");
}

TEST_F(SettingsStream, SecretsStayOutOfTheLogAndTheFileStaysPrivate)
{
    StartWithService({{"type", "rtmp_custom"}, {"settings", {{"service", "Kelbo RTMP"}}}});
    vyn_test::LogCapture log;
    {
        VYNBasicSettings settings(window.get());
        Widget<QLineEdit>(&settings, "key")->setText("sk-live-98765");
        Widget<QCheckBox>(&settings, "useAuth")->click();
        Widget<QLineEdit>(&settings, "authPw")->setText("pw-13579");
        Button(&settings, QDialogButtonBox::Ok)->click();
    }
    EXPECT_EQ(StoredService()["settings"]["key"], "sk-live-98765");
    EXPECT_EQ(StoredService()["settings"]["password"], "pw-13579");
    struct stat info = {};
    ASSERT_EQ(stat(ProfileFile("service.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode_t(0600));
    EXPECT_TRUE(log.Contains("Settings changed (stream 1)"));
    for (const auto &[level, line] : log.Lines()) {
        EXPECT_EQ(line.find("sk-live-98765"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw-13579"), std::string::npos) << line;
    }
}

TEST_F(SettingsStream, StreamPageIsLockedWhileStreaming)
{
    StartWithService({{"type", "rtmp_custom"}, {"settings", {{"service", "Kelbo RTMP"}}}});
    for (bool active : {false, true}) {
        streaming_active = active;
        VYNBasicSettings settings(window.get());
        EXPECT_EQ(Widget<QWidget>(&settings, "streamPage")->isEnabled(), !active);
    }
    streaming_active = false;
}

// ---------------------------------------------------------------------------
// Accounts

TEST_F(SettingsStream, MainWindowAccountAttachesAndDisconnects)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", kAcme}, {"key", "typed-key"}}}});
    // An account without a service name serves every service.
    window->auth = std::make_shared<TestStreamKeyAccount>("", "account-key");

    VYNBasicSettings settings(window.get());
    auto *key = Widget<QLineEdit>(&settings, "key");
    EXPECT_EQ(key->text(), "account-key");
    EXPECT_EQ(Widget<QStackedWidget>(&settings, "streamStackWidget")->currentIndex(), 1);
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "disconnectAccount")));
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "bandwidthTestEnable")));
    EXPECT_FALSE(ApplyEnabled(&settings)) << "an account attached while loading changes nothing";

    // No keeps everything.
    {
        vyn_test::ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
        Widget<QPushButton>(&settings, "disconnectAccount")->click();
        EXPECT_EQ(no.Titles(), QStringList{QTStr("Basic.AutoConfig.StreamPage.DisconnectAccount.Confirm.Title")});
    }
    EXPECT_TRUE(window->auth);
    EXPECT_EQ(key->text(), "account-key");
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "disconnectAccount")));

    const int deletions = cookieDeletions;
    {
        vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
        Widget<QPushButton>(&settings, "disconnectAccount")->click();
    }
    EXPECT_FALSE(window->auth);
    EXPECT_EQ(cookieDeletions, deletions + 1);
    EXPECT_EQ(key->text(), "");
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "connectAccount2")));
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "disconnectAccount")));
}

// Return confirms the dialog and lets no account go, also with the focus on
// Disconnect Account: only a click asks.
TEST_F(SettingsStream, ReturnOnDisconnectAccountKeepsTheAccount)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", kAcme}, {"key", "typed-key"}}}});
    auto account = std::make_shared<TestStreamKeyAccount>("", "account-key");
    window->auth = account;

    VYNBasicSettings settings(window.get());
    Widget<QListWidget>(&settings, "listWidget")->setCurrentRow(1);
    ASSERT_TRUE(vyn_test::ShowWithKeyboard(&settings));
    auto *disconnect = Widget<QPushButton>(&settings, "disconnectAccount");
    ASSERT_TRUE(disconnect->isVisible());

    vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    QSignalSpy ok(Button(&settings, QDialogButtonBox::Ok), &QAbstractButton::clicked);
    ASSERT_TRUE(vyn_test::PressReturnOn(disconnect));
    EXPECT_TRUE(yes.Titles().isEmpty()) << yes.Titles().join(", ").toStdString();
    EXPECT_EQ(window->auth, account);
    EXPECT_EQ(ok.count(), 1);
    EXPECT_FALSE(settings.isVisible());
}

TEST_F(SettingsStream, AccountOfAnotherServiceIsLeftBehind)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", kAcme}}}});
    auto account = std::make_shared<TestStreamKeyAccount>(kAcme, "acme-key");
    window->auth = account;
    VYNBasicSettings settings(window.get());
    EXPECT_EQ(Widget<QLineEdit>(&settings, "key")->text(), "acme-key");

    // The firm's RTMP service is no Acme service: the page lets the account
    // go, the main window keeps it until the page is saved.
    Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
    EXPECT_FALSE(Shown(Widget<QWidget>(&settings, "disconnectAccount")));
    EXPECT_EQ(window->auth, account);
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(window->auth);
}

TEST_F(SettingsStream, LoginPageShowsForAccountServicesWithoutAKey)
{
    vyn_test::FakeCef browser(QDir::tempPath().toStdString());
    cef = &browser;
    StartWindow();
    struct Case {
        const char *key;
        int page;
    } cases[] = {{"", 0}, {"stored-key", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        UseService({{"type", "rtmp_common"}, {"settings", {{"service", kAcme}, {"key", c.key}}}});
        VYNBasicSettings settings(window.get());
        EXPECT_EQ(Widget<QStackedWidget>(&settings, "streamStackWidget")->currentIndex(), c.page);
        EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "connectAccount2")));

        // Using a stream key instead shows the key page.
        Widget<QPushButton>(&settings, "useStreamKey")->click();
        EXPECT_EQ(Widget<QStackedWidget>(&settings, "streamStackWidget")->currentIndex(), 1);
    }
}

TEST_F(SettingsStream, ConnectingAnAccountFillsTheKeyAndSavesTheAccount)
{
    StartWithService({{"type", "rtmp_common"}, {"settings", {{"service", kAcme}}}});
    VYNBasicSettings settings(window.get());
    const int deletions = cookieDeletions;

    // A cancelled login leaves the page as it was.
    nextLogin = nullptr;
    Widget<QPushButton>(&settings, "connectAccount")->click();
    EXPECT_EQ(cookieDeletions, deletions + 1);
    EXPECT_FALSE(ApplyEnabled(&settings));
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "streamKeyWidget")));

    auto account = std::make_shared<TestStreamKeyAccount>(kAcme, "login-key");
    nextLogin = account;
    Widget<QPushButton>(&settings, "connectAccount")->click();
    EXPECT_EQ(Widget<QLineEdit>(&settings, "key")->text(), "login-key");
    EXPECT_TRUE(Shown(Widget<QWidget>(&settings, "disconnectAccount")));
    EXPECT_TRUE(ApplyEnabled(&settings));

    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_EQ(window->auth, account);
    EXPECT_EQ(StoredService()["settings"]["key"], "login-key");
    EXPECT_EQ(StoredService()["settings"]["service"], kAcme);
}

// Under a Twitch account the page keeps the bandwidth test and the chat
// add-on; changing an add-on chosen before reloads the account when the
// dialog closes.
TEST_F(SettingsStream, TwitchAccountKeepsItsExtras)
{
    StartWindow();
    // The account reload reaches the program's main window.
    App()->SetMainWindow(window.get());
    struct Case {
        const char *name;
        bool account;
        int storedChoice; // -1: none stored yet
        bool bwtest;
        bool reloaded;
        const char *choice;
    } cases[] = {
        {"changed choice", true, 1, true, true, "2"},
        {"first choice", true, -1, true, false, "2"},
        {"same choice", true, 2, true, false, "2"},
        {"no account", false, -1, false, false, "(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseService({{"type", "rtmp_common"}, {"settings", {{"service", "Twitch"}, {"key", "k"}}}});
        config_t *profile = window->Config();
        config_remove_value(profile, "Twitch", "AddonChoice");
        if (c.storedChoice >= 0)
            config_set_int(profile, "Twitch", "AddonChoice", c.storedChoice);
        ASSERT_EQ(config_save(profile), CONFIG_SUCCESS);
        auto account = std::make_shared<TestStreamKeyAccount>("Twitch", "twitch-key");
        window->auth = c.account ? account : nullptr;
        twitchAccountsMade = 0;
        {
            // Shown: OK closes only an open dialog through its close path.
            VYNBasicSettings settings(window.get());
            settings.show();
            auto *addon = Widget<QComboBox>(&settings, "twitchAddonDropdown");
            EXPECT_EQ(Shown(addon), c.account);
            EXPECT_EQ(Shown(Widget<QCheckBox>(&settings, "bandwidthTestEnable")), c.account);
            addon->setCurrentIndex(2);
            Widget<QCheckBox>(&settings, "bandwidthTestEnable")->click();
            Button(&settings, QDialogButtonBox::Ok)->click();
        }
        EXPECT_EQ(StoredService()["settings"]["bwtest"], c.bwtest);
        EXPECT_EQ(StoredProfile("Twitch", "AddonChoice"), c.choice);
        EXPECT_EQ(twitchAccountsMade, c.reloaded ? 1 : 0);
        if (c.account)
            EXPECT_EQ(window->auth != account, c.reloaded);
    }
}

// ---------------------------------------------------------------------------
// End to end

// A custom RTMP server entered on the page is where Start Streaming goes.
TEST_F(SettingsStream, CustomRtmpServerReceivesTheStream)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    std::vector<QTcpSocket *> sockets;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connections++;
            sockets.push_back(socket);
        }
    });

    StartWindow();
    {
        VYNBasicSettings settings(window.get());
        Widget<QRadioButton>(&settings, "brantovexRtmpRadioButton")->click();
        const QString url = QString("rtmp://127.0.0.1:%1/live").arg(server.serverPort());
        Widget<QLineEdit>(&settings, "customServer")->setText(url);
        Widget<QLineEdit>(&settings, "key")->setText("e2e-key");
        Button(&settings, QDialogButtonBox::Ok)->click();
    }
    EXPECT_STREQ(vyn_service_get_type(window->GetService()), "rtmp_custom");
    EXPECT_EQ(StoredService()["type"], "rtmp_custom");

    window->StartStreaming();
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return streaming_active.load() && connections == 1; }));

    window->StopStreaming();
    ASSERT_TRUE(vyn_test::ProcessUntil([] { return !streaming_active.load(); }));
}
