/*
 * Widget helpers shared by stream pages, built on the engine's "rtmp_common" service properties.
 * CommonServiceInfo puts a service name into fresh settings and runs the "service" property's
 * modified callback; afterwards the properties' "server" list and the settings' link strings
 * describe that service. FillServerList, UpdateStreamKeyLink and UpdateMoreInfoButton each build
 * their own instance. Links reach a button only through ShowLink, which accepts web addresses
 * alone. StreamAccountWidgets switches the account rows between the login page, the stream key
 * page and the connected state.
 */
#include "settings/stream_service_widgets.hpp"

#include "autoconfig/auth_base.hpp"
#include "autoconfig/auth_oauth.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/url_push_button.hpp"
#include "shell/vyn_app.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

#include <algorithm>

const char *const firmWebrtcServiceName = "Kelbo WebRTC";
const char *const firmRtmpServiceName = "Kelbo RTMP";

namespace
{
// Custom servers at Facebook's ingest get their stream key at the producer.
constexpr const char *kFacebookIngest = "live-api-s.facebook.com";
// Replaces the service's key link when a custom server's address contains the ingest host above.
constexpr const char *kFacebookProducer = "https://www.facebook.com/live/producer";

// Links from the services list open in the browser; anything but a web
// address is no link at all.
QUrl WebLink(const QString &text)
{
    // Strict parsing rejects malformed text; a scheme other than http or https, or no host, also
    // yields an empty QUrl, which ShowLink treats as no link.
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return {};
    return url;
}
} // namespace

// Each instance fetches its own properties and settings; the modified callback of "service" fills
// both for the given name, and String reads what that callback put there.
CommonServiceInfo::CommonServiceInfo(const QString &name)
    : props(vyn_get_service_properties("rtmp_common")), settings(vyn_data_create())
{
    vyn_data_set_string(settings, "service", name.toStdString().c_str());
    vyn_property_modified(vyn_properties_get(props, "service"), settings);
}

QString CommonServiceInfo::String(const char *name) const
{
    return QString::fromUtf8(vyn_data_get_string(settings, name));
}

QStringList CommonServiceNames(bool showAll)
{
    VYNProperties props = vyn_get_service_properties("rtmp_common");
    VYNDataAutoRelease settings = vyn_data_create();
    // The flag goes through its own property's callback before the service list is read, since
    // that callback decides which services the list holds.
    vyn_data_set_bool(settings, "show_all", showAll);
    vyn_property_modified(vyn_properties_get(props, "show_all"), settings);

    vyn_property_t *services = vyn_properties_get(props, "service");
    QStringList names;
    const size_t count = vyn_property_list_item_count(services);
    for (size_t i = 0; i < count; i++)
        names << QString::fromUtf8(vyn_property_list_item_string(services, i));
    // Only the full list is sorted, case-insensitively; the short list keeps the engine's order.
    if (showAll)
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void FillServerList(QComboBox *server, const QString &serviceName)
{
    CommonServiceInfo info(serviceName);
    vyn_property_t *servers = vyn_properties_get(info.props, "server");

    // Cleared first so no server of the previous service stays.
    server->clear();
    const size_t count = vyn_property_list_item_count(servers);
    for (size_t i = 0; i < count; i++) {
        // Item text is the server's display name, item data its address.
        server->addItem(QString::fromUtf8(vyn_property_list_item_name(servers, i)),
                        QString::fromUtf8(vyn_property_list_item_string(servers, i)));
    }
}

void SetVisible(std::initializer_list<QWidget *> widgets, bool visible)
{
    for (QWidget *widget : widgets)
        widget->setVisible(visible);
}

void MoveRow(QFormLayout *layout, int row, QWidget *label, QWidget *field)
{
    // The label is optional: without one the field is inserted as a row alone.
    if (label)
        layout->removeWidget(label);
    layout->removeWidget(field);
    if (label)
        layout->insertRow(row, label, field);
    else
        layout->insertRow(row, field);
}

void ShowLink(UrlPushButton *button, const QString &text)
{
    QUrl url = WebLink(text);
    if (!url.isEmpty())
        button->setTargetUrl(url);
    button->setVisible(!url.isEmpty());
}

void UpdateStreamKeyLink(QLabel *label, UrlPushButton *button, const QString &serviceName, bool custom,
                         const QString &customServer)
{
    CommonServiceInfo info(serviceName);
    QString link = info.String("stream_key_link");
    // Only a custom server is checked, after trimming whitespace; any address containing the
    // ingest host gets the producer page.
    if (custom && customServer.trimmed().contains(kFacebookIngest))
        link = kFacebookProducer;

    // One service calls its key an encoder key; every other service gets the stream key text.
    label->setText(QTStr(serviceName == "Dacast" ? "Basic.AutoConfig.StreamPage.EncoderKey"
                                                 : "Basic.AutoConfig.StreamPage.StreamKey"));
    ShowLink(button, link);
}

void UpdateMoreInfoButton(UrlPushButton *button, const QString &serviceName)
{
    CommonServiceInfo info(serviceName);
    ShowLink(button, info.String("more_info_link"));
}

void ToggleSecret(QLineEdit *edit, QPushButton *button)
{
    // The button names the next action: Hide once the text is shown, Show once it is hidden.
    const bool hidden = edit->echoMode() == QLineEdit::Password;
    edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    button->setText(QTStr(hidden ? "Hide" : "Show"));
}

void StreamAccountWidgets::Reset(const std::string &serviceName, bool keyPage, bool externalLoginOffered) const
{
    // Three cases: external login hides the key rows and shows its login buttons only when
    // offered; with the browser, the login page for a service with an account kind unless keyPage;
    // otherwise the key page without login buttons.
    if (Auth::External(serviceName)) {
        SetVisible({streamKeyWidget, streamKeyLabel}, false);
        SetVisible({connectAccount2, useStreamKeyAdv}, externalLoginOffered);
        stack->setCurrentIndex(1);
    } else if (cef) {
        const bool hasAccount = Auth::AuthType(serviceName) != Auth::AccountKind::None;
        stack->setCurrentIndex(hasAccount && !keyPage ? 0 : 1);
        SetVisible({streamKeyWidget, streamKeyLabel}, true);
        connectAccount2->setVisible(hasAccount);
        useStreamKeyAdv->setVisible(false);
    } else {
        SetVisible({connectAccount2, useStreamKeyAdv}, false);
        stack->setCurrentIndex(1);
    }
    // In every case the connected-account rows start hidden.
    SetVisible({connectedAccountLabel, connectedAccountText, disconnectAccount}, false);
}

void StreamAccountWidgets::ShowStreamKeyAccount(Auth *account, QLineEdit *key) const
{
    // Only stream-key accounts fill the field, and only with a non-empty key; otherwise the field
    // keeps its text.
    auto *keyAccount = dynamic_cast<OAuthStreamKey *>(account);
    if (keyAccount && !keyAccount->key().empty())
        key->setText(QString::fromStdString(keyAccount->key()));

    // Every row but the disconnect button is hidden, the key field included.
    SetVisible({streamKeyWidget, streamKeyLabel, connectAccount2, useStreamKeyAdv, connectedAccountLabel,
                connectedAccountText},
               false);
    disconnectAccount->setVisible(true);
}
