#pragma once
// The control input of the terminal emulator: line commands, typed on its console or sent to its
// loopback control port by tests and the demo, that make users sign in, raise alarms, add stored
// records and users, and show the terminal's state.

#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class TTerminalEmulator;

class TEmulatorConsole {
public:
    explicit TEmulatorConsole(TTerminalEmulator &emulator) : Emulator(emulator) {}

    // Carries out one command line and gives the lines to show in answer; a refused command answers
    // with one line that starts with "错误：".
    QStringList Execute(const QString &line);
    // Set once a "quit" command was given.
    bool QuitRequested() const { return Quit; }

    // The commands, one per line with what each does.
    static QString CommandHelp();

private:
    QStringList State() const;

    TTerminalEmulator &Emulator;
    bool Quit = false;
};

// The loopback control port: a client sends command lines, and each command's answer comes back as
// its lines followed by one empty line.
class TEmulatorControlPort : public QObject {
    Q_OBJECT
public:
    explicit TEmulatorControlPort(TEmulatorConsole &console, QObject *parent = nullptr);
    // Listens on 127.0.0.1 only; port 0 takes any free port.
    bool Listen(int port);
    int Port() const;
    QString ErrorString() const;

signals:
    void QuitRequested();

private:
    TEmulatorConsole &Console;
    QTcpServer *Server;
};
