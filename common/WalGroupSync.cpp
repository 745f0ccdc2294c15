#include "WalGroupSync.h"
#include "AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// A waiter sees its round's outcome within far fewer rounds than this.
constexpr std::size_t KeptFailedRounds = 64;

} // namespace

TWalGroupSync &TWalGroupSync::Of(const QString &databaseFile)
{
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<TWalGroupSync>> files;
    std::lock_guard guard(lock);
    std::unique_ptr<TWalGroupSync> &file = files[QFileInfo(databaseFile).absoluteFilePath()];
    if (!file)
        file = std::make_unique<TWalGroupSync>(databaseFile);
    return *file;
}

TWalGroupSync::TWalGroupSync(const QString &databaseFile) : LogFile(databaseFile + QStringLiteral("-wal")) {}

QString TWalGroupSync::SyncLog() const
{
    // Opened for each round: the engine removes the log when its last connection closes and makes a
    // new one later, which a descriptor kept open would not reach. No log means every commit reached
    // the database file itself, which the engine syncs before it removes the log.
    const int fd = ::open(QFile::encodeName(LogFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? QString() : SystemReasonText(QString::fromLocal8Bit(std::strerror(errno)));
    const bool synced = ::fdatasync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return synced ? QString() : SystemReasonText(QString::fromLocal8Bit(std::strerror(error)));
}

bool TWalGroupSync::SyncCommitted(QString &reason)
{
    std::unique_lock guard(Lock);
    const std::uint64_t mine = ++Arrived;
    while (Synced < mine) {
        if (Syncing) {
            RoundEnded.wait(guard);
            continue;
        }
        // A round covers every commit that arrived before it began.
        Syncing = true;
        const std::uint64_t first = Synced + 1;
        const std::uint64_t last = Arrived;
        guard.unlock();
        const QString failure = SyncLog();
        guard.lock();
        Syncing = false;
        Synced = last;
        if (!failure.isEmpty()) {
            Failed.push_back({first, last, failure});
            if (Failed.size() > KeptFailedRounds)
                Failed.pop_front();
        }
        RoundEnded.notify_all();
    }
    for (const TFailedRound &round : Failed)
        if (round.First <= mine && mine <= round.Last) {
            reason = round.Reason;
            return false;
        }
    return true;
}

std::uint64_t TWalGroupSync::SyncRequests()
{
    std::lock_guard guard(Lock);
    return Arrived;
}

void TWalGroupSync::WaitForWriteLock(int maxMs)
{
    std::unique_lock guard(WriterLock);
    const std::uint64_t seen = Releases;
    WriterLeft.wait_for(guard, std::chrono::milliseconds(maxMs), [&] { return Releases != seen; });
}

void TWalGroupSync::WriteLockReleased()
{
    {
        std::lock_guard guard(WriterLock);
        ++Releases;
    }
    WriterLeft.notify_all();
}
