/*
 * Relays terminal links on a thread of its own. The constructor opens a listening server there and
 * waits for its port. Accept pairs each control connection with a new connection to the terminal.
 * In each direction, complete messages are decoded and Judge consults the test's hook, which
 * forwards the re-framed message, drops it or cuts the link. Tests set the hooks from their own
 * thread under Mutex.
 */
#include "LinkRelay.h"

#include "LinkProtocol.h"
#include "MessageFraming.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

TLinkRelay::TLinkRelay(const QString &listenAddress, const QString &terminalAddress, int terminalPort)
    : TerminalAddress(terminalAddress), TerminalPort(terminalPort)
{
    Context.moveToThread(&Thread);
    Thread.start();
    QMetaObject::invokeMethod(
        &Context,
        [this, listenAddress] {
            Server = new QTcpServer;
            Server->listen(QHostAddress(listenAddress), 0);
            ListeningPort = Server->serverPort();
            QObject::connect(Server, &QTcpServer::newConnection, Server, [this] { Accept(); });
        },
        Qt::BlockingQueuedConnection);
}

TLinkRelay::~TLinkRelay()
{
    QMetaObject::invokeMethod(
        &Context, [this] { delete Server; }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
}

void TLinkRelay::SetToTerminal(THook hook)
{
    QMutexLocker lock(&Mutex);
    // The lock is needed because Judge reads the hooks on the relay thread while tests set them
    // from theirs.
    ToTerminal = std::move(hook);
}

void TLinkRelay::SetToControl(THook hook)
{
    QMutexLocker lock(&Mutex);
    ToControl = std::move(hook);
}

TLinkRelay::TPass TLinkRelay::Judge(bool toTerminal, const QJsonObject &message)
{
    THook hook;
    {
        QMutexLocker lock(&Mutex);
        // Only the copy is taken under the lock; the hook then runs unlocked, so it may set hooks
        // itself without deadlocking.
        hook = toTerminal ? ToTerminal : ToControl;
    }
    return hook ? hook(message) : TPass::Forward;
}

void TLinkRelay::Accept()
{
    while (QTcpSocket *control = Server->nextPendingConnection()) {
        // Children of the control's socket: they go with it.
        auto *terminal = new QTcpSocket(control);
        terminal->connectToHost(TerminalAddress, quint16(TerminalPort));
        // The wait blocks the relay thread for up to 3 s; when the terminal does not answer, the
        // control connection is aborted.
        if (!terminal->waitForConnected(3000)) {
            control->abort();
            control->deleteLater();
            continue;
        }
        // QPointer guards let cut run even after either socket has been deleted.
        const QPointer<QTcpSocket> controlSide(control), terminalSide(terminal);
        const auto cut = [controlSide, terminalSide] {
            if (terminalSide)
                terminalSide->abort();
            if (controlSide) {
                controlSide->abort();
                controlSide->deleteLater();
            }
        };
        // Messages from one side, judged and passed to the other.
        const auto relay = [this, cut](QTcpSocket *from, QTcpSocket *to, bool toTerminal) {
            auto reader = std::make_shared<TMessageReader>();
            QObject::connect(from, &QTcpSocket::readyRead, from, [this, from, to, toTerminal, reader, cut] {
                reader->Append(from->readAll());
                while (const std::optional<QString> text = reader->Next()) {
                    const QJsonObject message = Link::Decode(*text).value_or(QJsonObject());
                    switch (Judge(toTerminal, message)) {
                    case TPass::Forward:
                        // The decoded text is framed anew rather than forwarding the received
                        // bytes.
                        to->write(FrameMessage(*text));
                        to->flush();
                        break;
                    case TPass::Drop:
                        break;
                    case TPass::Cut:
                        // Cut also returns, leaving the rest of this read unrelayed.
                        cut();
                        return;
                    }
                }
            });
            // One end gone: the other learns it as it would without the relay.
            QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        };
        relay(control, terminal, true);
        relay(terminal, control, false);
        // Deleting the control later also deletes the terminal socket, its child.
        QObject::connect(control, &QTcpSocket::disconnected, control, &QObject::deleteLater);
        // The terminal's greeting may have come during the wait.
        if (terminal->bytesAvailable() > 0)
            emit terminal->readyRead();
    }
}
