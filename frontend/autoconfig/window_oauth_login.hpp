#pragma once

// The browser login dialog: shows a service's login page in an embedded
// browser widget and picks the authorization code (or the access token) out
// of the address the page is redirected to. Only a redirect to the login
// service's own address (scheme, host, port and path) that carries back the
// state the page was opened with counts.

#include <QDialog>
#include <QString>

#include <string>

class QCefWidget;

class OAuthLogin : public QDialog
{
    Q_OBJECT

public:
    OAuthLogin(QWidget *parent, const std::string &url, bool token);
    ~OAuthLogin() override;

    int exec() override;

    // The code or token of an accepted dialog.
    const QString &GetCode() const { return loginCode; }
    // A rejected dialog whose browser widget could not be made.
    bool failed() const { return browserFailed; }

public slots:
    void urlChanged(const QString &url);

private:
    QCefWidget *browserWidget = nullptr;
    QString loginCode;
    bool wantToken = false;
    bool browserFailed = false;
    // The "state" the login page was opened with; the redirect must carry it
    // back unchanged.
    QString expectedState;
};
