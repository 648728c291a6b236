// The login redirect listener, driven by a browser-like client over
// loopback.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "autoconfig/auth_listener.hpp"
#include "log_capture.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/tests/event_wait.hpp"
#include "shell/vyn_app.hpp"

using namespace vyn_test;

namespace
{
// Every answer, success or failure, must start exactly this way: status line, headers separated by
// bare "\n", a blank line and the page head. The tests compare it with startsWith.
const QByteArray Header = "HTTP/1.0 200 OK\nConnection: close\nContent-Type: text/html; charset=UTF-8\n"
                          "Server: VYN Studio\n\n<html><head><title>VYN Studio</title></head>";

// Each test gets its own listener, constructed with a null parent, which binds a port when it is
// created.
class AuthListenerTest : public ::testing::Test
{
protected:
    // Runs once for the suite and initializes the application only when it has no global config
    // file yet.
    static void SetUpTestSuite()
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
    }

    void SetUp() override
    {
        // A port of 0 means the listener has no port, and the test stops there.
        ASSERT_NE(listener.GetPort(), 0);
        // Every request must carry this state for its code to be handed on; any other value fails.
        listener.SetState("state-77");
    }

    // Connects, sends the request in the given pieces (each read by the
    // listener before the next is sent) and returns the whole answer.
    QByteArray Send(const QList<QByteArray> &pieces)
    {
        // A fresh client per call, so each Send is one separate connection to the listener.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.GetPort());
        EXPECT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        // The listener's server-side socket is found among its children. The QPointer turns null
        // if the listener deletes that socket.
        QPointer<QTcpSocket> accepted;
        EXPECT_TRUE(WaitUntil([&] {
            // Sockets from earlier Sends can remain children until they are deleted, so Seen skips
            // them and the last unseen one is taken.
            for (QTcpSocket *socket : listener.findChildren<QTcpSocket *>()) {
                if (!Seen(socket))
                    accepted = socket;
            }
            return accepted != nullptr;
        }));
        if (!accepted)
            return {};
        seen << accepted;

        // Counting readyRead on the accepted socket makes the listener read each piece before the
        // next is written, so a split request really arrives split.
        QSignalSpy reads(accepted.data(), &QTcpSocket::readyRead);
        for (const QByteArray &piece : pieces) {
            int before = reads.count();
            client.write(piece);
            // The wait also ends if the listener has deleted the socket, which it may do once it
            // has answered.
            EXPECT_TRUE(WaitUntil([&] { return !accepted || reads.count() > before; }));
        }

        QByteArray reply;
        // The listener closes the connection after answering, so data is collected until the
        // client is unconnected. One more read then picks up anything that arrived with the close.
        WaitUntil([&] {
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        });
        reply += client.readAll();
        return reply;
    }

    // Looks up the page text by key through QTStr, for comparison with the listener's answer.
    static QByteArray Page(const char *key) { return QTStr(key).toUtf8(); }

    // Compares pointers. A deleted socket's QPointer is null, so it never equals a live socket.
    bool Seen(QTcpSocket *socket) const
    {
        for (const QPointer<QTcpSocket> &known : seen) {
            if (known == socket)
                return true;
        }
        return false;
    }

    AuthListener listener{nullptr};
    // Sockets already used; deleted ones turn null, so a new socket at the
    // same address is not mistaken for an old one.
    QList<QPointer<QTcpSocket>> seen;
};

// The code is taken from the query in any parameter order, under any path and among other
// parameters. The answer is the OK page with a 60 by 60 image.
TEST_F(AuthListenerTest, ARedirectWithTheExpectedStateHandsOnItsCode)
{
    struct Case {
        const char *requestLine;
        const char *code;
    } cases[] = {
        {"GET /?state=state-77&code=4/0Ab-x HTTP/1.1", "4/0Ab-x"},
        {"GET /?code=4/0Ab-y&scope=email&state=state-77 HTTP/1.1", "4/0Ab-y"},
        {"GET /cb?scope=a&state=state-77&code=c-3&authuser=0 HTTP/1.1", "c-3"},
    };
    for (const Case &c : cases) {
        QSignalSpy ok(&listener, &AuthListener::ok);
        QSignalSpy fail(&listener, &AuthListener::fail);
        QByteArray reply = Send({QByteArray(c.requestLine) + "\r\nHost: 127.0.0.1\r\n\r\n"});

        EXPECT_TRUE(reply.startsWith(Header)) << reply.constData();
        EXPECT_TRUE(reply.contains(Page("YouTube.Auth.Ok"))) << reply.constData();
        EXPECT_TRUE(reply.contains("height=\"60\" width=\"60\"")) << reply.constData();
        // ASSERT, because ok[0] would be out of range without a single emission.
        ASSERT_EQ(ok.count(), 1) << c.requestLine;
        EXPECT_EQ(ok[0][0].toString(), c.code);
        EXPECT_EQ(fail.count(), 0);
    }
}

