#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <util/config-file.h>

#include "shell/log_upload_reply.hpp"
#include "shell/vyn_app.hpp"
#include "test_home.hpp"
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
        {"refresh_token=r-123 access_token=a-456", "refresh_token=[redacted]"},
        {"connecting to https://user:pa55@host.example/path",
         "connecting to https://user:[redacted]@host.example/path"},
        {"Hotkey: F1 pressed", "Hotkey: F1 pressed"},
        {"Loaded 12 tokens of text", "Loaded 12 tokens of text"},
        {"video settings reset: base 1920x1080", "video settings reset: base 1920x1080"},
        // header values, whatever their scheme
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: [redacted]"},
        {"authorization=Token abc123 def", "authorization=[redacted]"},
        {"Proxy-Authorization: Digest username=\"me\", response=\"6629\"", "Proxy-Authorization: [redacted]"},
        {"Cookie: sid=abc123; theme=dark", "Cookie: [redacted]"},
        {"Set-Cookie: sid=abc123; Path=/; HttpOnly", "Set-Cookie: [redacted]"},
        {"token: Bearer abc.def", "token: [redacted]"},
        // quoted values with blanks, punctuation and escaped quotes
        {"password=\"correct horse, battery; staple\"", "password=\"[redacted]\""},
        {"'passphrase': 'a,b;c d'", "'passphrase': '[redacted]'"},
        {"{\"password\": \"a \\\"quoted\\\" word\", \"user\": \"me\"}",
         "{\"password\": \"[redacted]\", \"user\": \"me\"}"},
        {"key=\"unterminated value with blanks", "key=\"[redacted]"},
        // prefixed, suffixed and camelCase names
        {"client_secret=s3cr3t", "client_secret=[redacted]"},
        {"db_password: hunter2", "db_password: [redacted]"},
        {"apiKey=AKIA123", "apiKey=[redacted]"},
        {"APIKey=AKIA123", "APIKey=[redacted]"},
        {"twitch_stream_key=live_1234_abcd", "twitch_stream_key=[redacted]"},
        {"settings: {STREAM_KEY=abc}", "settings: {STREAM_KEY=[redacted]"},
        {"Hotkey: F1, monkey=3, keyint=250, key_int_max=60", "Hotkey: F1, monkey=3, keyint=250, key_int_max=60"},
        // SRT stream ids: the whole id, and the session wherever one is logged
        {"srt://host:9000?streamid=#!::r=live/app,s=SESSION42,m=publish&latency=200",
         "srt://host:9000?streamid=[redacted]&latency=200"},
        {"stream id: #!::r=live,s=SESSION42", "stream id: [redacted]"},
        {"SRT caller using #!::r=live,s=SESSION42,m=publish", "SRT caller using #!::r=live,s=[redacted],m=publish"},
        // escaped JSON inside a logged string
        {"body: \"{\\\"key\\\": \\\"abc 123\\\", \\\"server\\\": \\\"x\\\"}\"",
         "body: \"{\\\"key\\\": \\\"[redacted]\\\", \\\"server\\\": \\\"x\\\"}\""},
        {"settings: {\\\"stream_key\\\":\\\"live_1\\\"}", "settings: {\\\"stream_key\\\":\\\"[redacted]\\\"}"},
        // streaming addresses
        {"server: rtmp://live.example.com/live_123456789_abcdef", "server: rtmp://live.example.com/[redacted]"},
        {"server: rtmp://live.example.com/live", "server: rtmp://live.example.com/live"},
        {"rtmps://host:443/app/sub/key?x=1 done", "rtmps://host:443/app/[redacted] done"},
        {"srt://user:pw@host:9000", "srt://user:[redacted]@host:9000"},
        // URL-encoded forms
        {"body=user%3Dme%26password%3Dhunter2%26next%3D1", "body=user%3Dme%26password%3D[redacted]%26next%3D1"},
        {"q=stream_key%3Aabc+def&x=1", "q=stream_key%3A[redacted]&x=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveSecretsFromLog(c.line), c.expected) << c.line;

    EXPECT_EQ(RemoveSecretsFromLog("a\npassword=x\r\nb\n"), "a\npassword=[redacted]\r\nb\n");
    EXPECT_EQ(RemoveSecretsFromLog("no newline at the end: key=x"), "no newline at the end: key=[redacted]");
    EXPECT_EQ(RemoveSecretsFromLog(""), "");
}

