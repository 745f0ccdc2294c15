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

uint TSingleInstance::HolderUid() const { return QFileInfo(FilePath).ownerId(); }

QString TSingleInstance::LockFailure() const
{
    return Lock.error() == QLockFile::PermissionError ? QStringLiteral("没有权限") : QStringLiteral("未知错误");
}
