// OAuth accounts: the login registry, tokens kept in the profile, token
// requests against a loopback server, and the stream key they supply.

#include "auth_fixture.hpp"

#include <ctime>

#include "log_capture.hpp"
#include "shell/tests/http_test_server.hpp"

using namespace vyn_test;

namespace
{
// An OAuth account with its inner state open to the tests; a new login
// succeeds when the test says so.
class TestOAuth : public OAuthStreamKey
{
public:
    // The using-declarations expose OAuth's protected members, so the tests can set and read
    // tokens directly.
    explicit TestOAuth(const Def &d) : OAuthStreamKey(d) {}

    using OAuth::accessToken;
    using OAuth::expiryTime;
    using OAuth::GetToken;
    using OAuth::LoadInternal;
    using OAuth::refreshToken;
    using OAuth::SaveInternal;
    using OAuth::scopeVersion;
    using OAuth::TokenExpired;
    using OAuth::tokenOnly;
    using OAuthStreamKey::streamKey;

    int loginAgainCalls = 0;
    bool loginAgainResult = false;

    // Stands in for a new interactive login: it counts calls and returns the result the test
    // chose.
    bool LoginAgain() override
    {
        loginAgainCalls++;
        return loginAgainResult;
    }
};

// Wall-clock seconds, the unit these tests use for expiryTime.
uint64_t Now()
{
    return static_cast<uint64_t>(time(nullptr));
}

TEST(OAuthRegistry, LoginRunsTheFirstMatchAndCookiesAreDeletedForEveryMatch)
{
    std::vector<std::string> calls;
    // Each login records its definition's name and the service it was asked for, so the call list
    // shows which registration ran.
    auto login = [&calls](const char *name) {
        return [&calls, name](QWidget *, const std::string &service) -> std::shared_ptr<Auth> {
            calls.push_back(std::string("login ") + name + " for " + service);
            return std::make_shared<TestOAuth>(Auth::Def{name, Auth::AccountKind::OAuthKey});
        };
    };
    auto cleaner = [&calls](const char *name) {
        return [&calls, name] { calls.push_back(std::string("cookies ") + name); };
    };

    // Nothing serves the name yet.
    EXPECT_EQ(OAuth::Login(nullptr, "Mu Nu Live"), nullptr);
    // Before any registration serves the name, Login gives null and DeleteCookies runs no cleaner.
    OAuth::DeleteCookies("Mu Nu Live");
    EXPECT_TRUE(calls.empty());

    OAuth::RegisterOAuth(
        {"Mu", Auth::AccountKind::OAuthKey, true, false}, [] { return nullptr; }, login("Mu"), cleaner("Mu"));
    OAuth::RegisterOAuth(
        {"Nu Live", Auth::AccountKind::OAuthKeyAlt, false, false}, [] { return nullptr; }, login("Nu Live"),
        cleaner("Nu Live"));

    // "Mu Nu Live" contains both "Mu" and "Nu Live", but Login runs only the first registered
    // match, "Mu".
    std::shared_ptr<Auth> account = OAuth::Login(nullptr, "Mu Nu Live");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->service(), "Mu");
    EXPECT_EQ(calls, (std::vector<std::string>{"login Mu for Mu Nu Live"}));

    calls.clear();
    // DeleteCookies runs the cleaner of every matching registration, in registration order.
    OAuth::DeleteCookies("Mu Nu Live");
    EXPECT_EQ(calls, (std::vector<std::string>{"cookies Mu", "cookies Nu Live"}));

    // The account registry knows the types too.
    EXPECT_EQ(Auth::AuthType("Nu Live"), Auth::AccountKind::OAuthKeyAlt);
    EXPECT_TRUE(Auth::External("Mu"));
    calls.clear();
    // "Xi" matches neither registration, so no login and no cleaner runs.
    EXPECT_EQ(OAuth::Login(nullptr, "Xi"), nullptr);
    OAuth::DeleteCookies("Xi");
    EXPECT_TRUE(calls.empty());
}