// A value named like a secret goes whole, up to the end of its field: the
// end of its string, object or array, the "&" of a query parameter, or the
// end of the line. None of these lines may keep any part of S1 or S2.
TEST(LogSecrets, SecretsGoUpToTheEndOfTheirField)
{
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        // names made of two words written as one
        {"GET /live?apikey=S1S2&x=1", "GET /live?apikey=[redacted]&x=1"},
        {"GET /live?streamkey=S1S2", "GET /live?streamkey=[redacted]"},
        {"{\"apikey\": \"S1S2\"}", "{\"apikey\": \"[redacted]\"}"},
        {"{\"streamkey\": \"S1S2\"}", "{\"streamkey\": \"[redacted]\"}"},
        {"{\"accessToken\": \"S1S2\", \"dbpassword\": \"S1S2\"}",
         "{\"accessToken\": \"[redacted]\", \"dbpassword\": \"[redacted]\"}"},
        // commas, semicolons and punctuation inside an unquoted value
        {"key=S1,S2", "key=[redacted]"},
        {"password=S1;ss,S2", "password=[redacted]"},
        {"key=<S1S2>", "key=[redacted]"},
        {"key=(S1)S2", "key=[redacted]"},
        {"password=it'sS1S2", "password=[redacted]"},
        {"password = S1 S2", "password = [redacted]"},
        {"query ?key=S1 S2&next=1", "query ?key=[redacted]&next=1"},
        // a closing quote that does not end the field
        {"password='it'sS1S2'", "password='[redacted]'"},
        {"password=\"S1\"S2\" user=me", "password=\"[redacted]"},
        // objects, arrays and escaped names in JSON
        {"{\"key\": {\"value\": \"S1S2\"}, \"user\": \"me\"}", "{\"key\": [redacted], \"user\": \"me\"}"},
        {"{\"keys\": [\"S1\", \"S2\"]}", "{\"keys\": [redacted]}"},
        {"{\"key\": {\"a\": \"}\", \"b\": [\"S1S2\"]}}", "{\"key\": [redacted]}"},
        {"{\"key\": {\"a\": \"S1S2\"", "{\"key\": [redacted]"},
        {"{\"k\\u0065y\": \"S1S2\"}", "{\"k\\u0065y\": \"[redacted]\"}"},
        {"body: \"{\\\"k\\\\u0065y\\\": \\\"S1\\\\\\\"S2\\\"}\"",
         "body: \"{\\\"k\\\\u0065y\\\": \\\"[redacted]\\\"}\""},
        // quotes escaped in an argument's JSON, their backslashes escaped
        // again by the log: two before a quote escape it, four are an
        // escaped backslash before the closing quote
        {R"({"password": "S1\\", S2", "user": "me"})", R"({"password": "[redacted]", "user": "me"})"},
        {R"({"key": {"a": "x\\"}", "b": ["S1S2"]}, "user": "me"})", R"({"key": [redacted], "user": "me"})"},
        {R"({"password": "S1\\\\", "user": "me"})", R"({"password": "[redacted]", "user": "me"})"},
        {"GET /?k%65y=S1S2&x=1", "GET /?k%65y=[redacted]&x=1"},
        // stream keys in the path of web addresses
        {"https://h/hls/S1S2/index.m3u8 opened", "https://h/hls/[redacted] opened"},
        {"https://h/http_upload_hls?cid=S1S2&copy=0", "https://h/http_upload_hls?[redacted]"},
        {"https://h/S1S2/index.m3u8", "https://h/[redacted]/index.m3u8"},
        {"https://h/whip/S1S2", "https://h/whip/[redacted]"},
        // names that only look like secrets keep their values
        {"hotkeys: F1, S1S2", "hotkeys: F1, S1S2"},
        {"lowpass=S1S2", "lowpass=S1S2"},
        {"loaded https://h/update_studio/whatsnew.json", "loaded https://h/update_studio/whatsnew.json"},
    };
    for (const Case &c : cases) {
        std::string cleaned = RemoveSecretsFromLog(c.line);
        EXPECT_EQ(cleaned, c.expected) << c.line;
    }
}

