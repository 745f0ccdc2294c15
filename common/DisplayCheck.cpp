/*
 * Tells whether a display server will take this process's windows, and switches Qt to the
 * offscreen platform when none will. DisplayState tries WAYLAND_DISPLAY first, just by connecting
 * to its socket, and then DISPLAY. For DISPLAY, an X server is reached over a local or TCP socket
 * and asked in the X connection set-up whether it admits this client, with the entry
 * XAuthorizationFor finds in the user's authority file. DisplayProblem turns the state into a
 * message, and UseOffscreenWithoutDisplay sets QT_QPA_PLATFORM from it, which only has effect
 * before the application object reads that variable.
 */
#include "DisplayCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <algorithm>
#include <cstddef>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A connected socket, or -1. A name starting with '\0' is in the abstract namespace.
int ConnectLocal(const QByteArray &path)
{
    // The zeroed address keeps a file-system path null-terminated; the size check leaves room for
    // that terminator, so a 108-byte sun_path takes paths of up to 107 bytes.
    sockaddr_un address = {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    const timeval timeout = {2, 0}; // a server that accepts nobody must not hold the start-up
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The length passed counts only the name's own bytes: for an abstract name, whose first byte
    // is '\0', trailing zeros would otherwise become part of the name.
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&address),
                  socklen_t(offsetof(sockaddr_un, sun_path) + path.size())) == 0)
        return sock;
    ::close(sock);
    return -1;
}

// Only whether a connection is accepted matters; the socket is closed at once.
bool LocalSocketAccepts(const QByteArray &path)
{
    const int sock = ConnectLocal(path);
    if (sock >= 0)
        ::close(sock);
    return sock >= 0;
}

// Tries each address getaddrinfo gives for host and port, in order, and returns the first socket
// that connects, or -1; after a successful lookup the list is freed on every path.
int ConnectTcp(const QByteArray &host, int port)
{
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (addrinfo *each = found; each && connected < 0; each = each->ai_next) {
        const int sock = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        if (sock < 0)
            continue;
        const timeval timeout = {2, 0}; // an unreachable host must not hold the start-up long
        ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(sock, each->ai_addr, each->ai_addrlen) == 0)
            connected = sock;
        else
            ::close(sock);
    }
    ::freeaddrinfo(found);
    return connected;
}

// The name and data of one authority-file entry; both are empty when no entry fits, and XHandshake
// then sends them as zero-length fields.
struct TXAuthorization {
    QByteArray Name;
    QByteArray Data;
};

