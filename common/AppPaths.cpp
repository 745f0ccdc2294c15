#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    return QDir(ProgramFolder()).filePath(relativePath);
}
