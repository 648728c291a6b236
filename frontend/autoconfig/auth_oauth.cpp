/*
 * Keeps OAuth accounts: a second registry, filled beside the base one, holds each type's login and
 * cookie-deleting functions, and tokens live in a profile section named after the service.
 * GetTokenInternal builds a form body, sends it to the token endpoint on a worker while the GUI
 * waits, and parses the JSON answer. It changes the account's tokens only after the whole answer
 * has been checked. OAuthStreamKey copies its stream key into the current service's settings, and
 * a small XOR routine unscrambles a string in place.
 */
#include "autoconfig/auth_oauth.hpp"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <ctime>
#include <vector>

#include <nlohmann/json.hpp>
#include <util/config-file.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// The registered OAuth types, in registration order; only ever appended.
std::vector<OAuthInfo> &LoginCBs()
{
    // RegisterOAuth appends here in the same call that appends to the base registry, so searches
    // meet the types in registration order.
    static std::vector<OAuthInfo> loginCBs;
    return loginCBs;
}

// Tokens count as expired this many seconds before their expiry time.
constexpr uint64_t ExpiryMarginSec = 5;
// Seconds given to GetRemoteFile for one token request.
constexpr int TokenRequestTimeoutSec = 5;

uint64_t NowSec()
{
    return static_cast<uint64_t>(time(nullptr));
}

