#include "FakeTerminal.h"

#include "LinkProtocol.h"
#include "MessageFraming.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

TFakeTerminal::TFakeTerminal(TScript script, TConnectScript connectScript)
{
    if (!connectScript)
        connectScript = [](const QJsonObject &) { return QJsonObject{{"ok", true}}; };
    Context.moveToThread(&Thread);
    Thread.start();
    QMetaObject::invokeMethod(
        &Context,
        [this, script, connectScript] {
            Server = new QTcpServer;
            Server->listen(QHostAddress::LocalHost, 0);
            ListeningPort = Server->serverPort();
            QObject::connect(Server, &QTcpServer::newConnection, Server, [this, script, connectScript] {
                QTcpSocket *socket = Server->nextPendingConnection();
                auto reader = std::make_shared<TMessageReader>();
                socket->write(Link::Encode({{"hello", 1}, {"machine", 1}, {"nonce", Link::NewNonce()}}));
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reader, script, connectScript] {
                    reader->Append(socket->readAll());
                    while (const auto text = reader->Next()) {
                        const QJsonObject request = Link::Decode(*text).value_or(QJsonObject());
                        if (request.value("op").toString() == Link::Op::Connect) {
                            QJsonObject answer = connectScript(request);
                            answer.insert("id", request.value("id"));
                            socket->write(Link::Encode(answer));
                            continue;
                        }
                        const QByteArray answer = script(request);
                        if (answer.endsWith(CloseConnection)) {
                            socket->write(answer.chopped(CloseConnection.size()));
                            socket->disconnectFromHost();
                            return;
                        }
                        socket->write(answer);
                    }
                });
            });
        },
        Qt::BlockingQueuedConnection);
}

TFakeTerminal::~TFakeTerminal()
{
    QMetaObject::invokeMethod(
        &Context, [this] { delete Server; }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
}
