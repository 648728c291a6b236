/*
 * Shows a service's login page in an embedded browser dialog and accepts once the browser reaches
 * the service's redirect address with a code or token and the expected state. The constructor
 * keeps the "state" query value of the starting address. It builds the browser widget with a
 * Cancel button below it and routes the widget's address changes to urlChanged. exec rejects at
 * once when no widget exists. urlChanged compares addresses with SameEndpoint, which treats a
 * missing port as the scheme's default.
 */
#include "autoconfig/window_oauth_login.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <browser-panel.hpp>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/vyn_app.hpp"

namespace
{
int DefaultPort(const QUrl &url)
{
    QString scheme = url.scheme().toLower();
    return scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
}

// Whether the address leads to the same place as the redirect address.
bool SameEndpoint(const QUrl &address, const QUrl &redirect)
{
    // Query and fragment are not compared; only scheme, host, port and path must agree.
    return address.isValid() && redirect.isValid() &&
           address.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
           address.host().compare(redirect.host(), Qt::CaseInsensitive) == 0 &&
           address.port(DefaultPort(address)) == redirect.port(DefaultPort(redirect)) &&
           address.path(QUrl::FullyEncoded) == redirect.path(QUrl::FullyEncoded);
}
} // namespace

OAuthLogin::OAuthLogin(QWidget *parent, const std::string &url, bool token)
    : QDialog(parent), wantToken(token),
      expectedState(QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue("state", QUrl::FullyDecoded))
{
    // Without the browser module the constructor stops here, leaving browserWidget null. exec then
    // rejects at once while failed() stays false.
    if (!cef)
        return;

    setWindowTitle("Auth");
    setMinimumSize(400, 400);
    resize(700, 700);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    VYNBasic::InitBrowserPanelSafeBlock();

    browserWidget = cef->create_widget(nullptr, url, panel_cookies);
    // A widget that could not be made is reported through failed() after exec rejects.
    if (!browserWidget) {
        browserFailed = true;
        return;
    }

    connect(browserWidget, &QCefWidget::titleChanged, this, &QWidget::setWindowTitle);
    connect(browserWidget, &QCefWidget::urlChanged, this, &OAuthLogin::urlChanged);

    auto *close = new QPushButton(QTStr("Cancel"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);

    auto *bottomLayout = new QHBoxLayout();
    bottomLayout->addStretch();
    bottomLayout->addWidget(close);
    bottomLayout->addStretch();

    auto *topLayout = new QVBoxLayout(this);
    topLayout->addWidget(browserWidget);
    topLayout->addLayout(bottomLayout);
}

OAuthLogin::~OAuthLogin()
{
    delete browserWidget;
}

int OAuthLogin::exec()
{
    // Without a browser widget the dialog is never shown.
    if (browserWidget)
        return QDialog::exec();
    return QDialog::Rejected;
}

void OAuthLogin::urlChanged(const QString &url)
{
    QUrl address(url);
    if (!SameEndpoint(address, QUrl(QString::fromStdString(ServiceURL("AuthRedirectURL")))))
        return;

    // The code comes as a query item; a token may come in the fragment,
    // which is written like a query.
    QUrlQuery query(address);
    QUrlQuery fragment(address.fragment(QUrl::FullyEncoded));
    const QString item = wantToken ? "access_token" : "code";
    // A value in the query wins; otherwise the fragment is read. For example,
    // "#access_token=abc&state=xyz" is read from the fragment.
    const QUrlQuery &carrier = query.hasQueryItem(item) ? query : fragment;
    QString value = carrier.queryItemValue(item, QUrl::FullyDecoded);
    if (value.isEmpty())
        return;

    // The state is taken from the same part as the value when present there, otherwise from the
    // other part.
    const QUrlQuery &other = &carrier == &query ? fragment : query;
    QString state = (carrier.hasQueryItem("state") ? carrier : other).queryItemValue("state", QUrl::FullyDecoded);
    // A redirect with the wrong state is ignored and the dialog stays open for a later address
    // change.
    if (state != expectedState) {
        blog(LOG_WARNING, "OAuthLogin: state mismatch in the login redirect");
        return;
    }

    // The value is stored before accept so GetCode can read it once exec returns.
    loginCode = value;
    accept();
}