// Client secrets and refresh tokens travel to the token endpoint only over
// an encrypted connection, or to this machine itself.
bool TokenEndpointAllowed(const char *url)
{
    QUrl endpoint(QString::fromUtf8(url));
    QString scheme = endpoint.scheme().toLower();
    if (scheme == "https")
        return !endpoint.host().isEmpty();
    if (scheme != "http")
        return false;
    QString host = endpoint.host();
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// A missing key or a value of another type gives an empty string, so an answer without "error"
// reads as no error.
std::string JsonString(const nlohmann::json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing or non-numeric value gives 0.
int64_t JsonInt(const nlohmann::json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<int64_t>() : 0;
}

// A value of the token request's form body: codes, tokens and addresses may
// hold "&", "=", "+" or "%", which would otherwise change the form.
std::string FormValue(const std::string &value)
{
    // Example: "a&b=c" becomes "a%26b%3Dc", so it stays one value of the form.
    return QByteArray::fromStdString(value).toPercentEncoding().toStdString();
}
} // namespace

// The login entry is appended first, then RegisterAuth adds the definition, so Create, AuthType
// and External also find the type.
void OAuth::RegisterOAuth(const Def &d, CreateFunction create, LoginFunction login, DeleteCookiesFunction deleteCookies)
{
    LoginCBs().push_back({d, std::move(login), std::move(deleteCookies)});
    RegisterAuth(d, std::move(create));
}

// Only the first matching entry is used; an entry with an empty service name matches every service
// and shadows any entry registered after it.
std::shared_ptr<Auth> OAuth::Login(QWidget *parent, const std::string &service)
{
    for (const OAuthInfo &info : LoginCBs()) {
        if (!AuthServiceMatches(info.def.serviceName, service))
            continue;
        // The window that asked (the settings dialog, the wizard) may be
        // closed while the login and its token requests run; the account is
        // then handed to no one.
        QPointer<QWidget> owner(parent);
        // The QPointer clears itself if parent is destroyed during this call.
        std::shared_ptr<Auth> account = info.loginFunction(parent, service);
        // A null parent was never a window, so it never counts as closed.
        if (parent && !owner) {
            blog(LOG_WARNING, "OAuth::Login: the window that asked for the login was closed; login dropped");
            return nullptr;
        }
        return account;
    }
    return nullptr;
}

// Unlike Login, every matching entry's cleaner runs, not just the first.
void OAuth::DeleteCookies(const std::string &service)
{
    for (const OAuthInfo &info : LoginCBs()) {
        if (AuthServiceMatches(info.def.serviceName, service))
            info.cookieCleaner();
    }
}

// Auth::Save calls this after writing the type, then restricts the profile file and saves it.
void OAuth::SaveInternal()
{
    config_t *config = VYNBasic::Get()->Config();
    const char *section = service().c_str();
    config_set_string(config, section, "RefreshToken", refreshToken.c_str());
    config_set_string(config, section, "Token", accessToken.c_str());
    config_set_uint(config, section, "ExpireTime", expiryTime);
    config_set_int(config, section, "ScopeVer", scopeVersion);
}

// Missing keys read as empty strings or 0. Token-only accounts need an access token and others a
// refresh token; false makes Auth::Load skip LoadUI.
bool OAuth::LoadInternal()
{
    config_t *config = VYNBasic::Get()->Config();
    const char *section = service().c_str();
    const char *refresh = config_get_string(config, section, "RefreshToken");
    const char *token = config_get_string(config, section, "Token");
    refreshToken = refresh ? refresh : "";
    accessToken = token ? token : "";
    expiryTime = config_get_uint(config, section, "ExpireTime");
    scopeVersion = static_cast<int>(config_get_int(config, section, "ScopeVer"));
    return tokenOnly ? !accessToken.empty() : !refreshToken.empty();
}

// Example: with expiryTime 1000, at 996 the check is 1001 > 1000, so the token counts as expired;
// at 994 it is 999, so the token is still valid.
bool OAuth::TokenExpired()
{
    if (accessToken.empty())
        return true;
    return NowSec() + ExpiryMarginSec > expiryTime;
}

bool OAuth::GetToken(const char *url, const std::string &client_id, const std::string &secret,
                     const std::string &redirect_uri, int scope_ver, const std::string &auth_code, bool quiet)
{
    return GetTokenInternal(url, client_id, secret, redirect_uri, scope_ver, auth_code, quiet);
}

bool OAuth::GetToken(const char *url, const std::string &client_id, int scope_ver, const std::string &auth_code,
                     bool quiet)
{
    return GetTokenInternal(url, client_id, {}, {}, scope_ver, auth_code, quiet);
}

bool OAuth::GetTokenInternal(const char *url, const std::string &client_id, const std::string &secret,
                             const std::string &redirect_uri, int scope_ver, const std::string &auth_code, bool quiet)
{
    QString serviceName = QString::fromStdString(service());

    // A stored scope of 0 is never compared. Stored 2 against a required 3 asks LoginAgain; if
    // that declines, a warning is shown and the old tokens are used.
    if (scopeVersion >= 1 && scopeVersion < scope_ver) {
        if (LoginAgain())
            return true;
        VYNMessageBox::warning(VYNBasic::Get(), QTStr("Auth.InvalidScope.Title"),
                               QTStr("Auth.InvalidScope.Text").arg(serviceName));
    }

    // A refresh happens only once the token has expired; an authorization code is always
    // exchanged.
    if (auth_code.empty() && !TokenExpired())
        return true;

    // The account's owner (a settings dialog, the wizard) may let it go while
    // the GUI thread waits for the answer: the account stays alive until the
    // request is through, and one deleted outright is not touched again.
    std::shared_ptr<Auth> keepAlive = weak_from_this().lock();
    QPointer<OAuth> self(this);

    try {
        if (!url || !TokenEndpointAllowed(url))
            throw ErrorInfo("Failed to get token from remote", "The token address must use https");

        // Example: client_id "a b" is sent as "client_id=a%20b".
        std::string post_data = "action=redirect&client_id=" + FormValue(client_id);
        if (!secret.empty())
            post_data += "&client_secret=" + FormValue(secret);
        if (!redirect_uri.empty())
            post_data += "&redirect_uri=" + FormValue(redirect_uri);
        if (!auth_code.empty())
            post_data += "&grant_type=authorization_code&code=" + FormValue(auth_code);
        else
            post_data += "&grant_type=refresh_token&refresh_token=" + FormValue(refreshToken);

        bool success = false;
        std::string output;
        std::string error;
        std::string address = url;
        // The lambda writes success, output and error by reference; they are read only after the
        // call below returns.
        auto request = [&] {
            success =
                GetRemoteFile(address.c_str(), output, error, nullptr, "application/x-www-form-urlencoded", "",
                              post_data.c_str(), std::vector<std::string>(), nullptr, TokenRequestTimeoutSec, true, 0);
        };
        ExecThreadedWithoutBlocking(request, QTStr("Auth.Authing.Title"), QTStr("Auth.Authing.Text").arg(serviceName));
        // The QPointer cleared, so the object is gone and none of its members may be touched.
        if (!self) {
            blog(LOG_WARNING, "GetTokenInternal: the account was deleted while its token request ran");
            return false;
        }

        if (!success || output.empty())
            throw ErrorInfo("Failed to get token from remote", error);

        nlohmann::json json;
        try {
            json = nlohmann::json::parse(output);
        } catch (const nlohmann::json::parse_error &e) {
            // The parser's own message quotes the text it stopped in, which
            // may be part of a token: only the position is told.
            throw ErrorInfo("Failed to parse json", "syntax error at byte " + std::to_string(e.byte));
        }
        if (!json.is_object())
            throw ErrorInfo("Failed to parse json", "The answer is not a JSON object");

        std::string answerError = JsonString(json, "error");
        // When quiet, or when LoginAgain declines, invalid_grant falls through and is raised as
        // the error below.
        if (!quiet && answerError == "invalid_grant") {
            if (LoginAgain())
                return true;
        }
        if (!answerError.empty())
            throw ErrorInfo(answerError, JsonString(json, "error_description"));

        // The answer is read in full before the account changes: a failed
        // request leaves the tokens it had, a valid one included.
        uint64_t newExpiry = NowSec() + static_cast<uint64_t>(JsonInt(json, "expires_in"));
        std::string newAccessToken = JsonString(json, "access_token");
        if (newAccessToken.empty())
            throw ErrorInfo("Failed to get token from remote", "");

        std::string newRefreshToken;
        // A code exchange must return a refresh token; a refresh answer may leave it out.
        if (!auth_code.empty()) {
            newRefreshToken = JsonString(json, "refresh_token");
            if (newRefreshToken.empty())
                throw ErrorInfo("Failed to get refresh token from remote", "");
        }

        expiryTime = newExpiry;
        accessToken = std::move(newAccessToken);
        // A refresh keeps the refresh token and scope the login granted.
        if (!auth_code.empty()) {
            refreshToken = std::move(newRefreshToken);
            scopeVersion = scope_ver;
        }
        return true;

    } catch (const ErrorInfo &info) {
        // Quiet requests only log their failure.
        if (!quiet) {
            QString text =
                QTStr("Auth.AuthFailure.Text")
                    .arg(serviceName, QString::fromStdString(info.summary), QString::fromStdString(info.detail));
            VYNMessageBox::warning(VYNBasic::Get(), QTStr("Auth.AuthFailure.Title"), text);
        }
        blog(LOG_WARNING, "%s: %s: %s", "GetTokenInternal", info.summary.c_str(), info.detail.c_str());
    }
    return false;
}

void OAuthStreamKey::OnStreamConfig()
{
    // With no key, the service settings stay as they are.
    if (streamKey.empty())
        return;

    VYNBasic *main = VYNBasic::Get();
    if (!main)
        return;
    vyn_service_t *service = main->GetService();
    VYNDataAutoRelease settings = vyn_service_get_settings(service);

    bool bwtest = vyn_data_get_bool(settings, "bwtest");
    // Only the exact name "Twitch" gets the test suffix, and only when the settings ask for a
    // bandwidth test.
    if (bwtest && def.serviceName == "Twitch")
        vyn_data_set_string(settings, "key", (streamKey + "?bandwidthtest=true").c_str());
    else
        vyn_data_set_string(settings, "key", streamKey.c_str());

    // settings is released by VYNDataAutoRelease when the method ends.
    vyn_service_update(service, settings);
}

// XOR with the same key is its own inverse, so running this twice gives back the input.
extern "C" void deobfuscate_str(char *str, uint64_t key)
{
    if (!str)
        return;
    for (size_t i = 0; str[i]; i++) {
        // Example: byte 19 uses group 3, the high half of the key's byte 1; byte 16 starts again
        // at group 0.
        size_t group = i % 16;
        auto byte = static_cast<unsigned char>(key >> ((group / 2) * 8));
        unsigned char nibble = (group % 2) ? (byte >> 4) : (byte & 0xF);
        str[i] = static_cast<char>(static_cast<unsigned char>(str[i]) ^ nibble);
    }
}
