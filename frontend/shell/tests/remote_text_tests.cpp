/*
 * Drives GetRemoteFile and RemoteTextThread against a local HttpTestServer and checks two sides:
 * what the server received (method, body, headers, User-Agent) and what the caller got back (body,
 * status code, error text, signature or the Result signal). Each RemoteText test gets a fresh
 * server from the fixture, queues a canned response with Respond, makes its calls, then reads the
 * recorded requests. One test swaps libcurl's allocators for ones that can be made to fail, and
 * that works only in a child process where libcurl has not been initialised yet. The last two
 * suites check which links count as web links and check service addresses read from the global
 * configuration.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <curl/curl.h>
#include <util/config-file.h>

#include <cstdlib>
#include <cstring>

#include "child_process.hpp"
#include "log_capture.hpp"
#include "shell/remote_text.hpp"
#include "shell/tests/http_test_server.hpp"
#include "shell/vyn_app.hpp"

using vyn_test::HttpTestServer;

namespace
{

// The exact User-Agent each request is expected to carry: a fixed prefix, a space, then the
// application's version string.
const std::string UserAgent = "vyn-basic " + VYNApp::GetVersionString();

// While set, every allocation libcurl makes fails, as when memory runs out.
std::atomic<bool> curlAllocationsFail = false;

// Allocation hooks handed to curl_global_init_mem. Each returns nullptr while curlAllocationsFail
// is set and otherwise forwards to the C library. The flag is atomic because the request thread
// reads it while the test thread sets and clears it.
void *CurlMalloc(size_t size)
{
    return curlAllocationsFail ? nullptr : malloc(size);
}

void *CurlRealloc(void *ptr, size_t size)
{
    return curlAllocationsFail ? nullptr : realloc(ptr, size);
}

char *CurlStrdup(const char *str)
{
    return curlAllocationsFail ? nullptr : strdup(str);
}

void *CurlCalloc(size_t count, size_t size)
{
    return curlAllocationsFail ? nullptr : calloc(count, size);
}

// True if any captured warning line starts with the request-failure prefix; rfind from position 0
// can only match at the start, so the same text later in a line does not count.
bool LoggedRequestFailure(const vyn_test::LogCapture &log)
{
    for (const auto &[level, line] : log.Lines())
        if (level == LOG_WARNING && line.rfind("RemoteTextThread: HTTP request failed. ", 0) == 0)
            return true;
    return false;
}

class RemoteText : public testing::Test
{
protected:
    // A server that failed to bind stops the test here, so no request is ever aimed at an address
    // with nobody listening.
    void SetUp() override { ASSERT_TRUE(server.Listening()); }

    // A fresh server for each test, so Requests() holds only that test's requests.
    HttpTestServer server;
};

} // namespace

TEST_F(RemoteText, PostWithoutBodySendsAnEmptyObjectAndTheUserAgent)
{
    server.Respond({200, "ok"});
    std::string body, error;
    long code = 0;
    // No body pointer is given, yet the server must receive {} as the body; the method and content
    // type go out as passed.
    ASSERT_TRUE(GetRemoteFile(server.Url("/post").c_str(), body, error, &code, "application/json", "POST"));

    ASSERT_EQ(server.Requests().size(), 1u);
    const auto request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.Header("User-Agent"), UserAgent);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(code, 200);
}

TEST_F(RemoteText, HttpErrorsFailOnlyWithFailOnError)
{
    server.Respond({404, "no such page"});

    std::string body, error;
    long code = 0;
    // The eleventh argument turns failing on HTTP errors on or off. With false, a 404 still
    // returns true, fills the body and leaves the error empty. With true, the same response
    // returns false with an error text, and the status code is still reported.
    EXPECT_TRUE(
        GetRemoteFile(server.Url("/missing").c_str(), body, error, &code, nullptr, "", nullptr, {}, nullptr, 0, false));
    EXPECT_EQ(code, 404);
    EXPECT_EQ(body, "no such page");
    EXPECT_TRUE(error.empty());

    // Reset so the second call's body and code must come from that call and not the first.
    body.clear();
    code = 0;
    EXPECT_FALSE(
        GetRemoteFile(server.Url("/missing").c_str(), body, error, &code, nullptr, "", nullptr, {}, nullptr, 0, true));
    EXPECT_EQ(code, 404);
    EXPECT_FALSE(error.empty());
}

TEST_F(RemoteText, BodyHeadersAndMethodReachTheServer)
{
    server.Respond({200, "stored"});
    // Three bytes with a NUL in the middle; the trailing size argument 3 makes the whole payload
    // go out, which the byte-for-byte body check below proves.
    std::string payload("a\0b", 3);
    std::string body, error;
    ASSERT_TRUE(GetRemoteFile(server.Url("/put").c_str(), body, error, nullptr, "text/plain", "PUT", payload.data(),
                              {"X-First: 1", "X-Second: two"}, nullptr, 0, true, 3));

    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, payload);
    EXPECT_EQ(request.Header("X-First"), "1");
    EXPECT_EQ(request.Header("X-Second"), "two");
    EXPECT_EQ(request.Header("Content-Type"), "text/plain");
}

TEST_F(RemoteText, SignatureIsTakenFromTheTwoAcceptedHeaderForms)
{
    // Only the exact spellings x-signature and X-Signature are taken. Other casings or names leave
    // the output at its preset value "unset", which tells a skipped header apart from an empty
    // one.
    struct Case {
        const char *header;
        const char *expected;
    } cases[] = {
        {"x-signature: abcdef", "abcdef"},
        {"X-Signature: 0123", "0123"},
        {"X-SIGNATURE: 99", "unset"},
        {"Signature: 42", "unset"},
    };
    for (const Case &c : cases) {
        server.Respond({200, "body", {c.header}});
        std::string body, error, signature = "unset";
        ASSERT_TRUE(
            GetRemoteFile(server.Url("/signed").c_str(), body, error, nullptr, nullptr, "", nullptr, {}, &signature));
        EXPECT_EQ(signature, c.expected) << c.header;
        EXPECT_EQ(body, "body");
    }
}

TEST_F(RemoteText, HungServerEndsAtTheTimeLimitOrWhenCancelled)
{
    server.Respond({.hang = true});

    std::string body, error;
    // A 1 in the time-limit slot: the hung server never answers, so this call can only return
    // false, with an error, once that limit runs out.
    EXPECT_FALSE(
        GetRemoteFile(server.Url("/hang").c_str(), body, error, nullptr, nullptr, "", nullptr, {}, nullptr, 1));
    EXPECT_FALSE(error.empty());

    std::atomic<bool> cancel = false;
    // The server still counts the first hung request, so waiting for two means the second call's
    // request has arrived before cancel is set. The check on cancel afterwards shows that the wait
    // succeeded and the flag was raised.
    std::thread canceller([&] {
        if (server.WaitForRequests(2))
            cancel = true;
    });
    error.clear();
    EXPECT_FALSE(GetRemoteFile(server.Url("/hang").c_str(), body, error, nullptr, nullptr, "", nullptr, {}, nullptr, 0,
                               true, 0, &cancel));
    canceller.join();
    EXPECT_TRUE(cancel);
    EXPECT_FALSE(error.empty());
}

TEST_F(RemoteText, ThreadReportsTheBodyOnce)
{
    server.Respond({200, "patrons \xC3\xA9"});
    // Built with a URL and a content type only, so there is no body to send.
    RemoteTextThread thread(server.Url("/list"), "application/json");
    QSignalSpy spy(&thread, &RemoteTextThread::Result);
    thread.start();
    // The spy hears the result on the request's thread, which can be over
    // before this one looks: waiting for the signal could miss it.
    ASSERT_TRUE(thread.wait(60000));
    QCoreApplication::processEvents();

    ASSERT_EQ(spy.count(), 1);
    // The first signal argument is the body as text and the second is the error text, which is
    // empty on success.
    EXPECT_EQ(spy[0][0].toString(), QString::fromUtf8("patrons \xC3\xA9"));
    EXPECT_TRUE(spy[0][1].toString().isEmpty());

    // An empty body means a GET, even with a content type.
    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.Header("User-Agent"), UserAgent);
    EXPECT_EQ(request.Header("Content-Type"), "application/json");
}

TEST_F(RemoteText, ThreadPostsItsBodyAndReportsFailures)
{
    vyn_test::LogCapture log;
    server.Respond({500, "broken"});
    // With a body the thread sends a POST carrying that body, the extra header and the content
    // type.
    RemoteTextThread thread(server.Url("/upload"), {"X-Extra: yes"}, "text/plain", "line one\nline two");
    QSignalSpy spy(&thread, &RemoteTextThread::Result);
    thread.start();
    ASSERT_TRUE(thread.wait(60000));

    ASSERT_EQ(spy.count(), 1);
    // A 500 yields an empty body argument and a non-empty error, and a warning with the failure
    // prefix is logged.
    EXPECT_TRUE(spy[0][0].toString().isEmpty());
    EXPECT_FALSE(spy[0][1].toString().isEmpty());

    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "line one\nline two");
    EXPECT_EQ(request.Header("X-Extra"), "yes");

    EXPECT_TRUE(LoggedRequestFailure(log));
}

TEST_F(RemoteText, ThreadReportsAFailureWhenItCannotMakeARequest)
{
    // libcurl takes its allocators at its first initialisation only, which
    // a process of its own has not had yet.
    if (!vyn_test::InChildProcess("VYN_CURL_ALLOCATIONS_CHILD")) {
        // The parent reruns only this test in a child process with the marker variable set, then
        // returns; the child takes the path below.
        vyn_test::RunInChildProcess("RemoteText.ThreadReportsAFailureWhenItCannotMakeARequest",
                                    "VYN_CURL_ALLOCATIONS_CHILD");
        return;
    }
    // The allocators must be installed before anything else initialises libcurl in this process.
    // free is passed plain, so blocks from earlier successful allocations can still be released.
    ASSERT_EQ(curl_global_init_mem(CURL_GLOBAL_DEFAULT, CurlMalloc, free, CurlRealloc, CurlStrdup, CurlCalloc),
              CURLE_OK);

    vyn_test::LogCapture log;
    server.Respond({200, "never sent"});
    RemoteTextThread thread(server.Url("/list"));
    QSignalSpy spy(&thread, &RemoteTextThread::Result);
    // Set only after the thread object exists and cleared once the thread has finished, so the
    // failing allocations fall within the thread's run.
    curlAllocationsFail = true;
    thread.start();
    ASSERT_TRUE(thread.wait(60000));
    curlAllocationsFail = false;

    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy[0][0].toString().isEmpty());
    EXPECT_FALSE(spy[0][1].toString().isEmpty());
    // No request reached the server, because the thread failed before connecting. It still emitted
    // exactly one Result carrying an error.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(LoggedRequestFailure(log));
    // Balances the curl_global_init_mem call above.
    curl_global_cleanup();
}

TEST_F(RemoteText, DestroyingTheThreadEndsAHungRequest)
{
    server.Respond({.hang = true});
    auto thread = std::make_unique<RemoteTextThread>(server.Url("/hang"), std::string(), std::string(), 0);
    thread->start();
    ASSERT_TRUE(server.WaitForRequests(1));

    // Only the destruction is timed; the request is already hanging on the server.
    auto started = std::chrono::steady_clock::now();
    thread.reset();
    // The cancel ended it, not the stall guard.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(RemoteStallTimeoutSec / 2));
}

TEST(RemoteTextLinks, OnlyWebPagesCountAsLinks)
{
    struct Case {
        const char *url;
        bool web;
    } cases[] = {
        {"https://example.com/a", true},
        {"HTTP://example.com", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/x", false},
        {"#", false},
        {"data:text/html,hi", false},
        {"", false},
        {"https://", false},
    };
    // A URL counts as a link only with an http or https scheme, in any letter case, and with a
    // host. Script, file, ftp and data URLs, a bare fragment, an empty URL and a scheme with no
    // host are all refused.
    for (const Case &c : cases)
        EXPECT_EQ(IsWebLink(QUrl(c.url)), c.web) << c.url;
    // OpenWebLink refuses a file URL and reports it by returning false.
    EXPECT_FALSE(OpenWebLink(QUrl("file:///etc/passwd")));
}

TEST(RemoteTextServices, AddressesComeFromTheGlobalConfiguration)
{
    // The global configuration exists only after AppInit, which runs here only if no earlier test
    // has done it.
    if (!App()->GlobalConfigFile())
        App()->AppInit();
    config_t *config = App()->GlobalConfigFile();
    ASSERT_NE(config, nullptr);

    // With the LogUploadURL entry removed, each service name falls back to a built-in address.
    // Only the paths of those addresses are compared.
    config_remove_value(config, "Services", "LogUploadURL");
    EXPECT_EQ(QUrl(QString::fromStdString(ServiceURL("LogUploadURL"))).path(), "/logs/upload");
    EXPECT_EQ(QUrl(QString::fromStdString(ServiceURL("WhatsNewURL"))).path(), "/update_studio/whatsnew.json");
    EXPECT_EQ(QUrl(QString::fromStdString(ServiceURL("PatronListURL"))).path(), "/patreon/about-box.json");
    EXPECT_EQ(QUrl(QString::fromStdString(ServiceURL("LogAnalyzerURL"))).path(), "/tools/analyzer");

    // A configured value is returned verbatim. It is then removed so that later tests see the
    // defaults again.
    config_set_string(config, "Services", "LogUploadURL", "http://127.0.0.1:1/logs/upload");
    EXPECT_EQ(ServiceURL("LogUploadURL"), "http://127.0.0.1:1/logs/upload");
    config_remove_value(config, "Services", "LogUploadURL");
}
