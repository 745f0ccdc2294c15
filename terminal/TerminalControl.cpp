/*
 * Drives one terminal over the JSON link protocol with blocking calls that can be made from any
 * thread. Every public call hands its work to a private QThread through OnLink, which blocks the
 * caller until the work is done. There, Call writes a request with a fresh id and WaitFor pumps
 * the socket until the answer with that id arrives, feeding streamed parts to a sink; Send writes
 * requests without waiting, and FinishSent later collects their results in order. Events from the
 * terminal are queued under a mutex and emitted from the control's own thread, and the record and
 * user lists that ReadGeneralLogData and ReadAllUserID read are kept under another mutex and
 * handed out one entry per SSR_ call.
 */
#include "TerminalControl.h"

#include "MessageFraming.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <deque>
#include <type_traits>
#include <utility>

namespace {

// The longest a call waits on its socket before it looks whether it is to give up.
constexpr int WaitSliceMs = 100;

// One user as a user read delivers it, kept until SSR_GetAllUserInfo hands it out.
struct TUserInfo {
    QString Enroll;
    QString Name;
    QString Password;
    int Privilege = 0;
    bool Enabled = true;
};

// One queued notification: Connected and Disconnected come from the control itself, the other
// kinds from event messages.
struct TEvent {
    enum TKind { Attendance, Verify, Alarm, Connected, Disconnected } Kind;
    QString Enroll;
    int Value = 0; // verify mode, user id or alarm type
    QDateTime Time;
    // The attendance record's number; 0 when the terminal sent none.
    qint64 Record = 0;
};

// Reads one part of an answer; false when the part is malformed.
using TPartSink = std::function<bool(const QJsonArray &)>;

// A user as an entry of a user read: [enroll, name, password, privilege, enabled].
std::optional<TUserInfo> ReadUserArray(const QJsonArray &fields)
{
    // Exactly five entries of these types, or nullopt, which ReadList takes as a broken protocol.
    if (fields.size() != 5 || !fields[0].isString() || !fields[1].isString() || !fields[2].isString() ||
        !fields[3].isDouble() || !fields[4].isBool())
        return std::nullopt;
    return TUserInfo{fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toInt(),
                     fields[4].toBool()};
}

} // namespace

// Everything but the event queue and the handed-out lists is touched on the link's thread only.
class TTerminalControl::TPrivate {
public:
    explicit TPrivate(TTerminalControl *owner) : Owner(owner) {}

    TTerminalControl *const Owner;
    // The link's own thread; it runs for the control's whole life, and all socket work happens on
    // it.
    QThread Thread;
    QObject *Context = nullptr;   // lives on Thread
    QTcpSocket *Socket = nullptr; // made on Thread
    TMessageReader Reader;
    int CommPassword = 0;
    bool LinkUp = false; // connected and both proofs accepted
    // LinkUp mirrored as an atomic, for IsConnected and the SSR_ list readers, which run on other
    // threads.
    std::atomic<bool> Up = false;
    std::atomic<bool> Closing = false; // a Disconnect from another thread: the call under way gives up
    // Set while a call waits on the socket. The socket's readyRead and disconnected handlers do
    // nothing then, so incoming data is read by that wait only, and new calls are refused.
    bool InCall = false;
    // Request ids count up from 1; a WaitingId of 0 stands for no call waited for.
    qint64 NextId = 1;

    // The call being waited for.
    qint64 WaitingId = 0;
    // The final answer of the waited call, once it has arrived.
    std::optional<QJsonObject> Answer;
    // Takes each part of the waited call's streamed answer; empty when the call expects no parts.
    TPartSink PartSink;
    qint64 PartsReceived = 0; // parts of streamed answers and answers of pipelined calls
    // Pipelined calls whose answers are still to come, in the order sent, and the answers so far.
    std::deque<qint64> SentCalls;
    // The ok of each pipelined answer so far, in send order, until FinishSent hands them out.
    std::vector<bool> SentResults;
    // The terminal's greeting; only one is accepted per link, and only before the link is up.
    std::optional<QJsonObject> Hello;
    QString RefusalWord; // the error word of the last answer that was not ok
    // Atomic because LastConnectFailure may read it from any thread.
    std::atomic<TConnectFailure> ConnectFailure = TConnectFailure::None;

    QMutex EventMutex;
    std::deque<TEvent> Events;
    // True while a FlushEvents call is queued and not yet done, so a burst of events queues only
    // one.
    bool FlushQueued = false;

    // The lists that SSR_GetGeneralLogData and SSR_GetAllUserInfo hand out on the caller's thread.
    QMutex ListMutex;
    std::vector<Link::TRecord> Records;
    // The next entry the matching SSR_ call hands out; each read replaces its list whole and
    // resets this to 0.
    size_t NextRecord = 0;
    std::vector<TUserInfo> Users;
    size_t NextUser = 0;

