#include "TerminalControl.h"

#include "LinkProtocol.h"
#include "MessageFraming.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace {

struct TUserInfo {
    QString Enroll;
    QString Name;
    QString Password;
    int Privilege = 0;
    bool Enabled = true;
};

struct TEvent {
    enum TKind { Attendance, Verify, Alarm, Connected, Disconnected } Kind;
    QString Enroll;
    int Value = 0; // verify mode, user id or alarm type
    QDateTime Time;
};

// Reads one part of an answer; false when the part is malformed.
using TPartSink = std::function<bool(const QJsonArray &)>;

// A user as an entry of a user read: [enroll, name, password, privilege, enabled].
std::optional<TUserInfo> ReadUserArray(const QJsonArray &fields)
{
    if (fields.size() != 5 || !fields[0].isString() || !fields[1].isString() || !fields[2].isString() ||
        !fields[3].isDouble() || !fields[4].isBool())
        return std::nullopt;
    return TUserInfo{fields[0].toString(), fields[1].toString(), fields[2].toString(), fields[3].toInt(),
                     fields[4].toBool()};
}

} // namespace

class TTerminalControl::TPrivate {
public:
    explicit TPrivate(TTerminalControl *owner) : Owner(owner) {}

    TTerminalControl *const Owner;
    QTcpSocket Socket;
    TMessageReader Reader;
    int CommPassword = 0;
    bool LinkUp = false; // connected and the password accepted
    bool InCall = false;
    qint64 NextId = 1;

    // The call being waited for.
    qint64 WaitingId = 0;
    QString WaitingOp;
    std::optional<QJsonObject> Answer;
    TPartSink PartSink;
    qint64 PartsReceived = 0; // parts of streamed answers and answers of pipelined calls
    // Pipelined calls whose answers are still to come, in the order sent, and the answers so far.
    struct TSentCall {
        qint64 Id;
        QString Op;
    };
    std::deque<TSentCall> SentCalls;
    std::vector<bool> SentResults;
    // The log as the control knows it: the records it held when this control last erased it (none)
    // or when a read the caller has stored was answered (-1: not known), the live sign-ins announced
    // since, and whether the latest one's log count was exactly those.
    int KnownRecords = -1;
    int AnnouncedSinceKnown = 0;
    bool OnlyAnnounced = false;
    // The latest log read: its number, its records, and the sign-ins announced since its answer.
    int LogReads = 0;
    int ReadRecords = -1;
    int AnnouncedSinceRead = 0;
    std::optional<QJsonObject> Hello;

    std::deque<TEvent> Events;
    bool FlushQueued = false;

    std::vector<Link::TRecord> Records;
    size_t NextRecord = 0;
    std::vector<TUserInfo> Users;
    size_t NextUser = 0;

    bool ReadIncoming();
    bool Dispatch(const QJsonObject &message);
    bool QueueEvent(const QJsonObject &message);
    void Answered(const QString &op, bool ok);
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
                                           std::optional<T> (*readEntry)(const QJsonArray &));
    bool Connect(const QString &address, int port);
    bool Violation();
};

// Reads what the socket holds; false when the terminal broke the protocol.
bool TTerminalControl::TPrivate::ReadIncoming()
{
    Reader.Append(Socket.readAll());
    while (const std::optional<QString> text = Reader.Next()) {
        const std::optional<QJsonObject> message = Link::Decode(*text);
        if (!message || !Dispatch(*message))
            return false;
    }
    return !Reader.Failed();
}

bool TTerminalControl::TPrivate::Dispatch(const QJsonObject &message)
{
    if (message.contains(QLatin1String("event")))
        return LinkUp && QueueEvent(message);
    if (message.contains(QLatin1String("hello"))) {
        if (LinkUp || Hello)
            return false;
        Hello = message;
        return true;
    }
    const QJsonValue id = message.value(QLatin1String("id"));
    if (!id.isDouble())
        return false;
    if (!SentCalls.empty() && id.toInteger() == SentCalls.front().Id) {
        if (message.contains(QLatin1String("part")) || !message.value(QLatin1String("ok")).isBool())
            return false;
        const bool ok = message.value(QLatin1String("ok")).toBool();
        Answered(SentCalls.front().Op, ok);
        SentResults.push_back(ok);
        SentCalls.pop_front();
        ++PartsReceived;
        return true;
    }
    if (WaitingId == 0 || id.toInteger() != WaitingId)
        return true; // the answer of a call given up on
    if (message.contains(QLatin1String("part"))) {
        const QJsonValue part = message.value(QLatin1String("part"));
        ++PartsReceived;
        return part.isArray() && PartSink && PartSink(part.toArray());
    }
    if (!message.value(QLatin1String("ok")).isBool())
        return false;
    Answer = message;
    Answered(WaitingOp, message.value(QLatin1String("ok")).toBool());
    return true;
}

