#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <util/config-file.h>

#include "shell/log_upload_reply.hpp"
#include "shell/vyn_app.hpp"
#include "url_catcher.hpp"

namespace
{

class LogReply : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
    }
};

} // namespace

TEST_F(LogReply, ShowsTheAddressAndCopiesIt)
{
    VYNLogReply dialog(nullptr, "https://logs.example/abc", false);
    EXPECT_EQ(dialog.findChild<QLineEdit *>("urlEdit")->text(), "https://logs.example/abc");
    EXPECT_TRUE(dialog.findChild<QLineEdit *>("urlEdit")->isReadOnly());
    EXPECT_FALSE(dialog.findChild<QPushButton *>("analyzeURL")->isHidden());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);

    QGuiApplication::clipboard()->clear();
    dialog.findChild<QPushButton *>("copyURL")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://logs.example/abc");
}

TEST_F(LogReply, CrashReplyHasItsOwnTextAndNoAnalyser)
{
    VYNLogReply dialog(nullptr, "", true);
    EXPECT_TRUE(dialog.findChild<QPushButton *>("analyzeURL")->isHidden());
    EXPECT_EQ(dialog.findChild<QLabel *>("description")->text(), QTStr("LogReturnDialog.Description.Crash"));

    QGuiApplication::clipboard()->setText("previous");
    dialog.findChild<QPushButton *>("copyURL")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(LogReply, AnalyseOpensTheAnalyserWithTheEncodedAddress)
{
    config_set_string(App()->GlobalConfigFile(), "Services", "LogAnalyzerURL", "https://analyzer.test/tools/analyzer");
    vyn_test::UrlCatcher catcher({"https"});

    const QString logUrl = "https://logs.example/a b?x=1&y=2#top";
    VYNLogReply dialog(nullptr, logUrl, false);
    dialog.findChild<QPushButton *>("analyzeURL")->click();
    config_remove_value(App()->GlobalConfigFile(), "Services", "LogAnalyzerURL");

    ASSERT_EQ(catcher.opened.size(), 1);
    QUrl opened = catcher.opened.first();
    EXPECT_EQ(opened.host(), "analyzer.test");
    EXPECT_EQ(opened.path(), "/tools/analyzer");
    QUrlQuery query(opened);
    EXPECT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(QUrl::fromPercentEncoding(query.queryItemValue("log_url", QUrl::FullyEncoded).toLatin1()), logUrl);
    EXPECT_FALSE(opened.toString(QUrl::FullyEncoded).contains("&y="));
}

TEST(LogSecrets, StreamKeysPasswordsAndTokensAreRemoved)
{
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        {"stream key: live_123_abc", "stream key: [redacted]"},
        {"[rtmp stream: 'default'] key=abc123", "[rtmp stream: 'default'] key=[redacted]"},
        {"server: rtmp://live.example.com/app/live_9876?x", "server: rtmp://live.example.com/app/[redacted]"},
        {"url srt://host:9000?streamid=secret&passphrase=hunter22",
         "url srt://host:9000?streamid=[redacted]&passphrase=[redacted]"},
        {"\"password\": \"hunter2\"", "\"password\": \"[redacted]\""},
        {"Authorization: Bearer eyJhbGciOi.abc", "Authorization: [redacted]"},
        {"sending bearer eyJ0eXAi", "sending bearer [redacted]"},
        {"refresh_token=r-123 access_token=a-456", "refresh_token=[redacted] access_token=[redacted]"},
        {"connecting to https://user:pa55@host.example/path",
         "connecting to https://user:[redacted]@host.example/path"},
        {"Hotkey: F1 pressed", "Hotkey: F1 pressed"},
        {"Loaded 12 tokens of text", "Loaded 12 tokens of text"},
        {"video settings reset: base 1920x1080", "video settings reset: base 1920x1080"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveSecretsFromLog(c.line), c.expected) << c.line;

    EXPECT_EQ(RemoveSecretsFromLog("a\npassword=x\r\nb\n"), "a\npassword=[redacted]\r\nb\n");
}

#include "moc_url_catcher.cpp"
