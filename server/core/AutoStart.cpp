/*
 * Manages an XDG autostart desktop entry. AutoStartCommand builds the Exec value from the program
 * path and an optional KRV_HOME. SetAutoStart writes that value through QSaveFile, or removes the
 * file. AutoStartEnabled reads the file back and looks for an Exec line ending in the same quoted
 * path, so a match needs identical quoting.
 */
#include "AutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Quoting of one Exec argument as the desktop entry format asks for.
QString QuoteExecArgument(const QString &argument)
{
    QString quoted = argument;
    // Backslash is handled first so that the backslashes added for the other characters are not
    // escaped again. Example: a$b becomes a\$b here, and the next line turns it into a\\$b in the
    // file.
    for (const char *special : {"\\", "\"", "`", "$"})
        quoted.replace(QLatin1String(special), QLatin1String("\\") + QLatin1String(special));
    // In a desktop file the backslash itself is escaped once more.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    // A percent sign starts a field code in Exec, so a literal % is doubled.
    quoted.replace(u'%', QLatin1String("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString AutoStartEntryFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/KRVServer.desktop"));
}

QString AutoStartCommand(const QString &programPath, const QString &home)
{
    // Without a home the program inherits the environment; otherwise env sets KRV_HOME for it.
    if (home.isEmpty())
        return QuoteExecArgument(programPath);
    return QStringLiteral("env ") + QuoteExecArgument(QStringLiteral("KRV_HOME=") + home) + u' ' +
           QuoteExecArgument(programPath);
}

bool AutoStartEnabled(const QString &programPath)
{
    QFile file(AutoStartEntryFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString quotedProgram = QuoteExecArgument(programPath);
    // Matching by suffix accepts both the plain form and the env form of the command.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("Exec=") && QString::fromUtf8(line).endsWith(quotedProgram))
            return true;
    return false;
}

bool SetAutoStart(bool enabled, const QString &programPath, const QString &home)
{
    const QString fileName = AutoStartEntryFile();
    // Disabling succeeds when the file is already absent.
    if (!enabled)
        return !QFile::exists(fileName) || QFile::remove(fileName);
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    // QSaveFile replaces the entry only on commit, so a failed write leaves any old entry intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=KRV网络考勤服务器\n"
                                         "Exec=%1\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(AutoStartCommand(programPath, home));
    file.write(entry.toUtf8());
    return file.commit();
}
