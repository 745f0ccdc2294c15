#pragma once
// A benchmark's scratch: a temporary folder and a database of its own.

#include "RwDatabaseClass.h"

#include <QCommandLineParser>
#include <QString>
#include <QTemporaryDir>
#include <functional>

// The benchmark's temporary folder (in the system's, named after the program), made at the first call
// and removed when the program ends, by any way: a program that ends through exit() (QCommandLineParser
// ends --help so) runs the destructors of statics, not those of main's objects.
const QTemporaryDir &BenchFolder();

// A benchmark's database of its own: SQLite in BenchFolder(), or a PostgreSQL database that the run
// creates and drops again (by default named by the prefix and the process id).
class TBenchDatabaseOptions {
public:
    // Adds the database options to the parser.
    TBenchDatabaseOptions(QCommandLineParser &parser, const QString &prefix);
    // Runs run on the database the parsed options name, then drops a PostgreSQL one; the exit code.
    int Run(const QCommandLineParser &parser, const std::function<int(const TDatabaseSettings &)> &run);

private:
    QString Database;
};
