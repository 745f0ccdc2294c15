#pragma once
// What the support programs share on their command lines: the database options (--engine, --db,
// --host, --port, --dbuser; the password only from the environment variable KRV_DB_PASSWORD) and
// the checks of typed values.

#include "DecimalNumber.h"
#include "RwDatabaseClass.h"

#include <QCommandLineParser>
#include <QDate>
#include <QString>
#include <optional>

// Exit codes of the support programs.
constexpr int ExitFailure = 1;      // the database could not be used, or what was asked for is not there
constexpr int ExitBadArguments = 2; // the command line is invalid

// The diagnostic tool speaks the system's language; the benchmarks speak English throughout.
enum class TToolLanguage { Chinese, English };

// Parses the arguments; --help shows the help and ends the program. nullopt when the program goes
// on, else the exit code after the message on the error output.
std::optional<int> ParseArguments(QCommandLineParser &parser, const QStringList &arguments,
                                  TToolLanguage language = TToolLanguage::Chinese);

// Writes message on the error output and gives exitCode back, for "return Complain(...)".
int Complain(const QString &message, int exitCode);

// Adds --engine, --db, --host, --port and --dbuser. dbHelp describes --db for the program.
void AddDatabaseOptions(QCommandLineParser &parser, const QString &dbHelp,
                        TToolLanguage language = TToolLanguage::Chinese);

// The database the options name; without --db the default file (SQLite) or database name
// (PostgreSQL) is used, where there is one. nullopt with error when an option is invalid or missing.
std::optional<TDatabaseSettings> DatabaseSettingsFromOptions(const QCommandLineParser &parser,
                                                             const QString &defaultFile, const QString &defaultDatabase,
                                                             QString &error,
                                                             TToolLanguage language = TToolLanguage::Chinese);

// A date written YYYY-MM-DD, or a count of at least minimum; nullopt when not one.
std::optional<QDate> DateOption(const QString &text);
std::optional<int> CountOption(const QString &text, int minimum);
