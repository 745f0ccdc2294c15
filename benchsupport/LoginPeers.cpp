/*
 * Keeps a set number of client connections to a local port, each bound to the next given address
 * in turn; when a login name is set, each sends a login with a new numbered password on connecting
 * and after every answer. A connection that drops or fails is replaced 10 ms later, and Answered
 * counts answers over all of them.
 */
#include "LoginPeers.h"
#include "ManagerProtocol.h"
#include "MessageFraming.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

TLoginPeers::TLoginPeers(quint16 port, int connections, QStringList addresses, QString loginName)
    : Port(port), Addresses(std::move(addresses)), LoginName(std::move(loginName))
{
    for (int i = 0; i < connections; ++i)
        Open();
}

TLoginPeers::~TLoginPeers()
{
    // Signals are cut first so that abort's disconnect does not trigger reopen while the object is
    // going away.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        socket->disconnect();
        socket->abort();
    }
}

void TLoginPeers::Open()
{
    auto *socket = new QTcpSocket(this);
    auto reader = std::make_shared<TMessageReader>();
    auto ended = std::make_shared<bool>(false);
    const auto guess = [this, socket] {
        if (!LoginName.isEmpty())
            socket->write(FrameMessage(ServerRequest::Login(LoginName, QStringLiteral("guess%1").arg(++Sent))));
    };
    const auto reopen = [this, socket, ended] {
        if (*ended)
            return;
        *ended = true;
        socket->deleteLater();
        QTimer::singleShot(10, this, [this] { Open(); });
    };
    connect(socket, &QTcpSocket::connected, socket, guess);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reader, guess] {
        reader->Append(socket->readAll());
        while (reader->Next()) {
            ++Answered;
            guess();
        }
    });
    connect(socket, &QTcpSocket::disconnected, socket, reopen);
    connect(socket, &QTcpSocket::errorOccurred, socket, reopen);
    socket->bind(QHostAddress(Addresses.at(NextAddress++ % Addresses.size())));
    socket->connectToHost(QHostAddress::LocalHost, Port);
}