// The first entry of the user's authority file for the display: family 256 (this host by name) or
// 65535 (any host) and the display's number. None: the server may still admit by host.
TXAuthorization XAuthorizationFor(const QByteArray &number)
{
    QString fileName = qEnvironmentVariable("XAUTHORITY");
    if (fileName.isEmpty())
        fileName = QDir::home().filePath(QStringLiteral(".Xauthority"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QByteArray hostName = QSysInfo::machineHostName().toLocal8Bit();
    qsizetype at = 0;
    // Reads one field as the authority file stores it: a two-byte big-endian length, then that
    // many bytes; it returns false and leaves at unchanged when the file ends inside the field.
    auto counted = [&](QByteArray &field) {
        if (at + 2 > bytes.size())
            return false;
        const qsizetype length = (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
        if (at + 2 + length > bytes.size())
            return false;
        field = bytes.mid(at + 2, length);
        at += 2 + length;
        return true;
    };
    // Each entry is a two-byte family and four counted fields (address, display number, name,
    // data); a truncated entry ends the scan with no match.
    while (at + 2 <= bytes.size()) {
        const int family = (uchar(bytes[at]) << 8) | uchar(bytes[at + 1]);
        at += 2;
        QByteArray address, entryNumber, name, data;
        if (!counted(address) || !counted(entryNumber) || !counted(name) || !counted(data))
            break;
        const bool thisHost = family == 65535 || (family == 256 && address == hostName);
        // An entry with an empty display number fits any display of the host.
        if (thisHost && (entryNumber.isEmpty() || entryNumber == number))
            return {name, data};
    }
    return {};
}

QByteArray PaddedToFour(QByteArray bytes)
{
    // Example: 18 bytes get (4 - 2) % 4 = 2 zeros, 20 in all; 16 bytes get (4 - 0) % 4 = 0.
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
    return bytes;
}

// The connection set-up of the X protocol: the server answers 1 when it admits this client, 0 when it
// refuses (no authorization), 2 when it asks for more.
TDisplayState XHandshake(int sock, const TXAuthorization &authorization)
{
    auto bigEndian16 = [](QByteArray &bytes, qsizetype value) {
        bytes.append(char((value >> 8) & 0xff));
        bytes.append(char(value & 0xff));
    };
    // The fixed part is twelve bytes: 'B' for most-significant-byte-first order and one unused
    // byte, protocol major 11 and minor 0, the lengths of name and data, and two unused bytes;
    // name and data follow, each padded to four bytes.
    QByteArray request("B\0", 2);
    bigEndian16(request, 11); // protocol 11.0
    bigEndian16(request, 0);
    bigEndian16(request, authorization.Name.size());
    bigEndian16(request, authorization.Data.size());
    bigEndian16(request, 0);
    request += PaddedToFour(authorization.Name) + PaddedToFour(authorization.Data);
    // Only the first byte of the answer, the status, is read; any status other than 1, including
    // 2, gives Refused.
    char answer = 0;
    const bool answered = ::send(sock, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size() &&
                          ::recv(sock, &answer, 1, 0) == 1;
    ::close(sock);
    if (!answered)
        return TDisplayState::None;
    return answer == 1 ? TDisplayState::Usable : TDisplayState::Refused;
}

// DISPLAY is "[host]:number[.screen]"; without a host (or "unix") the server listens on a local socket.
TDisplayState X11DisplayState(const QByteArray &display)
{
    // The last colon splits host from number, so "localhost:10.0" gives host "localhost", display
    // 10 and, over TCP, port 6010.
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return TDisplayState::None;
    const QByteArray host = display.left(colon);
    // The screen number after the dot is optional: ":0" and ":0.0" name the same display.
    const QByteArray numberAndScreen = display.mid(colon + 1);
    const qsizetype dot = numberAndScreen.indexOf('.');
    const QByteArray numberText = dot < 0 ? numberAndScreen : numberAndScreen.left(dot);
    bool isNumber = false;
    const int number = numberText.toInt(&isNumber);
    // toInt rejects an empty number, so "host:" and ":.0" give None.
    if (!isNumber || number < 0)
        return TDisplayState::None;
    int sock = -1;
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        // The abstract socket is tried first and the file under /tmp/.X11-unix second.
        sock = ConnectLocal('\0' + path);
        if (sock < 0)
            sock = ConnectLocal(path);
    } else {
        sock = ConnectTcp(host, 6000 + number);
    }
    if (sock < 0)
        return TDisplayState::None;
    return XHandshake(sock, XAuthorizationFor(QByteArray::number(number)));
}

// A name beginning with '/' is a full socket path; any other is relative to XDG_RUNTIME_DIR, and
// without that variable the display counts as unreachable.
bool WaylandDisplayReachable(const QByteArray &name)
{
    if (name.startsWith('/'))
        return LocalSocketAccepts(name);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && LocalSocketAccepts(runtime + '/' + name);
}

} // namespace

TDisplayState DisplayState()
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // A Wayland server only has to accept the connection; when it does not, DISPLAY is still
    // tried, so Wayland never yields Refused.
    if (!wayland.isEmpty() && WaylandDisplayReachable(wayland))
        return TDisplayState::Usable;
    const QByteArray x11 = qgetenv("DISPLAY");
    return x11.isEmpty() ? TDisplayState::None : X11DisplayState(x11);
}

bool DisplayReachable() { return DisplayState() == TDisplayState::Usable; }

QString DisplayProblem()
{
    // A platform named in the environment is taken as it is, without probing any display.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {};
    switch (DisplayState()) {
    case TDisplayState::Usable:
        return {};
    case TDisplayState::Refused:
        return QStringLiteral("显示 %1 拒绝了连接（没有授权，例如 su、sudo 或 SSH 之后）")
            .arg(qEnvironmentVariable("DISPLAY"));
    case TDisplayState::None:
        break;
    }
    // None, and any state the switch does not return for, give this message.
    return QStringLiteral("没有可用的显示（DISPLAY、WAYLAND_DISPLAY）");
}

QString UseOffscreenWithoutDisplay()
{
    const QString problem = DisplayProblem();
    if (problem.isEmpty())
        return {};
    // Qt's platform selection reads this variable when the application object is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return problem + QStringLiteral("，以无窗口方式（offscreen）运行。");
}
