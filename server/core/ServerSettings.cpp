/*
 * Reads, checks and writes the server's INI settings file. LoadServerSettings turns each key into
 * a typed field and falls back to the field's default where a key is missing. CheckServerSettings
 * reads the same keys as raw text and returns one problem per value that the loader would quietly
 * replace or that the server could not use. The three Save functions each rewrite the keys of one
 * section through TIniFile and report a write failure through Save's error text. The password box
 * helpers convert between a stored password and the placeholder that a box shows.
 */
#include "ServerSettings.h"
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <cerrno>
#include <unistd.h>

namespace {

// Callers may pass a null error pointer; the ini's error text is copied only when a pointer is
// given.
bool Save(TIniFile &ini, QString *error)
{
    if (ini.Save())
        return true;
    if (error)
        *error = ini.ErrorText();
    return false;
}

// Booleans are written as "1" or "0", because "1" is the only text the loader reads back as true.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// An IPv4 address written as four numbers (the resolver's shorthand "1.2.3" names another host than
// it seems to) or an IPv6 address.
bool IsIpAddress(const QString &text)
{
    // QHostAddress may accept a shortened form such as "127.1"; the dot count rejects it. "::1"
    // passes through the colon test.
    if (QHostAddress(text).isNull())
        return false;
    return text.contains(QLatin1Char(':')) || text.count(QLatin1Char('.')) == 3;
}

} // namespace

QString ServerConfigFile() { return QDir(AppHome()).filePath(QStringLiteral("config.ini")); }

TServerSettings LoadServerSettings(const QString &fileName)
{
    const TIniFile ini(fileName);
    TServerSettings s;
    TDatabaseSettings &database = s.Database;
    database.Engine = EngineFromName(ini.ReadString("Database", "Engine"));
    database.Address = ini.ReadString("Database", "Address");
    // The engine must be read first, because the default port depends on it.
    database.Port =
        DecimalNumberOr(ini.ReadString("Database", "Port"), TDatabaseSettings::DefaultPort(database.Engine));
    database.User = ini.ReadString("Database", "UserName");
    database.Password = ini.ReadString("Database", "Password");
    s.ClientPort = DecimalNumberOr(ini.ReadString("Options", "ClientPort"), 5259);
    s.WebPort = DecimalNumberOr(ini.ReadString("Options", "WebPort"), 80);
    // The value is trimmed, so a value of only spaces becomes empty and means every address.
    s.ClientAddress = ini.ReadString("Options", "ClientAddress").trimmed();
    s.WebAddress = ini.ReadString("Options", "WebAddress").trimmed();
    // Only exactly "1" counts as true, so "true" or "yes" load as false; CheckServerSettings
    // reports such values.
    s.AutoRun = ini.ReadString("Options", "AutoRun") == QLatin1String("1");
    const QString adminPassword = ini.ReadString("Options", "InitialAdminPassword");
    // An empty key keeps the built-in default rather than setting a blank password.
    if (!adminPassword.isEmpty())
        s.InitialAdminPassword = adminPassword;
    const QString terminalPassword = ini.ReadString("Options", "TerminalUserPassword");
    if (!terminalPassword.isEmpty())
        s.TerminalUserPassword = terminalPassword;
    s.AutoBackup = ini.ReadString("Backup", "AutoBackup") == QLatin1String("1");
    // The backup numbers are not range-checked here: Hour=25 loads as 25, and only
    // CheckServerSettings reports it.
    s.BackupPeriod = DecimalNumberOr(ini.ReadString("Backup", "Period"), 1);
    s.BackupDay = DecimalNumberOr(ini.ReadString("Backup", "Day"), 1);
    s.BackupWeek = DecimalNumberOr(ini.ReadString("Backup", "Week"), 1);
    s.BackupHour = DecimalNumberOr(ini.ReadString("Backup", "Hour"), 5);
    s.BackupMinute = DecimalNumberOr(ini.ReadString("Backup", "Minute"), 30);
    s.BackupPath = ini.ReadString("Backup", "Path").trimmed();
    return s;
}

