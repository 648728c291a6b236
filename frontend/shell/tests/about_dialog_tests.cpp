/*
 * Tests of the about dialog, with the patron list served by a local HTTP test server. The About
 * fixture points PatronListURL at that server and gives each dialog a main window, which keeps the
 * fetched list and its fetch thread across dialogs. Each test first sets the server's reply. The
 * tests cover the labels, the build without a donate line, one fetch shared by later dialogs and a
 * failed fetch. They also cover how PatronListHtml escapes and filters entries, which links open,
 * and reading the authors and licence files.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QLabel>
#include <QTextBrowser>
#include <QTextDocument>

#include <filesystem>
#include <fstream>
#include <string>

#include <macos/bundle.h>
#include <util/config-file.h>

#include "log_capture.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/about_dialog.hpp"
#include "shell/bounded_file.hpp"
#include "shell/command_line.hpp"
#include "shell/tests/event_wait.hpp"
#include "shell/tests/http_test_server.hpp"
#include "shell/vyn_app.hpp"
#include "url_catcher.hpp"

namespace fs = std::filesystem;
using vyn_test::HttpTestServer;

using vyn_test::WaitUntil;

namespace
{

class About : public testing::Test
{
protected:
    void SetUp() override
    {
        // AppInit runs only while there is no global config, so once per test program.
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        ResetCommandLineOptions();
        config_set_string(App()->GlobalConfigFile(), "Services", "PatronListURL",
                          server.Url("/patreon/about-box.json").c_str());
    }

    void TearDown() override
    {
        config_remove_value(App()->GlobalConfigFile(), "Services", "PatronListURL");
        ResetCommandLineOptions();
        // Puts back the bundle location from VYN_BUNDLE_DIR, which
        // AuthorsAndLicenceComeFromTheBundle changes.
        vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
    }

    // Plain text of the dialog's browser, so HTML is compared without its tags.
    QString Shown(VYNAbout &dialog) { return dialog.findChild<QTextBrowser *>("textBrowser")->toPlainText(); }

    HttpTestServer server;
    // Parent of every dialog; patronJson and patronJsonThread on it outlive each dialog.
    VYNBasic main;
};

} // namespace

TEST_F(About, ShowsVersionAndContributionLinks)
{
    // Tests about other parts answer the patron fetch with an error.
    server.Respond({404, ""});
    VYNAbout dialog(&main);
    EXPECT_EQ(dialog.findChild<QLabel *>("version")->text(), "1.4.2-28.1.2-m104 (64 bit)");
    EXPECT_EQ(dialog.findChild<QLabel *>("name")->text(), "Kelbo-VYN-Real-Time");
    QString donate = dialog.findChild<QLabel *>("donate")->text();
    EXPECT_TRUE(donate.startsWith("&nbsp;&nbsp;<a href='https://")) << donate.toStdString();
    EXPECT_TRUE(donate.contains(QTStr("About.Donate")));
    EXPECT_TRUE(dialog.findChild<QLabel *>("getInvolved")->text().contains(QTStr("About.GetInvolved")));
    EXPECT_EQ(dialog.findChild<QLabel *>("authors")->text(), "<a href='#'>" + QTStr("About.Authors") + "</a>");
    EXPECT_EQ(dialog.findChild<QLabel *>("name")->property("themeID").toString(), "aboutName");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST_F(About, SteamBuildsHaveNoDonateLine)
{
    server.Respond({404, ""});
    // steam is set before the dialog is built, which reads it.
    steam = true;
    VYNAbout dialog(&main);
    EXPECT_EQ(dialog.findChild<QLabel *>("donate"), nullptr);
    EXPECT_NE(dialog.findChild<QLabel *>("getInvolved"), nullptr);
}

TEST_F(About, PatronListIsFetchedOnceAndKeptByTheMainWindow)
{
    server.Respond({200, R"([{"name":"Big Giver","link":"https://giver.example","amount":20000},
                             {"name":"Small Giver","amount":5}])"});
    {
        VYNAbout first(&main);
        // The fetch is asynchronous, so the test polls until the list appears.
        ASSERT_TRUE(WaitUntil([&] { return Shown(first).contains("Small Giver"); }));
        EXPECT_TRUE(Shown(first).contains("Big Giver"));
    }
    // The list stays on the main window after the first dialog is gone.
    EXPECT_FALSE(main.patronJson.empty());

    VYNAbout second(&main);
    EXPECT_TRUE(Shown(second).contains("Big Giver"));
    // Running queued events gives any second fetch a chance to start; the single request shows the
    // second dialog used the kept list.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/patreon/about-box.json");
}

TEST_F(About, FailedPatronFetchLeavesTheAreaEmpty)
{
    server.Respond({500, "down"});
    VYNAbout dialog(&main);
    // Waits for the request, then for the fetch thread to end (up to ten seconds), then runs
    // queued events so any result would have reached the dialog.
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(main.patronJsonThread->wait(10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.patronJson.empty());
    EXPECT_TRUE(Shown(dialog).isEmpty());
}

// Traced from the cases: an amount of 10000 or more puts a name in the large paragraph, and
// anything smaller or missing follows it, joined by <br/>. Names and links are HTML-escaped, and a
// javascript: link is dropped while its name is kept. Input that is not a JSON list, or not JSON
// at all, gives only the heading and the opened paragraph.
TEST(AboutPatrons, ListIsBuiltAsSafeHtml)
{
    struct Case {
        const char *json;
        QString html;
    } cases[] = {
        {R"([{"name":"A","amount":10000},{"name":"B","amount":10001},{"name":"c","amount":9999},{"name":"d"}])",
         "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">A<br/>B</p>c<br/>d"},
        {R"([{"name":"low","amount":1},{"name":"lower","amount":0}])",
         "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\"></p>low<br/>lower"},
        {R"([{"name":"<b>x</b> & \"y\"","link":"https://e.example/?a=1&b=2","amount":20000}])",
         "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\"><a "
         "href=\"https://e.example/?a=1&amp;b=2\">&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</a>"},
        {R"j([{"name":"evil","link":"javascript:alert(1)","amount":20000}])j",
         "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">evil"},
        {R"({"name":"not a list"})", "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">"},
        {"not json", "<h1>Top Patreon contributors:</h1><p style=\"font-size:16px;\">"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VYNAbout::PatronListHtml(c.json).toStdString(), c.html.toStdString()) << c.json;
}

TEST_F(About, OnlyWebLinksOpenFromTheTextArea)
{
    server.Respond({404, ""});
    vyn_test::UrlCatcher catcher({"https", "javascript", "file"});
    VYNAbout dialog(&main);
    auto *browser = dialog.findChild<QTextBrowser *>("textBrowser");
    // Emitting anchorClicked directly acts as three clicks on links.
    emit browser->anchorClicked(QUrl("javascript:alert(1)"));
    emit browser->anchorClicked(QUrl("file:///etc/passwd"));
    emit browser->anchorClicked(QUrl("https://giver.example/"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://giver.example/"));
}

TEST_F(About, AuthorsAndLicenceComeFromTheBundle)
{
    server.Respond({404, ""});
    VYNAbout dialog(&main);
    // ShowLicense and ShowAuthors are called by name through the meta-object system, which needs
    // them to stay slots or Q_INVOKABLE.
    QMetaObject::invokeMethod(&dialog, "ShowLicense");
    EXPECT_TRUE(Shown(dialog).contains("GNU GENERAL PUBLIC LICENSE"));
    QMetaObject::invokeMethod(&dialog, "ShowAuthors");
    EXPECT_TRUE(Shown(dialog).contains("Kelbo-VYN-Real-Time"));

    // A stand-in bundle with an empty licence and no authors file.
    fs::path bundle = fs::temp_directory_path() / ("vyn-about-bundle-" + std::to_string(getpid()));
    // The licence file exists but is empty, and it still gets the read error.
    fs::create_directories(bundle / "Contents/Resources/license");
    std::ofstream(bundle / "Contents/Resources/license/gplv2.txt");
    config_set_string(App()->GlobalConfigFile(), "Services", "LicenseURL", "https://source.example/COPYING");
    vyn_bundle_set_main_contents_path((bundle / "Contents").c_str());

    QMetaObject::invokeMethod(&dialog, "ShowLicense");
    // The licence error also names LicenseURL from the global config.
    EXPECT_EQ(Shown(dialog), "Error! File could not be read.\n\n \t\tGo to: https://source.example/COPYING");
    QMetaObject::invokeMethod(&dialog, "ShowAuthors");
    EXPECT_TRUE(Shown(dialog).startsWith("Error! File could not be read."));

    // An authors file past the limit of such a file is not read.
    {
        std::ofstream authors(bundle / "Contents/Resources/AUTHORS", std::ios::binary);
        // The eight bytes of "Someone\n" plus kMaxDataTextFileBytes x's make the file limit + 8
        // bytes, the size the warning gives.
        authors << "Someone\n" << std::string(kMaxDataTextFileBytes, 'x');
    }
    vyn_test::LogCapture log;
    QMetaObject::invokeMethod(&dialog, "ShowAuthors");
    EXPECT_TRUE(Shown(dialog).startsWith("Error! File could not be read."));
    EXPECT_TRUE(log.Contains("Data file '" + (bundle / "Contents/Resources/AUTHORS").string() + "' is " +
                                 std::to_string(kMaxDataTextFileBytes + 8) + " bytes or more, past the limit of " +
                                 std::to_string(kMaxDataTextFileBytes) + " bytes; it is not read",
                             LOG_WARNING));

    config_remove_value(App()->GlobalConfigFile(), "Services", "LicenseURL");
    fs::remove_all(bundle);
}
