// krv-terminal: an emulated attendance terminal on the network, driven by line commands on standard
// input and on a loopback control port.
#include "DecimalNumber.h"
#include "EmulatorConsole.h"
#include "ProgramArguments.h"
#include "ProgramVersion.h"
#include "TerminalEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Writes one line and flushes at once, so a process reading this output through a pipe sees each
// line as soon as it is printed, before the next command is answered.
void Print(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A connected socket pair: the signal handler writes a byte into element 0, and the notifier
// watches element 1. It stays -1 while the pair could not be made.
int SignalPipe[2] = {-1, -1};

// Runs inside a signal handler, so it only calls write, which POSIX allows there; the event loop
// then notices the byte and quits outside the handler.
void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP (its console closed) end the event loop, so that the state file is
// written before the program ends.
void QuitOnTerminationSignals(QCoreApplication &app)
{
    // When the pair cannot be made, no handlers are installed and the three signals keep their
    // default actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    // Owned by app, so it lives as long as the event loop it serves.
    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, OnTerminationSignal);
    std::signal(SIGTERM, OnTerminationSignal);
    std::signal(SIGHUP, OnTerminationSignal);
}

// Command lines typed on standard input; at its end the terminal goes on serving its control port.
void ReadCommandsFromStandardInput(QCoreApplication &app, TEmulatorConsole &console)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    const auto pending = std::make_shared<QByteArray>();
    // Captures app and console by reference; both live in main until app.exec() returns. The
    // shared buffer keeps a partial line from one read to the next.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &console, notifier, pending] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means end of input and a negative count means a read error; either way the notifier
        // is switched off so it stops firing, while the control port and the terminal keep
        // running.
        if (count <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(buffer, count);
        // One read may hold several lines or end mid-line: each complete line is run in turn, and
        // the unfinished tail waits in pending for the next read.
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end));
            // Drops the line together with its newline, so the next indexOf finds the following
            // line.
            pending->remove(0, end + 1);
            for (const QString &answer : console.Execute(line))
                Print(answer);
            // Checked after every line, so lines after a quit in the same read are never executed.
            if (console.QuitRequested()) {
                app.quit();
                return;
            }
        }
    });
}

// Ties a numeric option to its inclusive range and the int that receives the checked value.
struct TNumberOption {
    QCommandLineOption Option;
    int Minimum;
    int Maximum;
    int *Target;
};

} // namespace