QList<TSettingsProblem> CheckServerSettings(const QString &fileName)
{
    QList<TSettingsProblem> problems;
    // Problem texts name only the file; the unreadable-file message below uses the full native
    // path.
    const QString shownName = QFileInfo(fileName).fileName();
    const QFileInfo info(fileName);
    QFile file(fileName);
    // A missing file is no problem, since every key then takes its default. A directory, or a file
    // that cannot be opened, ends the check with a single database problem, because nothing else
    // can be read.
    if (info.exists() && (info.isDir() || !file.open(QIODevice::ReadOnly))) {
        const QString reason = info.isDir() ? QStringLiteral("是一个目录") : SystemReasonText(file.errorString());
        return {{QStringLiteral("无法读取配置文件 %1（%2）").arg(QDir::toNativeSeparators(fileName), reason), true}};
    }
    const TIniFile ini(fileName);
    auto problem = [&](const char *section, const char *key, const QString &value, const QString &what, bool database) {
        problems.append({QStringLiteral("%1 中 [%2] %3=%4 %5")
                             .arg(shownName, QLatin1String(section), QLatin1String(key), value, what),
                         database});
    };
    const QString engine = ini.ReadString("Database", "Engine");
    // An empty or blank Engine counts as sqlite, and the comparison ignores case and surrounding
    // spaces. A value that is neither sqlite nor postgresql is a database problem.
    const bool postgresql = EngineFromName(engine) == TDatabaseEngine::PostgreSql;
    const bool sqlite =
        engine.trimmed().isEmpty() || engine.trimmed().compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0;
    if (!sqlite && !postgresql)
        problem("Database", "Engine", engine, QStringLiteral("不是可用的数据库类型（sqlite 或 postgresql）"), true);
    // The embedded database and its journals are made beside the file: a folder that is missing or
    // that the server may not write would fail only after the portal had started, as a network fault.
    if (const QString address = ini.ReadString("Database", "Address"); sqlite && !address.isEmpty()) {
        TDatabaseSettings embedded;
        embedded.Address = address;
        // The folder comes from the same path function the database uses, given only the Address.
        const QString folder = QFileInfo(TRWDatabaseClass::SqliteFilePath(embedded)).absolutePath();
        // A folder that does not exist also fails this test, with errno giving the reason.
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
            problem("Database", "Address", address,
                    QStringLiteral("所在的目录 %1 无法使用：%2").arg(folder, ErrnoText(errno)), true);
    }
    // An empty value is skipped because the default applies; text that is not a decimal number, or
    // a number outside lowest..highest, is reported. An upper bound of 65535 makes the message say
    // "port", so WebPort=70000 reads as not a port from 1 to 65535.
    auto checkNumber = [&](const char *section, const char *key, int lowest, int highest, bool database) {
        const QString value = ini.ReadString(section, key);
        const std::optional<int> number = DecimalNumber(value);
        if (!value.isEmpty() && (!number || *number < lowest || *number > highest))
            problem(section, key, value,
                    QStringLiteral("不是 %1 到 %2 之间的%3")
                        .arg(lowest)
                        .arg(highest)
                        .arg(highest == 65535 ? QStringLiteral("端口号") : QStringLiteral("数")),
                    database);
    };
    // The embedded database has no port (its settings are written with 0).
    if (postgresql)
        checkNumber("Database", "Port", 1, 65535, true);
    checkNumber("Options", "ClientPort", 1, 65535, false);
    // The same-port test below compares loaded values, so defaults count: WebPort=5259 with no
    // ClientPort key collides with the default 5259. Its range condition keeps a port already
    // reported as out of range from being reported again.
    checkNumber("Options", "WebPort", 1, 65535, false);
    // One port cannot listen for both: the second would fail only after the database was made.
    if (const TServerSettings read = LoadServerSettings(fileName);
        read.ClientPort == read.WebPort && read.ClientPort >= 1 && read.ClientPort <= 65535)
        problem("Options", "ClientPort", QString::number(read.ClientPort), QStringLiteral("与 WebPort 是同一个端口"),
                false);
    // Values are trimmed as the loader trims them, so padded addresses pass and a value of only
    // spaces means every address.
    for (const char *key : {"ClientAddress", "WebAddress"}) {
        const QString value = ini.ReadString("Options", key);
        if (!value.trimmed().isEmpty() && !IsIpAddress(value.trimmed()))
            problem("Options", key, value, QStringLiteral("不是有效的 IP 地址"), false);
    }
    for (const char *key : {"AutoRun"}) {
        const QString value = ini.ReadString("Options", key);
        // Unlike the addresses, this value is not trimmed, matching the loader's exact comparison
        // with "1".
        if (!value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("1"))
            problem("Options", key, value, QStringLiteral("不是 0 或 1"), false);
    }
    const QString autoBackup = ini.ReadString("Backup", "AutoBackup");
    if (!autoBackup.isEmpty() && autoBackup != QLatin1String("0") && autoBackup != QLatin1String("1"))
        problem("Backup", "AutoBackup", autoBackup, QStringLiteral("不是 0 或 1"), false);
    // The loader treats any Period other than 1 or 2 as daily, but only 1 to 3 are accepted here.
    checkNumber("Backup", "Period", 1, 3, false);
    checkNumber("Backup", "Day", 1, 31, false);
    checkNumber("Backup", "Week", 1, 7, false);
    checkNumber("Backup", "Hour", 0, 23, false);
    checkNumber("Backup", "Minute", 0, 59, false);
    return problems;
}

