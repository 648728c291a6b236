#pragma once

// What the settings dialog's Stream page and the wizard's stream page share:
// the engine's list of common services with their servers and links, the
// stream key widgets and the account rows of both pages.

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>

#include <vyn.hpp>

class Auth;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;
class UrlPushButton;

// The names of the firm's two services as the settings' Stream page shows
// them on its service buttons and keeps them in a service's "service": the
// WebRTC service, and the RTMP ingest, whose service is a custom server
// ("rtmp_custom").
extern const char *const firmWebrtcServiceName;
extern const char *const firmRtmpServiceName;

// Runs the common list's "service" callback for a service name and holds
// what it filled: the "server" list and the links in the settings.
struct CommonServiceInfo {
    VYNProperties props;
    VYNDataAutoRelease settings;

    explicit CommonServiceInfo(const QString &name);

    QString String(const char *name) const;
};

// The names of the common list, in the engine's order; with all of them, the
// full list sorted without regard to case.
QStringList CommonServiceNames(bool showAll);

// Fills a combo box with the servers of a common-list service, each with its
// address as item data.
void FillServerList(QComboBox *server, const QString &serviceName);

void SetVisible(std::initializer_list<QWidget *> widgets, bool visible);

// Moves a row of a form to a position: a widget inserted again leaves its
// former place, which stays behind as an empty row.
void MoveRow(QFormLayout *layout, int row, QWidget *label, QWidget *field);

// Shows the button with the link when it is a web address, hides it otherwise.
void ShowLink(UrlPushButton *button, const QString &text);

// The stream key's label and the button to the page where the service hands
// out its keys; a custom server at Facebook's ingest gets Facebook's page.
void UpdateStreamKeyLink(QLabel *label, UrlPushButton *button, const QString &serviceName, bool custom,
                         const QString &customServer);

// The service's "more info" page on the button, or no button.
void UpdateMoreInfoButton(UrlPushButton *button, const QString &serviceName);

// Switches a secret field between hidden and shown, with the button's text.
void ToggleSecret(QLineEdit *edit, QPushButton *button);

// The account rows of a stream page.
struct StreamAccountWidgets {
    QStackedWidget *stack; // page 0 logs in, page 1 takes the stream key
    QWidget *streamKeyWidget;
    QWidget *streamKeyLabel;
    QWidget *connectAccount2;
    QWidget *useStreamKeyAdv;
    QWidget *connectedAccountLabel;
    QWidget *connectedAccountText;
    QWidget *disconnectAccount;

    // A service that came to the page fresh: the login page where the
    // service has an account type, unless keyPage asks for the stream key
    // page; the stream key page otherwise. A service that logs in outside
    // the browser offers its login buttons where externalLoginOffered says.
    void Reset(const std::string &serviceName, bool keyPage, bool externalLoginOffered) const;

    // A connected account that hands out the stream key: its key goes into
    // the key field, which is hidden behind the disconnect button.
    void ShowStreamKeyAccount(Auth *account, QLineEdit *key) const;
};
