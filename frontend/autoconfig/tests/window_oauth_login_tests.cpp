// The browser login dialog over the browser module's stand-in, which shows
// each page as a widget and reports every address it is sent to.

#include "auth_fixture.hpp"

#include <QDir>
#include <QPushButton>
#include <QUrl>

#include <browser-panel.hpp>
#include <util/platform.h>

#include "autoconfig/window_oauth_login.hpp"
#include "main-window/tests/browser_fakes.hpp"
#include "shell/remote_text.hpp"

using namespace vyn_test;

namespace
{
// Fixture for the login dialog tests. It adds browser support to the account fixture and keeps the
// redirect address that the service list gives for logins.
class OAuthLoginTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // When the base setup has already failed fatally, no browser is made over the broken
        // fixture.
        if (HasFatalFailure())
            return;
        CreateBrowserSupport(browser);
        // The dialog finds browser support through cef. The tests clear it or point it at another
        // fake to see how the dialog behaves without a usable browser.
        cef = browser.get();
    }

    void TearDown() override
    {
        // The cookie manager is destroyed while the browser it came from still exists. cef is then
        // cleared before the browser is reset, so it never points at a freed object.
        if (window)
            window->DestroyPanelCookieManager();
        cef = nullptr;
        browser.reset();
        AccountTest::TearDown();
    }

    // Returns null when the dialog made no page, for example because browser support is missing or
    // refused.
    static QCefWidget *Page(OAuthLogin &dialog) { return dialog.findChild<QCefWidget *>(); }

    const std::string redirect = ServiceURL("AuthRedirectURL");
    std::unique_ptr<QCef> browser;
};

// The dialog's setup, with a page that is not a redirect, and a Cancel that counts as a plain
// rejection and not as a failure.
TEST_F(OAuthLoginTest, TheDialogShowsTheLoginPageWithItsCookiesAndACancelButton)
{
    OAuthLogin dialog(window.get(), "https://login.example.invalid/authorize?client_id=c", false);
    QCefWidget *page = Page(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(browser->initialized()) << "the browser is ready before the page is made";
    EXPECT_EQ(dialog.windowTitle(), "Auth");
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 400));
    EXPECT_EQ(dialog.size(), QSize(700, 700));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

    // The page's title becomes the dialog's.
    page->setURL("https://login.example.invalid/consent");
    EXPECT_EQ(dialog.windowTitle(), "https://login.example.invalid/consent");
    // QDialog's result starts as Rejected, so this only shows that the visited address did not
    // accept the dialog.
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "not a redirect: the dialog stays open";

    QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QTStr("Cancel"));
    // exec blocks in its own event loop, so the click is queued with a zero timer. It then runs
    // inside that loop and ends it.
    QTimer::singleShot(0, buttons[0], &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // A user's Cancel is a rejection, not a failure.
    EXPECT_FALSE(dialog.failed());
}

// Table-driven: each row is a login address, the flow, the address the page goes to, and the code
// the dialog must return. A null code means the dialog must not accept.
TEST_F(OAuthLoginTest, ARedirectToTheLoginServiceEndsTheDialogWithItsCodeOrToken)
{
    // The redirect address is "<host>/app-oauth/"; its host part for the
    // look-alikes below.
    QUrl redirectUrl(QString::fromStdString(redirect));
    const std::string host = redirectUrl.host().toStdString();
    const std::string scheme = redirectUrl.scheme().toStdString();

    struct Case {
        const char *login; // the login page, with the state it sends
        // True for the token flow, where the value is read from access_token in the fragment and
        // not from the code query item.
        bool token;
        std::string url;
        const char *code; // null: the dialog stays open
    } cases[] = {
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?code=4/abc&scope=email&state=st-1",
         "4/abc"},
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?state=st-1&code=xyz", "xyz"},
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?barcode=1&code=real&state=st-1",
         "real"},
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?code=a%26b%3Dc&state=st-1", "a&b=c"},
        {"https://login.example.invalid/authorize", false, redirect + "?code=no-state-sent", "no-state-sent"},
        {"https://login.example.invalid/authorize?state=st-1", true,
         redirect + "#access_token=tok-9&token_type=bearer&state=st-1", "tok-9"},
        // No code, or the token flow given only a code.
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?barcode=1&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", true, redirect + "?code=only-a-code&state=st-1",
         nullptr},
        // The state sent is not the one that comes back.
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?code=forged", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false, redirect + "?code=forged&state=st-2", nullptr},
        {"https://login.example.invalid/authorize", false, redirect + "?code=forged&state=s", nullptr},
        // Anywhere else: another host, a host or path that only begins like
        // the redirect address, another port or scheme, the address passed
        // along as a parameter.
        {"https://login.example.invalid/authorize?state=st-1", false,
         "https://elsewhere.example.invalid/app-oauth/?code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         "https://elsewhere.example.invalid/?next=" + redirect + "&code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         scheme + "://" + host + ".evil.invalid/app-oauth/?code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         scheme + "://" + host + "/app-oauth/../steal?code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         scheme + "://" + host + "/app-oauth/x?code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         scheme + "://" + host + ":8443/app-oauth/?code=stolen&state=st-1", nullptr},
        {"https://login.example.invalid/authorize?state=st-1", false,
         (scheme == "https" ? "http" : "https") + std::string("://") + host + "/app-oauth/?code=stolen&state=st-1",
         nullptr},
    };
    for (const Case &c : cases) {
        OAuthLogin dialog(window.get(), c.login, c.token);
        QCefWidget *page = Page(dialog);
        ASSERT_NE(page, nullptr);
        // Accepting cases run through exec, with the navigation queued so that it happens inside
        // exec's loop. The others navigate at once and check that nothing was accepted, since exec
        // would never return for them.
        if (c.code) {
            QTimer::singleShot(0, page, [page, url = c.url] { page->setURL(url); });
            EXPECT_EQ(dialog.exec(), QDialog::Accepted) << c.url;
            EXPECT_EQ(dialog.GetCode(), c.code) << c.url;
        } else {
            page->setURL(c.url);
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.url;
            // A rejected redirect must leave no code behind.
            EXPECT_TRUE(dialog.GetCode().isEmpty()) << c.url;
        }
    }
}

// No browser support makes the dialog end at once without counting as a failure. A browser that
// refuses to make a page ends it as failed.
TEST_F(OAuthLoginTest, WithoutBrowserSupportOrWithoutAPageTheDialogEndsAtOnce)
{
    cef = nullptr;
    {
        OAuthLogin dialog(window.get(), "https://login.example.invalid/", false);
        EXPECT_EQ(Page(dialog), nullptr);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(dialog.failed());
        // The dialog is never shown when it has no page.
        EXPECT_FALSE(dialog.isVisible());
    }

    // A stack fake with widget creation refused. cef points at it only inside this test.
    FakeCef refusing(QDir::homePath().toStdString());
    refusing.refuseWidgets = true;
    cef = &refusing;
    {
        OAuthLogin dialog(window.get(), "https://login.example.invalid/", false);
        EXPECT_EQ(Page(dialog), nullptr);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_TRUE(dialog.failed());
    }
    // The cookie manager and cef are cleared while the stack fake is still alive, before TearDown
    // runs.
    window->DestroyPanelCookieManager();
    cef = nullptr;
}
} // namespace
