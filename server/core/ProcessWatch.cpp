/*
 * Turns the end of a watched process into Ended: a pidfd is opened for it, and it becomes readable
 * when the process ends. That readability reaches the event loop through a socket notifier, or a
 * blocking poll in WaitForEnd. Watch calls Stop first, so one process at most is watched at a
 * time.
 */
#include "ProcessWatch.h"
#include "AppPaths.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

TProcessWatch::TProcessWatch(QObject *parent) : QObject(parent) {}

TProcessWatch::~TProcessWatch() { Stop(); }

bool TProcessWatch::Watch(qint64 pid, QString &error)
{
    Stop();
    Fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (Fd < 0) {
        if (errno == ESRCH) {
            // Queued, so Ended arrives after Watch has returned and the caller's handling runs
            // from the event loop.
            QMetaObject::invokeMethod(this, &TProcessWatch::Ended, Qt::QueuedConnection);
            return true;
        }
        error = SystemReasonText(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, [this] {
        // The notifier goes once its signal has returned.
        Notifier->setEnabled(false);
        // Releasing before Stop keeps Stop's reset from deleting the notifier inside its own
        // signal.
        Notifier.release()->deleteLater();
        Stop();
        emit Ended();
    });
    return true;
}

bool TProcessWatch::WaitForEnd(int timeoutMs) const
{
    if (Fd < 0)
        return true;
    pollfd ended{Fd, POLLIN, 0};
    QDeadlineTimer deadline(timeoutMs);
    int result = 0;
    // An interrupted poll is retried with the time left, so interruptions do not lengthen the
    // wait.
    do
        result = ::poll(&ended, 1, int(deadline.remainingTime()));
    while (result < 0 && errno == EINTR);
    // Zero means the wait ran out and a negative result means poll failed; both count as not
    // ended.
    return result > 0;
}

void TProcessWatch::Stop()
{
    Notifier.reset();
    if (Fd >= 0)
        ::close(std::exchange(Fd, -1));
}
