/*
 * Emulates a networked attendance terminal: it accepts TCP connections, answers framed JSON
 * requests from a control, pushes events, and keeps users, attendance records and a clock offset
 * across runs. TTerminalEmulator is the thread-facing side. It runs a TCore on its own QThread,
 * and every public call reaches the core through OnTerminalThread, which blocks the caller until
 * the core thread has done the work. Each new connection gets a hello carrying a fresh nonce and
 * must send a connect request with a matching proof before anything else is served. Requests are
 * then dispatched by operation name, and the state is saved before the answer goes out. Records
 * kept and erased are appended to a synced journal beside the state file, and every other change
 * rewrites the whole state file.
 */
#include "TerminalEmulator.h"

#include "MessageFraming.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A connection that has not proved the password by then is closed.
constexpr int ConnectProofMs = 10000;
// The journal is folded into the state file once it holds this many entries.
constexpr int MaxJournalEntries = 1000;
// The log never holds more than this many records: SignIn reports and drops a record beyond it,
// and AddStoredRecords refuses a count that would pass it.
constexpr qsizetype MaxStoredRecords = Link::MaxRecordsPerRead;
// playVoice accepts prompt indexes from 0 to this value inclusive.
constexpr int MaxPromptIndex = 255;

bool ValidEnroll(const QString &enroll)
{
    // The pattern is anchored at both ends and allows one to MaxEnrollChars characters, none of
    // them whitespace; "12 3" and an empty text both fail. Being static, it is built once on first
    // use.
    static const QRegularExpression pattern(QStringLiteral("^\\S{1,%1}$").arg(Link::MaxEnrollChars));
    return pattern.match(enroll).hasMatch();
}

QString VerifyModeText(int verifyMode)
{
    // Used only for report lines. A mode without its own text is shown with its number appended to
    // a generic word.
    switch (verifyMode) {
    case Link::vmPassword:
        return QStringLiteral("密码");
    case Link::vmFingerprint:
        return QStringLiteral("指纹");
    case Link::vmFace:
        return QStringLiteral("人脸");
    default:
        return QStringLiteral("方式%1").arg(verifyMode);
    }
}

// Reads a user from a request or the state file; the error text when a field is missing or bad.
QString ReadUserFields(const QJsonObject &object, TEmulatedUser &user)
{
    // The fields are checked in a fixed order, and the error names the first that is missing or
    // bad. The user is assigned only after every check passes, so a refused object leaves it
    // untouched.
    const auto enroll = Link::TextField(object, QLatin1String("enroll"));
    const auto name = Link::TextField(object, QLatin1String("name"));
    const auto password = Link::TextField(object, QLatin1String("password"));
    const auto privilege = Link::IntField(object, QLatin1String("privilege"));
    const QJsonValue enabled = object.value(QLatin1String("enabled"));
    if (!enroll || !ValidEnroll(*enroll))
        return QStringLiteral("enroll");
    if (!name || name->size() > Link::MaxNameChars)
        return QStringLiteral("name");
    if (!password || password->size() > Link::MaxPasswordChars)
        return QStringLiteral("password");
    // Privilege must lie in 0..3 inclusive.
    if (!privilege || *privilege < 0 || *privilege > 3)
        return QStringLiteral("privilege");
    // Enabled must be a JSON boolean; a number such as 1 is refused.
    if (!enabled.isBool())
        return QStringLiteral("enabled");
    user.Enroll = *enroll;
    user.Name = *name;
    user.Password = *password;
    user.Privilege = *privilege;
    user.Enabled = enabled.toBool();
    return {};
}

bool ValidTemplate(const std::optional<QString> &text)
{
    // An empty template is refused, so an empty slot always means "not enrolled" for ApplyWrite,
    // ServeGetTemplate and the counts.
    return text && !text->isEmpty() && text->size() <= Link::MaxTemplateChars;
}

QJsonObject UserObject(const TEmulatedUser &user)
{
    // Writes the keys ReadUserFields reads, plus the templates: fingers as an array of slots 0 and
    // 1, and face. SaveState uses it for the state file, and AddUser uses it to validate a
    // caller's user by round trip.
    return {{QLatin1String("enroll"), user.Enroll},
            {QLatin1String("name"), user.Name},
            {QLatin1String("password"), user.Password},
            {QLatin1String("privilege"), user.Privilege},
            {QLatin1String("enabled"), user.Enabled},
            {QLatin1String("fingers"), QJsonArray{user.Fingers[0], user.Fingers[1]}},
            {QLatin1String("face"), user.Face}};
}

} // namespace

namespace EmulatorDetail {

// One write of a user or a template, checked for form; applied at once or at the end of a batch.
struct TWrite {
    // Selects the branch of ApplyWrite that runs. ReadWrite sets it from the operation.
    enum TKind { User, Finger, Face } Kind = User;
    TEmulatedUser Fields; // User: all but the templates; Finger, Face: the enroll number
    // Used only by Finger writes; ReadWrite has already checked it against Link::FingerCount.
    int FingerIndex = 0;
    QString Template;
};

// One connection to the terminal.
class TEmulatorLink : public QObject {
public:
    explicit TEmulatorLink(QTcpSocket *socket, QObject *parent) : QObject(parent), Socket(socket)
    {
        // Reparenting makes the socket a child of the link, so deleting the link also frees the
        // socket.
        Socket->setParent(this);
    }

    QTcpSocket *const Socket;
    TMessageReader Reader;
    // Sent in the hello. The connect request's proof must equal Link::PasswordProof of the
    // password and this nonce.
    QString Nonce;
    // Until this is set, Handle accepts only a connect request, and SendEvent and ConnectionCount
    // skip the link.
    bool Authenticated = false;
    // The protocol version of the control: 1 for a control that sent no challenge of its own; it
    // then gets records without their numbers, as it expects.
    int Version = 1;
    bool Closing = false; // no further message of it is handled
    // Bits of Link::TEventBit, replaced by each regEvent. SendEvent sends to this link only the
    // events whose bit is set.
    int EventMask = 0;
    bool Batching = false;
    // Writes queued between beginBatch and applyBatch or cancelBatch. They are kept per link and
    // discarded with the link if it goes away first.
    QList<TWrite> BatchWrites;
    // Single-shot; it closes the link if no connect request arrives within ConnectProofMs.
    QTimer ProofTimer;
};

struct TRequest {
    // Not owned. It stays valid while the request is handled, because Handle runs inside the
    // link's own readyRead handler.
    TEmulatorLink *Link;
    // Echoed in every answer and in every part of a multi-part answer, so the control can match
    // them to its request.
    QJsonValue Id;
    QJsonObject Message;
    QString Op;
};

// The error word of an answer to a request whose fields are missing or out of range.
QString BadRequest() { return QStringLiteral("request"); }

} // namespace EmulatorDetail

using namespace EmulatorDetail;

// Every member is touched only on the emulator's thread: through socket and timer handlers, or
// through OnTerminalThread.
class TTerminalEmulator::TCore : public QObject {
public:
    // BoundPort starts as the configured port, and Start replaces it with the one actually bound;
    // with port 0 that is the one the system chose.
    TCore(TTerminalEmulator *owner, const TTerminalEmulatorSettings &settings)
        : Owner(owner), Settings(settings), BoundPort(settings.Port),
          JournalFile(settings.StateFile + QLatin1String(".journal"))
    {
    }