    // Runs work on the link's thread; the caller waits for its result.
    template <typename F> auto OnLink(F work);
    // Keeps LinkUp and Up in step; every change of the link state goes through here.
    void SetUp(bool up)
    {
        LinkUp = up;
        Up = up;
    }
    bool ReadIncoming();
    bool Dispatch(const QJsonObject &message);
    bool QueueEvent(const QJsonObject &message);
    bool Send(QLatin1String op, int machineNumber, QJsonObject arguments);
    void PostEvent(TEvent event);
    void FlushEvents();
    void CloseLink();
    void LinkLost();
    bool WaitFor(const std::function<bool()> &done, QDeadlineTimer &deadline);
    std::optional<QJsonObject> Exchange(QJsonObject request, QDeadlineTimer &deadline, TPartSink partSink);
    std::optional<QJsonObject> Call(QLatin1String op, int machineNumber, QJsonObject arguments = {},
                                    TPartSink partSink = {});
    template <typename T>
    std::optional<std::vector<T>> ReadList(QLatin1String op, int machineNumber, qsizetype maxEntries,
                                           std::optional<T> (*readEntry)(const QJsonArray &),
                                           QJsonObject *answerOut = nullptr);
    bool Connect(const QString &address, int port);
    // Closes the link after a failed connection and keeps why.
    bool RefuseConnection(TConnectFailure failure);
    bool Violation();
};

template <typename F> auto TTerminalControl::TPrivate::OnLink(F work)
{
    using TValue = decltype(work());
    // Work already on the link thread runs at once, since a blocking queued call to its own thread
    // would wait for itself.
    if (QThread::currentThread() == &Thread)
        return work();
    if constexpr (std::is_void_v<TValue>) {
        QMetaObject::invokeMethod(Context, work, Qt::BlockingQueuedConnection);
    } else {
        // The result is default-built and assigned inside the queued lambda, which runs while this
        // thread is blocked, so capturing value by reference holds.
        TValue value{};
        QMetaObject::invokeMethod(
            Context, [&] { value = work(); }, Qt::BlockingQueuedConnection);
        return value;
    }
}

// Reads what the socket holds; false when the terminal broke the protocol.
bool TTerminalControl::TPrivate::ReadIncoming()
{
    // A text that is not a JSON object, or a message Dispatch refuses, ends the reading at once;
    // the caller then drops the link, and with it what is left in the reader.
    Reader.Append(Socket->readAll());
    while (const std::optional<QString> text = Reader.Next()) {
        const std::optional<QJsonObject> message = Link::Decode(*text);
        if (!message || !Dispatch(*message))
            return false;
    }
    // The reader's own failure counts as a protocol break too.
    return !Reader.Failed();
}

bool TTerminalControl::TPrivate::Dispatch(const QJsonObject &message)
{
    // Events are taken only on a link that is up; one that comes before the handshake has finished
    // breaks the protocol.
    if (message.contains(QLatin1String("event")))
        return LinkUp && QueueEvent(message);
    if (message.contains(QLatin1String("hello"))) {
        // A second greeting, or one on a link already up, breaks the protocol.
        if (LinkUp || Hello)
            return false;
        Hello = message;
        return true;
    }
    const QJsonValue id = message.value(QLatin1String("id"));
    if (!id.isDouble())
        return false;
    // Pipelined answers must arrive in the order sent. An answer with the id of the oldest
    // outstanding Send is counted as a result, and it must be a whole answer with a boolean ok,
    // never a part.
    if (!SentCalls.empty() && id.toInteger() == SentCalls.front()) {
        if (message.contains(QLatin1String("part")) || !message.value(QLatin1String("ok")).isBool())
            return false;
        SentResults.push_back(message.value(QLatin1String("ok")).toBool());
        SentCalls.pop_front();
        // Counted as progress, so that WaitFor pushes back FinishSent's deadline for each answer.
        ++PartsReceived;
        return true;
    }
    if (WaitingId == 0 || id.toInteger() != WaitingId)
        return true; // the answer of a call given up on
    if (message.contains(QLatin1String("part"))) {
        const QJsonValue part = message.value(QLatin1String("part"));
        ++PartsReceived;
        // A part needs an array body and a sink that accepts it; a sink that refuses, as
        // ReadList's does past maxEntries, breaks the protocol.
        return part.isArray() && PartSink && PartSink(part.toArray());
    }
    // The final answer must carry a boolean ok; Exchange reads ok and error from it.
    if (!message.value(QLatin1String("ok")).isBool())
        return false;
    Answer = message;
    return true;
}

