#pragma once

// Stream-service accounts: the abstract account, the definition of an account
// type and the process-wide registry that maps service names to types.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Accounts are held through shared pointers; an account keeps itself alive
// through its own token requests (enable_shared_from_this).
class Auth : public QObject, public std::enable_shared_from_this<Auth>
{
    Q_OBJECT

protected:
    virtual void SaveInternal() = 0;
    virtual bool LoadInternal() = 0;

public:
    enum class AccountKind : uint32_t {
        None = 0,
        OAuthKey = 1,
        OAuthKeyAlt = 2,
    };

    struct Def {
        std::string serviceName;
        AccountKind kind = AccountKind::None;
        bool externalLogin = false;
        bool managesBroadcasts = false;
    };

    // Raised by token requests and handled where they are made.
    struct ErrorInfo {
        std::string summary;
        std::string detail;

        ErrorInfo(std::string summary_, std::string detail_) : summary(std::move(summary_)), detail(std::move(detail_))
        {
        }
    };

    using CreateFunction = std::function<std::shared_ptr<Auth>()>;

    explicit Auth(const Def &d) : def(d) {}
    ~Auth() override = default;

    virtual void LoadUI() {}
    virtual void OnStreamConfig() {}

    const Def &GetDef() const { return def; }
    const std::string &service() const { return def.serviceName; }
    AccountKind type() const { return def.kind; }
    bool external() const { return def.externalLogin; }
    bool broadcastFlow() const { return def.managesBroadcasts; }

    static std::shared_ptr<Auth> Create(const std::string &service);
    static AccountKind AuthType(const std::string &service);
    static bool External(const std::string &service);
    static void Load();
    static void Save();

    static void RegisterAuth(const Def &d, CreateFunction create);

protected:
    Def def;
};

// One entry of the registry: an account type's definition and the function
// that creates an account of it.
struct AuthInfo {
    Auth::Def def;
    Auth::CreateFunction create;
};

// Whether a definition for defName serves the service: an empty name serves
// every service, any other serves the services whose name contains it.
bool AuthServiceMatches(const std::string &defName, const std::string &service);
