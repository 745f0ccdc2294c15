#include "SingleInstance.h"
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int ShowRequestWaitMs = 2000;
}

TSingleInstance::TSingleInstance(const QString &lockName) : TSingleInstance(RuntimeFolder(), lockName) {}

TSingleInstance::TSingleInstance(const QString &folder, const QString &lockName)
    : LockName(lockName), FilePath(QDir(folder).filePath(lockName)), Lock(FilePath)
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
            show();
            request->write("shown\n");
            request->flush();
            // Gone once the answer is out: deleted earlier, the socket would drop it.
            QObject::connect(request, &QLocalSocket::disconnected, request, &QObject::deleteLater);
            request->disconnectFromServer();
        }
    });
    return true;
}

TSingleInstance::TShowAnswer TSingleInstance::AskRunningCopyToShow() const
{
    QLocalSocket channel;
    channel.connectToServer(ChannelName());
    if (!channel.waitForConnected(ShowRequestWaitMs))
        return TShowAnswer::Unreachable;
    // The system takes the connection for a copy that is stopped too; only a running one answers.
    return channel.waitForReadyRead(ShowRequestWaitMs) ? TShowAnswer::Shown : TShowAnswer::NotAnswering;
}

qint64 TSingleInstance::HolderPid() const
{
    qint64 pid = 0;
    return Lock.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

uint TSingleInstance::HolderUid() const { return QFileInfo(FilePath).ownerId(); }

QString TSingleInstance::LockFailure() const
{
    return Lock.error() == QLockFile::PermissionError ? QStringLiteral("没有权限") : QStringLiteral("未知错误");
}
