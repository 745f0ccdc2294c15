/*
 * Runs a KRVWeb process for tests. Launch starts it with its own runtime folder in its
 * environment. Start sends the start message with a chosen port and polls until that port accepts
 * connections. Send and Close pass further control messages, and the destructor closes the process
 * or kills it. Control messages find the program through KRV_RUNTIME_DIR in this process's
 * environment, so it is set again before sending.
 */
#include "WebProcess.h"
#include "FreePort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>
#include <QThread>

TWebProcess::TWebProcess() { qputenv("KRV_RUNTIME_DIR", RuntimeDir.path().toUtf8()); }

TWebProcess::~TWebProcess()
{
    // The process is killed only when the close message does not end it within ten seconds.
    if (Process.state() != QProcess::NotRunning && !Close()) {
        Process.kill();
        Process.waitForFinished(5000);
    }
}

bool TWebProcess::Launch()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KRV_RUNTIME_DIR"), RuntimeDir.path());
    environment.insert(QStringLiteral("KRV_LOGIN_DELAY_MS"), QString::number(LoginDelayMs));
    // It ends with this process, as with its server, also when a run is cut short.
    environment.insert(QStringLiteral("KRV_SERVER_PID"), QString::number(QCoreApplication::applicationPid()));
    Process.setProcessEnvironment(environment);
    // Only the chosen channel is forwarded; the other stays readable from Process.
    Process.setProcessChannelMode(ForwardErrors ? QProcess::ForwardedErrorChannel : QProcess::ForwardedOutputChannel);
    Process.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KRVWeb")), {});
    if (Process.waitForStarted(10000))
        return true;
    Error = QStringLiteral("KRVWeb did not start: ") + Process.errorString();
    return false;
}

bool TWebProcess::Start(const TDatabaseSettings &database)
{
    if (!Launch())
        return false;
    // A port found free may be taken before the program binds it: then try another.
    qputenv("KRV_RUNTIME_DIR", RuntimeDir.path().toUtf8());
    // Up to five ports are tried; each gets its own start message.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Port = NextBenchPort();
        // A message that is not handled ends the start at once, with no further port tried.
        if (!SendWebControlMessage(wcStart, WebStartText(database, Port), 10000)) {
            Error = QStringLiteral("the start message was not handled");
            return false;
        }
        if (WaitForListener(Port, 5000))
            return true;
    }
    Error = QStringLiteral("KRVWeb does not listen");
    return false;
}

bool TWebProcess::Send(TWebCommand command, const QString &text)
{
    qputenv("KRV_RUNTIME_DIR", RuntimeDir.path().toUtf8());
    return SendWebControlMessage(command, text, 5000);
}

bool TWebProcess::Close()
{
    // The send's result is not checked; only whether the process ends counts.
    Send(wcClose, QStringLiteral("3"));
    return Process.waitForFinished(10000);
}

bool WaitForListener(int port, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A fresh socket each time; each try waits up to 500 ms, then pauses 50 ms.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    return false;
}