    TTerminalEmulator *const Owner;
    const TTerminalEmulatorSettings Settings;
    QTcpServer *Server = nullptr;
    int BoundPort;
    QList<TEmulatorLink *> Links;
    QString Error;
    struct TProofFailures {
        // Failed proofs in a row from one address. When it reaches Settings.MaxFailedProofs,
        // LockedUntil is set to Settings.LockoutMs from then.
        int Count = 0;
        QDeadlineTimer LockedUntil;
    };
    QHash<QString, TProofFailures> FailedProofs; // by peer address

    QList<TEmulatedUser> UserList;
    std::vector<TEmulatedRecord> Records; // in the order of their numbers
    qint64 LastRecord = 0;                // the number of the newest record ever kept
    // Added to the system time by Now. Set by setTime and SetClockOffset, and saved in whole
    // seconds, so an offset of 1500 ms reads back as 1000 ms after a restart.
    qint64 ClockOffsetMs = 0;
    // When false, SignIn and VerifyFailed do nothing and return false. Stop and the disabling
    // link's Drop set it back to true.
    bool Enabled = true;
    // The link whose enable request turned sign-ins off. Drop compares against it to take sign-ins
    // again when that link closes.
    TEmulatorLink *DisabledBy = nullptr;
    // When false, Handle ignores every incoming message without answering, and SendEvent neither
    // sends nor records events.
    bool Answering = true;
    int AnswerDelayMs = 0;
    // Indexes of the prompts played, in the order they were requested.
    QList<int> Prompts;
    // The recorded text of every event raised while answering, whether or not any link received
    // it.
    QStringList Events;
    // What the terminal acknowledges is on disk first: records kept and erased go to the journal (one
    // line each, synced), every other change rewrites the state file (a temporary file, synced, renamed).
    bool Dirty = false; // a change that only the state file holds is not written yet
    QFile JournalFile;
    // Entries appended since the journal was last truncated. It is compared with
    // MaxJournalEntries, and Stop uses it to decide whether the journal must be folded.
    int JournalEntries = 0;
    QString LoadError; // the state file could not be read: it is neither used nor overwritten

    bool Start();
    void Stop();
    QDateTime Now() const { return QDateTime::currentDateTime().addMSecs(ClockOffsetMs); }
    // Keeps a record in the log under the next number.
    void KeepRecord(TEmulatedRecord record)
    {
        // The pre-increment makes the first number 1. LastRecord never goes down when records are
        // erased, so a number is never given out twice.
        record.Number = ++LastRecord;
        Records.push_back(std::move(record));
    }
    // The records up to that number leave the log.
    void EraseUpTo(qint64 upTo)
    {
        // Goes by number, not position. With records 5, 6, 7 and upTo 6, only 7 stays, and the
        // order of those left is unchanged.
        std::erase_if(Records, [upTo](const TEmulatedRecord &record) { return record.Number <= upTo; });
    }
    // Checks the connect request's proof of the password: the connection is open for every other
    // request, or it is answered and closed.
    void Authenticate(const TRequest &request);

    void Accept();
    void Read(TEmulatorLink *link);
    void Drop(TEmulatorLink *link);
    void Close(TEmulatorLink *link);
    void Handle(TEmulatorLink *link, const QJsonObject &message);
    void Send(TEmulatorLink *link, const QJsonObject &message);
    void Answer(const TRequest &request, const QString &error, QJsonObject answer = {});
    // Runs a request of an authenticated link: an empty text when done, else the answer's error word.
    QString Serve(const TRequest &request, QJsonObject &answer);
    // One handler per operation, as Serve.
    QString ServeRegEvent(const TRequest &request, QJsonObject &answer);
    QString ServeEnable(const TRequest &request, QJsonObject &answer);
    QString ServeGetTime(const TRequest &request, QJsonObject &answer);
    QString ServeSetTime(const TRequest &request, QJsonObject &answer);
    QString ServeGetStatus(const TRequest &request, QJsonObject &answer);
    QString ServeReadLog(const TRequest &request, QJsonObject &answer);
    QString ServeClearLog(const TRequest &request, QJsonObject &answer);
    QString ServePlayVoice(const TRequest &request, QJsonObject &answer);
    QString ServeClearUsers(const TRequest &request, QJsonObject &answer);
    QString ServeDeleteUser(const TRequest &request, QJsonObject &answer);
    QString ServeNothing(const TRequest &request, QJsonObject &answer);
    QString ServeReadUsers(const TRequest &request, QJsonObject &answer);
    QString ServeWrite(const TRequest &request, QJsonObject &answer);       // setUser, setFinger, setFace
    QString ServeGetTemplate(const TRequest &request, QJsonObject &answer); // getFinger, getFace
    QString ServeBeginBatch(const TRequest &request, QJsonObject &answer);
    QString ServeEndBatch(const TRequest &request, QJsonObject &answer); // applyBatch, cancelBatch
    template <typename F> qsizetype SendParts(const TRequest &request, qsizetype count, int perPart, F entry);
    void SendEvent(Link::TEventBit bit, QJsonObject event, const QString &recorded, const QString &shown);

    QString ReadWrite(const QString &op, const QJsonObject &message, TWrite &write) const;
    QString ApplyWrite(const TWrite &write);
    TEmulatedUser *FindUser(const QString &enroll);
    int FingerprintCount() const;
    int FaceCount() const;

    bool SignIn(const QString &enroll, bool verifyFirst, int verifyMode);
    bool VerifyFailed();
    QString AddStoredRecords(int count, const QDate &from, const QDate &to, QStringList enrolls);
    QString AddUser(const TEmulatedUser &user);

    void Changed() { Dirty = true; }
    bool LoadState();
    // Replays the journal's entries over the state file's; false when an entry is damaged.
    bool ReplayJournal();
    // Writes what changed since the last save: before an answer, an event or the end of a local command.
    void SaveState();
    // One record kept or an erase, appended to the journal and synced; the state file is rewritten
    // instead when the journal cannot take it or has grown long.
    void Journal(const QJsonObject &entry);
    void Say(const QString &line) { emit Owner->Report(line); }
};

bool TTerminalEmulator::TCore::Start()
{
    // Calling it again while listening does nothing and succeeds.
    if (Server)
        return true;
    // A state that could not be loaded keeps the terminal from listening; the same error is
    // reported through ErrorString.
    if (!LoadError.isEmpty()) {
        Error = LoadError;
        return false;
    }
    QHostAddress address;
    if (!address.setAddress(Settings.Address)) {
        Error = QStringLiteral("监听地址无效：%1").arg(Settings.Address);
        return false;
    }
    // Checked before the cast to quint16, so a port such as 70000 is refused here instead of
    // wrapping.
    if (BoundPort < 0 || BoundPort > 65535) {
        Error = QStringLiteral("端口无效：%1").arg(BoundPort);
        return false;
    }
    Server = new QTcpServer(this);
    if (!Server->listen(address, quint16(BoundPort))) {
        Error = QStringLiteral("无法监听 %1:%2：%3").arg(Settings.Address).arg(BoundPort).arg(Server->errorString());
        delete Server;
        Server = nullptr;
        return false;
    }
    // Replaces a configured 0 with the real port, which Port then reports.
    BoundPort = Server->serverPort();
    connect(Server, &QTcpServer::newConnection, this, [this] { Accept(); });
    Error.clear();
    return true;
}