// Each row must give the NoCode page, exactly one fail signal and a log line at the given level.
// The state comparison is case-sensitive ("STATE-77" fails), and only the request line is
// searched.
TEST_F(AuthListenerTest, AMissingOrWrongStateOrAMissingCodeFails)
{
    struct Case {
        const char *request;
        const char *logLine;
        int level;
    } cases[] = {
        {"GET /?code=abc HTTP/1.1\r\n\r\n", "no 'state' in server redirect", LOG_DEBUG},
        {"GET /?code=abc&state=state-78 HTTP/1.1\r\n\r\n", "state mismatch while handling redirect", LOG_WARNING},
        {"GET /?code=abc&state=STATE-77 HTTP/1.1\r\n\r\n", "state mismatch while handling redirect", LOG_WARNING},
        {"GET /?state=state-77 HTTP/1.1\r\n\r\n", "no 'code' in server redirect", LOG_DEBUG},
        // Parameters in a header are not the redirect's.
        {"GET /favicon.ico HTTP/1.1\r\nReferer: http://127.0.0.1/?state=state-77&code=abc\r\n\r\n",
         "no 'state' in server redirect", LOG_DEBUG},
    };
    for (const auto &c : cases) {
        // A fresh capture per row, so each log check sees only its own request.
        LogCapture log;
        QSignalSpy ok(&listener, &AuthListener::ok);
        QSignalSpy fail(&listener, &AuthListener::fail);
        QByteArray reply = Send({c.request});
        EXPECT_TRUE(reply.startsWith(Header)) << c.request;
        EXPECT_TRUE(reply.contains(Page("YouTube.Auth.NoCode"))) << c.request;
        EXPECT_EQ(ok.count(), 0) << c.request;
        EXPECT_EQ(fail.count(), 1) << c.request;
        EXPECT_TRUE(log.Contains(c.logLine, c.level)) << c.request;
    }
}

TEST_F(AuthListenerTest, ConnectionsAreAnsweredOneByOneAndTheLogNeverShowsTheCode)
{
    LogCapture log;
    QSignalSpy ok(&listener, &AuthListener::ok);
    QSignalSpy fail(&listener, &AuthListener::fail);

    // A wrong state comes first; its failure must not stop the listener from taking the next
    // connection.
    Send({"GET /?state=wrong&code=first-code HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(fail.count(), 1);
    // The second one arrives in pieces: it is answered once its request line
    // is whole.
    QByteArray reply = Send({"GET /?state=state-77&co", "de=second-code HTTP/1.1\r\nCookie: sid=local-9\r\n\r\n"});
    // The split falls inside "code", so the parameter exists only once both pieces are joined.
    EXPECT_TRUE(reply.contains(Page("YouTube.Auth.Ok")));
    ASSERT_EQ(ok.count(), 1);
    EXPECT_EQ(ok[0][0].toString(), "second-code");
    EXPECT_EQ(fail.count(), 1);

    // The logged request line replaces the state and code values with "[hidden]". No captured line
    // may show those values or the Cookie value.
    EXPECT_TRUE(log.Contains("redirect: GET /?state=[hidden]&code=[hidden] HTTP/1.1", LOG_DEBUG));
    for (const auto &[level, line] : log.Lines()) {
        for (const char *secret : {"first-code", "second-code", "state-77", "local-9"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// A connection from each non-loopback IPv4 address of the machine must end unconnected with an
// error, which shows the listener binds loopback only.
TEST_F(AuthListenerTest, ItListensOnLoopbackOnly)
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket client;
        client.connectToHost(address, listener.GetPort());
        EXPECT_TRUE(WaitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_NE(client.error(), QAbstractSocket::UnknownSocketError) << address.toString().toStdString();
    }

    // Another listener gets its own free port.
    AuthListener other(nullptr);
    // A second listener in the same process must get a nonzero port different from the first.
    EXPECT_NE(other.GetPort(), 0);
    EXPECT_NE(other.GetPort(), listener.GetPort());
}
} // namespace