// Secrets under every name, separator, markup and address form that logs
// hold them in. No line may keep any part of S1 or S2.
TEST(LogSecrets, SecretsInEveryFormAreRemoved)
{
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        // a number or a word after the secret word, or an index
        {"stream_key_1=S1S2", "stream_key_1=[redacted]"},
        {"stream_key_2: S1S2", "stream_key_2: [redacted]"},
        {"key1=S1S2 key2=S1S2", "key1=[redacted]"},
        {"password2=S1S2", "password2=[redacted]"},
        {"{\"tokenValue\": \"S1S2\", \"user\": \"me\"}", "{\"tokenValue\": \"[redacted]\", \"user\": \"me\"}"},
        {"streamKeyBackup=S1S2", "streamKeyBackup=[redacted]"},
        {"STREAM_KEY_OLD: S1S2", "STREAM_KEY_OLD: [redacted]"},
        {"key[]=S1S2", "key[]=[redacted]"},
        {"GET /?key[0]=S1S2&x=1", "GET /?key[0]=[redacted]&x=1"},
        {"settings[stream_key]=S1S2", "settings[stream_key]=[redacted]"},
        // separators other than "=" and ":"
        {"stream_key -> S1S2", "stream_key -> [redacted]"},
        {"password => S1S2", "password => [redacted]"},
        {"password\tS1S2", "password\t[redacted]"},
        {"stream key\t\tS1 S2", "stream key\t\t[redacted]"},
        {"started with --password S1S2", "started with --password [redacted]"},
        {"args: --stream-key S1S2 --verbose", "args: --stream-key [redacted] --verbose"},
        {"--password=S1S2 --verbose", "--password=[redacted] --verbose"},
        {"run: tool --token=S1S2 -v --out=/tmp/x", "run: tool --token=[redacted] -v --out=/tmp/x"},
        {"started with --password S1 S2 --verbose", "started with --password [redacted] --verbose"},
        {"--api-key=S1S2", "--api-key=[redacted]"},
        {"--password=S1-S2 -- S3", "--password=[redacted]"},
        {"-passphrase 'S1 S2' -v", "-passphrase '[redacted]' -v"},
        {"password\u00a0S1S2", "password\u00a0[redacted]"},
        {"password:\u00a0S1S2", "password:\u00a0[redacted]"},
        {"stream key\u3000S1S2", "stream key\u3000[redacted]"},
        {"password\uff1aS1S2", "password\uff1a[redacted]"},
        {"stream key\uff1a S1S2", "stream key\uff1a [redacted]"},
        {"password\uff1dS1S2", "password\uff1d[redacted]"},
        // markup: XML elements, HTML-escaped JSON, name and value pairs
        {"<password>S1S2</password>", "<password>[redacted]</password>"},
        {"<StreamKey>S1 S2</StreamKey><Server>rtmp://h/live</Server>",
         "<StreamKey>[redacted]</StreamKey><Server>rtmp://h/live</Server>"},
        {"<stream_key type=\"string\">S1S2</stream_key>", "<stream_key type=\"string\">[redacted]</stream_key>"},
        {"<password><![CDATA[S1<S2]]></password>", "<password>[redacted]</password>"},
        {"<password>S1S2", "<password>[redacted]"},
        {"<key>S1S2</key>", "<key>[redacted]</key>"},
        {"<key>StreamKey</key> <string>S1S2</string>", "<key>StreamKey</key> <string>[redacted]</string>"},
        {"{&quot;key&quot;: &quot;S1S2&quot;, &quot;server&quot;: &quot;x&quot;}",
         "{&quot;key&quot;: &quot;[redacted]&quot;, &quot;server&quot;: &quot;x&quot;}"},
        {"{&#34;password&#34;:&#34;S1S2&#34;}", "{&#34;password&#34;:&#34;[redacted]&#34;}"},
        {"&quot;key&quot;: {&quot;a&quot;: &quot;S1S2&quot;}, &quot;b&quot;: 1",
         "&quot;key&quot;: [redacted], &quot;b&quot;: 1"},
        {"<param name=\"stream_key\" value=\"S1S2\"/>", "<param name=\"stream_key\" value=\"[redacted]\"/>"},
        {"<input name='password' value='S1S2'>", "<input name='password' value='[redacted]'>"},
        {"<Setting Name=\"StreamKey\" Value=\"S1S2\" />", "<Setting Name=\"StreamKey\" Value=\"[redacted]\" />"},
        {"{\"name\": \"password\", \"value\": \"S1S2\"}", "{\"name\": \"password\", \"value\": \"[redacted]\"}"},
        {"<item key=\"stream_key\">S1S2</item>", "<item key=\"[redacted]\">[redacted]</item>"},
        {"<entry name=\"password\" type=\"string\">S1 S2</entry><x>1</x>",
         "<entry name=\"password\" type=\"string\">[redacted]</entry><x>1</x>"},
        {"<entry name=\"password\">S1S2", "<entry name=\"password\">[redacted]"},
        {"<entry name=\"password\"/>S1S2", "<entry name=\"password\"/>S1S2"},
        // names of secrets besides keys, passwords and tokens
        {"auth=S1S2", "auth=[redacted]"},
        {"GET /live?auth=S1S2&x=1", "GET /live?auth=[redacted]&x=1"},
        {"https://acct.blob.example/c/b?sv=2020&sig=S1S2&se=2030",
         "https://acct.blob.example/c/b?sv=2020&sig=[redacted]&se=2030"},
        {"sessionid=S1S2", "sessionid=[redacted]"},
        {"session_id: S1S2", "session_id: [redacted]"},
        {"{\"sessionId\": \"S1S2\"}", "{\"sessionId\": \"[redacted]\"}"},
        {"jwt: S1S2", "jwt: [redacted]"},
        {"passcode=S1S2", "passcode=[redacted]"},
        {"credentials: S1S2", "credentials: [redacted]"},
        {"{\"credentials\": {\"user\": \"me\", \"x\": \"S1S2\"}}", "{\"credentials\": [redacted]}"},
        // addresses
        {"rtmp://user:S1/S2@host/app", "rtmp://user:[redacted]@host/app"},
        {"https://user:S1#S2@host/x", "https://user:[redacted]@host/x"},
        {"srt://me:S1?S2@host:9000", "srt://me:[redacted]@host:9000"},
        {"https://me:S1@S2@host/x", "https://me:[redacted]@host/x"},
        {"https://cdn.example.com/app/S1S2.m3u8", "https://cdn.example.com/[redacted].m3u8"},
        {"opened https://cdn.example.com/S1S2.m3u8?x=1 ok", "opened https://cdn.example.com/[redacted].m3u8?x=1 ok"},
        {"https://discord.com/api/webhooks/123456/S1S2", "https://discord.com/api/webhooks/[redacted]"},
        {"https://hooks.slack.com/services/T000/B000/S1S2", "https://hooks.slack.com/[redacted]"},
        {"{\"server\": \"rtmps:\\/\\/host\\/app\\/S1S2\"}", "{\"server\": \"rtmps:\\/\\/host\\/app\\/[redacted]\"}"},
        {"\"url\": \"https:\\/\\/h\\/hls\\/S1S2\\/index.m3u8\"", "\"url\": \"https:\\/\\/h\\/hls\\/[redacted]\""},
        {"\"url\": \"rtmp:\\/\\/u:S1S2@host\\/live\"", "\"url\": \"rtmp:\\/\\/u:[redacted]@host\\/live\""},
        // the same in an argument's JSON, its backslashes escaped by the log
        {R"({"server": "rtmps:\\/\\/host\\/app\\/S1S2"})", R"({"server": "rtmps:\\/\\/host\\/app\\/[redacted]"})"},
        {R"("url": "https:\\/\\/h\\/hls\\/S1S2\\/index.m3u8")", R"("url": "https:\\/\\/h\\/hls\\/[redacted]")"},
        {R"("url": "rtmp:\\/\\/u:S1S2@host\\/live")", R"("url": "rtmp:\\/\\/u:[redacted]@host\\/live")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveSecretsFromLog(c.line), c.expected) << c.line;
}

// Pretty-printed JSON puts a value on the line after its name; the log
// writes its time before every line.
TEST(LogSecrets, AValueOnTheLineAfterItsNameIsRemoved)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"12:00:00.000: {\n12:00:00.000:     \"key\":\n12:00:00.000:         \"S1S2\",\n12:00:00.000:     \"x\": 1\n",
         "12:00:00.000: {\n12:00:00.000:     \"key\":\n12:00:00.000:         \"[redacted]\",\n12:00:00.000:     \"x\": "
         "1\n"},
        {"\"password\":\r\n  \"S1S2\"\r\n\"user\": \"me\"", "\"password\":\r\n  \"[redacted]\"\r\n\"user\": \"me\""},
        {"\"stream_key\" :\n12:00:00.001: S1S2", "\"stream_key\" :\n12:00:00.001: [redacted]"},
        {"\"key\":\n{\"a\": \"S1S2\"}, \"b\": 1", "\"key\":\n[redacted], \"b\": 1"},
        // the separator opens the line after the name
        {"{\"password\"\n: \"S1S2\", \"x\": 1}", "{\"password\"\n: \"[redacted]\", \"x\": 1}"},
        {"\"stream_key\"\n12:00:00.001:   =\n12:00:00.002: S1S2",
         "\"stream_key\"\n12:00:00.001:   =\n12:00:00.002: [redacted]"},
        {"\"password\"\nis not set", "\"password\"\nis not set"},
        // a property list puts each key and value on lines of their own; a
        // key alone on its line that names no secret may be a secret itself
        {"<dict>\n\t<key>CFBundleName</key>\n\t<string>VYN</string>\n\t<key>StreamKey</key>\n\t<string>S1S2</string>",
         "<dict>\n\t<key>[redacted]</key>\n\t<string>VYN</string>\n\t<key>StreamKey</key>\n\t<string>[redacted]</"
         "string>"},
        // a name that ends a line without a separator names no value below
        {"Enter the stream key\nS1S2 is no secret", "Enter the stream key\nS1S2 is no secret"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveSecretsFromLog(c.text), c.expected) << c.text;
}

