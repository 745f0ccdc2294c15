/*
 * Reads and writes the client's ini settings: the server host and port, and the access code.
 * ReadClientConfig starts from the TClientConfig defaults and replaces a setting only when the
 * file gives a usable value. When a written port is refused, it records why in Problem.
 * WriteServerAddress changes only the [Server] keys.
 */
#include "ClientConfig.h"
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace manager {

QString ClientConfigFile() { return QDir(AppHome()).filePath(QStringLiteral("config.ini")); }

TClientConfig ReadClientConfig(const QString &fileName)
{
    const TIniFile ini(fileName);
    TClientConfig config;
    config.Host = ini.ReadString(QStringLiteral("Server"), QStringLiteral("Host")).trimmed();
    const QString port = ini.ReadString(QStringLiteral("Server"), QStringLiteral("Port")).trimmed();
    // An empty or missing Port keeps DefaultPort with no message; only a written value that fails
    // the range check sets Problem.
    if (!port.isEmpty()) {
        const int number = DecimalNumberOr(port, 0);
        // The fallback 0 is below the range, so text that yields no number gets the same message
        // as an out-of-range value such as 70000.
        if (IsUsableServerPort(number))
            config.Port = number;
        else
            config.Problem = QStringLiteral("%1 中 [Server] Port 的值“%2”不是有效的端口（1到65535），改用端口%3。")
                                 .arg(fileName, port)
                                 .arg(TClientConfig::DefaultPort);
    }
    // The access code is not trimmed, unlike Host and Port; only an empty value keeps
    // DefaultAccessCode.
    const QString accessCode = ini.ReadString(QStringLiteral("Options"), QStringLiteral("AccessCode"));
    if (!accessCode.isEmpty())
        config.AccessCode = accessCode;
    return config;
}

bool WriteServerAddress(const QString &fileName, const QString &host, int port)
{
    // The first start of an installed client has no data folder yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    TIniFile ini(fileName);
    ini.WriteString(QStringLiteral("Server"), QStringLiteral("Host"), host);
    ini.WriteString(QStringLiteral("Server"), QStringLiteral("Port"), QString::number(port));
    return ini.Save();
}

// Both ends are inclusive: 1 and 65535 pass, while 0 and 65536 fail.
bool IsUsableServerPort(int port) { return port > 0 && port <= 65535; }

} // namespace manager