void TTerminalEmulator::TCore::Stop()
{
    // Links is emptied first, so a disconnected signal raised by abort finds nothing to remove in
    // Drop and the link is not freed twice. Closing stops any Read still running for it.
    const QList<TEmulatorLink *> links = std::exchange(Links, {});
    for (TEmulatorLink *link : links) {
        link->Closing = true;
        link->Socket->abort();
        delete link;
    }
    delete Server;
    Server = nullptr;
    // A terminal that is switched off and on again takes sign-ins.
    Enabled = true;
    DisabledBy = nullptr;
    // A terminal switched off leaves one file.
    if (JournalEntries > 0)
        Changed();
    SaveState();
}

void TTerminalEmulator::TCore::Accept()
{
    // Takes every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = Server->nextPendingConnection()) {
        // An answer in parts goes out as several writes: unbuffered, so the last is not held back
        // until the peer acknowledges the first.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *link = new TEmulatorLink(socket, this);
        Links.append(link);
        // Each connection gets its own nonce, so a proof seen on one connection does not match
        // another.
        link->Nonce = Link::NewNonce();
        // The link is the context object of these handlers, so they stop firing once the link is
        // deleted.
        connect(socket, &QTcpSocket::readyRead, link, [this, link] { Read(link); });
        connect(socket, &QTcpSocket::disconnected, link, [this, link] { Drop(link); });
        link->ProofTimer.setSingleShot(true);
        connect(&link->ProofTimer, &QTimer::timeout, link, [this, link] { Close(link); });
        link->ProofTimer.start(ConnectProofMs);
        Send(link, {{QLatin1String("hello"), 1},
                    {QLatin1String("version"), Link::Version},
                    {QLatin1String("machine"), Settings.MachineNumber},
                    {QLatin1String("nonce"), link->Nonce}});
    }
}

// Appends everything received, then handles complete messages one by one until none is left or the
// link begins closing, for example after a failed proof.
void TTerminalEmulator::TCore::Read(TEmulatorLink *link)
{
    link->Reader.Append(link->Socket->readAll());
    while (!link->Closing) {
        const std::optional<QString> text = link->Reader.Next();
        if (!text)
            break;
        // A message that does not decode ends the connection, and whatever followed it in the
        // buffer is not handled.
        const std::optional<QJsonObject> message = Link::Decode(*text);
        if (!message) {
            Say(QStringLiteral("收到无法识别的消息，断开 %1").arg(link->Socket->peerAddress().toString()));
            Close(link);
            return;
        }
        Handle(link, *message);
    }
    // Failed is checked after the loop, so the complete messages ahead of an oversized one are
    // still handled.
    if (link->Reader.Failed() && !link->Closing) {
        Say(QStringLiteral("收到超长消息，断开 %1").arg(link->Socket->peerAddress().toString()));
        Close(link);
    }
}

// Removes a connection that closed; it is freed once its signal handlers have returned.
void TTerminalEmulator::TCore::Drop(TEmulatorLink *link)
{
    // False when the link was already removed, by Stop or by an earlier call for the same link;
    // nothing else is done then.
    if (!Links.removeOne(link))
        return;
    link->Closing = true;
    if (DisabledBy == link) {
        // Whoever disabled the terminal for a bulk operation is gone: take sign-ins again.
        Enabled = true;
        DisabledBy = nullptr;
    }
    // Deferred because Drop runs inside the socket's own signal, and deleting the link would
    // delete that socket while it is still emitting.
    link->deleteLater();
}

void TTerminalEmulator::TCore::Close(TEmulatorLink *link)
{
    link->Closing = true;
    // If the socket is already unconnected afterwards, Drop runs here. A later call from the
    // disconnected signal then finds the link gone and returns.
    link->Socket->disconnectFromHost(); // what was written still goes out
    if (link->Socket->state() == QAbstractSocket::UnconnectedState)
        Drop(link);
}

void TTerminalEmulator::TCore::Send(TEmulatorLink *link, const QJsonObject &message)
{
    // Each message goes out as one framed write, and the flush pushes it to the socket at once
    // instead of waiting for the event loop.
    link->Socket->write(Link::Encode(message));
    link->Socket->flush();
}

void TTerminalEmulator::TCore::Answer(const TRequest &request, const QString &error, QJsonObject answer)
{
    // "ok" is true exactly when the error word is empty, and "error" is present only on failure.
    // Handlers' answer fields are kept alongside.
    answer.insert(QLatin1String("id"), request.Id);
    answer.insert(QLatin1String("ok"), error.isEmpty());
    if (!error.isEmpty())
        answer.insert(QLatin1String("error"), error);
    Send(request.Link, answer);
}

// Checks run in this order: answering, a numeric id and an op, authentication, the delay, the
// machine number, and then the handler. The state is saved before the answer is sent, so anything
// the control sees acknowledged is already on disk.
void TTerminalEmulator::TCore::Handle(TEmulatorLink *link, const QJsonObject &message)
{
    if (!Answering)
        return;
    const auto op = Link::TextField(message, QLatin1String("op"));
    const TRequest request{link, message.value(QLatin1String("id")), message, op.value_or(QString())};
    // The id must be a JSON number; a text id ends the connection.
    if (!request.Id.isDouble() || !op) {
        Say(QStringLiteral("收到不合协议的消息，断开 %1").arg(link->Socket->peerAddress().toString()));
        Close(link);
        return;
    }
    if (!link->Authenticated) {
        // Before authentication, any operation other than connect closes the link without an
        // answer.
        if (*op != Link::Op::Connect) {
            Close(link);
            return;
        }
        Authenticate(request);
        return;
    }
    // A slow terminal holds up everything it does while it thinks.
    if (AnswerDelayMs > 0)
        QThread::msleep(ulong(AnswerDelayMs));
    // A missing machine field fails this comparison as well as a wrong number.
    if (Link::IntField(message, QLatin1String("machine")) != Settings.MachineNumber) {
        Answer(request, QStringLiteral("machine"));
        return;
    }
    QJsonObject answer;
    const QString error = Serve(request, answer);
    SaveState();
    Answer(request, error, answer);
}