int main(int argc, char *argv[])
{
    // Handled before QCoreApplication exists, so a version request needs no further setup.
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("krv-terminal"));

    TTerminalEmulatorSettings settings;
    // Stays -1, meaning no control port, because --control-port has no default and is skipped
    // below when absent.
    int controlPort = -1;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("考勤机模拟器：在网络上模拟一台考勤机，按终端链路协议与服务程序通信，"
                       "打印它播放的每条语音和发送的每个现场事件。"));
    // Not addHelpOption: its --help-all (Qt's own options) is no option of this program.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。"));
    parser.addOption(helpOption);
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("监听地址（数字形式，默认 0.0.0.0）"), QStringLiteral("地址"),
                                           settings.Address);
    const QCommandLineOption stateFileOption(QStringLiteral("state-file"),
                                             QStringLiteral("保存用户、模板、存储记录和时钟的文件，重新启动后继续使用"
                                                            "（默认不保存）"),
                                             QStringLiteral("文件"));
    const QList<TNumberOption> numbers{
        {{QStringLiteral("port"), QStringLiteral("监听端口（默认 4370，0 表示任一空闲端口）"), QStringLiteral("端口"),
          QString::number(settings.Port)},
         0,
         65535,
         &settings.Port},
        {{QStringLiteral("machine"), QStringLiteral("机器号（默认 1）"), QStringLiteral("号"),
          QString::number(settings.MachineNumber)},
         1,
         65535,
         &settings.MachineNumber},
        {{QStringLiteral("password"), QStringLiteral("通讯密码，0 到 999999（默认 0，无密码）"), QStringLiteral("密码"),
          QString::number(settings.CommPassword)},
         0,
         Link::MaxCommPassword,
         &settings.CommPassword},
        {{QStringLiteral("users"), QStringLiteral("用户容量（默认 3000）"), QStringLiteral("数"),
          QString::number(settings.UserCapacity)},
         0,
         1000000,
         &settings.UserCapacity},
        {{QStringLiteral("fingerprints"), QStringLiteral("指纹容量（默认 3000）"), QStringLiteral("数"),
          QString::number(settings.FingerprintCapacity)},
         0,
         1000000,
         &settings.FingerprintCapacity},
        {{QStringLiteral("faces"), QStringLiteral("人脸容量（默认 1200）"), QStringLiteral("数"),
          QString::number(settings.FaceCapacity)},
         0,
         1000000,
         &settings.FaceCapacity},
        {{QStringLiteral("control-port"),
          QStringLiteral("本机控制端口，只监听 127.0.0.1，接受与标准输入相同的命令，每条命令的回答以空行结束"
                         "（0 表示任一空闲端口；默认不开）"),
          QStringLiteral("端口")},
         0,
         65535,
         &controlPort},
    };
    parser.addOption(addressOption);
    for (const TNumberOption &number : numbers)
        parser.addOption(number.Option);
    parser.addOption(stateFileOption);

    // --help is answered here, with the console's commands; every other fault of the command line as
    // the other programs answer it.
    if (parser.parse(app.arguments()) && parser.isSet(helpOption)) {
        Print(parser.helpText() + QLatin1Char('\n') + TEmulatorConsole::CommandHelp());
        return ExitDone;
    }
    // Yields an exit code when the command line is faulty or the program should end here;
    // otherwise parsing succeeded and the program goes on.
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments()))
        return *exitCode;
    // Accepts only numeric address forms, so a host name such as "nohost" is refused with
    // ExitBadArguments.
    if (!QHostAddress().setAddress(parser.value(addressOption)))
        return Complain(QStringLiteral("选项 --address 的值无效：%1（应为数字形式的地址，如 0.0.0.0 或 127.0.0.1）")
                            .arg(parser.value(addressOption)),
                        ExitBadArguments);
    for (const TNumberOption &number : numbers) {
        // Skips only an option that was not given and has no default, which here is just
        // --control-port.
        if (!parser.isSet(number.Option) && number.Option.defaultValues().isEmpty())
            continue;
        const QString text = parser.value(number.Option);
        // Empty when the text is not a decimal number; a number outside the range, such as
        // --password 1234567, is refused the same way, with exit code 2.
        const std::optional<int> value = DecimalNumber(text);
        if (!value || *value < number.Minimum || *value > number.Maximum) {
            std::fprintf(stderr, "选项 --%s 的值无效：%s（应为 %d 到 %d）\n",
                         qPrintable(number.Option.names().constFirst()), qPrintable(text), number.Minimum,
                         number.Maximum);
            return ExitBadArguments;
        }
        *number.Target = *value;
    }
    settings.Address = parser.value(addressOption);
    // Empty when --state-file is not given, which keeps the terminal's state in memory only.
    settings.StateFile = parser.value(stateFileOption);

    // Reads the state file here when one was named.
    TTerminalEmulator emulator(settings);
    // Printed at once on the terminal's thread, so that a prompt or event comes before the answer of
    // the command that caused it.
    QObject::connect(&emulator, &TTerminalEmulator::Report, &app, Print, Qt::DirectConnection);
    // Exit code 1 marks a failure to listen or to read the state, apart from ExitBadArguments.
    if (!emulator.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(emulator.ErrorString()));
        return 1;
    }
    Print(QStringLiteral("考勤机 %1 监听 %2:%3，%4")
              .arg(settings.MachineNumber)
              .arg(settings.Address)
              .arg(emulator.Port())
              .arg(settings.CommPassword == 0 ? QStringLiteral("无通讯密码") : QStringLiteral("已设通讯密码")));

    TEmulatorConsole console(emulator);
    TEmulatorControlPort controlInput(console);
    QObject::connect(&controlInput, &TEmulatorControlPort::QuitRequested, &app, &QCoreApplication::quit);
    // Zero is allowed and asks for any free port; the port actually chosen is printed below, and
    // the tests parse that line to connect.
    if (controlPort >= 0) {
        if (!controlInput.Listen(controlPort)) {
            std::fprintf(stderr, "无法打开控制端口 %d：%s\n", controlPort, qPrintable(controlInput.ErrorString()));
            return 1;
        }
        Print(QStringLiteral("控制端口 127.0.0.1:%1").arg(controlInput.Port()));
    }
    Print(QStringLiteral("输入 help 查看控制命令"));

    // Installed only after every early return, so a signal before this point still ends the
    // program in the default way.
    QuitOnTerminationSignals(app);
    ReadCommandsFromStandardInput(app, console);
    const int result = app.exec();
    // Reached after a quit command or a termination signal; Stop writes the state file before main
    // returns.
    emulator.Stop();
    return result;
}
