#include "WalGroupSync.h"
#include "AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// A waiter sees its round's outcome within far fewer rounds than this; an older one is a failure.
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

TSyncTicket TWalGroupSync::Enlist()
{
    std::lock_guard guard(Lock);
    TSyncTicket ticket;
    ticket.File = this;
    ticket.First = ticket.Last = ++Arrived;
    return ticket;
}

void TSyncTicket::Add(const TSyncTicket &other)
{
    if (!other.Pending())
        return;
    Q_ASSERT(!Pending() || File == other.File);
    if (!Pending()) {
        *this = other;
        return;
    }
    First = std::min(First, other.First);
    Last = std::max(Last, other.Last);
}

TResult<void> TSyncTicket::Wait() const { return Pending() ? File->WaitFor(First, Last) : TResult<void>(); }

std::optional<TResult<void>> TSyncTicket::Outcome() const
{
    return Pending() ? File->OutcomeOf(First, Last) : TResult<void>();
}

TResult<void> TWalGroupSync::WaitFor(std::uint64_t first, std::uint64_t last)
{
    std::unique_lock guard(Lock);
    while (Synced < last) {
        if (Syncing) {
            RoundEnded.wait(guard);
            continue;
        }
        // A round covers every commit that arrived before it began.
        Syncing = true;
        const std::uint64_t from = Synced + 1;
        const std::uint64_t to = Arrived;
        const std::function<QString()> sync = SyncForTests;
        guard.unlock();
        const QString failure = sync ? sync() : SyncLog();
        guard.lock();
        Syncing = false;
        Synced = to;
        if (!failure.isEmpty()) {
            Failed.push_back({from, to, failure});
            if (Failed.size() > KeptFailedRounds) {
                Forgotten = Failed.front().Last;
                Failed.pop_front();
            }
        }
        RoundEnded.notify_all();
    }
    return EndedOutcome(first, last);
}

std::optional<TResult<void>> TWalGroupSync::OutcomeOf(std::uint64_t first, std::uint64_t last)
{
    std::lock_guard guard(Lock);
    if (Synced < last)
        return std::nullopt;
    return EndedOutcome(first, last);
}

TResult<void> TWalGroupSync::EndedOutcome(std::uint64_t first, std::uint64_t last) const
{
    for (const TFailedRound &round : Failed)
        if (round.First <= last && first <= round.Last)
            return Failure(QStringLiteral("同步数据库文件失败：%1").arg(round.Reason));
    // Never taken for done when it cannot be told.
    if (first <= Forgotten)
        return Failure(QStringLiteral("同步数据库文件失败：结果已无记录"));
    return {};
}

std::uint64_t TWalGroupSync::SyncRequests()
{
    std::lock_guard guard(Lock);
    return Arrived;
}

void TWalGroupSync::SetSyncForTests(std::function<QString()> sync)
{
    std::lock_guard guard(Lock);
    SyncForTests = std::move(sync);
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
