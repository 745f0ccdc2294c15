#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString AppHome()
{
    const QString home = qEnvironmentVariable("KRV_HOME");
    return home.isEmpty() ? ProgramFolder() : QDir(home).absolutePath();
}

QString ResourcePath(const QString &relativePath)
{
    const QString inHome = QDir(AppHome()).filePath(relativePath);
    if (QFileInfo::exists(inHome))
        return inHome;
    const QString besidePrograms = QDir(ProgramFolder()).filePath(relativePath);
    if (QFileInfo::exists(besidePrograms))
        return besidePrograms;
    // An installation keeps them in <prefix>/share/krv, the programs being in <prefix>/bin.
    const QString installed = QDir(ProgramFolder()).filePath(QStringLiteral("../share/krv/") + relativePath);
    return QFileInfo::exists(installed) ? QDir::cleanPath(installed) : besidePrograms;
}

QString RuntimeFolder()
{
    QString folder = qEnvironmentVariable("KRV_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}