bool TTerminalControl::TPrivate::QueueEvent(const QJsonObject &message)
{
    const QString name = message.value(QLatin1String("event")).toString();
    if (name == Link::Event::Attendance) {
        const auto enroll = Link::TextField(message, QLatin1String("enroll"));
        const auto verifyMode = Link::IntField(message, QLatin1String("verifyMode"));
        const auto timeText = Link::TextField(message, QLatin1String("time"));
        const auto time = timeText ? Link::ParseTime(*timeText) : std::nullopt;
        // A record the terminal could not keep has no number.
        const auto record = message.contains(QLatin1String("record"))
                                ? Link::NumberField(message, QLatin1String("record"))
                                : std::optional<qint64>(0);
        // An attendance event needs a non-empty enroll of at most MaxEnrollChars, a whole-number
        // verify mode and a time that parses; a record field, when present, must be a valid record
        // number.
        if (!enroll || enroll->isEmpty() || enroll->size() > Link::MaxEnrollChars || !verifyMode || !time || !record)
            return false;
        PostEvent({TEvent::Attendance, *enroll, *verifyMode, *time, *record});
    } else if (name == Link::Event::Verify) {
        const auto userId = Link::IntField(message, QLatin1String("user"));
        if (!userId)
            return false;
        // Verify and alarm events carry only their number; the enroll and time stay empty.
        PostEvent({TEvent::Verify, {}, *userId, {}});
    } else if (name == Link::Event::Alarm) {
        const auto type = Link::IntField(message, QLatin1String("type"));
        if (!type)
            return false;
        PostEvent({TEvent::Alarm, {}, *type, {}});
    }
    // Events of other kinds are not the server's business.
    return true;
}

// Events are emitted from the event loop of the object's own thread, never inside a call: a handler
// may make calls itself.
void TTerminalControl::TPrivate::PostEvent(TEvent event)
{
    // The event is queued under the mutex, and only the first event after a flush schedules the
    // next FlushEvents on the control's thread.
    QMutexLocker lock(&EventMutex);
    Events.push_back(std::move(event));
    if (FlushQueued)
        return;
    FlushQueued = true;
    QMetaObject::invokeMethod(
        Owner, [this] { FlushEvents(); }, Qt::QueuedConnection);
}

void TTerminalControl::TPrivate::FlushEvents()
{
    // A handler may delete the control, which deletes this TPrivate too; the QPointer makes the
    // loop stop before it touches anything more.
    const QPointer<TTerminalControl> alive(Owner);
    // One at a time: events that arrive during a handler's calls follow it in order.
    for (;;) {
        TEvent event;
        {
            QMutexLocker lock(&EventMutex);
            // FlushQueued is cleared under the same lock that PostEvent checks, so an event queued
            // after this moment schedules a new flush.
            if (Events.empty()) {
                FlushQueued = false;
                return;
            }
            // The lock is released before emitting, so a handler's own calls can post events
            // without waiting on this loop.
            event = std::move(Events.front());
            Events.pop_front();
        }
        switch (event.Kind) {
        case TEvent::Attendance:
            emit Owner->OnAttTransactionEx(event.Enroll, event.Value, event.Time, event.Record);
            break;
        case TEvent::Verify:
            emit Owner->OnVerify(event.Value);
            break;
        case TEvent::Alarm:
            emit Owner->OnAlarm(event.Value);
            break;
        case TEvent::Connected:
            emit Owner->OnConnected();
            break;
        case TEvent::Disconnected:
            emit Owner->OnDisConnected();
            break;
        }
        if (!alive)
            return; // a handler removed the control
    }
}

void TTerminalControl::TPrivate::CloseLink()
{
    // Puts every piece of link state back to its start, so a later Connect begins clean; the
    // handed-out lists are emptied under ListMutex because callers read them from their own
    // threads.
    SetUp(false);
    Hello.reset();
    Socket->abort();
    // A fresh reader drops any half-received message of the old link.
    Reader = TMessageReader();
    SentCalls.clear();
    QMutexLocker lock(&ListMutex);
    Records.clear();
    NextRecord = 0;
    Users.clear();
    NextUser = 0;
}

void TTerminalControl::TPrivate::LinkLost()
{
    // A link that its owner closes on purpose is not reported as lost.
    const bool wasUp = LinkUp && !Closing;
    CloseLink();
    // Disconnected is posted, not emitted, so its handler runs later on the control's thread like
    // any other event; a link that never came up is not reported.
    if (wasUp)
        PostEvent({TEvent::Disconnected, {}, 0, {}});
}

bool TTerminalControl::TPrivate::Violation()
{
    // Any protocol break drops the link; returning false lets a call end with return
    // d->Violation().
    LinkLost();
    return false;
}

// Waits until done() holds. The deadline is pushed back by every part of a streamed answer, so that
// only a terminal that stops answering runs into it.
bool TTerminalControl::TPrivate::WaitFor(const std::function<bool()> &done, QDeadlineTimer &deadline)
{
    for (;;) {
        // Data already buffered is read before any wait, so an answer that came in with earlier
        // bytes is seen at once.
        const qint64 partsBefore = PartsReceived;
        if (!ReadIncoming())
            return false;
        if (done())
            return true;
        // A socket that has left the connected state, or a Disconnect from another thread, ends
        // the wait with false.
        if (Socket->state() != QAbstractSocket::ConnectedState || Closing)
            return false;
        // Progress, a part or a pipelined answer, restarts the full TimeoutMs. For example, a
        // 500-part record read whose parts each arrive within the timeout never expires, however
        // long the whole read takes.
        if (PartsReceived != partsBefore)
            deadline.setRemainingTime(Owner->TimeoutMs);
        if (deadline.hasExpired())
            return false;
        // Waits in slices of 1 to WaitSliceMs milliseconds, so Closing is looked at at least every
        // 100 ms; for example, 40 ms left waits 40, and 3 s left waits 100.
        Socket->waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, WaitSliceMs)));
    }
}

