#include "ProgramLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <mutex>

void StartProgramLog()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{appname}: %{message}"));
}

void LogLine(const QString &text)
{
    static std::mutex writing;
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u' ' +
                             (program.isEmpty() ? QStringLiteral("KRV") : program) + QStringLiteral(": ") + text + u'\n')
                                .toUtf8();
    const std::lock_guard lock(writing);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
