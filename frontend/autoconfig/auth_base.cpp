#include "autoconfig/auth_base.hpp"

#include <QFile>

#include <vector>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"

namespace
{
// The registered account types, in registration order; only ever appended.
std::vector<AuthInfo> &AuthDefs()
{
    static std::vector<AuthInfo> authDefs;
    return authDefs;
}

const AuthInfo *FindAuthInfo(const std::string &service)
{
    for (const AuthInfo &info : AuthDefs()) {
        if (AuthServiceMatches(info.def.serviceName, service))
            return &info;
    }
    return nullptr;
}

// An account keeps its login in the profile's configuration file, so the
// file is readable by its owner only from the first time an account is saved
// there; later safe saves keep the file's permissions.
void RestrictProfileFile(config_t *config)
{
    const char *path = config_get_path(config);
    if (!path)
        return;
    QFile file(QString::fromUtf8(path));
    if (file.exists() && !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        blog(LOG_WARNING, "Auth::Save: could not restrict access to the profile's configuration");
}
} // namespace

bool AuthServiceMatches(const std::string &defName, const std::string &service)
{
    return defName.empty() || service.find(defName) != std::string::npos;
}

void Auth::RegisterAuth(const Def &d, CreateFunction create)
{
    AuthDefs().push_back({d, std::move(create)});
}

std::shared_ptr<Auth> Auth::Create(const std::string &service)
{
    const AuthInfo *info = FindAuthInfo(service);
    return info ? info->create() : nullptr;
}

Auth::AccountKind Auth::AuthType(const std::string &service)
{
    const AuthInfo *info = FindAuthInfo(service);
    return info ? info->def.kind : AccountKind::None;
}

bool Auth::External(const std::string &service)
{
    const AuthInfo *info = FindAuthInfo(service);
    return info && info->def.externalLogin;
}

void Auth::Load()
{
    VYNBasic *main = VYNBasic::Get();
    if (!main)
        return;

    const char *typeName = config_get_string(main->Config(), "Auth", "Type");
    main->auth = Create(typeName ? typeName : "");

    if (!main->auth) {
        main->SetBroadcastFlowEnabled(false);
        return;
    }

    // Keep the account alive through its own loading, whatever it does to
    // the main window's pointer.
    std::shared_ptr<Auth> account = main->auth;
    if (!account->LoadInternal())
        return;

    account->LoadUI();
    main->SetBroadcastFlowEnabled(account->def.managesBroadcasts);
}

void Auth::Save()
{
    VYNBasic *main = VYNBasic::Get();
    if (!main)
        return;

    config_t *config = main->Config();
    std::shared_ptr<Auth> account = main->auth;

    if (account) {
        config_set_string(config, "Auth", "Type", account->def.serviceName.c_str());
        account->SaveInternal();
        RestrictProfileFile(config);
    } else if (config_has_user_value(config, "Auth", "Type")) {
        config_remove_value(config, "Auth", "Type");
    } else {
        return;
    }

    config_save_safe(config, "tmp", nullptr);
}