namespace
{

struct CleaningCase {
    const char *text;
    const char *expected;
};

void ExpectCleaned(const std::vector<CleaningCase> &cases)
{
    for (const CleaningCase &c : cases)
        EXPECT_EQ(RemoveSecretsFromLog(c.text), c.expected) << c.text;
}

} // namespace

// A name holds a secret when any of its words is a secret word, whatever
// words follow, unless one makes it name something else; names written in
// phrases and sentences, as subscripts and in other languages.
TEST(LogSecrets, SecretNamesInEveryWording)
{
    ExpectCleaned({
        // any word after the secret word
        {"\"stream_key_primary\": \"S1S2\"", "\"stream_key_primary\": \"[redacted]\""},
        {"api_key_v2: S1S2", "api_key_v2: [redacted]"},
        {"streamKeyPrimary=S1S2", "streamKeyPrimary=[redacted]"},
        {"TOKEN_PROD: S1S2", "TOKEN_PROD: [redacted]"},
        {"smtp_password_enc=S1S2", "smtp_password_enc=[redacted]"},
        {"secret_key_base = S1S2", "secret_key_base = [redacted]"},
        {"{\"auth\": {\"token_main\": \"S1S2\"}}", "{\"auth\": [redacted]}"},
        // a word of a form after the secret word leaves it secret for values
        // that read like one
        {"\"password_input\": \"S1S2abc9\"", "\"password_input\": \"[redacted]\""},
        {"token_field=S1S2abc9", "token_field=[redacted]"},
        // capitals that do not start words
        {"PaSsWoRd=S1S2", "PaSsWoRd=[redacted]"},
        {"sTrEaMkEy: S1S2", "sTrEaMkEy: [redacted]"},
        // names of codes, verifiers and chat tokens
        {"verification code: 839201", "verification code: [redacted]"},
        {"Received authorization code 4/0AX4XfWhS1S2", "Received authorization code [redacted]"},
        {"code_verifier=S1S2", "code_verifier=[redacted]"},
        {"twitch oauth: oauth:s1s2abc123", "twitch oauth: [redacted]"},
        // names in phrases and sentences
        {"Stream key (primary): S1S2", "Stream key (primary): [redacted]"},
        {"stream key [backup] = S1S2", "stream key [backup] = [redacted]"},
        {"Using stream key live_5551_S1S2 for output", "Using stream key [redacted] for output"},
        {"the key is: S1S2", "the key is: [redacted]"},
        {"password is hunter2S1", "password is [redacted]"},
        {"The password was S1S2S3x9, please rotate", "The password was [redacted], please rotate"},
        {"Stream key was set to S1S2x9abc", "Stream key was set to [redacted]"},
        {"passwd S1S2abc9", "passwd [redacted]"},
        // a quoted value right after the name, without a separator
        {"passwd \"correcthorsebattery\"", "passwd \"[redacted]\""},
        {"password 'S1 S2', user bob", "password '[redacted]', user bob"},
        // after a key of nothing named, a quoted text names the key unless
        // it reads like a token
        {"key 'S1S2abc9' was rejected", "key '[redacted]' was rejected"},
        {"using key \"live_123456789_abcdefghijklmnopqrst\" now", "using key \"[redacted]\" now"},
        {"keys 'abcd-ef12-ijkl-mnop' and more", "keys '[redacted]' and more"},
        {"stream key \u201cS1S2\u201d", "stream key \u201c[redacted]\u201d"},
        {"bearer_token S1S2abc9", "bearer_token [redacted]"},
        {"Bearer token for WHIP: S1S2", "Bearer token for WHIP: [redacted]"},
        {"credentials bob:S1S2", "credentials [redacted]"},
        {"Password for account 'me@example.com' is S1S2abc9", "Password for account 'me@example.com' is [redacted]"},
        {"Using stream key \"S1S2abc9\" for output", "Using stream key \"[redacted]\" for output"},
        {"The stream key 'S1S2abc9' was rejected", "The stream key '[redacted]' was rejected"},
        {"the stream key for Twitch is S1S2abc9", "the stream key for Twitch is [redacted]"},
        {"stream key for the Server: S1S2", "stream key for the Server: [redacted]"},
        // a quoted name in the phrase
        {"key for service \"Custom\": 4f3e2d1c0b9a8877", "key for service \"Custom\": [redacted]"},
        {"Stream key for output \"adv_stream\" = S1S2", "Stream key for output \"adv_stream\" = [redacted]"},
        {"password for \u201cme@example.com\u201d is S1S2abc9",
         "password for \u201cme@example.com\u201d is [redacted]"},
        {"Passwort ist S1S2abc9", "Passwort ist [redacted]"},
        // secrets of digits: a PIN or a password after its name, and the key
        // of a stream or an API, which counts nothing
        {"PIN 4821", "PIN [redacted]"},
        {"password is 1234", "password is [redacted]"},
        {"Your verification code is 4821", "Your verification code is [redacted]"},
        {"stream_key=12345", "stream_key=[redacted]"},
        {"API key: 4821", "API key: [redacted]"},
        {"stream key = 8812", "stream key = [redacted]"},
        {"Passwort f\u00fcr den Server: S1S2", "Passwort f\u00fcr den Server: [redacted]"},
        {"Il mio token \u00e8 S1S2abc9", "Il mio token \u00e8 [redacted]"},
        {"l\u00f6senordet \u00e4r S1S2abc9", "l\u00f6senordet \u00e4r [redacted]"},
        {"\u30d1\u30b9\u30ef\u30fc\u30c9\u306f\u300cS1S2\u300d\u3067\u3059",
         "\u30d1\u30b9\u30ef\u30fc\u30c9\u306f\u300c[redacted]\u300d\u3067\u3059"},
        {"\u5bc6\u7801\u662f S1S2abc9", "\u5bc6\u7801\u662f [redacted]"},
        // a quoted value of several words after "is" and the like
        {"The secret is \"two words S1\", keep it", "The secret is \"[redacted]\", keep it"},
        {"the password is 'correct horse battery staple'", "the password is '[redacted]'"},
        // a parenthesis glued to the name
        {"token(s): S1S2", "token(s): [redacted]"},
        {"password(admin) = S1S2", "password(admin) = [redacted]"},
        {"pin: 4711", "pin: [redacted]"},
        {"PIN code: 4711", "PIN code: [redacted]"},
        {"session=S1S2ab12", "session=[redacted]"},
        {"sid=S1S2ab12; path=/", "sid=[redacted]"},
        // other spellings
        {"settings[\"stream_key\"] = \"S1S2\"", "settings[\"stream_key\"] = \"[redacted]\""},
        {"cfg['twitch']['password'] = 'S1S2'", "cfg['twitch']['password'] = '[redacted]'"},
        {"Passwort: S1S2", "Passwort: [redacted]"},
        {"Contrase\u00f1a del servidor: S1S2", "Contrase\u00f1a del servidor: [redacted]"},
        {"CONTRASE\u00d1A=S1S2", "CONTRASE\u00d1A=[redacted]"},
        {"\u30d1\u30b9\u30ef\u30fc\u30c9\uff1aS1S2", "\u30d1\u30b9\u30ef\u30fc\u30c9\uff1a[redacted]"},
        {"\u041f\u0430\u0440\u043e\u043b\u044c: S1S2", "\u041f\u0430\u0440\u043e\u043b\u044c: [redacted]"},
        {"Stream-Schl\u00fcssel: S1S2", "Stream-Schl\u00fcssel: [redacted]"},
        {"Cl\u00e9 de diffusion : S1S2", "Cl\u00e9 de diffusion : [redacted]"},
        {"mot de passe = S1S2", "mot de passe = [redacted]"},
        {"\u5bc6\u7801\uff1aS1S2", "\u5bc6\u7801\uff1a[redacted]"},
        {"running: mysqldump -u root -pS1S2 vyn_stats", "running: mysqldump -u root -p[redacted] vyn_stats"},
        {"mysql --user=root -pS1$S2 -h db", "mysql --user=root -p[redacted] -h db"},
        {"sshpass -p S1S2 ssh deploy@host", "sshpass -p [redacted] ssh deploy@host"},
        {"curl -u admin:S1S2 https://api.example/", "curl -u admin:[redacted] https://api.example/"},
        {"mysql -u root -p\"S1 S2\" -h db", "mysql -u root -p\"[redacted]\" -h db"},
        {"docker login -u bob -p S1S2 registry.example", "docker login -u bob -p [redacted] registry.example"},
        {"redis-cli -h cache -a 'S1S2' ping", "redis-cli -h cache -a '[redacted]' ping"},
        // the secret as an argument after its name, in a call or a tuple
        {"vyn_data_set_string(data, \"password\", \"S1S2abc9\")",
         "vyn_data_set_string(data, \"password\", \"[redacted]\")"},
        {"('token', 'S1S2abc9')", "('token', '[redacted]')"},
    });
}

