#include "SingleInstance.h"
#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int ShowRequestWaitMs = 2000;
}

TSingleInstance::TSingleInstance(const QString &lockName)
    : LockName(lockName), Lock(QDir(RuntimeFolder()).filePath(lockName))
{
    // A lock left by a copy that died is taken over; a live one is never waited for.
    Lock.setStaleLockTime(0);
    Lock.tryLock(0);
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ChannelName() const
{
    // Beside the lock, in the user's own runtime folder: no other user reaches it.
    return QDir(RuntimeFolder()).filePath(LockName + QStringLiteral(".show"));
}

bool TSingleInstance::ShowWhenAsked(std::function<void()> show, QString &error)
{
    // Only the holder of the lock gets here, so a channel left behind is a dead copy's.
    QLocalServer::removeServer(ChannelName());
    ShowRequests = std::make_unique<QLocalServer>();
    ShowRequests->setSocketOptions(QLocalServer::UserAccessOption);
    if (!ShowRequests->listen(ChannelName())) {
        error = ShowRequests->errorString();
        ShowRequests.reset();
        return false;
    }
    QLocalServer *server = ShowRequests.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, show = std::move(show)] {
        while (QLocalSocket *request = server->nextPendingConnection()) {
            request->disconnectFromServer();
            request->deleteLater();
            show();
        }
    });
    return true;
}

bool TSingleInstance::AskRunningCopyToShow() const
{
    QLocalSocket channel;
    channel.connectToServer(ChannelName());
    return channel.waitForConnected(ShowRequestWaitMs);
}

bool OtherUserRunsProgram(const QString &programName, uint ownUid, const QString &procRoot)
{
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toUInt(&isPid);
        if (!isPid)
            continue;
        QFile status(root.filePath(entry + QLatin1String("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue; // the process ended meanwhile
        QString name;
        bool otherUser = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5)).trimmed();
            else if (line.startsWith("Uid:")) {
                const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
                otherUser = !ids.isEmpty() && ids.first().toUInt() != ownUid;
            }
        }
        if (otherUser && name == programName)
            return true;
    }
    return false;
}
