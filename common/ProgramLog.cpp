#include "ProgramLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A driver's or Qt's text may run over several lines; the log keeps one line per event.
QString OneLine(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    QStringList parts = text.split(lineBreaks, Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = part.trimmed();
    parts.removeAll(QString());
    return parts.join(u' ');
}

QString ProgramName()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationName();
    return QString::fromLocal8Bit(program_invocation_short_name);
}

// Qt's start-up remarks that are no event of the system: the runtime folder it falls back to (the
// programs keep their own, RuntimeFolder) and the offscreen platform's lack of window hints.
bool IsStartUpNoise(const QString &message)
{
    static const char *const noise[] = {"QStandardPaths: XDG_RUNTIME_DIR not set",
                                        "QStandardPaths: wrong permissions on runtime directory",
                                        "This plugin does not support propagateSizeHints()"};
    for (const char *start : noise)
        if (message.startsWith(QLatin1String(start)))
            return true;
    return false;
}

// The line is formed here rather than by a message pattern: a pattern's own words reach the output
// as Latin-1, which turns the Chinese level words into question marks.
void WriteLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg && IsStartUpNoise(message))
        return;
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + ProgramName() +
                   QStringLiteral(": ");
    // Qt's own categories say where a remark comes from; the system's own lines speak for themselves.
    if (context.category && std::strcmp(context.category, "default") != 0 &&
        std::strncmp(context.category, "krv.", 4) != 0)
        line += QString::fromUtf8(context.category) + QStringLiteral(": ");
    if (type == QtWarningMsg)
        line += QStringLiteral("警告：");
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        line += QStringLiteral("错误：");
    line += OneLine(message);
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void StartProgramLog() { qInstallMessageHandler(WriteLogLine); }

void LogLine(const QString &text) { qInfo().noquote() << text; }

QString LoggedInput(const QString &text)
{
    QString shown = text.left(32);
    for (QChar &c : shown)
        if (!c.isPrint())
            c = u'?';
    return text.size() > 32 ? shown + QStringLiteral("...") : shown;
}
