#pragma once
// Peers of the management port for tests and benchmarks, driven by the event loop.

#include <QObject>
#include <QStringList>

// Peers that keep a number of connections to the port open, each from the next of its addresses
// whenever the server closes one, and send wrong logins for one name on them, each as soon as the
// last was answered (loginName empty: they send nothing).
class TLoginPeers : public QObject {
public:
    TLoginPeers(quint16 port, int connections, QStringList addresses, QString loginName);
    ~TLoginPeers() override;

    int Answered = 0; // the refusals received: each is a password the server checked

private:
    void Open();

    const quint16 Port;
    const QStringList Addresses;
    const QString LoginName;
    qsizetype NextAddress = 0;
    int Sent = 0;
};
