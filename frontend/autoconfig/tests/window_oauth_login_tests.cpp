// The browser login dialog over the browser module's stand-in, which shows
// each page as a widget and reports every address it is sent to.

#include "auth_fixture.hpp"

#include <QDir>
#include <QPushButton>

#include <browser-panel.hpp>
#include <util/platform.h>

#include "autoconfig/window_oauth_login.hpp"
#include "main-window/tests/browser_fakes.hpp"
#include "shell/remote_text.hpp"

using namespace vyn_test;

namespace
{
class OAuthLoginTest : public AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadBrowserModule();
        if (HasFatalFailure())
            return;
        void *lib = vyn_get_module_lib(vyn_get_module("vyn-browser"));
        auto create = reinterpret_cast<vyn_browser_create_qcef_t>(os_dlsym(lib, "vyn_browser_create_qcef"));
        ASSERT_NE(create, nullptr);
        browser.reset(create());
        cef = browser.get();
    }

    void TearDown() override
    {
        if (window)
            window->DestroyPanelCookieManager();
        cef = nullptr;
        browser.reset();
        AccountTest::TearDown();
    }

    static QCefWidget *Page(OAuthLogin &dialog) { return dialog.findChild<QCefWidget *>(); }

    const std::string redirect = ServiceURL("AuthRedirectURL");
    std::unique_ptr<QCef> browser;
};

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
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "not a redirect: the dialog stays open";

    QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QTStr("Cancel"));
    QTimer::singleShot(0, buttons[0], &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog.failed());
}

TEST_F(OAuthLoginTest, ARedirectToTheLoginServiceEndsTheDialogWithItsCodeOrToken)
{
    struct Case {
        bool token;
        std::string url;
        const char *code; // null: the dialog stays open
    } cases[] = {
        {false, redirect + "?code=4/abc&scope=email", "4/abc"},
        {false, redirect + "?state=s&code=xyz", "xyz"},
        {false, redirect + "?barcode=1&code=real", "real"},
        {false, redirect + "?barcode=1", nullptr},
        {false, redirect + "?state=s", nullptr},
        {false, "https://elsewhere.example.invalid/app-oauth/?code=stolen", nullptr},
        {false, "https://elsewhere.example.invalid/?next=" + redirect + "&code=stolen", nullptr},
        {true, redirect + "#access_token=tok-9&token_type=bearer", "tok-9"},
        {true, redirect + "?code=only-a-code", nullptr},
    };
    for (const Case &c : cases) {
        OAuthLogin dialog(window.get(), "https://login.example.invalid/authorize", c.token);
        QCefWidget *page = Page(dialog);
        ASSERT_NE(page, nullptr);
        if (c.code) {
            QTimer::singleShot(0, page, [page, url = c.url] { page->setURL(url); });
            EXPECT_EQ(dialog.exec(), QDialog::Accepted) << c.url;
            EXPECT_EQ(dialog.GetCode(), c.code) << c.url;
        } else {
            page->setURL(c.url);
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.url;
            EXPECT_TRUE(dialog.GetCode().isEmpty()) << c.url;
        }
    }
}

TEST_F(OAuthLoginTest, WithoutBrowserSupportOrWithoutAPageTheDialogEndsAtOnce)
{
    cef = nullptr;
    {
        OAuthLogin dialog(window.get(), "https://login.example.invalid/", false);
        EXPECT_EQ(Page(dialog), nullptr);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_FALSE(dialog.failed());
        EXPECT_FALSE(dialog.isVisible());
    }

    FakeCef refusing(QDir::homePath().toStdString());
    refusing.refuseWidgets = true;
    cef = &refusing;
    {
        OAuthLogin dialog(window.get(), "https://login.example.invalid/", false);
        EXPECT_EQ(Page(dialog), nullptr);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_TRUE(dialog.failed());
    }
    window->DestroyPanelCookieManager();
    cef = nullptr;
}
} // namespace
