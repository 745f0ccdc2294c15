#pragma once
// The reachability test of a terminal before it is connected: echo requests, counting the replies.
// An ICMP echo where the process may open an ICMP socket; otherwise a TCP connection to the
// terminal's port counts as a reply. One object runs one test; a test that is given up is deleted,
// so its late answer cannot reach a later test.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TPinger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sends count echoes one after the other, each waiting up to timeoutMs for its reply, and emits
    // Finished once with the number of replies.
    virtual void Start(const QString &address, int port, int count, int timeoutMs) = 0;

signals:
    void Finished(int replies);
};

// Makes the pinger of one test; the caller owns it.
using TPingerFactory = std::function<std::unique_ptr<TPinger>()>;

class TNetworkPinger : public TPinger {
    Q_OBJECT
public:
    explicit TNetworkPinger(int intervalMs = 1000, QObject *parent = nullptr);
    ~TNetworkPinger() override;
    void Start(const QString &address, int port, int count, int timeoutMs) override;

    // True when this process may send ICMP echoes (otherwise the TCP form is used).
    static bool IcmpAvailable();

private:
    void SendEcho();
    void EchoDone(bool replied);
    void ReadIcmp();
    void ClearEcho();

    class TPrivate;
    std::unique_ptr<TPrivate> d;
};