// Between a name and its value: bars, tildes, arrows, dashes, entities,
// JSON escapes, encoded blanks, line separators and zero-width spaces; and
// the query fields of codes and signatures, also encoded twice.
TEST(LogSecrets, EverySeparatorAndEncoding)
{
    ExpectCleaned({
        {"password | S1S2", "password | [redacted]"},
        {"stream_key|S1S2", "stream_key|[redacted]"},
        {"| password | S1S2 |", "| password | [redacted]"},
        {"token ~ S1S2", "token ~ [redacted]"},
        {"secret \u2192 S1S2", "secret \u2192 [redacted]"},
        {"stream_key \u21d2 S1S2", "stream_key \u21d2 [redacted]"},
        {"password \u2014 S1S2", "password \u2014 [redacted]"},
        {"key == S1S2", "key == [redacted]"},
        {"GET /cb?password%20=%20S1S2&x=1", "GET /cb?password%20=%20[redacted]&x=1"},
        {"q=password%20%3D%20S1S2", "q=password%20%3D%20[redacted]"},
        {"<p>password&#61;S1S2</p>", "<p>password&#61;[redacted]"},
        {"password&#x3D;S1S2", "password&#x3D;[redacted]"},
        {"{\"password\"\\u003a \"S1S2\"}", "{\"password\"\\u003a \"[redacted]\"}"},
        {"password\\u003dS1S2", "password\\u003d[redacted]"},
        {"password\u2028S1S2", "password\u2028[redacted]"},
        {"api_key\u200bS1S2", "api_key\u200b[redacted]"},
        {"stream_key\u200b=\u200bS1S2", "stream_key\u200b=\u200b[redacted]"},
        // control characters as the log file escapes them, also in an
        // argument's JSON, whose backslash the log escapes again
        {"password\\tS1S2", "password\\t[redacted]"},
        {"token\\u2028S1S2", "token\\u2028[redacted]"},
        {R"(password\\tS1S2)", R"(password\\t[redacted])"},
        {R"(config: "user=me\\npassword: S1S2\\nnext=1")", R"(config: "user=me\\npassword: [redacted])"},
        // queries encoded twice, and the names of codes and signatures
        {"redirect=https%3A%2F%2Fh%2Fcb%3Ftoken%253DS1S2%2526x%253D1",
         "redirect=https%3A%2F%2Fh%2Fcb%3Ftoken%253D[redacted]%2526x%253D1"},
        {"callback http://127.0.0.1:8080/auth?code=S1S2&state=abc",
         "callback http://127.0.0.1:8080/auth?code=[redacted]&state=abc"},
        {"https://cdn.example/index.m3u8?expires=99&signature=S1S2",
         "https://cdn.example/index.m3u8?expires=99&signature=[redacted]"},
        {"GET https://b.s3.example/f.mp4?X-Amz-Date=1&X-Amz-Signature=S1S2&X-Amz-Expires=60",
         "GET https://b.s3.example/f.mp4?X-Amz-Date=1&X-Amz-Signature=[redacted]&X-Amz-Expires=60"},
        {"redirect to http://localhost/#access_token=S1S2&token_type=bearer",
         "redirect to http://localhost/#access_token=[redacted]&token_type=bearer"},
        // quotes written as JSON escapes
        {"{\\u0022token\\u0022:\\u0022S1S2\\u0022}", "{\\u0022token\\u0022:\\u0022[redacted]\\u0022}"},
        {"{\\u0022password\\u0022\\u003a \\u0022S1 S2\\u0022, \\u0022x\\u0022: 1}",
         "{\\u0022password\\u0022\\u003a \\u0022[redacted]\\u0022, \\u0022x\\u0022: 1}"},
    });
}