TEST(OAuthTokens, TokensCountAsExpiredFiveSecondsEarly)
{
    TestOAuth account({"Expiry"});
    // A fresh account without an access token counts as expired.
    EXPECT_TRUE(account.TokenExpired()) << "no token";

    struct Case {
        const char *token;
        int64_t fromNow;
        bool expired;
    } cases[] = {
        {"t", 3600, false}, {"t", 6, false}, {"t", 5, false}, {"t", 4, true}, {"t", 0, true}, {"", 3600, true},
    };
    // With 5 or more seconds left the token is valid, and with 4 or fewer it is expired: for
    // example, expiry at now + 5 is not expired, but now + 4 is. An empty token is always expired.
    for (const Case &c : cases) {
        // Asked within one second of the clock, so the margin is exact.
        for (int attempt = 0; attempt < 5; attempt++) {
            // If the clock ticks between setting the expiry and checking it, the margin shifts by
            // a second, so the attempt is retried, at most five times.
            uint64_t now = Now();
            account.accessToken = c.token;
            account.expiryTime = now + c.fromNow;
            bool expired = account.TokenExpired();
            if (Now() != now)
                continue;
            EXPECT_EQ(expired, c.expired) << c.token << " " << c.fromNow;
            break;
        }
    }
}

// A loopback HTTP server plays the token endpoint, and one account keeps its state in the "Token
// Service" section.
class OAuthTokenRequest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        ASSERT_TRUE(server.Listening());
    }

    // Queues one answer with the given status and body; the remaining fields stay empty or false.
    void Answer(const std::string &body, int status = 200) { server.Respond({status, body, {}, false}); }

    // Exchange uses the GetToken overload with a client secret, redirect URI and code. Refresh
    // uses the overload without a secret and with an empty code, so it refreshes from
    // refreshToken.
    bool Exchange(TestOAuth &account, const std::string &code, bool quiet = true, int scope = 1)
    {
        return account.GetToken(server.Url("/token").c_str(), "client-9", "secret-3d", "http://127.0.0.1:1/cb", scope,
                                code, quiet);
    }
    bool Refresh(TestOAuth &account, bool quiet = true, int scope = 1)
    {
        return account.GetToken(server.Url("/token").c_str(), "client-9", scope, "", quiet);
    }

    HttpTestServer server;
    TestOAuth account{{"Token Service", Auth::AccountKind::OAuthKey}};
};

