#include "ManagerLogins.h"
#include "ConnectionWarnings.h"
#include "DatabaseThread.h"
#include "GbkText.h"
#include "ManagerClient.h"
#include "Md5.h"
#include "ProgramLog.h"
#include "StaffData.h"
#include "SysLogWriter.h"

#include <QHostAddress>
#include <algorithm>

using namespace ManagerProtocol;

TDatabaseSettings DatabaseSettingsForClient(TDatabaseSettings settings, const QString &clientAddress,
                                            const QString &serverAddress)
{
    // A client elsewhere on this machine finds the embedded database only by its full path.
    if (settings.Engine == TDatabaseEngine::Sqlite) {
        settings.Address = TRWDatabaseClass::SqliteFilePath(settings);
        return settings;
    }
    const QString address = settings.Address.trimmed();
    const bool onThisMachine = address.isEmpty() ||
                               address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                               QHostAddress(address).isLoopback();
    if (onThisMachine && !QHostAddress(clientAddress).isLoopback() && !serverAddress.isEmpty())
        settings.Address = serverAddress;
    return settings;
}

TManagerLogins::TManagerLogins(TRWDatabaseClass &database, TDatabaseThread &databaseWork, TSysLogWriter &sysLog,
                               TConnectionWarnings &warnings, const QObject &connections,
                               std::function<TDatabaseSettings()> handedOut, QObject *parent)
    : QObject(parent), Database(database), DatabaseWork(databaseWork), SysLog(sysLog), Warnings(warnings),
      Connections(connections), HandedOutSettings(std::move(handedOut))
{
    connect(&KnownPlacesTimer, &QTimer::timeout, this, &TManagerLogins::SaveKnownPlaces);
    // A login held for its turn waits behind the other connections of its address at most, a pace
    // each: with the caps and this pace, within the client's patience.
    TLoginThrottle::TSettings waits;
    waits.PaceMs = 3000;
    Throttle.SetSettings(waits);
}

TManagerLogins::~TManagerLogins() { SaveKnownPlaces(); }

void TManagerLogins::KeepKnownPlacesIn(const QString &path)
{
    QString error;
    if (!Throttle.UseKnownPlacesFile(path, &error))
        qCWarning(lcManagerProtocol).noquote() << QStringLiteral("登录地点文件 %1 无法读取：%2").arg(path, error);
    KnownPlacesTimer.start(60 * 1000);
}

void TManagerLogins::SaveKnownPlaces()
{
    QString error;
    if (!Throttle.SaveKnownPlaces(&error))
        qCWarning(lcManagerProtocol).noquote() << QStringLiteral("登录地点文件无法保存：%1").arg(error);
}

void TManagerLogins::HandleLogin(TManagerClient &client, const QStringList &fields, bool wellFormed, qint64 heldSince)
{
    const TLoginRequest request = ReadLoginRequest(fields);
    // A name longer than the accounts' column matches nobody: refused at once, counted nowhere.
    if (GbkByteLength(TStaffStore::NameKey(request.LoginName)) > AdminLoginNameBytes) {
        TLoginThrottle::TAttempt uncounted;
        CheckLogin(client, request, false, uncounted);
        return;
    }
    const QString turnKey = TStaffStore::NameKey(request.LoginName) + QLatin1Char('\n') + client.PeerAddress();
    TLoginThrottle::TAttempt attempt = AdmitLogin(client, request.LoginName, turnKey);
    if (!attempt.Admitted()) {
        HoldForTurn(client, turnKey, attempt.WaitMs(), heldSince, [this, &client, fields, wellFormed](qint64 since) {
            HandleLogin(client, fields, wellFormed, since);
        });
        return;
    }
    LeaveTurns(client, turnKey);
    CheckLogin(client, request, wellFormed, attempt);
}

TLoginThrottle::TAttempt TManagerLogins::AdmitLogin(TManagerClient &client, const QString &loginName,
                                                    const QString &turnKey)
{
    // Logins held for one name from one address go in turn (see HoldForTurn), so that a guesser's
    // next guess never overtakes a login that waits.
    QList<QPointer<TManagerClient>> &turns = HeldLogins[turnKey];
    turns.removeIf([](const QPointer<TManagerClient> &held) { return !held || held->IsClosed(); });
    if (!turns.isEmpty() && turns.first() != &client) {
        return TLoginThrottle::TAttempt::Waiting(TurnPollMs);
    }
    return Throttle.Admit(TStaffStore::NameKey(loginName), client.PeerAddress());
}

