#include "ProcessWatch.h"
#include "AppPaths.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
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
        Notifier.release()->deleteLater();
        Stop();
        emit Ended();
    });
    return true;
}

void TProcessWatch::Stop()
{
    Notifier.reset();
    if (Fd >= 0)
        ::close(std::exchange(Fd, -1));
}