TEST_F(OAuthTokenRequest, ACodeIsExchangedForTokensThatTheProfileKeeps)
{
    Answer(R"({"access_token": "access-1", "refresh_token": "refresh-1", "expires_in": 3600})");
    uint64_t before = Now();
    // The scope argument 3 is what scopeVersion is expected to hold afterwards.
    ASSERT_TRUE(Exchange(account, "code-42", true, 3));

    std::vector<HttpTestServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/token");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // rfind at position 0 is a prefix test: the User-Agent must begin with "vyn-basic ".
    EXPECT_EQ(requests[0].Header("User-Agent").rfind("vyn-basic ", 0), 0u);
    // The fields come in exactly this order, with the redirect URI percent-encoded.
    EXPECT_EQ(requests[0].body,
              "action=redirect&client_id=client-9&client_secret=secret-3d"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb&grant_type=authorization_code&code=code-42");

    EXPECT_EQ(account.accessToken, "access-1");
    EXPECT_EQ(account.refreshToken, "refresh-1");
    EXPECT_EQ(account.scopeVersion, 3);
    // The expiry is now plus expires_in, bounded by the clock before and after the call.
    EXPECT_GE(account.expiryTime, before + 3600);
    EXPECT_LE(account.expiryTime, Now() + 3600);

    // SaveInternal writes four keys into the profile under the service name, and LoadInternal
    // reads them back into a fresh account.
    account.SaveInternal();
    config_t *config = window->Config();
    EXPECT_STREQ(config_get_string(config, "Token Service", "RefreshToken"), "refresh-1");
    EXPECT_STREQ(config_get_string(config, "Token Service", "Token"), "access-1");
    EXPECT_EQ(config_get_uint(config, "Token Service", "ExpireTime"), account.expiryTime);
    EXPECT_EQ(config_get_int(config, "Token Service", "ScopeVer"), 3);

    TestOAuth loaded({"Token Service"});
    EXPECT_TRUE(loaded.LoadInternal());
    EXPECT_EQ(loaded.refreshToken, "refresh-1");
    EXPECT_EQ(loaded.accessToken, "access-1");
    EXPECT_EQ(loaded.expiryTime, account.expiryTime);
    EXPECT_EQ(loaded.scopeVersion, 3);

    // Usable with a refresh token, or with an access token alone when the
    // type works without refresh tokens.
    config_set_string(config, "Token Service", "RefreshToken", "");
    // Without a refresh token LoadInternal fails, unless tokenOnly is set; then the access token
    // alone is enough. A missing section fails and leaves the expiry and scope at 0.
    EXPECT_FALSE(loaded.LoadInternal());
    loaded.tokenOnly = true;
    EXPECT_TRUE(loaded.LoadInternal());
    TestOAuth missing({"Missing Section"});
    EXPECT_FALSE(missing.LoadInternal());
    EXPECT_EQ(missing.expiryTime, 0u);
    EXPECT_EQ(missing.scopeVersion, 0);
}

TEST_F(OAuthTokenRequest, ARefreshAsksOnlyWhenTheTokenExpiredAndKeepsTheRefreshToken)
{
    account.refreshToken = "refresh-old";
    account.scopeVersion = 1;
    account.accessToken = "still-good";
    account.expiryTime = Now() + 600;
    // The token has 600 seconds left, so Refresh succeeds without sending any request.
    EXPECT_TRUE(Refresh(account));
    EXPECT_TRUE(server.Requests().empty());

    // Once the token is expired a refresh is sent. The refresh token in the answer is ignored, the
    // old one is kept, and the scope stays 1.
    account.expiryTime = Now() - 1;
    Answer(R"({"access_token": "access-new", "refresh_token": "refresh-new", "expires_in": 60})");
    ASSERT_TRUE(Refresh(account));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].body,
              "action=redirect&client_id=client-9&grant_type=refresh_token&refresh_token=refresh-old");
    EXPECT_EQ(account.accessToken, "access-new");
    EXPECT_EQ(account.refreshToken, "refresh-old");
    EXPECT_EQ(account.scopeVersion, 1);

    // With a code a request is always made.
    Answer(R"({"access_token": "a", "refresh_token": "r", "expires_in": 60})");
    // A code exchange sends a request even though the token just refreshed is still valid.
    ASSERT_TRUE(Exchange(account, "code-1"));
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(OAuthTokenRequest, EveryValueOfTheFormIsPercentEncoded)
{
    // Values as services hand them out: codes with "/" and "=", secrets with
    // "&" and "+", addresses with their own query.
    const std::string client = "client id&x=1";
    const std::string secret = "s+e%c/r=t";
    const std::string redirectUri = "http://127.0.0.1:1/cb?a=1&b=2";
    const std::string code = "4/0A=b&grant_type=password";
    Answer(R"({"access_token": "a", "refresh_token": "r=1&x", "expires_in": 60})");
    // Every value contains reserved characters. Unencoded, they would split the body into extra
    // fields, such as the grant_type hidden in the code.
    ASSERT_TRUE(account.GetToken(server.Url("/token").c_str(), client, secret, redirectUri, 1, code, true));

    // Forces Refresh to send a request, which then carries the refresh token from the exchange,
    // "r=1&x".
    account.expiryTime = 0;
    ASSERT_TRUE(Refresh(account));

    std::vector<HttpTestServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Splits the body on "&" and then on "=", expects exactly one "=" per item and decodes both
    // sides. An unencoded reserved character therefore shows up as a wrong count or a wrong pair.
    auto items = [](const std::string &body) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const QString &item : QString::fromStdString(body).split('&')) {
            QStringList parts = item.split('=');
            EXPECT_EQ(parts.size(), 2) << body;
            if (parts.size() == 2)
                pairs.emplace_back(QByteArray::fromPercentEncoding(parts[0].toUtf8()).toStdString(),
                                   QByteArray::fromPercentEncoding(parts[1].toUtf8()).toStdString());
        }
        return pairs;
    };
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(items(requests[0].body), (Items{{"action", "redirect"},
                                              {"client_id", client},
                                              {"client_secret", secret},
                                              {"redirect_uri", redirectUri},
                                              {"grant_type", "authorization_code"},
                                              {"code", code}}));
    EXPECT_EQ(items(requests[1].body), (Items{{"action", "redirect"},
                                              {"client_id", "client-9"},
                                              {"grant_type", "refresh_token"},
                                              {"refresh_token", "r=1&x"}}));
}