// Sends a request and waits for its answer; the answer when it says ok. A terminal that breaks the
// protocol or does not answer in time loses its link.
std::optional<QJsonObject> TTerminalControl::TPrivate::Exchange(QJsonObject request, QDeadlineTimer &deadline,
                                                                TPartSink partSink)
{
    // Each request gets a fresh id; Dispatch treats answers with any other id as given-up calls or
    // pipelined results.
    WaitingId = NextId++;
    request.insert(QLatin1String("id"), WaitingId);
    Answer.reset();
    PartSink = std::move(partSink);
    // InCall keeps the socket handlers out while this wait reads the socket itself.
    InCall = true;
    Socket->write(Link::Encode(request));
    Socket->flush();
    const bool answered = WaitFor([this] { return Answer.has_value(); }, deadline);
    InCall = false;
    // WaitingId is cleared on every outcome, so Dispatch ignores a late answer to this call.
    WaitingId = 0;
    PartSink = {};
    if (!answered) {
        // A timeout, a closed socket or a protocol break during the wait all drop the link.
        LinkLost();
        return std::nullopt;
    }
    const QJsonObject answer = *Answer;
    Answer.reset();
    // A refusal leaves the link up and only keeps the error word for the caller; Connect, for
    // example, tells a refused password by it.
    if (!answer.value(QLatin1String("ok")).toBool()) {
        RefusalWord = answer.value(QLatin1String("error")).toString();
        return std::nullopt;
    }
    return answer;
}

std::optional<QJsonObject> TTerminalControl::TPrivate::Call(QLatin1String op, int machineNumber, QJsonObject arguments,
                                                            TPartSink partSink)
{
    // A call is refused while the link is down, while another call waits on the link thread, while
    // pipelined answers are outstanding (FinishSent must collect them first), or while a
    // Disconnect is closing.
    if (!LinkUp || InCall || !SentCalls.empty() || Closing)
        return std::nullopt;
    arguments.insert(QLatin1String("op"), op);
    arguments.insert(QLatin1String("machine"), machineNumber);
    // Each call gets its own deadline of TimeoutMs from now, which WaitFor pushes back for each
    // part.
    QDeadlineTimer deadline(Owner->TimeoutMs);
    return Exchange(arguments, deadline, std::move(partSink));
}

bool TTerminalControl::TPrivate::Send(QLatin1String op, int machineNumber, QJsonObject arguments)
{
    // Unlike Call, Send may follow other Sends whose answers are outstanding; each id joins
    // SentCalls, and Dispatch matches its answer in order.
    if (!LinkUp || InCall || Closing)
        return false;
    const qint64 id = NextId++;
    arguments.insert(QLatin1String("op"), op);
    arguments.insert(QLatin1String("machine"), machineNumber);
    arguments.insert(QLatin1String("id"), id);
    SentCalls.push_back(id);
    Socket->write(Link::Encode(arguments));
    Socket->flush();
    return true;
}

// A streamed list: the entries of the answer's parts, each read by readEntry. Nothing when the call
// failed; an entry that is none, more than maxEntries of them or a count that differs from what
// arrived (parts went missing) break the protocol and lose the link.
template <typename T>
std::optional<std::vector<T>>
TTerminalControl::TPrivate::ReadList(QLatin1String op, int machineNumber, qsizetype maxEntries,
                                     std::optional<T> (*readEntry)(const QJsonArray &), QJsonObject *answerOut)
{
    std::vector<T> entries;
    // The sink collects into entries across parts, and refusing a part that would pass maxEntries
    // keeps a broken terminal from filling memory.
    const auto answer = Call(op, machineNumber, {}, [&entries, maxEntries, readEntry](const QJsonArray &part) {
        if (entries.size() + size_t(part.size()) > size_t(maxEntries))
            return false;
        for (const QJsonValue &value : part) {
            // A value that is not an array reads as an empty array, which readEntry refuses.
            std::optional<T> entry = readEntry(value.toArray());
            if (!entry)
                return false;
            entries.push_back(std::move(*entry));
        }
        return true;
    });
    if (!answer)
        return std::nullopt;
    // The answer's count must equal the entries that arrived; for example, parts of 2000, 2000 and
    // 500 need a count of 4500, and a missing count never matches.
    if (Link::IntField(*answer, QLatin1String("count")) != int(entries.size())) {
        Violation();
        return std::nullopt;
    }
    if (answerOut)
        *answerOut = *answer;
    return entries;
}

