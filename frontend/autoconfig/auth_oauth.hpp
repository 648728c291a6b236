#pragma once

// Accounts of services that log in with OAuth: tokens kept in the profile,
// obtained and renewed at the service's token endpoint, and the registry of
// the login and cookie-deleting functions per service.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "autoconfig/auth_base.hpp"

class QWidget;

class OAuth : public Auth
{
    Q_OBJECT

public:
    using LoginFunction = std::function<std::shared_ptr<Auth>(QWidget *parent, const std::string &service)>;
    using DeleteCookiesFunction = std::function<void()>;

    explicit OAuth(const Def &d) : Auth(d) {}

    static std::shared_ptr<Auth> Login(QWidget *parent, const std::string &service);
    static void DeleteCookies(const std::string &service);

    static void RegisterOAuth(const Def &d, CreateFunction create, LoginFunction login,
                              DeleteCookiesFunction deleteCookies);

protected:
    std::string refreshToken;
    std::string accessToken;
    bool tokenOnly = false;
    uint64_t expiryTime = 0;
    int scopeVersion = 0;

    void SaveInternal() override;
    bool LoadInternal() override;

    virtual bool LoginAgain() = 0;

    bool TokenExpired();
    // With an authorization code: exchanges it for tokens. Without one:
    // renews the access token when it has expired. True when the account
    // holds a usable access token; quiet shows no box and asks no new login.
    bool GetToken(const char *url, const std::string &client_id, const std::string &secret,
                  const std::string &redirect_uri, int scope_ver, const std::string &auth_code, bool quiet);
    bool GetToken(const char *url, const std::string &client_id, int scope_ver, const std::string &auth_code,
                  bool quiet);

private:
    bool GetTokenInternal(const char *url, const std::string &client_id, const std::string &secret,
                          const std::string &redirect_uri, int scope_ver, const std::string &auth_code, bool quiet);
};

class OAuthStreamKey : public OAuth
{
    Q_OBJECT

protected:
    std::string streamKey;

public:
    explicit OAuthStreamKey(const Def &d) : OAuth(d) {}

    const std::string &key() const { return streamKey; }

    void OnStreamConfig() override;
};

// One entry of the OAuth registry.
struct OAuthInfo {
    Auth::Def def;
    OAuth::LoginFunction loginFunction;
    OAuth::DeleteCookiesFunction cookieCleaner;
};

// Unscrambles a NUL-terminated text in place: byte i is XORed with 4-bit
// group i mod 16 of key (group 2k is the low half of the key's byte k, group
// 2k+1 its high half, least significant byte first).
extern "C" void deobfuscate_str(char *str, uint64_t key);
