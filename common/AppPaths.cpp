#include "AppPaths.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object (the answer to --help): the running program itself.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

bool RunsFromBuildTree()
{
    return QFileInfo::exists(QDir(ProgramFolder()).filePath(QStringLiteral("../CMakeCache.txt")));
}

QString AppHome()
{
    const QString home = qEnvironmentVariable("KRV_HOME");
    if (!home.isEmpty())
        return QDir(home).absolutePath();
    if (RunsFromBuildTree())
        return ProgramFolder();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("krv"));
}

QString AppHomeText()
{
    if (!qEnvironmentVariable("KRV_HOME").isEmpty())
        return AppHome();
    return QStringLiteral("%1（未设置 KRV_HOME，%2）")
        .arg(AppHome(), RunsFromBuildTree() ? QStringLiteral("从构建目录运行，使用程序所在目录")
                                            : QStringLiteral("使用用户数据目录"));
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
    if (folder.isEmpty()) {
        QString userFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (userFolder.isEmpty())
            userFolder = QDir::tempPath();
        // One folder per installation, so that two installations of one user run side by side.
        const QByteArray tag = QCryptographicHash::hash(AppHome().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
        folder = QDir(userFolder).filePath(QStringLiteral("krv-") + QString::fromLatin1(tag));
    }
    QDir().mkpath(folder);
    return folder;
}

bool PrepareAppHome(QString *error)
{
    const mode_t inherited = ::umask(S_IRWXG | S_IRWXO);
    const QString home = AppHome();
    errno = 0;
    if (!QDir().mkpath(home)) {
        // The failed mkdir's own reason.
        if (error)
            *error = QStringLiteral("无法创建安装目录 %1：%2")
                         .arg(home, SystemReasonText(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // A folder its group may write (a service's folder shared with its administrators) gives the group
    // what the inherited umask gives it: the group could replace the files anyway.
    struct stat folder = {};
    if (::stat(QFile::encodeName(home).constData(), &folder) == 0 && (folder.st_mode & S_IWGRP))
        ::umask(inherited | S_IRWXO);
    const QString config = QDir(home).filePath(QStringLiteral("config.ini"));
    const TIniFile ini(config);
    const bool holdsPassword =
        !ini.ReadString(QStringLiteral("Database"), QStringLiteral("Password")).isEmpty() ||
        !ini.ReadString(QStringLiteral("Options"), QStringLiteral("InitialAdminPassword")).isEmpty() ||
        !ini.ReadString(QStringLiteral("Options"), QStringLiteral("TerminalUserPassword")).isEmpty();
    if (holdsPassword)
        QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

QString SystemReasonText(const QString &text)
{
    struct TKnownReason {
        const char *Original; // part of the text, from the C library, Qt or a database server
        const char *Words;
    };
    static const TKnownReason known[] = {
        // The database server's words, by kind: the account, the host, the database.
        {"password authentication failed", "数据库用户名或密码错误"},
        {"no password supplied", "数据库需要密码"},
        {"could not translate host name", "找不到数据库主机"},
        {"already in use", "端口已被占用"},
        {"地址已经被使用", "端口已被占用"}, // the same in Qt's Chinese translation of its socket errors
        {"Permission denied", "没有权限"},
        {"address is protected", "没有权限"},
        {"No such file or directory", "文件不存在"},
        {"Read-only file system", "只读文件系统"},
        {"No space left on device", "磁盘已满"},
        {"Invalid argument", "无效的参数"},
        {"Connection refused", "连接被拒绝"},
        {"timed out", "连接超时"},
        {"Network is unreachable", "网络不通"},
        {"No route to host", "网络不通"},
        {"Name or service not known", "找不到主机"},
        {"Host not found", "找不到主机"},
        {"Cannot assign requested address", "不是本机的地址"},
        {"Operation not permitted", "不允许的操作"},
        {"Is a directory", "是一个目录"},
        {"does not exist", "数据库对象不存在"}, // the database server's words for a table, database or role
    };
    for (const TKnownReason &reason : known)
        if (text.contains(QString::fromUtf8(reason.Original), Qt::CaseInsensitive))
            return QStringLiteral("%1（%2）").arg(QString::fromUtf8(reason.Words), text);
    return text;
}

QString ErrnoText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("权限不够");
    case EADDRINUSE:
        return QStringLiteral("端口已被占用");
    case EADDRNOTAVAIL:
        return QStringLiteral("不是本机的地址");
    case ENOENT:
        return QStringLiteral("文件或目录不存在");
    case ENOTDIR:
        return QStringLiteral("不是目录");
    case EISDIR:
        return QStringLiteral("是一个目录");
    case EROFS:
        return QStringLiteral("只读文件系统");
    case EINVAL:
        return QStringLiteral("无效的参数");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