void TTerminalEmulator::TCore::Authenticate(const TRequest &request)
{
    TEmulatorLink *link = request.Link;
    const QJsonObject &message = request.Message;
    // Any connect request ends the proof timeout; a failed one closes the link below anyway.
    link->ProofTimer.stop();
    const QString address = link->Socket->peerAddress().toString();
    const auto failures = FailedProofs.find(address);
    // A locked address gets "locked" without its proof being checked, so it cannot keep testing
    // passwords during the lockout.
    if (failures != FailedProofs.end() && failures->Count >= Settings.MaxFailedProofs) {
        // A locked address learns nothing about its proof.
        if (!failures->LockedUntil.hasExpired()) {
            Say(QStringLiteral("通讯密码错误次数过多，拒绝 %1").arg(address));
            Answer(request, QStringLiteral("locked"));
            Close(link);
            return;
        }
        // Once the lock has expired, the address starts counting again from zero.
        FailedProofs.erase(failures);
    }
    // A missing proof is an empty optional, which never equals the expected text, so it counts as
    // a failure.
    if (Link::TextField(message, QLatin1String("proof")) != Link::PasswordProof(Settings.CommPassword, link->Nonce)) {
        TProofFailures &failed = FailedProofs[address];
        // With MaxFailedProofs of 3, the third wrong proof sets the lock, and a fourth attempt
        // before LockoutMs has passed is answered "locked".
        if (++failed.Count >= Settings.MaxFailedProofs)
            failed.LockedUntil.setRemainingTime(Settings.LockoutMs);
        Say(QStringLiteral("通讯密码错误，拒绝 %1").arg(address));
        Answer(request, QStringLiteral("password"));
        Close(link);
        return;
    }
    FailedProofs.remove(address);
    link->Authenticated = true;
    Say(QStringLiteral("连接：%1").arg(address));
    // The terminal proves itself in turn to a control that challenges it; an older control does not.
    QJsonObject answer;
    const QString controlNonce = Link::TextField(message, QLatin1String("nonce")).value_or(QString());
    // Only a control that gives version 2 or more and a nonce of 1 to 128 characters gets the
    // terminal's proof and numbered records. Any other control stays at Version 1.
    if (Link::IntField(message, QLatin1String("version")).value_or(1) >= 2 && !controlNonce.isEmpty() &&
        controlNonce.size() <= 128) {
        link->Version = Link::Version;
        answer.insert(QLatin1String("proof"), Link::TerminalProof(Settings.CommPassword, controlNonce, link->Nonce));
    }
    Answer(request, {}, answer);
}

// Carries out one request of a connected control; the error word, empty when it succeeded.
QString TTerminalEmulator::TCore::Serve(const TRequest &request, QJsonObject &answer)
{
    using THandler = QString (TCore::*)(const TRequest &, QJsonObject &);
    // Built once, on first use. Several operations share a handler that looks at request.Op
    // itself, and refresh and readTemplates succeed without doing anything.
    static const QHash<QString, THandler> handlers = {
        {Link::Op::RegEvent, &TCore::ServeRegEvent},     {Link::Op::Enable, &TCore::ServeEnable},
        {Link::Op::GetTime, &TCore::ServeGetTime},       {Link::Op::SetTime, &TCore::ServeSetTime},
        {Link::Op::GetStatus, &TCore::ServeGetStatus},   {Link::Op::ReadLog, &TCore::ServeReadLog},
        {Link::Op::ClearLog, &TCore::ServeClearLog},     {Link::Op::PlayVoice, &TCore::ServePlayVoice},
        {Link::Op::ClearUsers, &TCore::ServeClearUsers}, {Link::Op::DeleteUser, &TCore::ServeDeleteUser},
        {Link::Op::Refresh, &TCore::ServeNothing},       {Link::Op::ReadTemplates, &TCore::ServeNothing},
        {Link::Op::ReadUsers, &TCore::ServeReadUsers},   {Link::Op::SetUser, &TCore::ServeWrite},
        {Link::Op::SetFinger, &TCore::ServeWrite},       {Link::Op::SetFace, &TCore::ServeWrite},
        {Link::Op::GetFinger, &TCore::ServeGetTemplate}, {Link::Op::GetFace, &TCore::ServeGetTemplate},
        {Link::Op::BeginBatch, &TCore::ServeBeginBatch}, {Link::Op::ApplyBatch, &TCore::ServeEndBatch},
        {Link::Op::CancelBatch, &TCore::ServeEndBatch},
    };
    // An operation not in the table gives a null member pointer, which is answered with
    // "unknown-op".
    const THandler handler = handlers.value(request.Op);
    return handler ? (this->*handler)(request, answer) : QStringLiteral("unknown-op");
}

QString TTerminalEmulator::TCore::ServeRegEvent(const TRequest &request, QJsonObject &)
{
    const auto mask = Link::IntField(request.Message, QLatin1String("mask"));
    if (!mask)
        return BadRequest();
    // The mask replaces the previous one for this link only; other links keep theirs.
    request.Link->EventMask = *mask;
    return {};
}

QString TTerminalEmulator::TCore::ServeEnable(const TRequest &request, QJsonObject &)
{
    const QJsonValue enabled = request.Message.value(QLatin1String("enabled"));
    if (!enabled.isBool())
        return BadRequest();
    Enabled = enabled.toBool();
    // Only a disabling request records its link; enabling clears it, whoever sends it.
    DisabledBy = Enabled ? nullptr : request.Link;
    return {};
}

QString TTerminalEmulator::TCore::ServeGetTime(const TRequest &, QJsonObject &answer)
{
    answer.insert(QLatin1String("time"), Link::TimeText(Now()));
    return {};
}

QString TTerminalEmulator::TCore::ServeSetTime(const TRequest &request, QJsonObject &)
{
    const auto text = Link::TextField(request.Message, QLatin1String("time"));
    const auto time = text ? Link::ParseTime(*text) : std::nullopt;
    if (!time)
        return BadRequest();
    // Stores the difference from the system clock, not the time itself. A time one hour ahead of
    // the system clock gives 3600000, and Now keeps that gap as the clock runs.
    ClockOffsetMs = QDateTime::currentDateTime().msecsTo(*time);
    Changed();
    return {};
}

QString TTerminalEmulator::TCore::ServeGetStatus(const TRequest &request, QJsonObject &answer)
{
    const auto item = Link::IntField(request.Message, QLatin1String("item"));
    int value = 0;
    // A missing item is taken as 0. Any item not listed below is answered with the error word
    // "item".
    switch (item.value_or(0)) {
    case Link::siUsers:
        value = int(UserList.size());
        break;
    case Link::siUserCapacity:
        value = Settings.UserCapacity;
        break;
    case Link::siFingerprints:
        value = FingerprintCount();
        break;
    case Link::siFingerprintCapacity:
        value = Settings.FingerprintCapacity;
        break;
    case Link::siFaces:
        value = FaceCount();
        break;
    case Link::siFaceCapacity:
        value = Settings.FaceCapacity;
        break;
    default:
        return QStringLiteral("item");
    }
    answer.insert(QLatin1String("value"), value);
    return {};
}

QString TTerminalEmulator::TCore::ServeReadLog(const TRequest &request, QJsonObject &answer)
{
    const bool numbered = request.Link->Version >= 2;
    // Every part is sent before the final answer. A version-1 link gets records without their
    // numbers.
    const qsizetype count = SendParts(request, qsizetype(Records.size()), Link::RecordsPerPart,
                                      [&](qsizetype i) { return Link::RecordArray(Records[size_t(i)], numbered); });
    answer.insert(QLatin1String("count"), count);
    // "last" is the newest number ever kept, not that of the last record sent, so it stays
    // meaningful after erases.
    answer.insert(QLatin1String("last"), double(LastRecord));
    return {};
}

QString TTerminalEmulator::TCore::ServeClearLog(const TRequest &request, QJsonObject &)
{
    // With upTo only the records up to that number go, so that one kept after the control's decision
    // to erase stays; without it, the whole log, as an older control asks.
    if (request.Message.contains(QLatin1String("upTo"))) {
        const std::optional<qint64> upTo = Link::NumberField(request.Message, QLatin1String("upTo"));
        if (!upTo)
            return BadRequest();
        EraseUpTo(*upTo);
        // Journalled after erasing in memory. Replay does the same erase, and repeating an erase
        // changes nothing.
        Journal({{QLatin1String("erase"), double(*upTo)}});
    } else {
        Records.clear();
        // Erasing up to LastRecord removes every record, so on replay it matches the clear done
        // here.
        Journal({{QLatin1String("erase"), double(LastRecord)}});
    }
    return {};
}

