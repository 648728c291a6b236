#pragma once

// A small HTTP server on the loopback address that receives the redirect of
// the user's own web browser after a login, checks its state parameter,
// answers with a short page and hands the authorization code on.

#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class AuthListener : public QObject
{
    Q_OBJECT

public:
    explicit AuthListener(QObject *parent);

    quint16 GetPort();
    void SetState(QString state);

signals:
    void ok(const QString &code);
    void fail();

protected:
    void NewConnection();

private:
    void HandleRequest(QTcpSocket *socket, const QByteArray &request);

    QTcpServer *tcpServer;
    QString expectedState;
};