TEST_F(OAuthTokenRequest, AFailedRequestLeavesTheAccountAsItWas)
{
    struct Case {
        const char *answer;
        bool withCode;
    } cases[] = {
        {R"({"expires_in": 10})", false},
        {R"({"access_token": "", "expires_in": 10})", false},
        {R"({"access_token": "new-access", "expires_in": 10})", true},
        {R"({"error": "server_error", "access_token": "new-access", "expires_in": 10})", false},
        {R"(["access_token", "new-access"])", false},
    };
    // The rows are: no access token, an empty one, a code exchange answered without a refresh
    // token, an error field next to a token, and a JSON array. Each must fail without changing any
    // of the four fields.
    for (const Case &c : cases) {
        // A token still good to use, though near enough its end to be renewed.
        const uint64_t expiry = Now() + 3;
        // Three seconds left is under the five-second margin, so Refresh does send its request.
        account.accessToken = "still-valid";
        account.refreshToken = "refresh-kept";
        account.expiryTime = expiry;
        account.scopeVersion = 2;
        Answer(c.answer);
        EXPECT_FALSE(c.withCode ? Exchange(account, "code-1", true, 2) : Refresh(account, true, 2)) << c.answer;
        EXPECT_EQ(account.accessToken, "still-valid") << c.answer;
        EXPECT_EQ(account.refreshToken, "refresh-kept") << c.answer;
        EXPECT_EQ(account.expiryTime, expiry) << c.answer;
        EXPECT_EQ(account.scopeVersion, 2) << c.answer;
    }
}

TEST_F(OAuthTokenRequest, AnAccountLetGoWhileItsRequestRunsLivesUntilTheAnswerIsIn)
{
    // The settings dialog holds the account it is connecting; the user closes
    // the dialog while the token request is under way.
    struct Tracked : TestOAuth {
        using TestOAuth::TestOAuth;
        ~Tracked() override { *tokenAtDestruction = accessToken; }
        std::string *tokenAtDestruction = nullptr;
    };
    std::string tokenAtDestruction = "<alive>";
    auto held = std::make_shared<Tracked>(Auth::Def{"Token Service", Auth::AccountKind::OAuthKey});
    held->tokenAtDestruction = &tokenAtDestruction;
    std::weak_ptr<Tracked> watch = held;

    // The owner plays the dialog; destroying it drops the last strong pointer held outside the
    // request.
    auto *owner = new QWidget;
    QObject::connect(owner, &QObject::destroyed, [&held] { held.reset(); });

    // The last true field holds the answer back until Release, so the request is still running
    // when the owner goes.
    server.Respond({200, R"({"access_token": "late", "refresh_token": "r", "expires_in": 60})", {}, false, true});
    QTimer closer;
    // The timer fires while GetToken waits. Once the server has the request, it deletes the owner,
    // which drops the test's pointer, and then releases the answer.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (owner && !server.Requests().empty()) {
            delete owner;
            owner = nullptr;
            server.Release();
        }
    });
    closer.start(1);

    // A raw pointer, so that after held.reset() only what GetToken holds during the request keeps
    // the account alive.
    Tracked *account = watch.lock().get();
    EXPECT_TRUE(account->GetToken(server.Url("/token").c_str(), "client-9", "", "", 1, "code-1", true));
    EXPECT_EQ(owner, nullptr) << "the owner went while the request ran";
    EXPECT_TRUE(watch.expired()) << "nobody holds the account once the request is through";
    // The destructor records the access token, so "late" proves the answer was applied before the
    // account was destroyed.
    EXPECT_EQ(tokenAtDestruction, "late") << "the answer reached the account before it went";
}

TEST_F(OAuthTokenRequest, ALoginWhoseWindowClosedMeanwhileHandsNoAccountBack)
{
    auto *dialog = new QWidget;
    OAuth::RegisterOAuth(
        {"Closing Login Service", Auth::AccountKind::OAuthKey}, [] { return nullptr; },
        [](QWidget *parent, const std::string &) -> std::shared_ptr<Auth> {
            // The window goes while the login runs.
            delete parent;
            return std::make_shared<TestOAuth>(Auth::Def{"Closing Login Service", Auth::AccountKind::OAuthKey});
        },
        [] {});
    LogCapture log;
    // The login function deletes the parent it was given, so Login drops the account it returned
    // and logs a warning.
    EXPECT_EQ(OAuth::Login(dialog, "Closing Login Service"), nullptr);
    EXPECT_TRUE(
        log.Contains("OAuth::Login: the window that asked for the login was closed; login dropped", LOG_WARNING));

    // Without a window to close, the account comes back.
    EXPECT_NE(OAuth::Login(nullptr, "Closing Login Service"), nullptr);
}

