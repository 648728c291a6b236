#include "autoconfig/auth_listener.hpp"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <util/base.h>

#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// A request line longer than this is not a login redirect.
constexpr qsizetype MaxRequestLine = 64 * 1024;

const char *const ReplyHeader = "HTTP/1.0 200 OK\n"
                                "Connection: close\n"
                                "Content-Type: text/html; charset=UTF-8\n"
                                "Server: VYN Studio\n"
                                "\n"
                                "<html><head><title>VYN Studio</title></head>";

// The reply page around one line of text (%1).
const QString &ReplyBodyTemplate()
{
    static const QString body = QString("<center><img src=\"") + QString::fromStdString(ServiceURL("AuthIconURL")) +
                                "\" alt=\"VYN\" class=\"center\"  height=\"60\" width=\"60\"></center>"
                                "<center><p style=\"font-family:verdana; font-size:13pt\">%1</p></center>";
    return body;
}

// The value of a query parameter of the request line; a value ends at the
// next "&", at white space or at the end of the line.
QString RequestParameter(const QString &requestLine, const char *name)
{
    QRegularExpression re(QString("(&|\\?)%1=(?<value>[^&\\s]+)").arg(name));
    QRegularExpressionMatch match = re.match(requestLine);
    return match.hasMatch() ? match.captured("value") : QString();
}

// The request line with the values of its parameters hidden: a redirect
// carries an authorization code, and the browser's headers may carry
// cookies of other local servers, so neither reaches the log.
QString LoggableRequestLine(const QString &requestLine)
{
    QString line = requestLine;
    static const QRegularExpression values("=[^&\\s]*");
    line.replace(values, "=[hidden]");
    return line;
}
} // namespace

AuthListener::AuthListener(QObject *parent) : QObject(parent)
{
    tcpServer = new QTcpServer(this);
    connect(tcpServer, &QTcpServer::newConnection, this, &AuthListener::NewConnection);
    if (!tcpServer->listen(QHostAddress::LocalHost, 0)) {
        blog(LOG_DEBUG, "Server could not start");
        emit fail();
    } else {
        blog(LOG_DEBUG, "Server started at port %d", tcpServer->serverPort());
    }
}

quint16 AuthListener::GetPort()
{
    return tcpServer->isListening() ? tcpServer->serverPort() : 0;
}

void AuthListener::SetState(QString state)
{
    expectedState = std::move(state);
}

void AuthListener::NewConnection()
{
    QTcpSocket *socket = tcpServer->nextPendingConnection();
    if (!socket) {
        emit fail();
        return;
    }

    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The request line may arrive in pieces; it is answered once it is whole.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        if (socket->property("answered").toBool()) {
            socket->readAll();
            return;
        }
        while (socket->bytesAvailable() > 0)
            received->append(socket->readAll());
        if (!received->contains('\n') && received->size() < MaxRequestLine)
            return;
        socket->setProperty("answered", true);
        HandleRequest(socket, *received);
    });
}

void AuthListener::HandleRequest(QTcpSocket *socket, const QByteArray &request)
{
    socket->write(QString(ReplyHeader).toUtf8());

    QString requestText = QString::fromLatin1(request);
    QString requestLine = requestText.section('\n', 0, 0).trimmed();
    blog(LOG_DEBUG, "redirect: %s", LoggableRequestLine(requestLine).toUtf8().constData());

    QString code;
    QString state = RequestParameter(requestLine, "state");
    if (state.isEmpty()) {
        blog(LOG_DEBUG, "no 'state' in server redirect");
    } else if (state != expectedState) {
        blog(LOG_WARNING, "state mismatch while handling redirect");
    } else {
        code = RequestParameter(requestLine, "code");
        if (code.isEmpty())
            blog(LOG_DEBUG, "no 'code' in server redirect");
    }

    const char *text = code.isEmpty() ? "YouTube.Auth.NoCode" : "YouTube.Auth.Ok";
    socket->write(ReplyBodyTemplate().arg(QTStr(text)).toUtf8());
    socket->flush();
    socket->close();

    // Told last: a receiver may end the listener, and its connections with it.
    if (!code.isEmpty())
        emit ok(code);
    else
        emit fail();
}
