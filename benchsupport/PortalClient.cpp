/*
 * Drives the portal over raw sockets. THttpConnection binds each connection to a loopback source
 * address of its own, writes HTTP/1.1 requests and cuts answers out of a buffer of pending bytes;
 * it reopens a kept connection once when the server has closed it. TPortalVisitor sends every
 * request of a round through Visit, which times it and reports it to the observer. Once one
 * request goes unanswered, Visit lets nothing more through until the next Round. The session id
 * comes from the login's redirect and goes into later targets, and delete and approve targets are
 * taken from links in list pages.
 */
#include "PortalClient.h"

#include <QDate>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The sum is formed in host order, then converted to network order: address 5 gives 0x7F000001 +
// 0x10000 + 5, that is 127.1.0.6.
THttpConnection::THttpConnection(int port, int address)
    : Port(port), Source(htonl(INADDR_LOOPBACK + 0x10000 + uint32_t(address)))
{
}

bool THttpConnection::Connect()
{
    // Closing first drops any older socket and its unread bytes, so Connect may be called on a
    // live connection.
    Disconnect();
    Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding before connect fixes the source address, so the server sees this connection's own
    // loopback address.
    from.sin_addr.s_addr = Source;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(Port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    // With SO_RCVTIMEO a blocking recv gives up after AnswerTimeoutSeconds with EAGAIN or
    // EWOULDBLOCK, which ReadMore records as TimedOut.
    const timeval timeout{AnswerTimeoutSeconds, 0};
    // The chain stops at the first failing step; Disconnect then closes whatever was opened and
    // leaves Socket at -1.
    if (Socket < 0 || ::bind(Socket, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0 ||
        ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::connect(Socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        Disconnect();
        return false;
    }
    return true;
}

void THttpConnection::Disconnect()
{
    if (Socket >= 0)
        ::close(Socket);
    Socket = -1;
    // Unread bytes of a closed connection must not be taken as the start of the next answer.
    Pending.clear();
}

bool THttpConnection::ClosedByServer()
{
    if (Socket < 0)
        return true;
    char byte;
    // MSG_PEEK leaves the byte queued and MSG_DONTWAIT returns at once: 0 is an orderly close, an
    // error other than would-block counts as closed, and would-block means open and idle.
    const ssize_t got = ::recv(Socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool THttpConnection::SendByte(char byte)
{
    // MSG_NOSIGNAL makes a send on a connection the server closed return an error instead of
    // raising SIGPIPE.
    return Socket >= 0 && ::send(Socket, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
}

THttpConnection::TAnswer THttpConnection::Send(const std::string &method, const std::string &target,
                                               const std::string &form, const std::string &cookie)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty())
        request += "Cookie: " + cookie + "\r\n";
    // For POST the form is the body, and its size is declared so the server knows where the
    // request ends.
    if (method == "POST")
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
                   "\r\n";
    request += "\r\n" + form;
    // A second attempt runs only after a reused socket failed before any byte of the answer
    // arrived and without a timeout.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = Socket >= 0;
        if (!reused && !Connect())
            return {};
        TAnswer answer;
        bool nothingRead = true;
        // Reset so that a timeout of an earlier request does not count for this one.
        TimedOut = false;
        if (SendAll(request) && Receive(answer, nothingRead))
            return answer;
        // Any failure drops the socket and Pending; the next attempt or the next Send connects
        // afresh.
        Disconnect();
        // A kept connection that the server closed is opened again; an answer that never came is none.
        if (!reused || !nothingRead || TimedOut)
            return {};
    }
    return {};
}

bool THttpConnection::SendAll(const std::string &data)
{
    // send may take only part of the data, so it is repeated; 0 or an error means failure.
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t now = ::send(Socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (now <= 0)
            return false;
        sent += size_t(now);
    }
    return true;
}

bool THttpConnection::ReadMore(bool &nothingRead)
{
    char chunk[16384];
    const ssize_t got = ::recv(Socket, chunk, sizeof chunk, 0);
    // Only a recv that gave up after the timeout sets TimedOut; an orderly close or another error
    // leaves it false, so Send may still reopen the connection.
    TimedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (got <= 0)
        return false;
    // Once any byte of the answer has arrived, the request may have been handled, so Send does not
    // repeat it.
    nothingRead = false;
    Pending.append(chunk, size_t(got));
    return true;
}

namespace {

// Matches the name regardless of case by searching a lowered copy; tolower keeps each byte in
// place, so positions found in the copy hold in head. The head must end with "\r\n" so that the
// last value has an end; a missing header gives empty.
std::string HeaderValue(const std::string &head, const std::string &name)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return {};
    // Skips "\r\n", the name and the colon, then leading spaces: "\r\nLocation: /Main.htm" gives
    // "/Main.htm".
    const size_t from = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(from, head.find("\r\n", from) - from);
}

} // namespace

bool THttpConnection::Receive(TAnswer &answer, bool &nothingRead)
{
    size_t headEnd;
    while ((headEnd = Pending.find("\r\n\r\n")) == std::string::npos)
        if (!ReadMore(nothingRead))
            return false;
    // The head keeps the last header line's "\r\n" so HeaderValue finds where its value ends.
    const std::string head = Pending.substr(0, headEnd + 2);
    const std::string length = HeaderValue(head, "content-length");
    // No Content-Length means an empty body. With headEnd 100 and length 20, Pending must hold 124
    // bytes.
    const size_t bodySize = length.empty() ? 0 : std::stoul(length);
    while (Pending.size() < headEnd + 4 + bodySize)
        if (!ReadMore(nothingRead))
            return false;
    // The status is the number after the first space: "HTTP/1.1 302 Found" gives 302.
    answer.Status = std::atoi(head.c_str() + head.find(' ') + 1);
    answer.Location = HeaderValue(head, "location");
    const std::string cookie = HeaderValue(head, "set-cookie");
    // Only name=value before the first ';' is kept, ready for a Cookie header.
    answer.SetCookie = cookie.substr(0, cookie.find(';'));
    answer.Body = Pending.substr(headEnd + 4, bodySize);
    // Bytes beyond this answer stay in Pending for the next one.
    Pending.erase(0, headEnd + 4 + bodySize);
    std::string connection = HeaderValue(head, "connection");
    std::transform(connection.begin(), connection.end(), connection.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The next Send then finds no socket and connects anew instead of counting it as a reused one.
    if (connection == "close")
        Disconnect();
    return true;
}

// ---------------------------------------------------------------------------------------------

TPortalVisitor::TPortalVisitor(int port, int address, TObserver observer)
    : Http(port, address), Observer(std::move(observer))
{
}

THttpConnection::TAnswer TPortalVisitor::Visit(const std::string &page, const std::string &method,
                                               const std::string &target, const std::string &form,
                                               std::initializer_list<int> expected)
{
    // After an unanswered request, every later Visit returns status 0 without sending or
    // reporting.
    if (Unanswered)
        return {};
    const auto started = std::chrono::steady_clock::now();
    THttpConnection::TAnswer answer = Http.Send(method, target, form);
    Unanswered = answer.Status == 0;
    TVisit visit;
    visit.Page = page;
    visit.Status = answer.Status;
    // Status 0 is never among the expected ones, so an unanswered request is always reported as
    // not ok.
    visit.Ok = std::find(expected.begin(), expected.end(), answer.Status) != expected.end();
    visit.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    Observer(visit);
    return answer;
}

THttpConnection::TAnswer TPortalVisitor::Get(const std::string &page, const std::string &query)
{
    // A query passed in ends with '&', as "ch=1&", so that sid follows it.
    return Visit(page, "GET", "/" + page + "?" + query + "sid=" + Sid, {}, {200});
}

std::string TPortalVisitor::LinkTarget(const std::string &body, const std::string &page)
{
    const std::string href = "href=\"" + page + "?";
    const size_t at = body.find(href);
    if (at == std::string::npos)
        return {};
    // Six characters skip href=" so the target starts at the page name and ends at the closing
    // quote: href="LeaveDel.htm?num=12&sid=ab" gives "/LeaveDel.htm?num=12&sid=ab".
    const size_t from = at + 6;
    return "/" + body.substr(from, body.find('"', from) - from);
}

bool TPortalVisitor::Round(const std::string &loginName, const std::string &password, bool approver, int colleague)
{
    // Each round starts with requests allowed again.
    Unanswered = false;
    const THttpConnection::TAnswer login =
        Visit("Login.htm", "POST", "/Login.htm", "LoginName=" + loginName + "&Password=" + password, {302});
    const size_t at = login.Location.find("sid=");
    if (login.Status != 302 || at == std::string::npos)
        return false;
    // Everything after "sid=" in the redirect's Location is the session id.
    Sid = login.Location.substr(at + 4);

    for (const char *frame : {"Main.htm", "Top.htm", "Left.htm", "Bottom.htm"})
        Get(frame);
    Get("Record.htm");
    Get("Record.htm", "ch=1&");
    Get("Record.htm", "ch=2&");
    Get("Time.htm");
    Get("Adjust.htm");
    Get("Special.htm");

    // Requests of today: the lists open on this month, where they stand.
    const QDate today = QDate::currentDate();
    // Start and end are both today, periods 1 to 3.
    const std::string day = "&SYear=" + std::to_string(today.year()) + "&SMonth=" + std::to_string(today.month()) +
                            "&SDay=" + std::to_string(today.day()) + "&EYear=" + std::to_string(today.year()) +
                            "&EMonth=" + std::to_string(today.month()) + "&EDay=" + std::to_string(today.day()) +
                            "&STime=1&ETime=3&Remark=crowd";
    Get("LeaveAdd1.htm");
    Visit("LeaveAdd2.htm", "POST", "/LeaveAdd2.htm", "sid=" + Sid + "&LeaveType=1" + day, {302});
    const std::string leaveDel = LinkTarget(Get("Leave.htm").Body, "LeaveDel.htm");
    // A request that an approver decided meanwhile is refused with a message.
    if (!leaveDel.empty())
        Visit("LeaveDel.htm", "GET", leaveDel, {}, {200, 302});
    Get("ReplaceAdd1.htm");
    Visit("ReplaceAdd2.htm", "POST", "/ReplaceAdd2.htm", "sid=" + Sid + "&UserID=" + std::to_string(colleague) + day,
          {302});
    const std::string replaceDel = LinkTarget(Get("Replace.htm").Body, "ReplaceDel.htm");
    if (!replaceDel.empty())
        Visit("ReplaceDel.htm", "GET", replaceDel, {}, {200, 302});
    Get("ModifyPW1.htm");
    // Old and new password are the same, so the next round logs in with the same one.
    Visit("ModifyPW2.htm", "POST", "/ModifyPW2.htm",
          "sid=" + Sid + "&OldPassword=" + password + "&Password=" + password + "&Password2=" + password, {200});

    if (approver) {
        for (const auto &[list, decide] :
             {std::pair{"AppLeave.htm", "AppLeaveEn.htm"}, std::pair{"AppReplace.htm", "AppReplaceEn.htm"}}) {
            const std::string target = LinkTarget(Get(list).Body, decide);
            // Beyond the approver's rights or days the answer is a message page.
            if (!target.empty())
                Visit(decide, "GET", target, {}, {200, 302});
        }
        Get("StatContinue.htm");
        Get("Stat.htm");
    }
    // The logout also counts: if it goes unanswered, the round is false.
    Visit("Exit.htm", "GET", "/Exit.htm?sid=" + Sid, {}, {302});
    return !Unanswered;
}