TEST_F(OAuthTokenRequest, FailuresAreLoggedWithoutSecretsAndQuietShowsNothing)
{
    struct Case {
        int status;
        const char *answer;
        bool withCode;
        const char *logLine;
    } cases[] = {
        {500, R"({"access_token": "x"})", true, "GetTokenInternal: Failed to get token from remote: "},
        {200, "", true, "GetTokenInternal: Failed to get token from remote: "},
        {200, "not json", true, "GetTokenInternal: Failed to parse json: syntax error at byte "},
        {200, R"({"access_token": "truncated-secret)", true, "GetTokenInternal: Failed to parse json: "},
        {200, R"({"error": "invalid_grant", "error_description": "Token was revoked"})", false,
         "GetTokenInternal: invalid_grant: Token was revoked"},
        {200, R"({"expires_in": 10})", false, "GetTokenInternal: Failed to get token from remote: "},
        {200, R"({"access_token": "a-1", "expires_in": 10})", true,
         "GetTokenInternal: Failed to get refresh token from remote: "},
    };
    // MessageBoxes closes every box and records its title, so the final check proves that quiet
    // mode showed none.
    MessageBoxes boxes;
    for (const Case &c : cases) {
        // Reset each round: a refresh always has a refresh token to send, and the cleared access
        // token counts as expired.
        account.refreshToken = "refresh-secret-55";
        account.accessToken.clear();
        Answer(c.answer, c.status);
        LogCapture log;
        EXPECT_FALSE(c.withCode ? Exchange(account, "code-secret-66") : Refresh(account)) << c.answer;

        bool found = false;
        // Every captured line, not only the matching one, is searched for the refresh token, the
        // code, the client secret and the token fragment from the broken JSON.
        for (const auto &[level, line] : log.Lines()) {
            if (level == LOG_WARNING && line.rfind(c.logLine, 0) == 0)
                found = true;
            for (const char *secret : {"refresh-secret-55", "code-secret-66", "secret-3d", "truncated-secret"})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_TRUE(found) << c.logLine;
    }
    EXPECT_EQ(account.loginAgainCalls, 0) << "quiet asks for no new login";
    EXPECT_TRUE(boxes.titles.isEmpty());
}

TEST_F(OAuthTokenRequest, ARejectedGrantAsksForANewLoginAndAFailureIsShown)
{
    MessageBoxes boxes;
    account.refreshToken = "refresh-1";
    Answer(R"({"error": "invalid_grant", "error_description": "Revoked"})");

    account.loginAgainResult = true;
    // With quiet off, invalid_grant calls LoginAgain. When that succeeds, Refresh returns true and
    // no box is shown.
    EXPECT_TRUE(Refresh(account, false));
    EXPECT_EQ(account.loginAgainCalls, 1);
    EXPECT_TRUE(boxes.titles.isEmpty());

    account.loginAgainResult = false;
    // When the new login is refused, Refresh fails and one failure box names the service, the
    // error and its description.
    EXPECT_FALSE(Refresh(account, false));
    EXPECT_EQ(account.loginAgainCalls, 2);
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], QTStr("Auth.AuthFailure.Title"));
    EXPECT_EQ(boxes.texts[0], QTStr("Auth.AuthFailure.Text").arg("Token Service", "invalid_grant", "Revoked"));
}

