#include "autoconfig/window_oauth_login.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <browser-panel.hpp>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/vyn_app.hpp"

OAuthLogin::OAuthLogin(QWidget *parent, const std::string &url, bool token) : QDialog(parent), wantToken(token)
{
    if (!cef)
        return;

    setWindowTitle("Auth");
    setMinimumSize(400, 400);
    resize(700, 700);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    VYNBasic::InitBrowserPanelSafeBlock();

    browserWidget = cef->create_widget(nullptr, url, panel_cookies);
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
    if (browserWidget)
        return QDialog::exec();
    return QDialog::Rejected;
}

void OAuthLogin::urlChanged(const QString &url)
{
    // The marker must start a parameter: "barcode=" holds no code.
    const QString marker = wantToken ? "access_token=" : "code=";
    qsizetype pos = url.indexOf(marker);
    while (pos > 0 && !QString("?&#").contains(url[pos - 1]))
        pos = url.indexOf(marker, pos + 1);
    if (pos <= 0)
        return;

    if (!url.startsWith(QString::fromStdString(ServiceURL("AuthRedirectURL"))))
        return;

    qsizetype start = pos + marker.size();
    qsizetype end = url.indexOf('&', start);
    loginCode = end < 0 ? url.mid(start) : url.mid(start, end - start);
    accept();
}