QString TTerminalEmulator::TCore::ServePlayVoice(const TRequest &request, QJsonObject &)
{
    const auto index = Link::IntField(request.Message, QLatin1String("index"));
    if (!index || *index < 0 || *index > MaxPromptIndex)
        return BadRequest();
    // Recorded for PlayedPrompts and reported with its text; the index is only range-checked.
    Prompts.append(*index);
    Say(QStringLiteral("语音 %1：%2").arg(*index).arg(PromptText(*index)));
    return {};
}

QString TTerminalEmulator::TCore::ServeClearUsers(const TRequest &, QJsonObject &)
{
    // Templates go with their users, so the fingerprint and face counts fall to zero too.
    UserList.clear();
    Changed();
    return {};
}

QString TTerminalEmulator::TCore::ServeDeleteUser(const TRequest &request, QJsonObject &)
{
    const auto enroll = Link::TextField(request.Message, QLatin1String("enroll"));
    // Only the backup value that means the whole user is accepted; any other, or a missing one, is
    // a bad request.
    if (!enroll || Link::IntField(request.Message, QLatin1String("backup")) != Link::DeleteWholeUser)
        return BadRequest();
    // Removes every user with that enroll number. Only "none removed" is reported as an error.
    const qsizetype removed = UserList.removeIf([&](const TEmulatedUser &user) { return user.Enroll == *enroll; });
    if (removed == 0)
        return QStringLiteral("not-found");
    Changed();
    return {};
}

QString TTerminalEmulator::TCore::ServeNothing(const TRequest &, QJsonObject &)
{
    // The terminal's data is always current; nothing to load.
    return {};
}

QString TTerminalEmulator::TCore::ServeReadUsers(const TRequest &request, QJsonObject &answer)
{
    // Entries carry no templates; those are read one by one with getFinger and getFace.
    const qsizetype count = SendParts(request, UserList.size(), Link::UsersPerPart, [this](qsizetype i) {
        const TEmulatedUser &user = UserList.at(i);
        return QJsonArray{user.Enroll, user.Name, user.Password, user.Privilege, user.Enabled};
    });
    answer.insert(QLatin1String("count"), count);
    return {};
}

QString TTerminalEmulator::TCore::ServeWrite(const TRequest &request, QJsonObject &)
{
    TWrite write;
    const QString error = ReadWrite(request.Op, request.Message, write);
    if (!error.isEmpty())
        return error;
    // Only writes that passed ReadWrite are queued. Capacity and unknown users show up when the
    // batch is applied.
    if (request.Link->Batching) {
        request.Link->BatchWrites.append(write);
        return {};
    }
    return ApplyWrite(write);
}

QString TTerminalEmulator::TCore::ServeGetTemplate(const TRequest &request, QJsonObject &answer)
{
    const QJsonObject &message = request.Message;
    const auto enroll = Link::TextField(message, QLatin1String("enroll"));
    const auto finger = Link::IntField(message, QLatin1String("finger"));
    const bool face = request.Op == Link::Op::GetFace;
    // For a face, the face field must equal Link::FaceIndex. For a finger, the finger must lie in
    // 0..FingerCount-1.
    if (!enroll || (face ? Link::IntField(message, QLatin1String("face")) != Link::FaceIndex
                         : (!finger || *finger < 0 || *finger >= Link::FingerCount)))
        return BadRequest();
    const TEmulatedUser *user = FindUser(*enroll);
    // An unknown user and an empty slot both give an empty text, so both are answered
    // "not-enrolled".
    const QString text = !user ? QString() : face ? user->Face : user->Fingers[size_t(*finger)];
    if (text.isEmpty())
        return QStringLiteral("not-enrolled");
    answer.insert(QLatin1String("template"), text);
    if (!face)
        answer.insert(QLatin1String("flag"), 1);
    return {};
}

QString TTerminalEmulator::TCore::ServeBeginBatch(const TRequest &request, QJsonObject &)
{
    const auto flag = Link::IntField(request.Message, QLatin1String("flag"));
    if (!flag || (*flag != 0 && *flag != 1))
        return BadRequest();
    // Beginning again discards any writes this link queued in an earlier batch it never ended.
    request.Link->Batching = true;
    request.Link->BatchWrites.clear();
    return {};
}

QString TTerminalEmulator::TCore::ServeEndBatch(const TRequest &request, QJsonObject &)
{
    TEmulatorLink *link = request.Link;
    if (!link->Batching)
        return QStringLiteral("no-batch");
    // The batch is ended before any write is applied, so a cancel and an apply with refusals both
    // leave the link out of batch mode.
    const QList<TWrite> writes = std::exchange(link->BatchWrites, {});
    link->Batching = false;
    if (request.Op == Link::Op::CancelBatch)
        return {};
    int refused = 0;
    // Applies in order and keeps going past refusals. Out of 5 writes with 2 over capacity, the
    // other 3 stay applied and the answer is "refused 2".
    for (const TWrite &write : writes)
        refused += ApplyWrite(write).isEmpty() ? 0 : 1;
    if (refused > 0)
        return QStringLiteral("refused %1").arg(refused);
    return {};
}

// Streams count entries in parts of perPart; entry(i) gives entry i. Returns count.
template <typename F>
qsizetype TTerminalEmulator::TCore::SendParts(const TRequest &request, qsizetype count, int perPart, F entry)
{
    // With 250 entries and 100 per part, it sends parts of 100, 100 and 50; with 0 entries it
    // sends no part. Parts carry the request's id and no "ok".
    for (qsizetype first = 0; first < count; first += perPart) {
        QJsonArray part;
        for (qsizetype i = first; i < qMin(count, first + perPart); ++i)
            part.append(entry(i));
        Send(request.Link, {{QLatin1String("id"), request.Id}, {QLatin1String("part"), part}});
    }
    return count;
}

void TTerminalEmulator::TCore::SendEvent(Link::TEventBit bit, QJsonObject event, const QString &recorded,
                                         const QString &shown)
{
    if (!Answering)
        return;
    // Recorded even when no link receives the event, so SentEvents lists every event raised while
    // answering.
    Events.append(recorded);
    Say(QStringLiteral("事件 %1").arg(shown));
    for (TEmulatorLink *link : std::as_const(Links))
        if (link->Authenticated && !link->Closing && (link->EventMask & bit))
            Send(link, event);
}

