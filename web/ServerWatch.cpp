#include "ServerWatch.h"
#include "DecimalNumber.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// When the process began, in clock ticks since the system started (field 22 of /proc/PID/stat);
// nothing when it does not exist.
std::optional<quint64> StartTime(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "PID (NAME) STATE PPID ...": the name may hold blanks and brackets, the fields after it do not.
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const quint64 ticks = fields.value(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

} // namespace

TServerWatch::TServerWatch(QObject *parent) : QObject(parent) {}

TServerWatch::~TServerWatch()
{
    Notifier.reset();
    if (Descriptor >= 0)
        ::close(Descriptor);
}

bool TServerWatch::Watch(const QString &serverPid)
{
    const std::optional<int> pid = DecimalNumber(serverPid);
    if (!pid || *pid <= 0) {
        Error = QStringLiteral("KRV_SERVER_PID 不是进程号：%1，无法随服务程序退出。").arg(serverPid);
        return false;
    }
    // The C library of the platform declares no wrapper for C++.
    Descriptor = int(::syscall(SYS_pidfd_open, pid_t(*pid), 0u));
    if (Descriptor < 0 && errno != ESRCH) {
        Error = QStringLiteral("无法监视服务程序（进程 %1）：%2，无法随服务程序退出。")
                    .arg(*pid)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The server started before this program; a process under its number that started later took the
    // number after the server had ended.
    const std::optional<quint64> serverStart = StartTime(QString::number(*pid));
    const std::optional<quint64> ownStart = StartTime(QStringLiteral("self"));
    if (Descriptor < 0 || !serverStart || (ownStart && *serverStart > *ownStart)) {
        QMetaObject::invokeMethod(this, &TServerWatch::Ended, Qt::QueuedConnection);
        return true;
    }
    Notifier = std::make_unique<QSocketNotifier>(Descriptor, QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, &TServerWatch::Ended);
    return true;
}

void TServerWatch::Ended()
{
    if (Notifier)
        Notifier->setEnabled(false);
    if (Reported)
        return;
    Reported = true;
    emit ServerEnded();
}
