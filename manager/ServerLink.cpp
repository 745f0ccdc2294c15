/*
 * Wraps one QTcpSocket in framed messages. ConnectToServer resets the reader and the WasConnected
 * flag before each attempt. The socket's signals become Connected, Disconnected and
 * ConnectionFailed, and each chunk read passes through the TMessageReader, which yields whole
 * replies one at a time and keeps a partial one for later. Send and AnswerStep write only while
 * connected.
 */
#include "ServerLink.h"
#include "ManagerProtocol.h"

#include <QTcpSocket>

TServerLink::TServerLink(QObject *parent) : QObject(parent), Socket(new QTcpSocket(this))
{
    connect(Socket, &QTcpSocket::connected, this, [this] {
        // Set here so that a later error is reported as one after the connection was made, not as
        // one while connecting.
        WasConnected = true;
        emit Connected();
    });
    connect(Socket, &QTcpSocket::disconnected, this, &TServerLink::Disconnected);
    connect(Socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The server closing the connection is an ordinary end, reported by Disconnected.
        if (error != QAbstractSocket::RemoteHostClosedError)
            emit ConnectionFailed(error, !WasConnected, Socket->errorString());
    });
    connect(Socket, &QTcpSocket::readyRead, this, &TServerLink::ReadReplies);
}

void TServerLink::ConnectToServer(const QString &host, quint16 port)
{
    Socket->abort();
    // A fresh reader, so that a partial message left from the earlier connection is never joined
    // to the new connection's bytes.
    Reader = TMessageReader();
    WasConnected = false;
    Socket->connectToHost(host, port);
}

void TServerLink::Disconnect()
{
    // A connection still being made would otherwise close only once it is made.
    if (IsConnected())
        Socket->disconnectFromHost();
    else
        Socket->abort();
}

bool TServerLink::IsConnected() const { return Socket->state() == QAbstractSocket::ConnectedState; }

bool TServerLink::Send(const QString &message)
{
    if (!IsConnected())
        return false;
    Socket->write(FrameMessage(message));
    return true;
}

bool TServerLink::AnswerStep(const QString &command, bool cancel)
{
    return Send(ServerRequest::StepAnswer(command, cancel));
}

void TServerLink::ReadReplies()
{
    Reader.Append(Socket->readAll());
    // Emits every whole message now buffered; bytes of an unfinished one stay in the reader until
    // the next readyRead.
    while (const std::optional<QString> reply = Reader.Next())
        emit ReplyReceived(*reply);
    // A stream the reader cannot frame is dropped rather than read further.
    if (Reader.Failed())
        Socket->abort();
}
