#pragma once
// A KRVWeb process of its own, for the portal's tests and its benchmark: started beside the running
// program with a temporary runtime folder and told to serve by the control message, as the server
// starts it.

#include "RwDatabaseClass.h"
#include "WebControl.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TWebProcess {
public:
    // The program gets a runtime folder of its own, so that the control messages (which this process
    // sends with KRV_RUNTIME_DIR set to that folder) reach it only; KRV_HOME is left as the caller set it.
    TWebProcess();
    ~TWebProcess();

    // Starts KRVWeb beside this program.
    bool Launch();
    // Launch, then wcStart with a free port. False, with the reason in Error, when it does not serve.
    bool Start(const TDatabaseSettings &database);
    bool Send(TWebCommand command, const QString &text);
    // wcClose, then waits for the process to end.
    bool Close();

    QProcess Process;
    bool ForwardErrors = true; // else the program's standard error is kept for the test to read
    // The wait after a first failed login; none by default, so that tests may fail logins freely.
    int LoginDelayMs = 0;
    int Port = 0;
    QString Error;

private:
    QTemporaryDir RuntimeDir;
};

// True when something accepts connections on the loopback port within timeoutMs.
bool WaitForListener(int port, int timeoutMs);