QString TTerminalEmulator::TCore::ReadWrite(const QString &op, const QJsonObject &message, TWrite &write) const
{
    const QString badRequest = QStringLiteral("request");
    if (op == Link::Op::SetUser) {
        write.Kind = TWrite::User;
        // A user write needs every field; its templates are left empty here and are kept from the
        // existing user in ApplyWrite.
        return ReadUserFields(message, write.Fields);
    }
    const auto enroll = Link::TextField(message, QLatin1String("enroll"));
    const auto text = Link::TextField(message, QLatin1String("template"));
    if (!enroll || !ValidEnroll(*enroll) || !ValidTemplate(text))
        return badRequest;
    write.Fields.Enroll = *enroll;
    write.Template = *text;
    if (op == Link::Op::SetFace) {
        write.Kind = TWrite::Face;
        return Link::IntField(message, QLatin1String("face")) == Link::FaceIndex ? QString() : badRequest;
    }
    write.Kind = TWrite::Finger;
    const auto finger = Link::IntField(message, QLatin1String("finger"));
    // The flag must be present as an integer; its value is not looked at.
    if (!finger || *finger < 0 || *finger >= Link::FingerCount || !Link::IntField(message, QLatin1String("flag")))
        return badRequest;
    write.FingerIndex = *finger;
    return {};
}

QString TTerminalEmulator::TCore::ApplyWrite(const TWrite &write)
{
    // Every kind looks the user up by enroll number; finger and face writes need the user to exist
    // already.
    TEmulatedUser *user = FindUser(write.Fields.Enroll);
    switch (write.Kind) {
    case TWrite::User:
        if (user) {
            // Rewriting a user keeps his templates.
            TEmulatedUser updated = write.Fields;
            // Rewriting a user keeps his templates, so a setUser for an existing enroll number
            // never clears fingerprints or the face.
            updated.Fingers = user->Fingers;
            updated.Face = user->Face;
            *user = updated;
        } else {
            // Capacity is checked only for a new user; rewriting one never fails on it.
            if (UserList.size() >= Settings.UserCapacity)
                return QStringLiteral("capacity");
            UserList.append(write.Fields);
        }
        break;
    case TWrite::Finger: {
        if (!user)
            return QStringLiteral("not-found");
        QString &slot = user->Fingers[size_t(write.FingerIndex)];
        // Capacity is checked only when the slot is empty: replacing a template never fails, even
        // on a full terminal.
        if (slot.isEmpty() && FingerprintCount() >= Settings.FingerprintCapacity)
            return QStringLiteral("capacity");
        slot = write.Template;
        break;
    }
    case TWrite::Face:
        if (!user)
            return QStringLiteral("not-found");
        if (user->Face.isEmpty() && FaceCount() >= Settings.FaceCapacity)
            return QStringLiteral("capacity");
        user->Face = write.Template;
        break;
    }
    Changed();
    return {};
}

TEmulatedUser *TTerminalEmulator::TCore::FindUser(const QString &enroll)
{
    // Linear search; the first match wins. The pointer stays valid only until UserList next
    // changes.
    for (TEmulatedUser &user : UserList)
        if (user.Enroll == enroll)
            return &user;
    return nullptr;
}

int TTerminalEmulator::TCore::FingerprintCount() const
{
    int count = 0;
    for (const TEmulatedUser &user : UserList)
        for (const QString &finger : user.Fingers)
            count += finger.isEmpty() ? 0 : 1;
    return count;
}

int TTerminalEmulator::TCore::FaceCount() const
{
    int count = 0;
    for (const TEmulatedUser &user : UserList)
        count += user.Face.isEmpty() ? 0 : 1;
    return count;
}

bool TTerminalEmulator::TCore::SignIn(const QString &enroll, bool verifyFirst, int verifyMode)
{
    // An invalid enroll number is refused before the Enabled check, without a report line.
    if (!ValidEnroll(enroll))
        return false;
    if (!Enabled) {
        Say(QStringLiteral("考勤机已禁用，不接受签到：%1").arg(enroll));
        return false;
    }
    if (verifyFirst) {
        bool numeric = false;
        // A non-numeric enroll number is sent in the verify event as user 0.
        const int userId = enroll.toInt(&numeric);
        SendEvent(Link::ebVerify,
                  {{QLatin1String("event"), Link::Event::Verify}, {QLatin1String("user"), numeric ? userId : 0}},
                  QStringLiteral("verify %1").arg(numeric ? userId : 0), QStringLiteral("验证 %1").arg(enroll));
    }
    // Number is 0 until KeepRecord assigns one. If the log is full, the attendance event below
    // carries record 0.
    TEmulatedRecord record{enroll, verifyMode, 0, Now(), 0};
    if (qsizetype(Records.size()) < MaxStoredRecords) {
        KeepRecord(record);
        // Copied back so that the journal entry and the event carry the number KeepRecord gave it.
        record = Records.back();
        Journal({{QLatin1String("record"), Link::RecordArray(record, true)}});
    } else {
        Say(QStringLiteral("记录已满，未保存：%1").arg(enroll));
    }
    SendEvent(Link::ebAttendance,
              {{QLatin1String("event"), Link::Event::Attendance},
               {QLatin1String("enroll"), enroll},
               {QLatin1String("verifyMode"), verifyMode},
               {QLatin1String("time"), Link::TimeText(record.Time)},
               {QLatin1String("record"), double(record.Number)},
               {QLatin1String("logCount"), int(Records.size())}},
              QStringLiteral("attendance %1").arg(enroll),
              QStringLiteral("签到 %1（%2）%3").arg(enroll, VerifyModeText(verifyMode), Link::TimeText(record.Time)));
    return true;
}

bool TTerminalEmulator::TCore::VerifyFailed()
{
    if (!Enabled)
        return false;
    SendEvent(Link::ebVerify, {{QLatin1String("event"), Link::Event::Verify}, {QLatin1String("user"), -1}},
              QStringLiteral("verify -1"), QStringLiteral("验证失败"));
    return true;
}

QString TTerminalEmulator::TCore::AddStoredRecords(int count, const QDate &from, const QDate &to, QStringList enrolls)
{
    // The error gives the upper limit still free: with a cap of 100 and 90 records kept, it reads
    // "1 to 10".
    if (count < 1 || qsizetype(Records.size()) + count > MaxStoredRecords)
        return QStringLiteral("记录数应在 1 到 %1 之间").arg(MaxStoredRecords - qsizetype(Records.size()));
    if (!from.isValid() || !to.isValid() || to < from)
        return QStringLiteral("日期范围无效");
    // Without given enroll numbers, the terminal's own users are used, in list order.
    if (enrolls.isEmpty())
        for (const TEmulatedUser &user : std::as_const(UserList))
            enrolls.append(user.Enroll);
    if (enrolls.isEmpty())
        return QStringLiteral("考勤机上没有用户，请给出用户编号");
    for (const QString &enroll : std::as_const(enrolls))
        if (!ValidEnroll(enroll))
            return QStringLiteral("用户编号无效：%1").arg(enroll);
    // Records are spread evenly over whole days. From one day to the same day with 4 records, the
    // span is 86400 s, and the times are 00:00, 06:00, 12:00 and 18:00. Enroll numbers are used in
    // turn.
    const qint64 spanSeconds = (from.daysTo(to) + 1) * 86400;
    Records.reserve(Records.size() + size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint64 second = qint64(i) * spanSeconds / count;
        const QDateTime time(from.addDays(second / 86400), QTime::fromMSecsSinceStartOfDay(int(second % 86400) * 1000));
        KeepRecord({enrolls.at(i % enrolls.size()), Link::vmFingerprint, 0, time, 0});
    }
    // A bulk addition goes to the state file rather than as many journal lines.
    Changed();
    SaveState();
    return {};
}

