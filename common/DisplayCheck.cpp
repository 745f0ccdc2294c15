#include "DisplayCheck.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A name starting with '\0' is in the abstract namespace.
bool LocalSocketAccepts(const QByteArray &path)
{
    sockaddr_un address = {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    const timeval timeout = {2, 0}; // a server that accepts nobody must not hold the start-up
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const bool connected = ::connect(sock, reinterpret_cast<const sockaddr *>(&address),
                                     socklen_t(offsetof(sockaddr_un, sun_path) + path.size())) == 0;
    ::close(sock);
    return connected;
}

bool TcpPortAccepts(const QByteArray &host, int port)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool connected = false;
    for (addrinfo *each = found; each && !connected; each = each->ai_next) {
        const int sock = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        if (sock < 0)
            continue;
        const timeval timeout = {2, 0}; // an unreachable host must not hold the start-up long
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        connected = ::connect(sock, each->ai_addr, each->ai_addrlen) == 0;
        ::close(sock);
    }
    ::freeaddrinfo(found);
    return connected;
}

// DISPLAY is "[host]:number[.screen]"; without a host (or "unix") the server listens on a local socket.
bool X11DisplayReachable(const QByteArray &display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    // The screen number after the dot is optional: ":0" and ":0.0" name the same display.
    const QByteArray numberAndScreen = display.mid(colon + 1);
    const qsizetype dot = numberAndScreen.indexOf('.');
    bool isNumber = false;
    const int number = (dot < 0 ? numberAndScreen : numberAndScreen.left(dot)).toInt(&isNumber);
    if (!isNumber || number < 0)
        return false;
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return LocalSocketAccepts('\0' + path) || LocalSocketAccepts(path);
    }
    return TcpPortAccepts(host, 6000 + number);
}

bool WaylandDisplayReachable(const QByteArray &name)
{
    if (name.startsWith('/'))
        return LocalSocketAccepts(name);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && LocalSocketAccepts(runtime + '/' + name);
}

} // namespace

bool DisplayReachable()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty() && WaylandDisplayReachable(wayland))
        return true;
    const QByteArray x11 = qgetenv("DISPLAY");
    return !x11.isEmpty() && X11DisplayReachable(x11);
}

bool UseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || DisplayReachable())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}
