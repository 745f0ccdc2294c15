/*
 * Counts how many echoes a host answers, sending them one at a time. It uses ICMP echo requests
 * over an unprivileged datagram socket when the address is IPv4 and the socket opens, and
 * otherwise a TCP connection attempt to the port. Each echo ends in EchoDone through a reply, a
 * connect, an error or the echo timer. WaitingForReply lets only the first of these count.
 * PauseTimer spaces the echoes by IntervalMs, and after Count echoes Finished carries the number
 * of replies.
 */
#include "Pinger.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An unprivileged ICMP socket (Linux "ping socket"); -1 when the system does not allow it.
int OpenIcmpSocket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP); }

} // namespace

class TNetworkPinger::TPrivate {
public:
    int IntervalMs = 1000;
    QHostAddress Address;
    int Port = 0;
    int Count = 0;
    int TimeoutMs = 1000;
    int Sent = 0;
    int Replies = 0;
    int IcmpSocket = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::unique_ptr<QTcpSocket> Tcp;
    QTimer EchoTimer;  // the time-out of the echo in flight
    QTimer PauseTimer; // the pause before the next echo
    bool WaitingForReply = false;
};

TNetworkPinger::TNetworkPinger(int intervalMs, QObject *parent) : TPinger(parent), d(std::make_unique<TPrivate>())
{
    d->IntervalMs = intervalMs;
    d->EchoTimer.setSingleShot(true);
    d->PauseTimer.setSingleShot(true);
    // A time-out ends the echo in flight as unanswered.
    connect(&d->EchoTimer, &QTimer::timeout, this, [this] { EchoDone(false); });
    connect(&d->PauseTimer, &QTimer::timeout, this, &TNetworkPinger::SendEcho);
}

TNetworkPinger::~TNetworkPinger()
{
    // The notifier goes before close so that it never watches a closed descriptor.
    ClearEcho();
    d->Notifier.reset();
    if (d->IcmpSocket >= 0)
        ::close(d->IcmpSocket);
}

bool TNetworkPinger::IcmpAvailable()
{
    // The probe only opens and closes a socket; nothing is sent.
    const int fd = OpenIcmpSocket();
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void TNetworkPinger::Start(const QString &address, int port, int count, int timeoutMs)
{
    // Text that is not an address gives a null address, handled below.
    d->Address = QHostAddress(address.trimmed());
    d->Port = port;
    d->Count = count;
    d->TimeoutMs = timeoutMs;
    if (d->Address.protocol() == QAbstractSocket::IPv4Protocol) {
        d->IcmpSocket = OpenIcmpSocket();
        if (d->IcmpSocket >= 0) {
            d->Notifier = std::make_unique<QSocketNotifier>(d->IcmpSocket, QSocketNotifier::Read);
            connect(d->Notifier.get(), &QSocketNotifier::activated, this, &TNetworkPinger::ReadIcmp);
        }
    }
    if (d->Address.isNull()) {
        // No address to send to: every echo goes unanswered.
        QTimer::singleShot(0, this, [this] { emit Finished(0); });
        return;
    }
    SendEcho();
}

void TNetworkPinger::SendEcho()
{
    // Sent also serves as the ICMP sequence, truncated to 16 bits: echo 65536 would carry sequence
    // 0.
    ++d->Sent;
    d->WaitingForReply = true;
    d->EchoTimer.start(d->TimeoutMs);
    if (d->IcmpSocket >= 0) {
        icmphdr echo{};
        echo.type = ICMP_ECHO;
        echo.un.echo.sequence = htons(quint16(d->Sent));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(d->Address.toIPv4Address());
        // The header followed by 24 zero bytes of payload.
        char packet[sizeof(icmphdr) + 24] = {};
        memcpy(packet, &echo, sizeof echo);
        if (::sendto(d->IcmpSocket, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&target), sizeof target) < 0)
            QTimer::singleShot(0, this, [this] { EchoDone(false); });
        return;
    }
    // One new socket per echo; ClearEcho disposes of the previous one.
    d->Tcp = std::make_unique<QTcpSocket>();
    connect(d->Tcp.get(), &QTcpSocket::connected, this, [this] { EchoDone(true); });
    connect(d->Tcp.get(), &QTcpSocket::errorOccurred, this, [this] { EchoDone(false); });
    d->Tcp->connectToHost(d->Address, quint16(d->Port));
}

void TNetworkPinger::ReadIcmp()
{
    char buffer[1500];
    // The socket is non-blocking, so the loop drains every waiting datagram until recv fails.
    for (;;) {
        const ssize_t size = ::recv(d->IcmpSocket, buffer, sizeof buffer, 0);
        if (size < 0)
            return;
        if (size < ssize_t(sizeof(icmphdr)))
            continue;
        icmphdr reply;
        memcpy(&reply, buffer, sizeof reply);
        // Only a reply carrying the current sequence counts; late replies to earlier echoes are
        // ignored.
        if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == d->Sent && d->WaitingForReply)
            EchoDone(true);
    }
}

void TNetworkPinger::ClearEcho()
{
    d->EchoTimer.stop();
    if (d->Tcp) {
        // Disconnected first, so the error that abort may raise does not reach EchoDone;
        // deleteLater because this may run inside the socket's own signal.
        d->Tcp->disconnect(this);
        d->Tcp->abort();
        d->Tcp.release()->deleteLater();
    }
}

void TNetworkPinger::EchoDone(bool replied)
{
    // A reply, connect, error or time-out arriving after the echo ended is ignored.
    if (!d->WaitingForReply)
        return;
    d->WaitingForReply = false;
    ClearEcho();
    if (replied)
        ++d->Replies;
    // Example: Count 3 sends echoes 1, 2 and 3 with a pause before the second and third, then
    // emits Finished.
    if (d->Sent < d->Count)
        d->PauseTimer.start(d->IntervalMs);
    else
        emit Finished(d->Replies);
}
