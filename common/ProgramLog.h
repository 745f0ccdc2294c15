#pragma once
// The programs' own log: one line per event on standard error, with the time and the program's name,
// which the service manager's journal (or the run script's log file) keeps.

#include <QString>

// Gives Qt's own warnings the same form as LogLine.
void StartProgramLog();

// Writes "YYYY-MM-DD HH:MM:SS <program>: <text>"; safe from any thread.
void LogLine(const QString &text);
