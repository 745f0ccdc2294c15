#include "ServerSettings.h"
#include "AppPaths.h"
#include "DecimalNumber.h"
#include "IniFile.h"

#include <QDir>

namespace {

bool Save(TIniFile &ini, QString *error)
{
    if (ini.Save())
        return true;
    if (error)
        *error = ini.ErrorText();
    return false;
}

QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

QString ServerConfigFile() { return QDir(AppHome()).filePath(QStringLiteral("config.ini")); }

TServerSettings LoadServerSettings(const QString &fileName)
{
    const TIniFile ini(fileName);
    TServerSettings s;
    TDatabaseSettings &database = s.Database;
    database.Engine = EngineFromName(ini.ReadString("Database", "Engine"));
    database.Address = ini.ReadString("Database", "Address");
    database.Port =
        DecimalNumberOr(ini.ReadString("Database", "Port"), TDatabaseSettings::DefaultPort(database.Engine));
    database.User = ini.ReadString("Database", "UserName");
    database.Password = ini.ReadString("Database", "Password");
    s.ClientPort = DecimalNumberOr(ini.ReadString("Options", "ClientPort"), 5259);
    s.WebPort = DecimalNumberOr(ini.ReadString("Options", "WebPort"), 80);
    s.ClientAddress = ini.ReadString("Options", "ClientAddress").trimmed();
    s.WebAddress = ini.ReadString("Options", "WebAddress").trimmed();
    s.AutoRun = ini.ReadString("Options", "AutoRun") == QLatin1String("1");
    const QString adminPassword = ini.ReadString("Options", "InitialAdminPassword");
    if (!adminPassword.isEmpty())
        s.InitialAdminPassword = adminPassword;
    const QString terminalPassword = ini.ReadString("Options", "TerminalUserPassword");
    if (!terminalPassword.isEmpty())
        s.TerminalUserPassword = terminalPassword;
    s.AutoBackup = ini.ReadString("Backup", "AutoBackup") == QLatin1String("1");
    s.BackupPeriod = DecimalNumberOr(ini.ReadString("Backup", "Period"), 1);
    s.BackupDay = DecimalNumberOr(ini.ReadString("Backup", "Day"), 1);
    s.BackupWeek = DecimalNumberOr(ini.ReadString("Backup", "Week"), 1);
    s.BackupHour = DecimalNumberOr(ini.ReadString("Backup", "Hour"), 5);
    s.BackupMinute = DecimalNumberOr(ini.ReadString("Backup", "Minute"), 30);
    s.BackupPath = ini.ReadString("Backup", "Path").trimmed();
    return s;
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

QString PasswordFromBox(const QString &boxText, const QString &storedPassword)
{
    const QString typed = boxText.trimmed();
    if (!storedPassword.isEmpty() && typed == StoredPasswordMark)
        return storedPassword;
    return typed;
}

QString PasswordBoxText(const QString &storedPassword)
{
    return storedPassword.isEmpty() ? QString() : StoredPasswordMark;
}
