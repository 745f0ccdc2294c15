#pragma once
// A man in the middle of terminal links, for tests: it listens on an address of its own, opens a
// connection to the terminal behind it for every control that connects, and passes every message
// between them. The test sees each message on its way, on the relay's thread, and decides whether it
// goes on, is swallowed, or ends the link (both connections closed, as when one end dies).

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QThread>
#include <functional>

class QTcpServer;

class TLinkRelay {
public:
    enum class TPass { Forward, Drop, Cut };
    using THook = std::function<TPass(const QJsonObject &message)>;

    TLinkRelay(const QString &listenAddress, const QString &terminalAddress, int terminalPort);
    ~TLinkRelay();
    int Port() const { return ListeningPort; }

    // What goes from the control to the terminal, and back; unset hooks forward everything.
    void SetToTerminal(THook hook);
    void SetToControl(THook hook);

private:
    void Accept();
    TPass Judge(bool toTerminal, const QJsonObject &message);

    const QString TerminalAddress;
    const int TerminalPort;
    QThread Thread;
    QObject Context; // lives on Thread
    QTcpServer *Server = nullptr;
    int ListeningPort = 0;
    QMutex Mutex;
    THook ToTerminal;
    THook ToControl;
};