bool TTerminalControl::TPrivate::RefuseConnection(TConnectFailure failure)
{
    // Kept before CloseLink, which leaves ConnectFailure alone, so LastConnectFailure reports it.
    ConnectFailure = failure;
    CloseLink();
    return false;
}

bool TTerminalControl::TPrivate::Connect(const QString &address, int port)
{
    // Reset first, so a connection that succeeds reports None.
    ConnectFailure = TConnectFailure::None;
    // An out-of-range port or a blank address fails as a network failure without touching the
    // socket.
    if (port < 1 || port > 65535 || address.trimmed().isEmpty())
        return RefuseConnection(TConnectFailure::Network);
    QDeadlineTimer deadline(Owner->TimeoutMs);
    Socket->connectToHost(address.trimmed(), quint16(port));
    // Connecting waits in slices like WaitFor, giving up on Closing, on the deadline, or when the
    // socket falls back to unconnected.
    while (Socket->state() != QAbstractSocket::ConnectedState) {
        if (Closing || deadline.hasExpired() || Socket->state() == QAbstractSocket::UnconnectedState)
            return RefuseConnection(TConnectFailure::Network);
        Socket->waitForConnected(int(std::clamp<qint64>(deadline.remainingTime(), 1, WaitSliceMs)));
    }
    InCall = true;
    // The same deadline covers connecting, the greeting and the connect exchange.
    const bool greeted = WaitFor([this] { return Hello.has_value(); }, deadline);
    InCall = false;
    // The greeting's hello must be 1; anything else, or no greeting in time, is a network failure.
    if (!greeted || Link::IntField(*Hello, QLatin1String("hello")) != 1)
        return RefuseConnection(TConnectFailure::Network);
    // A terminal that cannot prove itself (an older one says no version) is not connected.
    if (Link::IntField(*Hello, QLatin1String("version")).value_or(1) < Link::Version)
        return RefuseConnection(TConnectFailure::OldTerminal);
    const QString nonce = Link::TextField(*Hello, QLatin1String("nonce")).value_or(QString());
    // The terminal's nonce must be 1 to 128 characters long.
    if (nonce.isEmpty() || nonce.size() > 128)
        return RefuseConnection(TConnectFailure::NoProof);
    const QString challenge = Link::NewNonce();
    // The control proves the password against the terminal's nonce and sends a fresh challenge of
    // its own, which the terminal must answer in turn.
    QJsonObject request{{QLatin1String("op"), Link::Op::Connect},
                        {QLatin1String("proof"), Link::PasswordProof(CommPassword, nonce)},
                        {QLatin1String("nonce"), challenge},
                        {QLatin1String("version"), Link::Version}};
    // Cleared so that an empty word afterwards means the exchange got no answer rather than a
    // refusal.
    RefusalWord.clear();
    const std::optional<QJsonObject> answer = Exchange(request, deadline, {});
    if (!answer) {
        // The terminal answers a wrong password, or an address locked after several, with its refusal.
        return RefuseConnection(RefusalWord.isEmpty() ? TConnectFailure::Network : TConnectFailure::PasswordRefused);
    }
    const std::optional<QString> proof = Link::TextField(*answer, QLatin1String("proof"));
    if (!proof)
        return RefuseConnection(TConnectFailure::NoProof);
    // The terminal's proof must bind both nonces, so a proof made for another challenge fails
    // here.
    if (*proof != Link::TerminalProof(CommPassword, challenge, nonce))
        return RefuseConnection(TConnectFailure::WrongProof);
    // Only now does the link count as up, so events and calls are accepted from here on.
    SetUp(true);
    PostEvent({TEvent::Connected, {}, 0, {}});
    return true;
}

TTerminalControl::TTerminalControl(QObject *parent) : QObject(parent), d(new TPrivate(this))
{
    // Context has no parent and moves to the link thread, so work invoked on it runs there.
    d->Context = new QObject;
    d->Context->moveToThread(&d->Thread);
    d->Thread.setObjectName(QStringLiteral("terminal link"));
    d->Thread.start();
    // The socket is made on the link thread with Context as parent, so it belongs to that thread.
    d->OnLink([this] {
        d->Socket = new QTcpSocket(d->Context);
        connect(d->Socket, &QTcpSocket::readyRead, d->Context, [this] {
            // Between calls, incoming data is events, and a protocol break there drops the link.
            if (d->LinkUp && !d->InCall && !d->ReadIncoming())
                d->LinkLost();
        });
        connect(d->Socket, &QTcpSocket::disconnected, d->Context, [this] {
            if (d->LinkUp && !d->InCall) {
                // What is still buffered is dispatched before the loss is reported.
                d->ReadIncoming();
                d->LinkLost();
            }
        });
    });
}

