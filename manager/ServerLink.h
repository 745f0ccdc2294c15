#pragma once
// The management client's connection to the attendance server: one TCP connection on the main
// thread carrying framed messages (MessageFraming.h). It keeps no request state; the client decides
// when to send.

#include "MessageFraming.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTcpSocket;

class TServerLink : public QObject {
    Q_OBJECT
public:
    explicit TServerLink(QObject *parent = nullptr);

    // Starts connecting; Connected or ConnectionFailed follows.
    void ConnectToServer(const QString &host, quint16 port);
    void Disconnect();
    bool IsConnected() const;
    // Sends one message; false, and nothing sent, when not connected.
    bool Send(const QString &message);
    // Answers a UserCount or Process step of a streamed exchange with Continue or Cancel.
    bool AnswerStep(const QString &command, bool cancel);

signals:
    void Connected();
    // The connection ended (closed by the server, or after an error).
    void Disconnected();
    // A socket error other than the server closing the connection; whileConnecting: no connection
    // was made at all (the host unknown, the connection refused, ...); reason: the system's words.
    void ConnectionFailed(QAbstractSocket::SocketError error, bool whileConnecting, const QString &reason);
    // One whole reply or step of the server.
    void ReplyReceived(const QString &reply);

private:
    void ReadReplies();

    QTcpSocket *Socket;
    TMessageReader Reader;
    bool WasConnected = false;
};
