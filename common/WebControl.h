#pragma once
// The control message by which the server starts, stops and ends the web program: a local socket
// reachable by the same user only. The sender waits until the web program has handled the message.

#include "RwDatabaseClass.h"

#include <QObject>
#include <QString>

class QLocalServer;

// The message's number on the socket: any int can arrive, so the type holds any (a test sends one
// that no command has).
enum TWebCommand : int { wcStart = 1, wcStop = 2, wcClose = 3 };

// The name of the web program's control socket for this user.
QString WebControlServerName();

// Sends one message and waits (up to timeoutMs) until the web program has handled it. When no web
// program listens, nothing is sent and false returned at once, unless waitForListenerMs gives it
// that long to appear (the web program may have been started a moment ago). When the web program
// could not do what the message asks (wcStart: its port cannot be opened), refusal (when given)
// receives its reason; it stays empty otherwise.
[[nodiscard]] bool SendWebControlMessage(TWebCommand command, const QString &text, int waitForListenerMs = 0,
                                         int timeoutMs = 5000, QString *refusal = nullptr);

// The wcStart text: address, port, user, password, web port, the engine name, the database name, then
// the address the web port listens on (empty: every address), as an escaped comma list.
QString WebStartText(const TDatabaseSettings &database, int webPort, const QString &webAddress = QString());

struct TWebStartSettings {
    TDatabaseSettings Database;
    int WebPort = 80;
    QString WebAddress;
};
// Reads a wcStart text; a port that is not a number gives the engine's default port, a web port
// that is not a number 80, a missing database name KRVData.
TWebStartSettings ParseWebStartText(const QString &text);

// The web program's end of the control socket. Each message is handed to the handlers of
// MessageReceived on the thread that owns the receiver; the sender is released when they return,
// with the reason a handler gave to Refuse meanwhile.
class TWebControlReceiver : public QObject {
    Q_OBJECT
public:
    explicit TWebControlReceiver(QObject *parent = nullptr);
    ~TWebControlReceiver() override;
    // Listens on the user's control socket; false when another program already listens there.
    [[nodiscard]] bool Listen(const QString &name = WebControlServerName());
    // Called by a handler of MessageReceived that could not do what the message asks.
    void Refuse(const QString &reason) { Refusal = reason; }

signals:
    void MessageReceived(int command, const QString &text);

private:
    QLocalServer *Server;
    QString Refusal;
};