TTerminalControl::~TTerminalControl()
{
    // Set first, so a call under way on the link thread gives up at its next wait slice instead of
    // holding up the destructor.
    d->Closing = true;
    d->OnLink([this] {
        d->CloseLink();
        // The socket is deleted on its own thread before that thread stops.
        delete d->Socket;
        d->Socket = nullptr;
    });
    d->Thread.quit();
    d->Thread.wait();
    // Context is deleted only after its thread has finished.
    delete d->Context;
    delete d;
}

bool TTerminalControl::SetCommPassword(int password)
{
    // Takes values from 0 to MaxCommPassword. The password is used at the next Connect_Net, so a
    // link already up is not affected.
    if (password < 0 || password > Link::MaxCommPassword)
        return false;
    d->OnLink([this, password] { d->CommPassword = password; });
    return true;
}

TTerminalControl::TConnectFailure TTerminalControl::LastConnectFailure() const { return d->ConnectFailure; }

QString TTerminalControl::ConnectFailureText(TConnectFailure failure)
{
    switch (failure) {
    case TConnectFailure::None:
        break;
    case TConnectFailure::Network:
        return QStringLiteral("网络故障或考勤机没有响应");
    case TConnectFailure::OldTerminal:
        return QStringLiteral("考勤机只支持第 1 版链路协议，需要第 %1 版").arg(Link::Version);
    case TConnectFailure::PasswordRefused:
        return QStringLiteral("考勤机拒绝了通讯密码");
    case TConnectFailure::NoProof:
        return QStringLiteral("考勤机没有证明它知道通讯密码");
    case TConnectFailure::WrongProof:
        return QStringLiteral("考勤机对通讯密码的证明不对");
    }
    // None has no text, so it gives an empty string.
    return {};
}

bool TTerminalControl::Connect_Net(const QString &address, int port)
{
    return d->OnLink([&] {
        // Refused while a call waits on the link thread; any earlier link is closed first, through
        // CloseLink, so no Disconnected event is posted for it.
        if (d->InCall)
            return false;
        d->CloseLink();
        return d->Connect(address, port);
    });
}

void TTerminalControl::Disconnect()
{
    // From another thread, Closing makes a call under way give up, and the blocking invocation
    // then runs once that call has finished; on the link thread itself, inside a call, nothing is
    // closed.
    const bool elsewhere = QThread::currentThread() != &d->Thread;
    if (elsewhere)
        d->Closing = true;
    d->OnLink([this] {
        if (!d->InCall)
            d->CloseLink();
    });
    // Closing is reset so that later calls and connects are allowed again.
    if (elsewhere)
        d->Closing = false;
}

bool TTerminalControl::IsConnected() const { return d->Up; }

