#pragma once
// The server's config.ini in AppHome(): the database connection, the service ports and start-up
// options, and the scheduled backup. Missing keys take their defaults; values that the server cannot
// use are found by CheckServerSettings before it starts.

#include "RwDatabaseClass.h"

#include <QString>

struct TServerSettings {
    // [Database]; the database name is not configurable and stays KRVData.
    TDatabaseSettings Database;
    // [Options]
    int ClientPort = 5259;
    int WebPort = 80;
    // The local addresses the two ports listen on; empty: every address.
    QString ClientAddress;
    QString WebAddress;
    bool AutoRun = false;
    // Built-in passwords, kept as settings with the installation's traditional defaults.
    QString InitialAdminPassword = QStringLiteral("pelto");
    QString TerminalUserPassword = QStringLiteral("371942");
    // [Backup]
    bool AutoBackup = false;
    int BackupPeriod = 1; // 1 monthly, 2 weekly, any other value daily
    int BackupDay = 1;
    int BackupWeek = 1; // 1 Monday .. 7 Sunday
    int BackupHour = 5;
    int BackupMinute = 30;
    QString BackupPath;
};

// config.ini of the installation.
QString ServerConfigFile();

TServerSettings LoadServerSettings(const QString &fileName = ServerConfigFile());

struct TSettingsProblem {
    QString Text;  // names the file, the key and the value as written
    bool Database; // the database cannot be opened with the settings
};
// What in the file the server cannot take: a file that exists but cannot be read, an unknown
// database engine, an embedded database file in a folder that is missing or that this process may not
// write, a port that is not a number from 1 to 65535, the same port for both ports, a listening
// address that is not an IP address. Keys that are missing take their defaults and are no problem.
QList<TSettingsProblem> CheckServerSettings(const QString &fileName = ServerConfigFile());

// Each writes one section's keys and keeps every other line of the file. False when the file could
// not be written (error set when given).
bool SaveDatabaseSettings(const TServerSettings &settings, const QString &fileName = ServerConfigFile(),
                          QString *error = nullptr);
bool SaveOptionSettings(const TServerSettings &settings, const QString &fileName = ServerConfigFile(),
                        QString *error = nullptr);
bool SaveBackupSettings(const TServerSettings &settings, const QString &fileName = ServerConfigFile(),
                        QString *error = nullptr);

// For a port that cannot be opened: a port below 1024 needs privileges that a user starting the server
// from the menu does not have; the hint names the way out. Empty otherwise.
QString PortPrivilegeHint(int port, bool privileged);

// The placeholder that password boxes show for a stored password.
inline const QString StoredPasswordMark = QStringLiteral("[rgxakg]");

// What a password box gives back: the stored password when it still shows the placeholder (and a
// password was stored), else the typed text, trimmed.
QString PasswordFromBox(const QString &boxText, const QString &storedPassword);
// What a password box shows for a stored password: the placeholder, or nothing when none is stored.
QString PasswordBoxText(const QString &storedPassword);