void TManagerLogins::HoldForTurn(TManagerClient &client, const QString &turnKey, qint64 waitMs, qint64 heldSince,
                                 const std::function<void(qint64 heldSince)> &retry)
{
    // A login that would wait past the client's patience is not held.
    const qint64 now = WaitClock->NowMs();
    const qint64 since = heldSince < 0 ? now : heldSince;
    if (now - since + waitMs > MaxLoginHoldMs) {
        LeaveTurns(client, turnKey);
        Warnings.Warn(client.PeerText(), QStringLiteral("的登录等待过久，已关闭"));
        client.Close();
        return;
    }
    // Held logins take at most MaxHeldLogins of the port's places, so that a crowd of them never keeps
    // a newcomer out. Beyond it one is not held: of the name held most often (a crowd guesses at one
    // name), the one due latest, this one or a held one.
    const QString nameKey = turnKey.section(QLatin1Char('\n'), 0, 0);
    const qint64 due = now + waitMs;
    QList<TManagerClient *> held;
    QHash<QString, int> heldPerName{{nameKey, 1}};
    for (TManagerClient *other : Connections.findChildren<TManagerClient *>(Qt::FindDirectChildrenOnly))
        if (other != &client && other->LoginHeld && !other->IsClosed()) {
            held << other;
            ++heldPerName[other->HeldName];
        }
    if (held.size() >= MaxHeldLogins) {
        client.HeldName = nameKey;
        client.HeldDue = due;
        held << &client;
        TManagerClient *dropped = *std::max_element(held.cbegin(), held.cend(), [&heldPerName](auto *a, auto *b) {
            return std::pair(heldPerName.value(a->HeldName), a->HeldDue) <
                   std::pair(heldPerName.value(b->HeldName), b->HeldDue);
        });
        Warnings.Warn(dropped->PeerText(), QStringLiteral("的登录排队已满，已关闭"));
        dropped->Close();
        if (dropped == &client) {
            LeaveTurns(client, turnKey);
            return;
        }
    }
    client.HeldName = nameKey;
    client.HeldDue = due;
    // A connection refused fewer times goes first, in the order they came among equals: however many
    // connections guess at a name from one address, a newcomer's login (the person's) waits for
    // those that were not refused yet, not for a turn of every guessing connection.
    QList<QPointer<TManagerClient>> &turns = HeldLogins[turnKey];
    if (!turns.contains(&client)) {
        const auto place = std::upper_bound(turns.cbegin(), turns.cend(), client.RefusedLogins,
                                            [](int refused, const QPointer<TManagerClient> &queued) {
                                                return queued && refused < queued->RefusedLogins;
                                            });
        turns.insert(place - turns.cbegin(), &client);
    }
    HoldLogin(client, waitMs, [retry, since] { retry(since); });
}

void TManagerLogins::LeaveTurns(TManagerClient &client, const QString &turnKey)
{
    const auto turns = HeldLogins.find(turnKey);
    if (turns == HeldLogins.end())
        return;
    turns->removeOne(&client);
    if (turns->isEmpty())
        HeldLogins.erase(turns);
}

void TManagerLogins::HoldLogin(TManagerClient &client, qint64 delayMs, const std::function<void()> &then)
{
    if (delayMs <= 0) {
        then();
        return;
    }
    client.LoginHeld = true;
    WaitClock->After(delayMs, &client, [&client, then] {
        client.LoginHeld = false;
        if (client.IsClosed())
            return;
        then();
        if (!client.LoginHeld && !client.IsClosed())
            client.ResumeReading();
    });
}

void TManagerLogins::CheckLogin(TManagerClient &client, const TLoginRequest &request, bool wellFormed,
                                TLoginThrottle::TAttempt &attempt)
{
    // Only a well-formed login asks the database, on the port's own connection.
    if (!wellFormed || !Database.Connected() || !DatabaseWork.IsStarted()) {
        TLoginLookup lookup;
        lookup.Failed = !Database.Connected() || !DatabaseWork.IsStarted();
        AnswerLogin(client, request, attempt, lookup);
        return;
    }
    auto pending = std::make_shared<TLoginThrottle::TAttempt>(std::move(attempt));
    const QPointer<TManagerClient> waiting(&client);
    AfterDatabase(
        DatabaseWork, client,
        [request, version = Version](TRWDatabaseClass &database) -> TResult<TLoginLookup> {
            // Login names compare as the accounts' database always did: without regard to case or
            // trailing blanks.
            const TResult<std::optional<TAdminAccount>> found = FindAdminLogin(database, request.LoginName);
            if (!found)
                return Failure(found.Reason());
            TLoginLookup lookup;
            lookup.Account = *found;
            lookup.Time = QDateTime::currentDateTime();
            const std::optional<TAdminAccount> &account = lookup.Account;
            if (account && account->Active && Md5Hex(request.Password) == account->PasswordDigest &&
                request.Version == version)
                if (const TResult<void> stored = StoreAdminLoginDate(database, account->Num, lookup.Time); !stored)
                    lookup.DateStoreFailure = stored.Reason();
            return lookup;
        },
        [this, request, pending, waiting](const TResult<TLoginLookup> &found) {
            // A client gone meanwhile is answered nothing.
            TManagerClient *current = waiting && !waiting->IsClosed() ? waiting.data() : nullptr;
            if (!current)
                return;
            TLoginLookup failed;
            failed.Failed = true;
            AnswerLogin(*current, request, *pending, found ? *found : failed);
        },
        this);
}