// Values that are secrets by their form, whatever names them.
TEST(LogSecrets, ValuesSecretByTheirForm)
{
    ExpectCleaned({
        {"12:00:00.000: -----BEGIN PRIVATE KEY-----\n12:00:00.000: MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n12:00:00.000: "
         "S1S2+/==\n12:00:00.000: -----END PRIVATE KEY-----\n12:00:00.001: next",
         "12:00:00.000: -----BEGIN PRIVATE KEY-----\n12:00:00.000: [redacted]\n12:00:00.000: [redacted]\n12:00:00.000: "
         "-----END PRIVATE KEY-----\n12:00:00.001: next"},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nS1S2\n-----END RSA PRIVATE KEY-----",
         "-----BEGIN RSA PRIVATE KEY-----\n[redacted]\n\n[redacted]\n-----END RSA PRIVATE KEY-----"},
        {"{\"pem\": \"-----BEGIN EC PRIVATE KEY-----\\nS1S2\\n-----END EC PRIVATE KEY-----\\n\"}",
         "{\"pem\": \"-----BEGIN EC PRIVATE KEY-----[redacted]-----END EC PRIVATE KEY-----\\n\"}"},
        {"ws connect ok eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.S1S2_-x", "ws connect ok [redacted]"},
        {"got \"eyJ0eXAiOiJKV1QifQ.eyJ1aWQiOjd9.S1S2\" from", "got \"[redacted]\" from"},
        {"uploader using AKIAIOSFODNN7EXAMPLE for bucket vods", "uploader using [redacted] for bucket vods"},
        {"creds ASIAY34FZKBOKMUTVV7A.", "creds [redacted]."},
        {"private key MIIEvQIBADANBgkqhkiG9w0BAQEFAASCS1S2+/abc=", "private key [redacted]"},
        {"clone https://ghp_16C7e42F292c6912E7710c838347Ae178B4a@github.com/org/repo.git",
         "clone https://[redacted]@github.com/org/repo.git"},
        {"fetching http://S1S2tok9@api.example.com/v1/stats", "fetching http://[redacted]@api.example.com/v1/stats"},
        {"GET https://api.example.com/v2/token/S1S2abc/refresh",
         "GET https://api.example.com/v2/token/[redacted]/refresh"},
        {"redirect: GET /api/token/S1S2abc/info HTTP/1.1", "redirect: GET /api/token/[redacted]/info HTTP/1.1"},
        {"https://api.telegram.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage",
         "https://api.telegram.org/bot123456789:[redacted]/sendMessage"},
        {"connected rtmp://ingest.example.com:1935/S1S2", "connected rtmp://ingest.example.com:1935/[redacted]"},
        {"server rtmp://ingest.example.com/streamkeyabc", "server rtmp://ingest.example.com/[redacted]"},
        {"Saved to /Users/me/Library/keys/S1S2abc9.key", "Saved to /Users/me/Library/keys/[redacted].key"},
        {"slack xoxb-123456789012-1234567890123-S1S2AbCdEfGh", "slack [redacted]"},
        {"YouTube: using x7k2-9pqm-4hf3-aa1b-c5de", "YouTube: using [redacted]"},
        {"restored live_998877665_S1S2AbCdEfGhIjKlMn from profile", "restored [redacted] from profile"},
    });
}