QString TTerminalEmulator::TCore::AddUser(const TEmulatedUser &user)
{
    // The guard saves on every return. A user added before a later template was refused for
    // capacity stays added and is saved.
    const auto save = qScopeGuard([this] { SaveState(); });
    TWrite write{TWrite::User, user, 0, {}};
    // The user goes through UserObject and back, so the public entry point checks it by the same
    // rules as a setUser request.
    const QString error = ReadUserFields(UserObject(user), write.Fields);
    if (!error.isEmpty())
        return QStringLiteral("用户数据无效：%1").arg(error);
    for (const QString &text : user.Fingers)
        if (!text.isEmpty() && !ValidTemplate(text))
            return QStringLiteral("指纹模板无效");
    if (!user.Face.isEmpty() && !ValidTemplate(user.Face))
        return QStringLiteral("人脸模板无效");
    if (!ApplyWrite(write).isEmpty())
        return QStringLiteral("用户已满");
    for (int finger = 0; finger < Link::FingerCount; ++finger)
        if (!user.Fingers[size_t(finger)].isEmpty() &&
            !ApplyWrite({TWrite::Finger, user, finger, user.Fingers[size_t(finger)]}).isEmpty())
            return QStringLiteral("指纹已满");
    if (!user.Face.isEmpty() && !ApplyWrite({TWrite::Face, user, 0, user.Face}).isEmpty())
        return QStringLiteral("人脸已满");
    return {};
}

bool TTerminalEmulator::TCore::LoadState()
{
    // With no state file configured, nothing is loaded and nothing is ever written.
    if (Settings.StateFile.isEmpty())
        return true;
    if (!QFile::exists(Settings.StateFile))
        return ReplayJournal();
    QFile file(Settings.StateFile);
    if (!file.open(QIODevice::ReadOnly)) {
        LoadError = QStringLiteral("无法读取状态文件 %1：%2").arg(Settings.StateFile, file.errorString());
        return false;
    }
    // Everything is read into locals and assigned only after all of it passes, so a damaged file
    // leaves the state empty. LoadError then keeps the file from being overwritten.
    const auto damaged = [this](const QString &what) {
        LoadError = QStringLiteral("状态文件 %1 已损坏（%2），未改动").arg(Settings.StateFile, what);
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(parseError.errorString());
    const QJsonObject state = document.object();
    QList<TEmulatedUser> users;
    for (const QJsonValue &value : state.value(QLatin1String("users")).toArray()) {
        const QJsonObject object = value.toObject();
        TEmulatedUser user;
        if (!ReadUserFields(object, user).isEmpty())
            return damaged(QStringLiteral("用户"));
        const QJsonArray fingers = object.value(QLatin1String("fingers")).toArray();
        for (int finger = 0; finger < Link::FingerCount; ++finger)
            user.Fingers[size_t(finger)] = fingers.at(finger).toString();
        user.Face = object.value(QLatin1String("face")).toString();
        users.append(user);
    }
    std::vector<TEmulatedRecord> records;
    // The saved newest number can be higher than any record left, after erases; a higher record
    // number raises it.
    qint64 lastRecord = qint64(state.value(QLatin1String("lastRecord")).toDouble());
    for (const QJsonValue &value : state.value(QLatin1String("records")).toArray()) {
        const auto record = Link::ReadRecordArray(value.toArray());
        // Numbers must rise strictly through the file; 0 marks a record without a number and is
        // always allowed.
        if (!record || !ValidEnroll(record->Enroll) ||
            (record->Number > 0 && !records.empty() && record->Number <= records.back().Number))
            return damaged(QStringLiteral("记录"));
        records.push_back(*record);
        lastRecord = std::max(lastRecord, record->Number);
    }
    // Records of a state file written before records had numbers are numbered now, in their order.
    for (TEmulatedRecord &record : records)
        if (record.Number == 0)
            record.Number = ++lastRecord;
    UserList = users;
    Records = std::move(records);
    LastRecord = lastRecord;
    // The offset is saved in whole seconds.
    ClockOffsetMs = qint64(state.value(QLatin1String("clockOffsetSeconds")).toDouble()) * 1000;
    return ReplayJournal();
}

bool TTerminalEmulator::TCore::ReplayJournal()
{
    // No journal means nothing was kept or erased since the last state file was written.
    if (!JournalFile.exists())
        return true;
    if (!JournalFile.open(QIODevice::ReadOnly)) {
        LoadError = QStringLiteral("无法读取日志文件 %1：%2").arg(JournalFile.fileName(), JournalFile.errorString());
        return false;
    }
    const QList<QByteArray> lines = JournalFile.readAll().split('\n');
    JournalFile.close();
    // The last line is empty, or an entry cut short by the end of the program: it was never acknowledged.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject entry = QJsonDocument::fromJson(lines.at(i)).object();
        if (entry.contains(QLatin1String("record"))) {
            const auto record = Link::ReadRecordArray(entry.value(QLatin1String("record")).toArray());
            if (!record || !ValidEnroll(record->Enroll) || record->Number <= 0) {
                LoadError =
                    QStringLiteral("日志文件 %1 已损坏（第 %2 行），未改动").arg(JournalFile.fileName()).arg(i + 1);
                return false;
            }
            // Entries from before the state file's last writing are in it already.
            if (record->Number > LastRecord) {
                Records.push_back(*record);
                LastRecord = record->Number;
            }
        } else if (const auto upTo = Link::NumberField(entry, QLatin1String("erase"))) {
            EraseUpTo(*upTo);
        } else {
            LoadError = QStringLiteral("日志文件 %1 已损坏（第 %2 行），未改动").arg(JournalFile.fileName()).arg(i + 1);
            return false;
        }
    }
    // The replayed entries are folded into the state file before the journal takes new ones.
    Dirty = true;
    return true;
}

void TTerminalEmulator::TCore::Journal(const QJsonObject &entry)
{
    // After a failed load nothing is written, so the files that could not be read stay as they
    // are.
    if (Settings.StateFile.isEmpty() || !LoadError.isEmpty())
        return;
    // The journal replays over the state file as saved, so when other changes are still unsaved,
    // the whole state file is rewritten instead. It is also rewritten once the journal holds
    // MaxJournalEntries entries.
    if (!Dirty && JournalEntries < MaxJournalEntries) {
        const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
        // fsync follows flush, so the entry is on disk before the answer or event that reports it.
        if ((JournalFile.isOpen() || JournalFile.open(QIODevice::WriteOnly | QIODevice::Append)) &&
            JournalFile.write(line) == line.size() && JournalFile.flush() && ::fsync(JournalFile.handle()) == 0) {
            ++JournalEntries;
            return;
        }
        Say(QStringLiteral("无法写入日志文件 %1：%2").arg(JournalFile.fileName(), JournalFile.errorString()));
    }
    // Also reached when the append fails: the state file, rewritten with everything, takes the
    // change instead.
    Changed();
    SaveState();
}

