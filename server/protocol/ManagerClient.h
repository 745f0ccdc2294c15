#pragma once
// One management client connection as the port's requests see it, and the hand-over of a request's
// database work, during which the connection reads nothing more.

#include "DatabaseThread.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcManagerProtocol)

// One client connection as the request handler sees it. A connection is served only after a Login
// accepted on it.
class TManagerClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool LoggedIn = false;
    // A login whose answer is held back: the connection's next messages wait for it.
    bool LoginHeld = false;
    // A request that waits for its terminals: the connection's next messages wait for its reply.
    bool RequestHeld = false;
    qint64 HeldDue = 0; // a held login's turn, on the server's wait clock
    QString HeldName;   // the name it tries, as logins compare it
    int RefusedLogins = 0;
    // The account of the accepted login.
    int ManagerNum = 0;
    // Sends one whole message; dropped when the connection is gone.
    virtual void Send(const QString &message) = 0;
    // Ends the connection; nothing more is read from it.
    virtual void Close() = 0;
    // Who the client is, for the log.
    virtual QString PeerText() const = 0;
    // The peer's address alone: refused logins are counted per address.
    virtual QString PeerAddress() const { return PeerText(); }
    // This server's address as the client reached it; empty when unknown.
    virtual QString LocalAddress() const { return {}; }
    virtual bool IsClosed() const = 0;
    // Takes up the messages that waited for a held login answer or a request's reply.
    virtual void ResumeReading() {}
};

// Runs work on the port's database thread (TDatabaseThread::Run), then then with its result on
// context's thread; client's further messages wait for it.
template <typename TWork, typename TThen>
void AfterDatabase(TDatabaseThread &database, TManagerClient &client, TWork work, TThen then, QObject *context)
{
    client.RequestHeld = true;
    const QPointer<TManagerClient> waiting(&client);
    database.Run(
        std::move(work),
        [then = std::move(then), waiting](auto outcome) {
            if (waiting)
                waiting->RequestHeld = false;
            then(std::move(outcome));
            if (waiting && !waiting->RequestHeld && !waiting->LoginHeld && !waiting->IsClosed())
                waiting->ResumeReading();
        },
        context);
}
