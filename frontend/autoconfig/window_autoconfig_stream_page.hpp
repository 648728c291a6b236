#pragma once

#include <QString>
#include <QWizardPage>

#include <memory>
#include <string>

class AutoConfig;
class Auth;
class Ui_AutoConfigStreamPage;
struct StreamAccountWidgets;

// The wizard's stream service: a listed service or a custom server, the
// server, an account or a stream key, the bitrate or a bandwidth test with
// the regions it may try, and whether hardware encoding is preferred.
class AutoConfigStreamPage : public QWizardPage
{
    Q_OBJECT

public:
    enum class ServiceItemKind { Service, ShowAll, Custom };

    explicit AutoConfigStreamPage(QWidget *parent = nullptr);
    ~AutoConfigStreamPage() override;

    bool isComplete() const override;
    int nextId() const override;
    bool validatePage() override;

    void LoadServices(bool showAll);
    void OnAuthConnected();
    void OnOAuthStreamKeyConnected();

    // An account disconnected here leaves the main window, and the service
    // forgets its login, only when the wizard is accepted: ApplyDisconnect.
    void ApplyDisconnect();

    std::shared_ptr<Auth> account;
    std::unique_ptr<Ui_AutoConfigStreamPage> ui;
    QString lastServiceName;
    bool complete = false;

public slots:
    void on_show_clicked();
    void on_connectAccount_clicked();
    void on_disconnectAccount_clicked();
    void on_useStreamKey_clicked();

    void ServiceChanged();
    void UpdateKeyLink();
    void UpdateMoreInfoLink();
    void UpdateServerList();
    void UpdateCompleted();

    void reset_service_ui_fields(std::string &service);

private:
    AutoConfig *Wizard() const;
    ServiceItemKind SelectedKind() const;
    StreamAccountWidgets AccountWidgets() const;

    bool accountDisconnected = false;
    // The service whose login is forgotten on Finish.
    std::string disconnectedService;
};
