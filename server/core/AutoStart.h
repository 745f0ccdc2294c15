#pragma once
// "Start with the log-on": an XDG autostart entry that opens the server when the user logs on to the
// desktop.

#include <QString>

// $XDG_CONFIG_HOME/autostart/KRVServer.desktop (normally ~/.config/autostart).
QString AutoStartEntryFile();

// The Exec line that starts this program (with the installation's KRV_HOME when one is set).
QString AutoStartCommand(const QString &programPath, const QString &home);

// True when the entry exists and starts programPath.
bool AutoStartEnabled(const QString &programPath);
// Writes or removes the entry; false when that failed.
bool SetAutoStart(bool enabled, const QString &programPath, const QString &home);
