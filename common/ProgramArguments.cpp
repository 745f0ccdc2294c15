/*
 * Checks command lines in two ways. CheckProgramArguments looks at the raw argv before any
 * application object exists and knows only --help, -h and --version. ParseArguments runs a
 * prepared QCommandLineParser and checks the count of positional arguments. Each problem becomes
 * one line on standard error through Complain, whose return value is the exit code; nullopt from
 * either function means the program goes on. InLanguage picks Chinese or English, and Qt's English
 * complaints about option values are reworded to match.
 */
#include "ProgramArguments.h"
#include "AppPaths.h"
#include "ProgramVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QString ProgramName(const char *argv0) { return QFileInfo(QString::fromLocal8Bit(argv0)).fileName(); }

// The parser's complaint about an option's value in the program's language; Qt words it in English
// ("Missing value after '--port'.") unless its own translation is installed.
QString ValueProblem(const QString &errorText, TToolLanguage language)
{
    // Only Qt's two wordings about option values are recognised; the option's name is captured
    // with its dashes.
    const QRegularExpressionMatch quoted =
        QRegularExpression(QStringLiteral("^(Missing|Unexpected) value after '([^']+)'")).match(errorText);
    // Any other parser text is passed on unchanged.
    if (!quoted.hasMatch())
        return errorText;
    // "Missing value after '--port'." gives "Missing" and "--port", so the English result reads
    // "option --port needs a value".
    return quoted.captured(1) == QLatin1String("Missing")
               ? InLanguage(language, QStringLiteral("选项 %1 缺少值"), "option %1 needs a value")
                     .arg(quoted.captured(2))
               : InLanguage(language, QStringLiteral("选项 %1 不带值"), "option %1 takes no value")
                     .arg(quoted.captured(2));
}

} // namespace

QString InLanguage(TToolLanguage language, const QString &chinese, const char *english)
{
    return language == TToolLanguage::Chinese ? chinese : QString::fromLatin1(english);
}

std::optional<int> CheckProgramArguments(int argc, char *argv[], const QString &usage)
{
    const QString program = ProgramName(argv[0]);
    // Only the first argument is ever looked at: --version and --help end the program with
    // ExitDone, and anything else is refused at once.
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--version")) {
            QTextStream(stdout) << program << ' ' << ProgramVersion() << Qt::endl;
            return ExitDone;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            QTextStream(stdout)
                << QStringLiteral("用法：%1 [--help] [--version]\n").arg(program) << usage
                << QStringLiteral("\n数据目录：%1\n退出码：0 正常结束，1 失败，2 参数错误。").arg(AppHomeText())
                << Qt::endl;
            return ExitDone;
        }
        // The program's own name is repeated in the hint, so the user sees the exact command that
        // lists the options.
        return Complain(QStringLiteral("%1：未知的参数 %2（%1 --help 列出可用的选项）").arg(program, argument),
                        ExitBadArguments);
    }
    return std::nullopt;
}

std::optional<int> ParseArguments(QCommandLineParser &parser, const QStringList &arguments, TToolLanguage language,
                                  qsizetype positional)
{
    const QString program = QCoreApplication::applicationName();
    if (!parser.parse(arguments)) {
        // Unknown option names come back without their dashes. A one-letter name is shown as -x, a
        // longer one as --name, and only the first unknown option is named.
        const QStringList unknown = parser.unknownOptionNames();
        const QString problem =
            unknown.isEmpty() ? ValueProblem(parser.errorText(), language)
                              : InLanguage(language, QStringLiteral("未知的选项 %1"), "unknown option %1")
                                    .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                                         unknown.first());
        return Complain(InLanguage(language, QStringLiteral("%1：%2（%1 --help 列出可用的选项）"),
                                   "%1: %2 (%1 --help lists the options)")
                            .arg(program, problem),
                        ExitBadArguments);
    }
    // showHelp prints the parser's help and exits the process with ExitDone, so this call never
    // returns.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(ExitDone);
    const QStringList given = parser.positionalArguments();
    // Positional arguments are counted against the expected number. With positional 1, "a b"
    // reports "b" as unexpected, and no argument at all reports arguments missing.
    if (given.size() > positional)
        return Complain(InLanguage(language, QStringLiteral("%1：多余的参数 %2"), "%1: unexpected arguments %2")
                            .arg(program, given.mid(positional).join(u' ')),
                        ExitBadArguments);
    if (given.size() < positional)
        return Complain(InLanguage(language, QStringLiteral("%1：缺少参数（%1 --help 说明用法）"),
                                   "%1: arguments missing (%1 --help tells the use)")
                            .arg(program),
                        ExitBadArguments);
    return std::nullopt;
}

int Complain(const QString &message, int exitCode)
{
    QTextStream(stderr) << message << Qt::endl;
    return exitCode;
}