TEST_F(OAuthTokenRequest, AnOlderScopeAsksForANewLoginFirst)
{
    MessageBoxes boxes;
    Answer(R"({"access_token": "a", "refresh_token": "r", "expires_in": 60})");

    // Never granted for a known scope: no check.
    account.scopeVersion = 0;
    // A stored scope of 0 means no scope was ever granted, so it is not compared with the
    // requested 3.
    ASSERT_TRUE(Exchange(account, "c", false, 3));
    EXPECT_EQ(account.loginAgainCalls, 0);

    // An older scope and a successful new login: nothing else happens.
    account.scopeVersion = 2;
    // A stored 2 is older than the requested 3, so LoginAgain runs first. When it succeeds,
    // Exchange returns true without sending a token request.
    account.loginAgainResult = true;
    size_t sent = server.Requests().size();
    EXPECT_TRUE(Exchange(account, "c", false, 3));
    EXPECT_EQ(account.loginAgainCalls, 1);
    EXPECT_EQ(server.Requests().size(), sent);

    // A refused new login is told, and the request goes ahead.
    account.loginAgainResult = false;
    // A refused new login shows the InvalidScope box; the request still goes ahead and the scope
    // becomes 3.
    EXPECT_TRUE(Exchange(account, "c", false, 3));
    EXPECT_EQ(account.loginAgainCalls, 2);
    EXPECT_EQ(server.Requests().size(), sent + 1);
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], QTStr("Auth.InvalidScope.Title"));
    EXPECT_EQ(boxes.texts[0], QTStr("Auth.InvalidScope.Text").arg("Token Service"));
    EXPECT_EQ(account.scopeVersion, 3);
}

TEST_F(OAuthTokenRequest, SecretsGoOnlyToAnEncryptedOrLocalEndpoint)
{
    LogCapture log;
    account.refreshToken = "refresh-secret-55";
    // Plain http to a non-local host, another scheme and an unparsable address must all fail in
    // both overloads, and the log gives the https reason.
    for (const char *url : {"http://token.example.invalid/token", "ftp://127.0.0.1/token", "not a url"}) {
        EXPECT_FALSE(account.GetToken(url, "client-9", "secret-3d", "", 1, "code", true)) << url;
        EXPECT_FALSE(account.GetToken(url, "client-9", 1, "", true)) << url;
    }
    EXPECT_TRUE(log.Contains("GetTokenInternal: Failed to get token from remote: The token address must use https",
                             LOG_WARNING));
}

TEST_F(OAuthTokenRequest, AStreamKeyAccountPutsItsKeyIntoTheServiceForEachStream)
{
    // Writes the bandwidth-test flag and a user-typed key into the service settings, so each row
    // starts from the same key.
    auto setBwtest = [this](bool on) {
        VYNDataAutoRelease settings = vyn_service_get_settings(window->GetService());
        vyn_data_set_bool(settings, "bwtest", on);
        vyn_data_set_string(settings, "key", "typed-by-user");
        vyn_service_update(window->GetService(), settings);
    };
    auto key = [this] {
        VYNDataAutoRelease settings = vyn_service_get_settings(window->GetService());
        const char *value = vyn_data_get_string(settings, "key");
        return std::string(value ? value : "");
    };

    struct Case {
        const char *service;
        bool bwtest;
        const char *streamKey;
        const char *expected;
    } cases[] = {
        {"Twitch", true, "live_123", "live_123?bandwidthtest=true"},
        {"Twitch", false, "live_123", "live_123"},
        {"Twitch Extra", true, "live_123", "live_123"},
        {"Other", true, "", "typed-by-user"},
    };
    // Only the service named exactly "Twitch" with the test flag gets "?bandwidthtest=true";
    // "Twitch Extra" gets the bare key, and an empty stream key leaves the typed key. The double
    // OnStreamConfig checks that the suffix is not added twice.
    for (const Case &c : cases) {
        TestOAuth streamAccount({c.service, Auth::AccountKind::OAuthKey});
        streamAccount.streamKey = c.streamKey;
        setBwtest(c.bwtest);
        streamAccount.OnStreamConfig();
        streamAccount.OnStreamConfig();
        EXPECT_EQ(key(), c.expected) << c.service << " " << c.bwtest;
    }
}

TEST(OAuthSecrets, DeobfuscateUndoesTheKeysNibblesInTurn)
{
    // Key bytes 0x21, 0x43: nibbles 1, 2, 3, 4, then zeros; the 17th byte
    // starts again with the first nibble.
    char text[] = "AAAAAAAAAAAAAAAAA";
    deobfuscate_str(text, 0x4321);
    EXPECT_STREQ(text, "@CBEAAAAAAAAAAAA@");

    char secret[] = "client-secret";
    deobfuscate_str(secret, 0x0123456789ABCDEFull);
    EXPECT_STRNE(secret, "client-secret");
    deobfuscate_str(secret, 0x0123456789ABCDEFull);
    EXPECT_STREQ(secret, "client-secret");
}
} // namespace