// A value on the lines below its name, in the forms of YAML, shells,
// Python and TOML, XML, and a name that ends its line.
TEST(LogSecrets, ValuesOnTheLinesBelowTheirName)
{
    ExpectCleaned({
        {"12:00:00.000: secret: |\n12:00:00.000:   S1S2\n12:00:00.000:   S3\n12:00:00.000: server: rtmp://h/live",
         "12:00:00.000: secret: |\n12:00:00.000:   [redacted]\n12:00:00.000:   [redacted]\n12:00:00.000: server: "
         "rtmp://h/live"},
        {"api_key: >-\n    S1S2\n\n    S3\nnext: 1", "api_key: >-\n    [redacted]\n\n    [redacted]\nnext: 1"},
        {"password=\\\nS1S2\\\nS3\nnext", "password=[redacted]\n[redacted]\n[redacted]\nnext"},
        {"export API_TOKEN=abc\\\nS1S2", "export API_TOKEN=[redacted]\n[redacted]"},
        {"key = \"\"\"\nS1S2\n\"\"\" and more", "key = \"\"\"\n[redacted]\n\"\"\" and more"},
        {"secret = '''S1\nS2'''", "secret = '''[redacted]\n[redacted]'''"},
        {"12:00:00.000: stream key:\n12:00:00.001: S1S2", "12:00:00.000: stream key:\n12:00:00.001: [redacted]"},
        {"Your stream key:\n    S1S2", "Your stream key:\n    [redacted]"},
        {"stream key:\nserver: rtmp://h/live", "stream key:\nserver: rtmp://h/live"},
        {"stream key:\nUser added source 'Camera'", "stream key:\nUser added source 'Camera'"},
        {"<password>\n  S1S2\n</password>", "<password>\n  [redacted]\n</password>"},
        {"<StreamKey>\nS1\nS2</StreamKey><x>1</x>", "<StreamKey>\n[redacted]\n[redacted]</StreamKey><x>1</x>"},
        {"<key value=\"S1S2\"/>", "<key value=\"[redacted]\"/>"},
        {"<password type=\"text\" value='S1S2'>", "<password type=\"text\" value='[redacted]'>"},
        {"<credentials user=\"bob\" password=\"S1S2\"/>", "<credentials user=\"bob\" password=\"[redacted]\"/>"},
        {"body: &lt;password&gt;S1S2&lt;/password&gt;", "body: &lt;password&gt;[redacted]&lt;/password&gt;"},
        {"&lt;secret&gt;S1S2&lt;/secret&gt;&lt;x&gt;1&lt;/x&gt;",
         "&lt;secret&gt;[redacted]&lt;/secret&gt;&lt;x&gt;1&lt;/x&gt;"},
        {"\"\\u003cpassword\\u003eS1S2\\u003c/password\\u003e\"",
         "\"\\u003cpassword\\u003e[redacted]\\u003c/password\\u003e\""},
    });
}

// Words that hold a secret word but make the name mean something else keep
// their values, and so do a hotkey's keys, values that hide nothing and the
// quoted names of scenes and sources.
TEST(LogSecrets, NamesOfOtherThingsKeepTheirValues)
{
    for (const char *line : {
             "key_count=3",
             "token_count: 12",
             "password_length=16",
             "password_min_length: 8",
             "keyframe=2",
             "keyint=250",
             "key_frame_interval=2",
             "stream_key_length: 32",
             "token_expires_in: 3600",
             "token_type: bearer",
             "key_bindings: [{\"key\": \"Ctrl+K\"}]",
             "hotkey=F1",
             "Hotkey key: Ctrl+K",
             "key: Ctrl+Shift+F12",
             "key: F13",
             "Key pressed: Shift+A",
             "\"key\": \"Cmd+Option+R\"",
             "key frame interval: 2 s",
             "password field shown to the user",
             "stream_key_set: true",
             "password: (none)",
             "password: ********",
             "Session: 3 windows restored",
             "session: 2",
             "Loaded 12 tokens of text",
             "GetTokenInternal: the account was deleted while its token request ran",
             "OAuthLogin: state mismatch in the login redirect",
             "encoder 'Tokens and Keys': invalid bitrate 44100",
             "User added source 'Key Light 4K' (color_source) to scene 'Stream Key Test2'",
             "Key Light filter: Color Correction",
             "Token refresh failed: 401",
             "secret_name: vyn-stream",
             "password_file: /etc/vyn/pw",
             "Stream key for output 'adv_stream' is empty",
             "Stream key for output \"adv_stream\" is empty",
             "key for service \"Custom\": not set",
             "password \"none\"",
             "key \"Ctrl+K\" pressed",
             "tokens \"12\"",
             "session \"main\" restored",
             "--password-file=/etc/vyn/pw --verbose",
             "[rtmp stream: 'adv_stream'] Connecting to RTMP URL rtmp://live.example.com/live:",
             "    - filter: 'Yami' (rtmp://live.example.com/live)",
             "keys, tokens and passwords are removed",
             "-----BEGIN CERTIFICATE-----",
             "git@github.com:org/repo.git",
             "https://me@example.com/",
             // "key" naming a thing: a source's mixer strip, a hotkey, a
             // setting, a member of a JSON object
             "mixer: key 'Mic/Aux' volume -6.0 dB",
             "mixer: key 'Mic 2' volume -12.5 dB",
             "mixer: key \"Desktop Audio\" muted",
             "hotkey: key 'VYNBasic.StartStreaming' has no binding",
             "hotkey key 'libvyn.mute' of source 'Mic/Aux' pressed",
             "Hotkey 'VYNBasic.StartRecording' bound to key 'Ctrl+F9'",
             "settings key 'SimpleOutput.VBitrate' changed to 2500",
             "config: key 'BasicWindow.geometry' not found in section 'BasicWindow'",
             "Settings key \"Video.BaseCX\" = 1920",
             "JSON key 'current_scene' missing in 'Untitled.json'",
             "json: key \"sources\" is not an array",
             "Unknown key 'versioned_id' in source 'Camera 2'",
             "JSON key 'id_counter' is not a number",
         })
        EXPECT_EQ(RemoveSecretsFromLog(line), line);
}

