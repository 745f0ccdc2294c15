#pragma once
// A misbehaving terminal for the control's tests: it greets and accepts every connection like a real
// terminal (proving the communication password 0), then answers each request with whatever bytes the
// test's script gives, on its own thread.

#include <QByteArray>
#include <QJsonObject>
#include <QThread>
#include <atomic>
#include <functional>

class QTcpServer;

class TFakeTerminal {
public:
    // Gives the raw bytes to write for one request (empty: no answer; ending in CloseConnection: what
    // comes before it, then the connection is closed); runs on the fake's thread.
    using TScript = std::function<QByteArray(const QJsonObject &request)>;
    static inline const QByteArray CloseConnection = QByteArrayLiteral("\0close");
    // Gives the answer to the connect request (without its id); runs on the fake's thread. Unset: the
    // connection is accepted, with the terminal's proof of the password 0.
    using TConnectScript = std::function<QJsonObject(const QJsonObject &request)>;

    explicit TFakeTerminal(TScript script, TConnectScript connectScript = {});
    ~TFakeTerminal();
    int Port() const { return ListeningPort; }
    // The link version its greeting names (1: a terminal of the first version).
    std::atomic<int> HelloVersion = 2;

private:
    QThread Thread;
    QObject Context; // lives on Thread
    QTcpServer *Server = nullptr;
    int ListeningPort = 0;
};
