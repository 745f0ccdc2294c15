#pragma once
// The programs' own log: one line per event on standard error, through Qt's message handler, with the
// time and the program's name, which the service manager's journal (or the run script's log file)
// keeps. Qt's own warnings and the logging categories take the same form.

#include <QString>

// Sets the line form; called first thing in main().
void StartProgramLog();

// "YYYY-MM-DD HH:MM:SS <program>: <text>"; safe from any thread.
void LogLine(const QString &text);
