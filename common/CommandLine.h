#pragma once
// What the support programs share on their command lines: the database options (--engine, --db,
// --host, --port, --dbuser; the password only from the environment variable KRV_DB_PASSWORD) and
// the checks of typed values.

#include "DecimalNumber.h"
#include "ProgramArguments.h"
#include "RwDatabaseClass.h"

#include <QCommandLineParser>
#include <QDate>
#include <QString>
#include <optional>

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
