// Fills an emulated terminal with 100,000 stored records and reads them all through the control, as
// the server does at every connection.
#include "BenchSupport.h"
#include "ProgramArguments.h"
#include "TerminalControl.h"
#include "TerminalEmulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Exits 0 only when the read delivers exactly RecordCount records, so a script can use the exit
// code as a pass mark beside the printed time.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-bench-terminal");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Fills an emulated terminal with 100,000 stored records and reads them all through\n"
        "the terminal control, as the server does at every connection. Last line:\n"
        "  stored records: N in X s");
    parser.addHelpOption();
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments(), TToolLanguage::English))
        return *exitCode;
    const TLoadWatch load;
    constexpr int RecordCount = 100000;
    constexpr int Machine = 1;

    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.1");
    // Port 0 lets the emulator listen on any free port; the control connects to whatever
    // emulator.Port() reports after Start.
    settings.Port = 0;
    settings.MachineNumber = Machine;
    TTerminalEmulator emulator(settings);
    QStringList enrolls;
    // The records are spread over 300 enroll numbers, 1001 to 1300, and over the first half of
    // 2026.
    for (int user = 1; user <= 300; ++user)
        enrolls << QString::number(1000 + user);
    QString error;
    if (!emulator.Start() ||
        !emulator.AddStoredRecords(RecordCount, QDate(2026, 1, 1), QDate(2026, 6, 30), enrolls, &error)) {
        // Both texts are joined so that whichever step failed, Start or AddStoredRecords, its
        // message shows.
        std::fprintf(stderr, "emulator: %s\n", qPrintable(emulator.ErrorString() + error));
        return ExitFailure;
    }

    TTerminalControl control;
    if (!control.Connect_Net(QStringLiteral("127.0.0.1"), emulator.Port())) {
        std::fprintf(stderr, "cannot connect to the emulator\n");
        return ExitFailure;
    }
    // The timer starts after connecting, so the figure covers the whole log read over the link
    // plus the walk through the handed-out list, not the emulator setup.
    QElapsedTimer elapsed;
    elapsed.start();
    int read = 0;
    if (control.ReadGeneralLogData(Machine)) {
        QString enroll;
        int verifyMode = 0, inOutMode = 0, workCode = 0;
        QDateTime time;
        while (control.SSR_GetGeneralLogData(Machine, enroll, verifyMode, inOutMode, time, workCode))
            ++read;
    }
    const double seconds = elapsed.nsecsElapsed() / 1e9;
    std::printf("stored records: %d in %.2f s\n", read, seconds);
    return read == RecordCount ? 0 : ExitFailure;
}