// A log without secrets reaches the service as it was written: the words
// that hold a secret word ("keyint", "Keyboard", "monkey", "hotkey"), names
// of scenes and sources, settings, addresses without keys.
TEST(LogSecrets, OrdinaryLinesAreKept)
{
    std::ifstream file(vyn_test::DataPath("logs/ordinary.txt"), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(log.size(), 1000u);
    const std::string cleaned = RemoveSecretsFromLog(log);
    std::istringstream before(log), after(cleaned);
    for (std::string line, out; std::getline(before, line);) {
        ASSERT_TRUE(std::getline(after, out));
        EXPECT_EQ(out, line);
    }
    EXPECT_EQ(cleaned, log);
}

// Long lines are cleaned in one pass: lines of several megabytes, made of
// the forms that made a backtracking matcher slow or overflow its stack.
TEST(LogSecrets, VeryLongLinesAreCleaned)
{
    const size_t size = 1u << 20;
    std::string value(size, 'a');
    EXPECT_EQ(RemoveSecretsFromLog("password=" + value + "\n"), "password=[redacted]\n");
    EXPECT_EQ(RemoveSecretsFromLog("password=\"" + value), "password=\"[redacted]");

    std::string repeated, expected;
    for (size_t i = 0; repeated.size() < size; i++) {
        repeated += "\"key\": \"k" + std::to_string(i) + "\", rtmp://h/a/x hotkey :// #!::s= ?token=t& ";
        expected += "\"key\": \"[redacted]\", rtmp://h/a/[redacted] hotkey :// #!::s= ?token=[redacted]& ";
    }
    EXPECT_TRUE(RemoveSecretsFromLog(repeated) == expected);

    std::string unclosed(size, '"');
    EXPECT_TRUE(RemoveSecretsFromLog(unclosed) == unclosed);
    std::string names;
    for (size_t i = 0; names.size() < size; i++)
        names += "a_b-c.d_password_";
    EXPECT_TRUE(RemoveSecretsFromLog(names + "=x") == names + "=[redacted]");
}

// Text written to defeat a cleaner that looks ahead: a megabyte of one
// form, with nothing that ends it. Each is cleaned in one pass; a look
// ahead that started again at every position would not finish.
TEST(LogSecrets, AdversarialTextIsCleanedInOnePass)
{
    const size_t size = 1u << 20;
    auto repeat = [&](const std::string &piece, size_t count = 0) {
        std::string text;
        for (size_t n = 0; count ? n < count : text.size() < size; n++)
            text += piece;
        return text;
    };
    const size_t lines = size / 8;
    for (const std::string &kept : {
             std::string(size, '<'),
             std::string(size, '"'),
             repeat("key "),
             repeat("password is "),
             repeat("Stream key ("),
             repeat("&lt;password"),
             repeat("\\u003cpassword"),
             repeat("<password "),
             repeat("stream key:\n"),
             repeat("-----BEGIN "),
             repeat("%2525"),
             repeat("token("),
             repeat("authorization code "),
             repeat("Tokens used "),
             repeat("set(\"password\", \""),
             repeat("key is \u201c"),
             repeat("\u30d1\u30b9\u30ef\u30fc\u30c9\u306f\u300c"),
             repeat("[token] "),
             repeat("<credentials a=\"b\"/>"),
             "{\"a\": " + std::string(size, '['),
         })
        EXPECT_TRUE(RemoveSecretsFromLog(kept) == kept) << kept.substr(0, 40);

    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {repeat("key="), "key=[redacted]"},
        {"{\"key\": " + std::string(size, '['), "{\"key\": [redacted]"},
        {repeat("-----BEGIN PRIVATE KEY-----"), "-----BEGIN PRIVATE KEY-----[redacted]"},
        {"secret: |\n" + repeat("  S1S2\n", lines), "secret: |\n" + repeat("  [redacted]\n", lines)},
        {"key = '''" + repeat("S1\n", lines), "key = '''" + repeat("[redacted]\n", lines)},
    };
    for (const Case &c : cases) {
        std::string cleaned = RemoveSecretsFromLog(c.text);
        EXPECT_TRUE(cleaned.size() == c.expected.size() && cleaned == c.expected) << c.text.substr(0, 40);
    }
}

#include "moc_url_catcher.cpp"
