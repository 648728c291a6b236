// The account registry, and the current account moving between the profile
// and the main window.

#include "auth_fixture.hpp"

#include <memory>

using namespace vyn_test;

namespace
{
using Kind = Auth::AccountKind;

// AuthServiceMatches is a case-sensitive substring test of the service name against the
// definition's name. For example, "Alpha" serves "The Alpha" but not "alpha" or "Alph", and an
// empty definition name serves every service, even an empty one.
TEST(AuthRegistry, ADefinitionServesEveryNameThatContainsIt)
{
    struct Case {
        const char *def;
        const char *service;
        bool matches;
    } cases[] = {
        {"Alpha", "Alpha", true},      {"Alpha", "Alpha Beta", true},
        {"Alpha", "The Alpha", true},  {"Alpha", "Alph", false},
        {"Alpha", "alpha", false},     {"Alpha", "", false},
        {"", "Anything at all", true}, {"", "", true},
    };
    // The streamed pair names the failing row, since every row would otherwise report at the same
    // line.
    for (const Case &c : cases)
        EXPECT_EQ(AuthServiceMatches(c.def, c.service), c.matches) << c.def << " / " << c.service;
}

// The registry is process-wide and only grows, so "Kappa", "Omega" and "Sigma" must not be
// registered by any other test; the checks before RegisterAuth depend on that.
TEST(AuthRegistry, LookupsAnswerFromTheFirstMatchingDefinition)
{
    // Nothing registered serves these names yet.
    EXPECT_EQ(Auth::AuthType("Kappa"), Kind::None);
    // Before registration an unknown name gives Kind::None, false and a null account rather than
    // failing.
    EXPECT_FALSE(Auth::External("Kappa"));
    EXPECT_EQ(Auth::Create("Kappa"), nullptr);

    AccountCalls calls;
    // The third field is true here, and External is expected to return true for every name this
    // definition serves.
    Auth::Def kappa{"Kappa", Kind::OAuthKeyAlt, true, false};
    // The factory copies the definition but refers to calls, so calls must outlive every account
    // it creates; it does, because Create runs only within this test.
    Auth::RegisterAuth(kappa, [kappa, &calls] { return std::make_shared<TestAccount>(kappa, &calls, true); });

    // "Kappa Beta" contains "Kappa", so the same definition serves it, and the account reports the
    // definition's name rather than the name looked up.
    for (const char *name : {"Kappa", "Kappa Beta"}) {
        EXPECT_EQ(Auth::AuthType(name), Kind::OAuthKeyAlt) << name;
        EXPECT_TRUE(Auth::External(name)) << name;
        std::shared_ptr<Auth> account = Auth::Create(name);
        ASSERT_NE(account, nullptr) << name;
        EXPECT_EQ(account->service(), "Kappa");
    }
    // A prefix ("Kapp") and a case change ("kappa") find nothing, as the substring rule above
    // implies.
    for (const char *name : {"Kapp", "kappa"}) {
        EXPECT_EQ(Auth::AuthType(name), Kind::None) << name;
        EXPECT_FALSE(Auth::External(name)) << name;
        EXPECT_EQ(Auth::Create(name), nullptr) << name;
    }

    // Registered shorter name first: it serves the longer name too.
    Auth::RegisterAuth({"Omega", Kind::OAuthKey, false, false}, [] { return nullptr; });
    // "Omega Beta" contains "Omega", and lookups use the first match in registration order, so
    // this later definition is never reached and both names report OAuthKey.
    Auth::RegisterAuth({"Omega Beta", Kind::OAuthKeyAlt, false, false}, [] { return nullptr; });
    EXPECT_EQ(Auth::AuthType("Omega"), Kind::OAuthKey);
    EXPECT_EQ(Auth::AuthType("Omega Beta"), Kind::OAuthKey);

    // Registered longer name first: each name finds its own.
    Auth::RegisterAuth({"Sigma Beta", Kind::OAuthKeyAlt, false, false}, [] { return nullptr; });
    // Here the longer name comes first. "Sigma Beta" matches it, while "Sigma" does not contain
    // "Sigma Beta" and falls through to the second definition.
    Auth::RegisterAuth({"Sigma", Kind::OAuthKey, false, false}, [] { return nullptr; });
    EXPECT_EQ(Auth::AuthType("Sigma Beta"), Kind::OAuthKeyAlt);
    EXPECT_EQ(Auth::AuthType("Sigma"), Kind::OAuthKey);
}

using AuthLoadSave = AccountTest;

// Covers an unknown type and an empty one. Each round installs a fresh account, so the weak
// pointer can show it was released, and shows and enables the button, so hiding and disabling it
// are observed.
TEST_F(AuthLoadSave, WithoutAMatchingTypeLoadLeavesNoAccountAndHidesTheBroadcastButton)
{
    AccountCalls calls;
    for (const char *type : {"No Such Service", ""}) {
        config_set_string(window->Config(), "Auth", "Type", type);
        window->auth = std::make_shared<TestAccount>(Auth::Def{"Old"}, &calls, true);
        // The weak pointer does not keep the old account alive, so its expiry after Load shows
        // nothing else still holds it.
        std::weak_ptr<Auth> old = window->auth;
        BroadcastButton()->setVisible(true);
        BroadcastButton()->setEnabled(true);

        // Load reads the type from the "Auth"/"Type" key that was set just above.
        Auth::Load();

        EXPECT_EQ(window->auth, nullptr) << type;
        EXPECT_TRUE(old.expired()) << "the previous account is let go";
        EXPECT_TRUE(BroadcastButton()->isHidden()) << type;
        EXPECT_FALSE(BroadcastButton()->isEnabled()) << type;
    }
}

TEST_F(AuthLoadSave, SaveWithoutAnAccountRemovesALeftOverTypeAndOtherwiseWritesNothing)
{
    // ProfileIni is the basic.ini of the "Untitled" profile. ReadIniString reads that file on
    // disk, so these checks see what was written, not the config in memory.
    const std::string ini = ProfileIni();

    // Nothing to remove: the profile file is not written.
    config_set_string(window->Config(), "Marker", "Unsaved", "1");
    // The marker exists only in memory, so "<unset>" afterwards proves Save wrote no file when
    // there was no type to remove.
    Auth::Save();
    EXPECT_EQ(ReadIniString(ini, "Marker", "Unsaved"), "<unset>");

    // With a left-over type and no account, Save must drop the key in memory and on disk. Writing
    // the file also flushes the unsaved marker.
    config_set_string(window->Config(), "Auth", "Type", "Gone Service");
    Auth::Save();
    EXPECT_FALSE(config_has_user_value(window->Config(), "Auth", "Type"));
    EXPECT_EQ(ReadIniString(ini, "Auth", "Type"), "<unset>");
    EXPECT_EQ(ReadIniString(ini, "Marker", "Unsaved"), "1") << "the profile was saved";
}

TEST_F(AuthLoadSave, SaveWritesTheTypeAndTheAccountsStateForTheOwnerAlone)
{
    AccountCalls calls;
    RegisterTestAccount("Rho Service", &calls, true);
    // The account is created directly and placed in the window without being loaded, so Save is
    // its first contact with the profile.
    auto account = std::make_shared<TestAccount>(Auth::Def{"Rho Service", Kind::OAuthKey}, &calls, true);
    account->secret = "refresh-7f1c";
    window->auth = account;

    const std::string ini = ProfileIni();
    // The file is written first so that chmod has something to widen. The 0644 mode then shows
    // that Save itself narrows the file to 0600.
    ASSERT_EQ(config_save_safe(window->Config(), "tmp", nullptr), CONFIG_SUCCESS);
    chmod(ini.c_str(), 0644);

    Auth::Save();
    EXPECT_EQ(calls.saved, 1);
    EXPECT_EQ(ReadIniString(ini, "Auth", "Type"), "Rho Service");
    EXPECT_EQ(ReadIniString(ini, "Rho Service", "Secret"), "refresh-7f1c");
    // Mode masks st_mode with 0777, so only the permission bits are compared.
    EXPECT_EQ(Mode(ini), mode_t(0600));

    // Later saves of the profile by anyone keep it private.
    config_set_string(window->Config(), "Video", "BaseCX", "1280");
    // A save that does not go through Auth::Save must still leave the file at 0600.
    ASSERT_EQ(config_save_safe(window->Config(), "tmp", nullptr), CONFIG_SUCCESS);
    EXPECT_EQ(Mode(ini), mode_t(0600));

    // And the account comes back from the profile.
    window->auth.reset();
    // With the window's account reset, Load goes through the registered factory, so the secret can
    // only come from the file through LoadInternal.
    Auth::Load();
    ASSERT_NE(window->auth, nullptr);
    EXPECT_EQ(window->auth->service(), "Rho Service");
    EXPECT_EQ(static_cast<TestAccount *>(window->auth.get())->secret, "refresh-7f1c");
    // One load and one interface load in total: the first part created the account directly and
    // never loaded it.
    EXPECT_EQ(calls.loaded, 1);
    EXPECT_EQ(calls.uiLoaded, 1);
}

// The last argument of RegisterTestAccount decides whether the button is shown. The third row
// returns to the first type, to check that the button comes back after being hidden.
TEST_F(AuthLoadSave, ALoadedAccountShowsTheBroadcastButtonOnlyWhenItsTypeManagesBroadcasts)
{
    AccountCalls calls;
    RegisterTestAccount("Phi Broadcasts", &calls, true, true);
    RegisterTestAccount("Chi Plain", &calls, true, false);

    struct Case {
        const char *type;
        bool shown;
    } cases[] = {{"Phi Broadcasts", true}, {"Chi Plain", false}, {"Phi Broadcasts", true}};
    for (const Case &c : cases) {
        config_set_string(window->Config(), "Auth", "Type", c.type);
        Auth::Load();
        ASSERT_NE(window->auth, nullptr) << c.type;
        EXPECT_EQ(window->auth->service(), c.type);
        EXPECT_EQ(!BroadcastButton()->isHidden(), c.shown) << c.type;
        EXPECT_EQ(BroadcastButton()->isEnabled(), c.shown) << c.type;
    }
    // Both types load successfully, so each of the three Loads calls LoadUI once.
    EXPECT_EQ(calls.uiLoaded, 3);
}

// This factory's accounts return false from LoadInternal. The account still becomes current, but
// LoadUI is skipped and the button keeps its prior visibility; both visible and hidden are tried.
TEST_F(AuthLoadSave, AnAccountThatFailsToLoadStaysCurrentWithoutItsInterface)
{
    AccountCalls calls;
    RegisterTestAccount("Psi Broken", &calls, false, true);
    config_set_string(window->Config(), "Auth", "Type", "Psi Broken");

    for (bool shownBefore : {true, false}) {
        BroadcastButton()->setVisible(shownBefore);
        Auth::Load();
        ASSERT_NE(window->auth, nullptr);
        EXPECT_EQ(window->auth->service(), "Psi Broken");
        EXPECT_EQ(!BroadcastButton()->isHidden(), shownBefore) << "the button is left as it was";
    }
    // Two rounds give two LoadInternal calls and no LoadUI.
    EXPECT_EQ(calls.loaded, 2);
    EXPECT_EQ(calls.uiLoaded, 0);
}

TEST_F(AuthLoadSave, ProfileChangesSaveTheAccountIntoTheOldProfileAndLoadTheNewOnes)
{
    AccountCalls calls;
    RegisterTestAccount("Tau Service", &calls, true);
    auto account = std::make_shared<TestAccount>(Auth::Def{"Tau Service", Kind::OAuthKey}, &calls, true);
    account->secret = "tau-token";
    window->auth = account;

    // A clean profile starts without the account; the old one keeps it.
    vyn_frontend_create_profile("Fresh");
    // Creating a profile first saves the current account into "Untitled", so the old file holds
    // the type, the secret and mode 0600, while the new profile and the window start with no
    // account.
    EXPECT_EQ(ReadIniString(ProfileIni("Untitled"), "Auth", "Type"), "Tau Service");
    EXPECT_EQ(ReadIniString(ProfileIni("Untitled"), "Tau Service", "Secret"), "tau-token");
    EXPECT_EQ(Mode(ProfileIni("Untitled")), mode_t(0600));
    EXPECT_EQ(window->auth, nullptr);
    EXPECT_EQ(ReadIniString(ProfileIni("Fresh"), "Auth", "Type"), "<unset>");

    // Switching back brings it back from the profile.
    vyn_frontend_set_current_profile("Untitled");
    // Switching back reads the file again, so the window gets a new account object, not the one
    // the test created.
    ASSERT_NE(window->auth, nullptr);
    EXPECT_NE(window->auth, account) << "a new account read from the profile";
    EXPECT_EQ(static_cast<TestAccount *>(window->auth.get())->secret, "tau-token");

    // A duplicate starts with a copy of the account, kept private as well.
    vyn_frontend_duplicate_profile("Copy");
    // The duplicate copies the profile's account and secret, and its file must also be 0600.
    ASSERT_NE(window->auth, nullptr);
    EXPECT_EQ(static_cast<TestAccount *>(window->auth.get())->secret, "tau-token");
    EXPECT_EQ(Mode(ProfileIni("Copy")), mode_t(0600));

    // Removing the current profile loads the account of the one it switches to.
    vyn_frontend_set_current_profile("Fresh");
    // "Fresh" has no account, so switching to it leaves none. Deleting it while it is current
    // moves to another profile, and the "Tau Service" account is loaded from there.
    EXPECT_EQ(window->auth, nullptr);
    vyn_frontend_delete_profile("Fresh");
    // Global() is the global config, in which "Basic"/"Profile" names the current profile.
    EXPECT_STRNE(config_get_string(Global(), "Basic", "Profile"), "Fresh");
    ASSERT_NE(window->auth, nullptr);
    EXPECT_EQ(window->auth->service(), "Tau Service");
}

TEST_F(AuthLoadSave, ClosingTheWindowSavesTheAccountAndLetsItGo)
{
    AccountCalls calls;
    RegisterTestAccount("Upsilon Service", &calls, true);
    auto account = std::make_shared<TestAccount>(Auth::Def{"Upsilon Service", Kind::OAuthKey}, &calls, true);
    account->secret = "closing-token";
    window->auth = account;
    std::weak_ptr<Auth> held = account;
    account.reset();

    // close() returning true means the window accepted the close.
    window->show();
    EXPECT_TRUE(window->close());

    // The test released its own strong pointer above, so only the window held the account. Its
    // expiry shows the window let it go after saving it exactly once.
    EXPECT_EQ(calls.saved, 1);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(ReadIniString(ProfileIni(), "Auth", "Type"), "Upsilon Service");
    EXPECT_EQ(ReadIniString(ProfileIni(), "Upsilon Service", "Secret"), "closing-token");
}
} // namespace