void TTerminalEmulator::TCore::SaveState()
{
    if (Settings.StateFile.isEmpty() || !LoadError.isEmpty() || !Dirty)
        return;
    // Cleared before writing and set again on failure, so the next request or command tries again.
    Dirty = false;
    QJsonArray users;
    for (const TEmulatedUser &user : std::as_const(UserList))
        users.append(UserObject(user));
    QJsonArray records;
    for (const TEmulatedRecord &record : Records)
        records.append(Link::RecordArray(record, true));
    // Integer division keeps whole seconds: an offset of 1999 ms is saved as 1.
    const QJsonObject state{{QLatin1String("clockOffsetSeconds"), ClockOffsetMs / 1000},
                            {QLatin1String("users"), users},
                            {QLatin1String("records"), records},
                            {QLatin1String("lastRecord"), double(LastRecord)}};
    // The saved file is synced before it takes the old one's name.
    QSaveFile file(Settings.StateFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(state).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        Say(QStringLiteral("无法写入状态文件 %1：%2").arg(Settings.StateFile, file.errorString()));
        Dirty = true;
        return;
    }
    // Everything the journal held is in the state file now.
    JournalFile.close();
    if (!JournalFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Say(QStringLiteral("无法写入日志文件 %1：%2").arg(JournalFile.fileName(), JournalFile.errorString()));
    JournalEntries = 0;
}

// --- the thread-safe face ----------------------------------------------------------------------

template <typename F> auto TTerminalEmulator::OnTerminalThread(F work) const
{
    using TResult = decltype(work());
    // On the emulator's own thread the work runs directly, since a blocking queued call to the
    // same thread would wait for itself. Any other thread blocks until the work has run there.
    if (QThread::currentThread() == &Thread) {
        return work();
    } else if constexpr (std::is_void_v<TResult>) {
        QMetaObject::invokeMethod(Core, work, Qt::BlockingQueuedConnection);
    } else {
        // Default-constructed, then assigned by the lambda on the emulator's thread. The caller
        // reads it only after the blocking call has returned.
        TResult result{};
        QMetaObject::invokeMethod(
            Core, [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

TTerminalEmulator::TTerminalEmulator(const TTerminalEmulatorSettings &settings, QObject *parent)
    : QObject(parent), InitialSettings(settings), Core(new TCore(this, settings))
{
    Thread.setObjectName(QStringLiteral("terminal %1").arg(settings.MachineNumber));
    // From here on the core lives on Thread. Thread's finished signal deletes it there once the
    // thread ends.
    Core->moveToThread(&Thread);
    connect(&Thread, &QThread::finished, Core, &QObject::deleteLater);
    Thread.start();
    // The state is loaded on the emulator's thread before the constructor returns. A load error
    // shows up only when Start fails.
    OnTerminalThread([this] { Core->LoadState(); });
}

TTerminalEmulator::~TTerminalEmulator()
{
    // Stop runs first, while the thread still runs, so that links close and the state is saved
    // before the thread ends.
    Stop();
    Thread.quit();
    Thread.wait();
}

bool TTerminalEmulator::Start()
{
    return OnTerminalThread([this] { return Core->Start(); });
}

void TTerminalEmulator::Stop()
{
    OnTerminalThread([this] { Core->Stop(); });
}

bool TTerminalEmulator::IsListening() const
{
    return OnTerminalThread([this] { return Core->Server != nullptr; });
}

QString TTerminalEmulator::ErrorString() const
{
    return OnTerminalThread([this] { return Core->Error; });
}

int TTerminalEmulator::Port() const
{
    return OnTerminalThread([this] { return Core->BoundPort; });
}

int TTerminalEmulator::ConnectionCount() const
{
    return OnTerminalThread([this] {
        // Counts only links that passed the proof and are not closing.
        return int(std::count_if(Core->Links.cbegin(), Core->Links.cend(),
                                 [](const TEmulatorLink *link) { return link->Authenticated && !link->Closing; }));
    });
}

bool TTerminalEmulator::SignIn(const QString &enroll, bool verifyFirst, int verifyMode)
{
    return OnTerminalThread([&] { return Core->SignIn(enroll, verifyFirst, verifyMode); });
}

bool TTerminalEmulator::VerifyFailed()
{
    return OnTerminalThread([this] { return Core->VerifyFailed(); });
}

void TTerminalEmulator::RaiseAlarm(int type)
{
    OnTerminalThread([this, type] {
        Core->SendEvent(Link::ebAlarm, {{QLatin1String("event"), Link::Event::Alarm}, {QLatin1String("type"), type}},
                        QStringLiteral("alarm %1").arg(type), QStringLiteral("报警 %1").arg(type));
    });
}

bool TTerminalEmulator::AddStoredRecords(int count, const QDate &from, const QDate &to, const QStringList &enrolls,
                                         QString *error)
{
    // The core gives an error text, empty on success; the caller gets it through the optional
    // error pointer.
    const QString result = OnTerminalThread([&] { return Core->AddStoredRecords(count, from, to, enrolls); });
    if (error)
        *error = result;
    return result.isEmpty();
}

bool TTerminalEmulator::AddUser(const TEmulatedUser &user, QString *error)
{
    const QString result = OnTerminalThread([&] { return Core->AddUser(user); });
    if (error)
        *error = result;
    return result.isEmpty();
}

QList<TEmulatedUser> TTerminalEmulator::Users() const
{
    return OnTerminalThread([this] { return Core->UserList; });
}

std::optional<TEmulatedUser> TTerminalEmulator::User(const QString &enroll) const
{
    return OnTerminalThread([&]() -> std::optional<TEmulatedUser> {
        const TEmulatedUser *user = Core->FindUser(enroll);
        // A copy is returned, since the pointer is valid only on the emulator's thread.
        return user ? std::optional(*user) : std::nullopt;
    });
}

QList<TEmulatedRecord> TTerminalEmulator::StoredRecords() const
{
    return OnTerminalThread([this] { return QList<TEmulatedRecord>(Core->Records.cbegin(), Core->Records.cend()); });
}

int TTerminalEmulator::StoredRecordCount() const
{
    return OnTerminalThread([this] { return int(Core->Records.size()); });
}

QList<int> TTerminalEmulator::PlayedPrompts() const
{
    return OnTerminalThread([this] { return Core->Prompts; });
}

QStringList TTerminalEmulator::SentEvents() const
{
    return OnTerminalThread([this] { return Core->Events; });
}

bool TTerminalEmulator::IsEnabled() const
{
    return OnTerminalThread([this] { return Core->Enabled; });
}

QDateTime TTerminalEmulator::Clock() const
{
    return OnTerminalThread([this] { return Core->Now(); });
}

void TTerminalEmulator::SetClockOffset(qint64 seconds)
{
    OnTerminalThread([this, seconds] {
        // Given in seconds and saved at once, unlike setTime, which saves when its request is
        // answered.
        Core->ClockOffsetMs = seconds * 1000;
        Core->Changed();
        Core->SaveState();
    });
}

void TTerminalEmulator::SetAnswering(bool answering)
{
    // Takes effect for the next message; messages ignored meanwhile are not answered later.
    OnTerminalThread([this, answering] { Core->Answering = answering; });
}

void TTerminalEmulator::SetAnswerDelay(int delayMs)
{
    OnTerminalThread([this, delayMs] { Core->AnswerDelayMs = delayMs; });
}

QString TTerminalEmulator::PromptText(int index)
{
    // Indexes 3, 9 and 10 have their own text; every other index shares the generic one.
    switch (index) {
    case 3:
        return QStringLiteral("签到失败");
    case 9:
        return QStringLiteral("签到成功");
    case 10:
        return QStringLiteral("无需签到");
    default:
        return QStringLiteral("提示音");
    }
}