void TTerminalControl::Post(std::function<void()> work, QObject *context, std::function<void()> done)
{
    // done is skipped when the context object is gone by the time work has finished.
    const QPointer<QObject> target(context);
    // Unlike OnLink, this returns at once: work runs later on the link thread, and done then runs
    // on the context's thread.
    QMetaObject::invokeMethod(
        d->Context,
        [work = std::move(work), target, done = std::move(done)] {
            work();
            if (target && done)
                QMetaObject::invokeMethod(target, done, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool TTerminalControl::RegEvent(int machineNumber, int eventMask)
{
    return d->OnLink([&] {
        return d->Call(Link::Op::RegEvent, machineNumber, {{QLatin1String("mask"), eventMask}}).has_value();
    });
}

bool TTerminalControl::EnableDevice(int machineNumber, bool enabled)
{
    return d->OnLink([&] {
        return d->Call(Link::Op::Enable, machineNumber, {{QLatin1String("enabled"), enabled}}).has_value();
    });
}

bool TTerminalControl::GetDeviceTime(int machineNumber, QDateTime &time)
{
    return d->OnLink([&] {
        const auto answer = d->Call(Link::Op::GetTime, machineNumber);
        if (!answer)
            return false;
        const auto text = Link::TextField(*answer, QLatin1String("time"));
        const auto parsed = text ? Link::ParseTime(*text) : std::nullopt;
        // An ok answer without a valid time breaks the protocol and drops the link.
        if (!parsed)
            return d->Violation();
        time = *parsed;
        return true;
    });
}

bool TTerminalControl::SetDeviceTime(int machineNumber)
{
    return d->OnLink([&] {
        // Sets the terminal to this computer's local clock at the moment of the call.
        return d
            ->Call(Link::Op::SetTime, machineNumber,
                   {{QLatin1String("time"), Link::TimeText(QDateTime::currentDateTime())}})
            .has_value();
    });
}

bool TTerminalControl::GetDeviceStatus(int machineNumber, int item, int &value)
{
    return d->OnLink([&] {
        const auto answer = d->Call(Link::Op::GetStatus, machineNumber, {{QLatin1String("item"), item}});
        if (!answer)
            return false;
        const auto read = Link::IntField(*answer, QLatin1String("value"));
        // An ok answer without a whole-number value breaks the protocol.
        if (!read)
            return d->Violation();
        value = *read;
        return true;
    });
}

bool TTerminalControl::ReadGeneralLogData(int machineNumber)
{
    std::optional<TLogRead> read = ReadLog(machineNumber);
    // The list is replaced even on failure, so SSR_GetGeneralLogData hands out nothing from a
    // failed read.
    QMutexLocker lock(&d->ListMutex);
    d->Records = read ? std::move(read->Records) : std::vector<Link::TRecord>();
    d->NextRecord = 0;
    return read.has_value();
}

bool TTerminalControl::SSR_GetGeneralLogData(int /*machineNumber*/, QString &enrollNumber, int &verifyMode,
                                             int &inOutMode, QDateTime &time, int &workCode)
{
    QMutexLocker lock(&d->ListMutex);
    // Gives nothing once the link is down, whatever is left in the list; machineNumber is not
    // looked at.
    if (!d->Up || d->NextRecord >= d->Records.size())
        return false;
    const Link::TRecord &record = d->Records[d->NextRecord++];
    enrollNumber = record.Enroll;
    verifyMode = record.VerifyMode;
    inOutMode = record.InOutMode;
    time = record.Time;
    workCode = record.WorkCode;
    return true;
}

std::optional<TTerminalControl::TLogRead> TTerminalControl::ReadLog(int machineNumber)
{
    return d->OnLink([&]() -> std::optional<TLogRead> {
        QJsonObject answer;
        auto records =
            d->ReadList(Link::Op::ReadLog, machineNumber, Link::MaxRecordsPerRead, Link::ReadRecordArray, &answer);
        if (!records)
            return std::nullopt;
        // Records come in the order of their numbers, the newest of which the terminal names.
        const std::optional<qint64> last = Link::NumberField(answer, QLatin1String("last"));
        // Numbers must not decrease; equal neighbours pass this check.
        const bool ordered = std::is_sorted(records->begin(), records->end(),
                                            [](const auto &a, const auto &b) { return a.Number < b.Number; });
        // The read must name its last number, and the record numbers must lie from 1 to that last.
        // For example, records 5 to 4504 pass with a last of 4504 and break the protocol with a
        // last of 4000; an empty read needs only the last.
        if (!last || !ordered ||
            (!records->empty() && (records->front().Number < 1 || records->back().Number > *last))) {
            d->Violation();
            return std::nullopt;
        }
        return TLogRead{std::move(*records), *last};
    });
}

bool TTerminalControl::ClearGLog(int machineNumber)
{
    return d->OnLink([&] { return d->Call(Link::Op::ClearLog, machineNumber).has_value(); });
}

bool TTerminalControl::PlayVoiceByIndex(int machineNumber, int index)
{
    return d->OnLink([&] {
        return d->Call(Link::Op::PlayVoice, machineNumber, {{QLatin1String("index"), index}}).has_value();
    });
}

bool TTerminalControl::SendClearGLog(int machineNumber)
{
    // Sent without waiting; FinishSent gives the result.
    return d->OnLink([&] { return d->Send(Link::Op::ClearLog, machineNumber, {}); });
}

bool TTerminalControl::SendClearGLogUpTo(int machineNumber, qint64 lastRecord)
{
    return d->OnLink([&] {
        // Erases up to lastRecord, sent as a JSON double like other record numbers.
        return d->Send(Link::Op::ClearLog, machineNumber, {{QLatin1String("upTo"), double(lastRecord)}});
    });
}

bool TTerminalControl::SendPlayVoiceByIndex(int machineNumber, int index)
{
    return d->OnLink([&] { return d->Send(Link::Op::PlayVoice, machineNumber, {{QLatin1String("index"), index}}); });
}

std::vector<bool> TTerminalControl::FinishSent()
{
    return d->OnLink([this] {
        // Counted before waiting, since a lost link clears SentCalls but not SentResults.
        const size_t count = d->SentResults.size() + d->SentCalls.size();
        if (!d->SentCalls.empty()) {
            QDeadlineTimer deadline(TimeoutMs);
            d->InCall = true;
            const bool answered = d->WaitFor([this] { return d->SentCalls.empty(); }, deadline);
            d->InCall = false;
            if (!answered)
                d->LinkLost();
        }
        std::vector<bool> results = std::exchange(d->SentResults, {});
        // Calls whose answers never came are filled in as false; for example, three sent, one
        // answered and then the link lost gives its result followed by false, false.
        results.resize(count, false);
        return results;
    });
}

bool TTerminalControl::ClearKeeperData(int machineNumber)
{
    return d->OnLink([&] { return d->Call(Link::Op::ClearUsers, machineNumber).has_value(); });
}

bool TTerminalControl::SSR_DeleteEnrollDataExt(int machineNumber, const QString &enrollNumber, int backupNumber)
{
    return d->OnLink([&] {
        return d
            ->Call(Link::Op::DeleteUser, machineNumber,
                   {{QLatin1String("enroll"), enrollNumber}, {QLatin1String("backup"), backupNumber}})
            .has_value();
    });
}

bool TTerminalControl::RefreshData(int machineNumber)
{
    return d->OnLink([&] { return d->Call(Link::Op::Refresh, machineNumber).has_value(); });
}

bool TTerminalControl::ReadAllUserID(int machineNumber)
{
    auto users = d->OnLink(
        [&] { return d->ReadList(Link::Op::ReadUsers, machineNumber, Link::MaxUsersPerRead, ReadUserArray); });
    QMutexLocker lock(&d->ListMutex);
    // As with records, a failed read empties the list.
    d->Users = users ? std::move(*users) : std::vector<TUserInfo>();
    d->NextUser = 0;
    return users.has_value();
}

bool TTerminalControl::ReadAllTemplate(int machineNumber)
{
    // Only whether the terminal accepted is returned; the answer's contents are not read.
    return d->OnLink([&] { return d->Call(Link::Op::ReadTemplates, machineNumber).has_value(); });
}

bool TTerminalControl::SSR_GetAllUserInfo(int /*machineNumber*/, QString &enrollNumber, QString &name,
                                          QString &password, int &privilege, bool &enabled)
{
    QMutexLocker lock(&d->ListMutex);
    // Gives nothing once the link is down; machineNumber is not looked at.
    if (!d->Up || d->NextUser >= d->Users.size())
        return false;
    const TUserInfo &user = d->Users[d->NextUser++];
    enrollNumber = user.Enroll;
    name = user.Name;
    password = user.Password;
    privilege = user.Privilege;
    enabled = user.Enabled;
    return true;
}

bool TTerminalControl::SSR_SetUserInfo(int machineNumber, const QString &enrollNumber, const QString &name,
                                       const QString &password, int privilege, bool enabled)
{
    return d->OnLink([&] {
        return d
            ->Call(Link::Op::SetUser, machineNumber,
                   {{QLatin1String("enroll"), enrollNumber},
                    {QLatin1String("name"), name},
                    {QLatin1String("password"), password},
                    {QLatin1String("privilege"), privilege},
                    {QLatin1String("enabled"), enabled}})
            .has_value();
    });
}

bool TTerminalControl::GetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int &flag,
                                       QString &templateText, int &length)
{
    return d->OnLink([&] {
        const auto answer = d->Call(Link::Op::GetFinger, machineNumber,
                                    {{QLatin1String("enroll"), enrollNumber}, {QLatin1String("finger"), fingerIndex}});
        if (!answer)
            return false;
        const auto text = Link::TextField(*answer, QLatin1String("template"));
        const auto readFlag = Link::IntField(*answer, QLatin1String("flag"));
        // An ok answer without template text and a whole-number flag breaks the protocol.
        if (!text || !readFlag)
            return d->Violation();
        flag = *readFlag;
        templateText = *text;
        // The reported length is in characters of the template text.
        length = int(text->size());
        return true;
    });
}

bool TTerminalControl::SetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int flag,
                                       const QString &templateText)
{
    // A template that is too long is refused before anything is sent.
    if (templateText.size() > Link::MaxTemplateChars)
        return false;
    return d->OnLink([&] {
        return d
            ->Call(Link::Op::SetFinger, machineNumber,
                   {{QLatin1String("enroll"), enrollNumber},
                    {QLatin1String("finger"), fingerIndex},
                    {QLatin1String("flag"), flag},
                    {QLatin1String("template"), templateText}})
            .has_value();
    });
}

bool TTerminalControl::GetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex, QString &faceText,
                                      int &length)
{
    return d->OnLink([&] {
        const auto answer = d->Call(Link::Op::GetFace, machineNumber,
                                    {{QLatin1String("enroll"), enrollNumber}, {QLatin1String("face"), faceIndex}});
        if (!answer)
            return false;
        const auto text = Link::TextField(*answer, QLatin1String("template"));
        if (!text)
            return d->Violation();
        faceText = *text;
        length = int(text->size());
        return true;
    });
}

bool TTerminalControl::SetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex,
                                      const QString &faceText, int /*length*/)
{
    // The length argument is not used; the text's own size is what limits it.
    if (faceText.size() > Link::MaxTemplateChars)
        return false;
    return d->OnLink([&] {
        return d
            ->Call(Link::Op::SetFace, machineNumber,
                   {{QLatin1String("enroll"), enrollNumber},
                    {QLatin1String("face"), faceIndex},
                    {QLatin1String("template"), faceText}})
            .has_value();
    });
}

bool TTerminalControl::BeginBatchUpdate(int machineNumber, int updateFlag)
{
    return d->OnLink([&] {
        return d->Call(Link::Op::BeginBatch, machineNumber, {{QLatin1String("flag"), updateFlag}}).has_value();
    });
}

bool TTerminalControl::BatchUpdate(int machineNumber)
{
    return d->OnLink([&] { return d->Call(Link::Op::ApplyBatch, machineNumber).has_value(); });
}

bool TTerminalControl::CancelBatchUpdate(int machineNumber)
{
    return d->OnLink([&] { return d->Call(Link::Op::CancelBatch, machineNumber).has_value(); });
}