bool SaveDatabaseSettings(const TServerSettings &s, const QString &fileName, QString *error)
{
    TIniFile ini(fileName);
    ini.WriteString("Database", "Engine", EngineName(s.Database.Engine));
    ini.WriteString("Database", "Address", s.Database.Address);
    ini.WriteString("Database", "Port", QString::number(s.Database.Port));
    ini.WriteString("Database", "UserName", s.Database.User);
    ini.WriteString("Database", "Password", s.Database.Password);
    return Save(ini, error);
}

// Only the ports and AutoRun are written; addresses and passwords keep whatever the file already
// holds.
bool SaveOptionSettings(const TServerSettings &s, const QString &fileName, QString *error)
{
    TIniFile ini(fileName);
    ini.WriteString("Options", "ClientPort", QString::number(s.ClientPort));
    ini.WriteString("Options", "WebPort", QString::number(s.WebPort));
    ini.WriteString("Options", "AutoRun", Flag(s.AutoRun));
    return Save(ini, error);
}

bool SaveBackupSettings(const TServerSettings &s, const QString &fileName, QString *error)
{
    TIniFile ini(fileName);
    ini.WriteString("Backup", "AutoBackup", Flag(s.AutoBackup));
    ini.WriteString("Backup", "Period", QString::number(s.BackupPeriod));
    ini.WriteString("Backup", "Day", QString::number(s.BackupDay));
    ini.WriteString("Backup", "Week", QString::number(s.BackupWeek));
    ini.WriteString("Backup", "Hour", QString::number(s.BackupHour));
    ini.WriteString("Backup", "Minute", QString::number(s.BackupMinute));
    ini.WriteString("Backup", "Path", s.BackupPath);
    return Save(ini, error);
}

// Port 80 started without privileges gives the hint; 8080, 0 or a negative port gives an empty
// string. The hint starts with a full-width semicolon so that it can be appended to an error
// message.
QString PortPrivilegeHint(int port, bool privileged)
{
    if (privileged || port <= 0 || port >= 1024)
        return {};
    return QStringLiteral("；1024 以下的端口需要 root 权限或 CAP_NET_BIND_SERVICE，请在“设置”中改用 1024 以上的端口"
                          "（如 8080）");
}

QString PasswordFromBox(const QString &boxText, const QString &storedPassword)
{
    // The placeholder maps back only when a password is stored; with none stored, a box still
    // showing the placeholder returns that text itself as the typed password.
    const QString typed = boxText.trimmed();
    if (!storedPassword.isEmpty() && typed == StoredPasswordMark)
        return storedPassword;
    return typed;
}

QString PasswordBoxText(const QString &storedPassword)
{
    return storedPassword.isEmpty() ? QString() : StoredPasswordMark;
}
