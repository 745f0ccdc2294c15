/*
 * Carries length-prefixed control messages over a per-user local socket. SendWebControlMessage
 * connects, writes one framed command, then blocks until the receiver's framed answer arrives or
 * the deadline passes. TWebControlReceiver reads whole frames, emits MessageReceived and sends
 * back whatever Refusal holds afterwards. WebStartText and ParseWebStartText pack and unpack the
 * wcStart settings in the same field order.
 */
#include "WebControl.h"
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "FieldList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <unistd.h>

// A message on the socket: a 4-byte big-endian length, then the 4-byte big-endian command and the
// UTF-8 text. The receiver answers once it has handled the message: a 4-byte big-endian length and
// the UTF-8 reason of a refusal, empty when it did what was asked.

namespace {

constexpr qint32 MaxMessageSize = 1 << 20;

// Returns true once count bytes are buffered; each wait is at least 1 ms, so a nearly spent
// deadline still gets one last short wait.
bool WaitForBytes(QLocalSocket &socket, qint64 count, QDeadlineTimer deadline)
{
    while (socket.bytesAvailable() < count) {
        // Bytes can still be buffered after a disconnect, so the function gives up only when too
        // few remain.
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < count)
            return false;
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) || deadline.hasExpired())
            return socket.bytesAvailable() >= count;
    }
    return true;
}

} // namespace

// The user id in the name gives each user a separate socket.
QString WebControlServerName() { return QDir(RuntimeFolder()).filePath(QStringLiteral("KRVWeb-%1").arg(getuid())); }

bool SendWebControlMessage(TWebCommand command, const QString &text, int waitForListenerMs, int timeoutMs,
                           QString *refusal)
{
    // Cleared first, so every false return leaves refusal empty.
    if (refusal)
        refusal->clear();
    QLocalSocket socket;
    const QDeadlineTimer listenerDeadline(waitForListenerMs);
    // Each 1 s connect attempt is followed by a 100 ms pause until waitForListenerMs has passed;
    // with 0 the deadline is already expired, so one failed attempt ends it.
    for (;;) {
        socket.connectToServer(WebControlServerName());
        if (socket.waitForConnected(1000))
            break;
        if (listenerDeadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    const QByteArray body = text.toUtf8();
    QByteArray message(8, '\0');
    // The length counts the 4 command bytes plus the body; for example, text "ab" gives 6.
    qToBigEndian<qint32>(qint32(body.size() + 4), message.data());
    qToBigEndian<qint32>(qint32(command), message.data() + 4);
    message += body;
    socket.write(message);
    const QDeadlineTimer deadline(timeoutMs);
    if (!socket.waitForBytesWritten(timeoutMs) || !WaitForBytes(socket, 4, deadline))
        return false;
    const qint32 size = qFromBigEndian<qint32>(socket.read(4).constData());
    // A zero length means no refusal; WaitForBytes then succeeds at once, and the empty reason is
    // returned.
    if (size < 0 || size > MaxMessageSize || !WaitForBytes(socket, size, deadline))
        return false;
    const QString reason = QString::fromUtf8(socket.read(size));
    if (refusal)
        *refusal = reason;
    return true;
}

QString WebStartText(const TDatabaseSettings &database, int webPort, const QString &webAddress)
{
    // Fields 1 to 8 in the order ParseWebStartText reads them.
    return JoinFields({database.Address, QString::number(database.Port), database.User, database.Password,
                       QString::number(webPort), EngineName(database.Engine), database.Name, webAddress});
}

TWebStartSettings ParseWebStartText(const QString &text)
{
    TWebStartSettings settings;
    // The engine is read first because the default port depends on it.
    settings.Database.Engine = EngineFromName(GetField(text, 6));
    settings.Database.Address = GetField(text, 1);
    settings.Database.Port =
        DecimalNumberOr(GetField(text, 2), TDatabaseSettings::DefaultPort(settings.Database.Engine));
    settings.Database.User = GetField(text, 3);
    settings.Database.Password = GetField(text, 4);
    settings.WebPort = DecimalNumberOr(GetField(text, 5), 80);
    const QString name = GetField(text, 7);
    // An empty name keeps the default name of TDatabaseSettings.
    if (!name.isEmpty())
        settings.Database.Name = name;
    settings.WebAddress = GetField(text, 8);
    return settings;
}

TWebControlReceiver::TWebControlReceiver(QObject *parent) : QObject(parent), Server(new QLocalServer(this))
{
    // Only the same user may connect.
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = Server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One readyRead may bring several messages, or only part of one; the loop handles
                // each complete message it finds.
                while (socket->bytesAvailable() >= 4) {
                    const qint32 size = qFromBigEndian<qint32>(socket->peek(4).constData());
                    // Fewer than 4 bytes cannot hold the command, and more than MaxMessageSize is
                    // refused; either way the connection is aborted.
                    if (size < 4 || size > MaxMessageSize) {
                        socket->abort();
                        return;
                    }
                    // Only peeked, not read, so the length is still there when the rest arrives.
                    if (socket->bytesAvailable() < 4 + size)
                        return;
                    socket->read(4);
                    const QByteArray body = socket->read(size);
                    const int command = qFromBigEndian<qint32>(body.constData());
                    // Cleared before each emit, so a handler that never calls Refuse produces an
                    // empty answer; handlers on direct connections run inside emit, before the
                    // answer is built.
                    Refusal.clear();
                    emit MessageReceived(command, QString::fromUtf8(body.mid(4)));
                    const QByteArray reason = Refusal.toUtf8();
                    QByteArray answer(4, '\0');
                    qToBigEndian<qint32>(qint32(reason.size()), answer.data());
                    socket->write(answer + reason);
                    socket->flush();
                }
            });
        }
    });
}

TWebControlReceiver::~TWebControlReceiver() = default;

bool TWebControlReceiver::Listen(const QString &name)
{
    // Listening replaces the socket file, so first make sure nobody answers there; a file left by a
    // program that ended without closing it is removed.
    QLocalSocket probe;
    probe.connectToServer(name);
    // A listener that accepts within 500 ms is live, and its socket file is left alone.
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(name);
    return Server->listen(name);
}
