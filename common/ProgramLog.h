#pragma once
// The programs' own log: one line per event on standard error, through Qt's message handler, with the
// time and the program's name, which the service manager's journal (or the run script's log file)
// keeps. Qt's own warnings and the logging categories take the same form.

#include <QString>

// Sets the line form; called first thing in main().
void StartProgramLog();

// "YYYY-MM-DD HH:MM:SS <program>: <text>", line breaks in the text folded; safe from any thread.
void LogLine(const QString &text);

// What somebody typed (a login name, a request word), as a log line shows it: at most 32 characters,
// unprintable ones as "?".
QString LoggedInput(const QString &text);