void TManagerLogins::AnswerLogin(TManagerClient &client, const TLoginRequest &request,
                                 TLoginThrottle::TAttempt &attempt, const TLoginLookup &lookup)
{
    const QString &loginName = request.LoginName;
    const QString address = client.PeerAddress();
    const bool lookupFailed = lookup.Failed;
    bool match = false;
    bool initialPassword = false;
    int managerNum = 0;
    // As the system log names who was refused: an account's own login name, never what a stranger typed.
    QString shownName = QStringLiteral("未知账号");
    if (const std::optional<TAdminAccount> &account = lookup.Account) {
        managerNum = account->Num;
        shownName = LoggedInput(account->LoginName.trimmed().left(16));
        match = account->Active && Md5Hex(request.Password) == account->PasswordDigest;
        initialPassword = !InitialAdminPassword.isEmpty() && Md5Hex(InitialAdminPassword) == account->PasswordDigest;
    }

    TLoginCode code = TLoginCode::Accepted;
    if (lookupFailed)
        code = TLoginCode::DatabaseError;
    else if (!match)
        code = TLoginCode::Refused;
    else if (request.Version != Version)
        code = TLoginCode::OtherVersion;
    client.LoggedIn = code == TLoginCode::Accepted;
    client.ManagerNum = client.LoggedIn ? managerNum : 0;
    if (match)
        attempt.Succeeded();
    if (code == TLoginCode::Refused) {
        attempt.Failed();
        // Only the first refusal of a burst is logged at once; the burst is reported when it ends.
        if (RefusalBursts.Refused(address, shownName))
            qCWarning(lcManagerProtocol).noquote()
                << QStringLiteral("管理员[%1]从[%2]登录失败；此地址此后的失败在停止一分钟后汇总报告")
                       .arg(shownName, client.PeerText());
        ArmBurstReport();
        client.Send(ServerReply::LoginRefused(TLoginCode::Refused));
        if (++client.RefusedLogins >= RefusalsBeforeClose)
            client.Close();
        return;
    }
    if (!client.LoggedIn) {
        qCInfo(lcManagerProtocol).noquote() << QStringLiteral("管理员[%1]从[%2]登录被拒绝（代码%3）")
                                                   .arg(LoggedInput(loginName), client.PeerText())
                                                   .arg(int(code));
        client.Send(ServerReply::LoginRefused(code));
        return;
    }

    const TDatabaseSettings settings =
        DatabaseSettingsForClient(HandedOutSettings(), client.PeerAddress(), client.LocalAddress());

    if (!lookup.DateStoreFailure.isEmpty())
        qCWarning(lcManagerProtocol).noquote()
            << QStringLiteral("管理员[%1]的登录时间没有保存：%2").arg(LoggedInput(loginName), lookup.DateStoreFailure);
    qCInfo(lcManagerProtocol).noquote()
        << QStringLiteral("管理员[%1]从[%2]登录").arg(LoggedInput(loginName), client.PeerText());
    emit LoggedIn(managerNum, lookup.Time);
    client.Send(ServerReply::LoginAccepted(settings, initialPassword));
}

void TManagerLogins::ReportRefusalBursts(bool everything)
{
    const QList<TRefusalBursts::TBurst> ended = RefusalBursts.TakeEnded(everything);
    for (qsizetype i = 0; i < ended.size() && i < TRefusalBursts::MaxLinesPerReport; ++i)
        SysLog.Write(QStringLiteral("管理员[%1]从[%2]登录失败%3次")
                         .arg(ended[i].LoginNames.join(QStringLiteral("，")), ended[i].Address)
                         .arg(ended[i].Count));
    // Many addresses at once (a spray): the rest in one line.
    if (ended.size() > TRefusalBursts::MaxLinesPerReport) {
        int count = 0;
        for (qsizetype i = TRefusalBursts::MaxLinesPerReport; i < ended.size(); ++i)
            count += ended[i].Count;
        SysLog.Write(QStringLiteral("管理员从另外%1个地址登录失败%2次")
                         .arg(ended.size() - TRefusalBursts::MaxLinesPerReport)
                         .arg(count));
    }
}

void TManagerLogins::ArmBurstReport()
{
    if (BurstReportArmed)
        return;
    BurstReportArmed = true;
    WaitClock->After(qMax(10, RefusalBursts.QuietMs / 2), this, [this] {
        BurstReportArmed = false;
        ReportRefusalBursts(false);
        if (!RefusalBursts.IsEmpty())
            ArmBurstReport();
    });
}
