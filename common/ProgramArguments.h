#pragma once
// The command line of every program and tool: one exit-code convention, --help answered and an
// unknown option refused with one line, before anything else happens.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

// Exit codes of every program and tool.
constexpr int ExitDone = 0;
constexpr int ExitFailure = 1;      // the work could not be done (a file, the database, a port, a second copy)
constexpr int ExitBadArguments = 2; // the command line or a setting is invalid (a service is not restarted)

// The system's programs and tools speak its language; the benchmarks speak English throughout.
enum class TToolLanguage { Chinese, English };
QString InLanguage(TToolLanguage language, const QString &chinese, const char *english);

// For the programs whose only options are --help and --version (KRVServer, KRVManager, KRVWeb):
// answers those, refuses anything else with one line on the error output. Runs before the
// application object exists, so it needs no display and touches no file. nullopt when the program
// goes on, else its exit code. usage: what --help prints after the usage line, before the data
// folder in use.
[[nodiscard]] std::optional<int> CheckProgramArguments(int argc, char *argv[], const QString &usage);

// Parses the arguments, which hold exactly `positional` arguments beside the options; --help shows
// the help and ends the program. nullopt when the program goes on, else the exit code after one line
// on the error output.
[[nodiscard]] std::optional<int> ParseArguments(QCommandLineParser &parser, const QStringList &arguments,
                                                TToolLanguage language = TToolLanguage::Chinese,
                                                qsizetype positional = 0);

// Writes message on the error output and gives exitCode back, for "return Complain(...)".
int Complain(const QString &message, int exitCode);