// An erase takes effect where its answer stands among the events: those before it announced records
// it erased, those after it records kept.
void TTerminalControl::TPrivate::Answered(const QString &op, bool ok)
{
    if (!ok)
        return;
    if (op == Link::Op::ReadLog) {
        AnnouncedSinceRead = 0;
    } else if (op == Link::Op::ClearLog) {
        KnownRecords = 0;
        AnnouncedSinceKnown = 0;
        OnlyAnnounced = true;
        ReadRecords = -1; // a read before the erase tells nothing of the log now
    }
}

bool TTerminalControl::TPrivate::QueueEvent(const QJsonObject &message)
{
    const QString name = message.value(QLatin1String("event")).toString();
    if (name == Link::Event::Attendance) {
        const auto enroll = Link::TextField(message, QLatin1String("enroll"));
        const auto verifyMode = Link::IntField(message, QLatin1String("verifyMode"));
        const auto timeText = Link::TextField(message, QLatin1String("time"));
        const auto time = timeText ? Link::ParseTime(*timeText) : std::nullopt;
        if (!enroll || enroll->isEmpty() || enroll->size() > Link::MaxEnrollChars || !verifyMode || !time)
            return false;
        // A terminal that does not tell its log count leaves the log unknown.
        ++AnnouncedSinceKnown;
        ++AnnouncedSinceRead;
        OnlyAnnounced = KnownRecords >= 0 &&
                        Link::IntField(message, QLatin1String("logCount")) == KnownRecords + AnnouncedSinceKnown;
        PostEvent({TEvent::Attendance, *enroll, *verifyMode, *time});
    } else if (name == Link::Event::Verify) {
        const auto userId = Link::IntField(message, QLatin1String("user"));
        if (!userId)
            return false;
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

// Events are emitted from the event loop, never inside a call: a handler may make calls itself.
void TTerminalControl::TPrivate::PostEvent(TEvent event)
{
    Events.push_back(std::move(event));
    if (FlushQueued)
        return;
    FlushQueued = true;
    QMetaObject::invokeMethod(
        Owner, [this] { FlushEvents(); }, Qt::QueuedConnection);
}

void TTerminalControl::TPrivate::FlushEvents()
{
    FlushQueued = false;
    const QPointer<TTerminalControl> alive(Owner);
    // One at a time: events that arrive during a handler's calls follow it in order.
    while (alive && !Events.empty()) {
        const TEvent event = std::move(Events.front());
        Events.pop_front();
        switch (event.Kind) {
        case TEvent::Attendance:
            emit Owner->OnAttTransactionEx(event.Enroll, event.Value, event.Time);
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
    }
}

void TTerminalControl::TPrivate::CloseLink()
{
    LinkUp = false;
    Hello.reset();
    Socket.abort();
    Reader = TMessageReader();
    Records.clear();
    NextRecord = 0;
    Users.clear();
    NextUser = 0;
    SentCalls.clear();
    KnownRecords = -1;
    AnnouncedSinceKnown = 0;
    OnlyAnnounced = false;
    ReadRecords = -1;
}

void TTerminalControl::TPrivate::LinkLost()
{
    const bool wasUp = LinkUp;
    CloseLink();
    if (wasUp)
        PostEvent({TEvent::Disconnected, {}, 0, {}});
}

bool TTerminalControl::TPrivate::Violation()
{
    LinkLost();
    return false;
}

// Waits until done() holds. The deadline is pushed back by every part of a streamed answer, so that
// only a terminal that stops answering runs into it.
bool TTerminalControl::TPrivate::WaitFor(const std::function<bool()> &done, QDeadlineTimer &deadline)
{
    for (;;) {
        const qint64 partsBefore = PartsReceived;
        if (!ReadIncoming())
            return false;
        if (done())
            return true;
        if (Socket.state() != QAbstractSocket::ConnectedState)
            return false;
        if (PartsReceived != partsBefore)
            deadline.setRemainingTime(Owner->TimeoutMs);
        if (deadline.hasExpired())
            return false;
        Socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// Sends a request and waits for its answer; the answer when it says ok. A terminal that breaks the
// protocol or does not answer in time loses its link.
std::optional<QJsonObject> TTerminalControl::TPrivate::Exchange(QJsonObject request, QDeadlineTimer &deadline,
                                                                TPartSink partSink)
{
    WaitingId = NextId++;
    WaitingOp = request.value(QLatin1String("op")).toString();
    request.insert(QLatin1String("id"), WaitingId);
    Answer.reset();
    PartSink = std::move(partSink);
    InCall = true;
    Socket.write(Link::Encode(request));
    Socket.flush();
    const bool answered = WaitFor([this] { return Answer.has_value(); }, deadline);
    InCall = false;
    WaitingId = 0;
    PartSink = {};
    if (!answered) {
        LinkLost();
        return std::nullopt;
    }
    const QJsonObject answer = *Answer;
    Answer.reset();
    if (!answer.value(QLatin1String("ok")).toBool())
        return std::nullopt;
    return answer;
}

std::optional<QJsonObject> TTerminalControl::TPrivate::Call(QLatin1String op, int machineNumber, QJsonObject arguments,
                                                            TPartSink partSink)
{
    if (!LinkUp || InCall || !SentCalls.empty())
        return std::nullopt;
    arguments.insert(QLatin1String("op"), op);
    arguments.insert(QLatin1String("machine"), machineNumber);
    QDeadlineTimer deadline(Owner->TimeoutMs);
    return Exchange(arguments, deadline, std::move(partSink));
}

bool TTerminalControl::TPrivate::Send(QLatin1String op, int machineNumber, QJsonObject arguments)
{
    if (!LinkUp || InCall)
        return false;
    const qint64 id = NextId++;
    arguments.insert(QLatin1String("op"), op);
    arguments.insert(QLatin1String("machine"), machineNumber);
    arguments.insert(QLatin1String("id"), id);
    SentCalls.push_back({id, op});
    Socket.write(Link::Encode(arguments));
    Socket.flush();
    return true;
}

// A streamed list: the entries of the answer's parts, each read by readEntry. Nothing when the call
// failed; an entry that is none, more than maxEntries of them or a count that differs from what
// arrived (parts went missing) break the protocol and lose the link.
template <typename T>
std::optional<std::vector<T>> TTerminalControl::TPrivate::ReadList(QLatin1String op, int machineNumber,
                                                                   qsizetype maxEntries,
                                                                   std::optional<T> (*readEntry)(const QJsonArray &))
{
    std::vector<T> entries;
    const auto answer = Call(op, machineNumber, {}, [&entries, maxEntries, readEntry](const QJsonArray &part) {
        if (entries.size() + size_t(part.size()) > size_t(maxEntries))
            return false;
        for (const QJsonValue &value : part) {
            std::optional<T> entry = readEntry(value.toArray());
            if (!entry)
                return false;
            entries.push_back(std::move(*entry));
        }
        return true;
    });
    if (!answer)
        return std::nullopt;
    if (Link::IntField(*answer, QLatin1String("count")) != int(entries.size())) {
        Violation();
        return std::nullopt;
    }
    return entries;
}

bool TTerminalControl::TPrivate::Connect(const QString &address, int port)
{
    if (port < 1 || port > 65535 || address.trimmed().isEmpty())
        return false;
    QDeadlineTimer deadline(Owner->TimeoutMs);
    Socket.connectToHost(address.trimmed(), quint16(port));
    if (!Socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
        CloseLink();
        return false;
    }
    InCall = true;
    const bool greeted = WaitFor([this] { return Hello.has_value(); }, deadline);
    InCall = false;
    const QString nonce = greeted ? Link::TextField(*Hello, QLatin1String("nonce")).value_or(QString()) : QString();
    if (!greeted || Link::IntField(*Hello, QLatin1String("hello")) != 1 || nonce.isEmpty() || nonce.size() > 128) {
        CloseLink();
        return false;
    }
    QJsonObject request{{QLatin1String("op"), Link::Op::Connect},
                        {QLatin1String("proof"), Link::PasswordProof(CommPassword, nonce)}};
    if (!Exchange(request, deadline, {})) {
        CloseLink();
        return false;
    }
    LinkUp = true;
    PostEvent({TEvent::Connected, {}, 0, {}});
    return true;
}

TTerminalControl::TTerminalControl(QObject *parent) : QObject(parent), d(new TPrivate(this))
{
    connect(&d->Socket, &QTcpSocket::readyRead, this, [this] {
        if (d->LinkUp && !d->InCall && !d->ReadIncoming())
            d->LinkLost();
    });
    connect(&d->Socket, &QTcpSocket::disconnected, this, [this] {
        if (d->LinkUp && !d->InCall) {
            d->ReadIncoming();
            d->LinkLost();
        }
    });
}

TTerminalControl::~TTerminalControl()
{
    d->CloseLink();
    delete d;
}

bool TTerminalControl::SetCommPassword(int password)
{
    if (password < 0 || password > Link::MaxCommPassword)
        return false;
    d->CommPassword = password;
    return true;
}

bool TTerminalControl::Connect_Net(const QString &address, int port)
{
    if (d->InCall)
        return false;
    d->CloseLink();
    return d->Connect(address, port);
}

void TTerminalControl::Disconnect()
{
    if (!d->InCall)
        d->CloseLink();
}

bool TTerminalControl::IsConnected() const { return d->LinkUp; }

bool TTerminalControl::HasQueuedSignIns() const
{
    return std::any_of(d->Events.begin(), d->Events.end(),
                       [](const TEvent &event) { return event.Kind == TEvent::Attendance; });
}

bool TTerminalControl::LogHoldsOnlyAnnounced() const { return d->LinkUp && d->OnlyAnnounced; }

int TTerminalControl::LogReadNumber() const { return d->LogReads; }

void TTerminalControl::LogReadStored(int readNumber)
{
    if (readNumber != d->LogReads || d->ReadRecords < 0)
        return;
    d->KnownRecords = d->ReadRecords;
    d->AnnouncedSinceKnown = d->AnnouncedSinceRead;
    d->OnlyAnnounced = false; // until a sign-in's log count tells
}

bool TTerminalControl::RegEvent(int machineNumber, int eventMask)
{
    return d->Call(Link::Op::RegEvent, machineNumber, {{QLatin1String("mask"), eventMask}}).has_value();
}

bool TTerminalControl::EnableDevice(int machineNumber, bool enabled)
{
    return d->Call(Link::Op::Enable, machineNumber, {{QLatin1String("enabled"), enabled}}).has_value();
}

bool TTerminalControl::GetDeviceTime(int machineNumber, QDateTime &time)
{
    const auto answer = d->Call(Link::Op::GetTime, machineNumber);
    if (!answer)
        return false;
    const auto text = Link::TextField(*answer, QLatin1String("time"));
    const auto parsed = text ? Link::ParseTime(*text) : std::nullopt;
    if (!parsed)
        return d->Violation();
    time = *parsed;
    return true;
}

bool TTerminalControl::SetDeviceTime(int machineNumber)
{
    return d
        ->Call(Link::Op::SetTime, machineNumber,
               {{QLatin1String("time"), Link::TimeText(QDateTime::currentDateTime())}})
        .has_value();
}

bool TTerminalControl::GetDeviceStatus(int machineNumber, int item, int &value)
{
    const auto answer = d->Call(Link::Op::GetStatus, machineNumber, {{QLatin1String("item"), item}});
    if (!answer)
        return false;
    const auto read = Link::IntField(*answer, QLatin1String("value"));
    if (!read)
        return d->Violation();
    value = *read;
    return true;
}

bool TTerminalControl::ReadGeneralLogData(int machineNumber)
{
    d->Records.clear();
    d->NextRecord = 0;
    ++d->LogReads;
    d->ReadRecords = -1;
    auto records = d->ReadList(Link::Op::ReadLog, machineNumber, Link::MaxRecordsPerRead, Link::ReadRecordArray);
    if (!records)
        return false;
    d->ReadRecords = int(records->size());
    d->Records = std::move(*records);
    return true;
}

bool TTerminalControl::SSR_GetGeneralLogData(int /*machineNumber*/, QString &enrollNumber, int &verifyMode,
                                             int &inOutMode, QDateTime &time, int &workCode)
{
    if (!d->LinkUp || d->NextRecord >= d->Records.size())
        return false;
    const Link::TRecord &record = d->Records[d->NextRecord++];
    enrollNumber = record.Enroll;
    verifyMode = record.VerifyMode;
    inOutMode = record.InOutMode;
    time = record.Time;
    workCode = record.WorkCode;
    return true;
}

bool TTerminalControl::ClearGLog(int machineNumber) { return d->Call(Link::Op::ClearLog, machineNumber).has_value(); }

bool TTerminalControl::PlayVoiceByIndex(int machineNumber, int index)
{
    return d->Call(Link::Op::PlayVoice, machineNumber, {{QLatin1String("index"), index}}).has_value();
}

bool TTerminalControl::SendClearGLog(int machineNumber) { return d->Send(Link::Op::ClearLog, machineNumber, {}); }

bool TTerminalControl::SendPlayVoiceByIndex(int machineNumber, int index)
{
    return d->Send(Link::Op::PlayVoice, machineNumber, {{QLatin1String("index"), index}});
}

std::vector<bool> TTerminalControl::FinishSent()
{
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
    results.resize(count, false);
    return results;
}

bool TTerminalControl::ClearKeeperData(int machineNumber)
{
    return d->Call(Link::Op::ClearUsers, machineNumber).has_value();
}

bool TTerminalControl::SSR_DeleteEnrollDataExt(int machineNumber, const QString &enrollNumber, int backupNumber)
{
    return d
        ->Call(Link::Op::DeleteUser, machineNumber,
               {{QLatin1String("enroll"), enrollNumber}, {QLatin1String("backup"), backupNumber}})
        .has_value();
}

bool TTerminalControl::RefreshData(int machineNumber) { return d->Call(Link::Op::Refresh, machineNumber).has_value(); }

bool TTerminalControl::ReadAllUserID(int machineNumber)
{
    d->Users.clear();
    d->NextUser = 0;
    auto users = d->ReadList(Link::Op::ReadUsers, machineNumber, Link::MaxUsersPerRead, ReadUserArray);
    if (!users)
        return false;
    d->Users = std::move(*users);
    return true;
}

bool TTerminalControl::ReadAllTemplate(int machineNumber)
{
    return d->Call(Link::Op::ReadTemplates, machineNumber).has_value();
}

bool TTerminalControl::SSR_GetAllUserInfo(int /*machineNumber*/, QString &enrollNumber, QString &name,
                                          QString &password, int &privilege, bool &enabled)
{
    if (!d->LinkUp || d->NextUser >= d->Users.size())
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
    return d
        ->Call(Link::Op::SetUser, machineNumber,
               {{QLatin1String("enroll"), enrollNumber},
                {QLatin1String("name"), name},
                {QLatin1String("password"), password},
                {QLatin1String("privilege"), privilege},
                {QLatin1String("enabled"), enabled}})
        .has_value();
}

bool TTerminalControl::GetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int &flag,
                                       QString &templateText, int &length)
{
    const auto answer = d->Call(Link::Op::GetFinger, machineNumber,
                                {{QLatin1String("enroll"), enrollNumber}, {QLatin1String("finger"), fingerIndex}});
    if (!answer)
        return false;
    const auto text = Link::TextField(*answer, QLatin1String("template"));
    const auto readFlag = Link::IntField(*answer, QLatin1String("flag"));
    if (!text || !readFlag)
        return d->Violation();
    flag = *readFlag;
    templateText = *text;
    length = int(text->size());
    return true;
}

bool TTerminalControl::SetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int flag,
                                       const QString &templateText)
{
    if (templateText.size() > Link::MaxTemplateChars)
        return false;
    return d
        ->Call(Link::Op::SetFinger, machineNumber,
               {{QLatin1String("enroll"), enrollNumber},
                {QLatin1String("finger"), fingerIndex},
                {QLatin1String("flag"), flag},
                {QLatin1String("template"), templateText}})
        .has_value();
}

bool TTerminalControl::GetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex, QString &faceText,
                                      int &length)
{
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
}

bool TTerminalControl::SetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex,
                                      const QString &faceText, int /*length*/)
{
    if (faceText.size() > Link::MaxTemplateChars)
        return false;
    return d
        ->Call(Link::Op::SetFace, machineNumber,
               {{QLatin1String("enroll"), enrollNumber},
                {QLatin1String("face"), faceIndex},
                {QLatin1String("template"), faceText}})
        .has_value();
}

bool TTerminalControl::BeginBatchUpdate(int machineNumber, int updateFlag)
{
    return d->Call(Link::Op::BeginBatch, machineNumber, {{QLatin1String("flag"), updateFlag}}).has_value();
}

bool TTerminalControl::BatchUpdate(int machineNumber)
{
    return d->Call(Link::Op::ApplyBatch, machineNumber).has_value();
}

bool TTerminalControl::CancelBatchUpdate(int machineNumber)
{
    return d->Call(Link::Op::CancelBatch, machineNumber).has_value();
}
