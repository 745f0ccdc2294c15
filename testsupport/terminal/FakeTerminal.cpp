/*
 * Runs a scripted terminal on its own thread. The constructor builds the listening QTcpServer
 * there and blocks until the port is known. Each accepted socket gets a greeting with a fresh
 * nonce and its own message reader. Connect requests are answered with a proof or by the connect
 * script, and every other request with the script's bytes. The destructor deletes the server on
 * that thread before stopping it.
 */
#include "FakeTerminal.h"

#include "LinkProtocol.h"
#include "MessageFraming.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

TFakeTerminal::TFakeTerminal(TScript script, TConnectScript connectScript)
{
    Context.moveToThread(&Thread);
    Thread.start();
    // BlockingQueuedConnection makes the constructor wait, so Port() is set once it returns.
    QMetaObject::invokeMethod(
        &Context,
        [this, script, connectScript] {
            Server = new QTcpServer;
            Server->listen(QHostAddress::LocalHost, 0);
            ListeningPort = Server->serverPort();
            QObject::connect(Server, &QTcpServer::newConnection, Server, [this, script, connectScript] {
                QTcpSocket *socket = Server->nextPendingConnection();
                auto reader = std::make_shared<TMessageReader>();
                const QString nonce = Link::NewNonce();
                socket->write(
                    Link::Encode({{"hello", 1}, {"version", HelloVersion.load()}, {"machine", 1}, {"nonce", nonce}}));
                QObject::connect(
                    socket, &QTcpSocket::readyRead, socket, [socket, reader, script, connectScript, nonce] {
                        reader->Append(socket->readAll());
                        while (const auto text = reader->Next()) {
                            // A message that does not decode reaches the script as an empty
                            // object.
                            const QJsonObject request = Link::Decode(*text).value_or(QJsonObject());
                            if (request.value("op").toString() == Link::Op::Connect) {
                                // Unless the script says otherwise, it proves the password 0 as a terminal does.
                                QJsonObject answer =
                                    connectScript
                                        ? connectScript(request)
                                        : QJsonObject{{"ok", true},
                                                      {"proof", Link::TerminalProof(
                                                                    0, request.value("nonce").toString(), nonce)}};
                                // The request's id is copied onto every connect answer, scripted
                                // or not.
                                answer.insert("id", request.value("id"));
                                socket->write(Link::Encode(answer));
                                continue;
                            }
                            const QByteArray answer = script(request);
                            if (answer.endsWith(CloseConnection)) {
                                socket->write(answer.chopped(CloseConnection.size()));
                                socket->disconnectFromHost();
                                // Returning stops reading; messages already buffered after this
                                // one are left unread.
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
