#include "HttpServer.h"
#include "AnswerBytes.h"
#include "AppPaths.h"
#include "ProgramLog.h"
#include "WebSite.h"

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <linux/tcp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// Events that may come often, for one line in the log each time: the first at once, then at most one
// a minute, which counts those since the last.
class TPacedEvents {
public:
    // How many events the line written now reports, this one included; nothing while paced.
    std::optional<int> Happened()
    {
        std::lock_guard guard(Lock);
        ++Count;
        const auto now = std::chrono::steady_clock::now();
        if (Last != std::chrono::steady_clock::time_point() && now - Last < std::chrono::minutes(1))
            return std::nullopt;
        Last = now;
        return std::exchange(Count, 0);
    }

private:
    std::mutex Lock;
    int Count = 0;
    std::chrono::steady_clock::time_point Last;
};

// The open connections with what each is doing. At a cap it makes room for a new connection by
// closing one that has waited for a request a while, the one waiting longest, or else the one that has
// been receiving a request longest, if for a while; a connection busy with a page, or between two
// requests of a busy client, is never closed: the new one is refused instead. A watch thread closes
// the connections whose request is not in by its deadline, however slowly its bytes kept coming.
// Closing is a shutdown of the socket: the event thread then sees the end and lets the connection go.
class TConnectionGuard {
public:
    TConnectionGuard(const TWebHttpLimits &limits, unsigned connections) : Limits(limits), Cap(connections)
    {
        Watcher = std::thread([this] { Watch(); });
    }

    ~TConnectionGuard()
    {
        {
            std::lock_guard guard(Lock);
            Ending = true;
        }
        Wake.notify_all();
        Watcher.join();
    }

    // A new connection: counted, and room made for it at a cap; closed at once when there is none.
    void Opened(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo *address = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        std::optional<int> refused;
        {
            std::lock_guard guard(Lock);
            TTracked &tracked = Tracked[connection];
            tracked.Socket = fd ? fd->connect_fd : -1;
            tracked.Address = address ? AddressKey(address->client_addr) : std::string();
            tracked.Since = Clock::now();
            ++Live;
            unsigned &fromAddress = ++PerAddress[tracked.Address];
            bool room = true;
            while (room && fromAddress > Limits.ConnectionsPerAddress)
                room = CloseOneFor(connection, true);
            while (room && Live > Cap)
                room = CloseOneFor(connection, false);
            if (!room) {
                Close(tracked);
                refused = Refusals.Happened();
            }
        }
        if (refused)
            LogLine(QStringLiteral("连接已满，%1 个新连接被拒绝：其余连接都在使用中").arg(*refused));
    }

    void Closed(MHD_Connection *connection)
    {
        std::lock_guard guard(Lock);
        const auto found = Tracked.find(connection);
        if (found == Tracked.end())
            return;
        if (found->second.State != TState::Closing)
            Uncount(found->second);
        LeaveBusy(found->second);
        Tracked.erase(found);
    }

    // The request's headers are in; its body, of bodyBytes, has its own deadline.
    void HeadersIn(MHD_Connection *connection, quint64 bodyBytes)
    {
        std::lock_guard guard(Lock);
        TTracked *tracked = Find(connection);
        if (!tracked || tracked->State == TState::Closing)
            return;
        const Clock::time_point now = Clock::now();
        if (tracked->State != TState::Receiving)
            tracked->Since = now;
        tracked->State = TState::Receiving;
        tracked->HeadIn = true;
        tracked->Deadline = now + std::chrono::seconds(Limits.RequestHeadSeconds) +
                            std::chrono::milliseconds(bodyBytes * 1000 / std::max(1u, Limits.BodyBytesPerSecond));
    }

    // The request is complete and goes to a page; false when the connection is being closed.
    bool PageStarts(MHD_Connection *connection)
    {
        std::lock_guard guard(Lock);
        TTracked *tracked = Find(connection);
        if (!tracked || tracked->State == TState::Closing)
            return false;
        if (tracked->State != TState::Busy)
            ++Busy;
        tracked->State = TState::Busy;
        tracked->Served = true;
        return true;
    }

    // The answer is out: the connection waits for its next request.
    void Answered(MHD_Connection *connection)
    {
        std::lock_guard guard(Lock);
        TTracked *tracked = Find(connection);
        if (!tracked || tracked->State == TState::Closing)
            return;
        LeaveBusy(*tracked);
        tracked->State = TState::Waiting;
        tracked->HeadIn = false;
        tracked->Since = Clock::now();
        tracked->BytesWhenWaiting = BytesReceived(tracked->Socket);
    }

    // Waits until every page's answer is out, or its connection gone, until deadline at the latest.
    void WaitForAnswersOut(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(Lock);
        AnswersOut.wait_until(lock, deadline, [this] { return Busy == 0; });
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto WatchInterval = std::chrono::milliseconds(250);

    enum class TState { Waiting, Receiving, Busy, Closing };

    struct TTracked {
        int Socket = -1;
        std::string Address;
        TState State = TState::Waiting;
        // Waiting: since when; Receiving: since the request's first byte.
        Clock::time_point Since;
        Clock::time_point Deadline; // Receiving
        bool HeadIn = false;        // Receiving: its request's body
        bool Served = false;        // a request of it went to a page
        quint64 BytesWhenWaiting = 0;
    };

    static std::string AddressKey(const sockaddr *address)
    {
        if (!address)
            return {};
        if (address->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(address);
            return std::string(reinterpret_cast<const char *>(&in->sin_addr), sizeof in->sin_addr);
        }
        if (address->sa_family == AF_INET6) {
            const auto *in = reinterpret_cast<const sockaddr_in6 *>(address);
            return std::string(reinterpret_cast<const char *>(&in->sin6_addr), sizeof in->sin6_addr);
        }
        return {};
    }

    // Every byte the connection has received, read or not: a waiting connection whose count grew has
    // begun a request.
    static quint64 BytesReceived(int socket)
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_bytes_received : 0;
    }

    void LeaveBusy(const TTracked &tracked)
    {
        if (tracked.State == TState::Busy && --Busy == 0)
            AnswersOut.notify_all();
    }

    TTracked *Find(MHD_Connection *connection)
    {
        const auto found = Tracked.find(connection);
        return found == Tracked.end() ? nullptr : &found->second;
    }

    // A waiting connection that has received a byte since is receiving a request from now on.
    void NoticeRequest(TTracked &tracked, Clock::time_point now)
    {
        if (tracked.State != TState::Waiting || BytesReceived(tracked.Socket) <= tracked.BytesWhenWaiting)
            return;
        tracked.State = TState::Receiving;
        tracked.Since = now;
        tracked.Deadline = now + std::chrono::seconds(Limits.RequestHeadSeconds);
    }

    // Closes a connection (from the new one's address, or from any) to make room, the oldest first of:
    // those that have not sent a whole request head within RoomAfterMs (idle between requests, or
    // sending a head); else those receiving a body that long; else those that have sent no whole head
    // yet, however young, but never one that was served: a client that sends its request at once has
    // it in before drippers that come back as fast as they are closed are all younger. False when
    // there is none.
    bool CloseOneFor(MHD_Connection *newcomer, bool sameAddress)
    {
        const std::string &address = Tracked[newcomer].Address;
        const Clock::time_point now = Clock::now();
        const Clock::time_point settled = now - std::chrono::milliseconds(Limits.RoomAfterMs);
        for (;;) {
            TTracked *overdue = nullptr;
            TTracked *body = nullptr;
            TTracked *headless = nullptr;
            const auto keepOldest = [](TTracked *&oldest, TTracked &tracked) {
                if (!oldest || tracked.Since < oldest->Since)
                    oldest = &tracked;
            };
            for (auto &[connection, tracked] : Tracked) {
                if (connection == newcomer || (sameAddress && tracked.Address != address))
                    continue;
                const bool noHead =
                    tracked.State == TState::Waiting || (tracked.State == TState::Receiving && !tracked.HeadIn);
                if (noHead && tracked.Since <= settled)
                    keepOldest(overdue, tracked);
                else if (tracked.State == TState::Receiving && tracked.HeadIn && tracked.Since <= settled)
                    keepOldest(body, tracked);
                else if (noHead && !tracked.Served)
                    keepOldest(headless, tracked);
            }
            TTracked *victim = overdue ? overdue : body ? body : headless;
            if (!victim)
                return false;
            // A waiting one may have begun a request since the watch last looked: it is looked at again.
            if (victim == overdue && victim->State == TState::Waiting) {
                NoticeRequest(*victim, now);
                if (victim->State == TState::Receiving)
                    continue; // since now: not overdue
            }
            Close(*victim);
            return true;
        }
    }

    void Uncount(const TTracked &tracked)
    {
        --Live;
        const auto count = PerAddress.find(tracked.Address);
        if (count != PerAddress.end() && --count->second == 0)
            PerAddress.erase(count);
    }

    void Close(TTracked &tracked)
    {
        Uncount(tracked);
        tracked.State = TState::Closing;
        shutdown(tracked.Socket, SHUT_RDWR);
    }

    void Watch()
    {
        std::unique_lock lock(Lock);
        while (!Wake.wait_for(lock, WatchInterval, [this] { return Ending; })) {
            const Clock::time_point now = Clock::now();
            for (auto &[connection, tracked] : Tracked) {
                NoticeRequest(tracked, now);
                if (tracked.State == TState::Receiving && now >= tracked.Deadline)
                    Close(tracked);
            }
        }
    }

    const TWebHttpLimits &Limits;
    const unsigned Cap;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Ending = false;
    std::unordered_map<MHD_Connection *, TTracked> Tracked;
    std::unordered_map<std::string, unsigned> PerAddress; // connections not being closed
    unsigned Live = 0;
    unsigned Busy = 0; // connections whose request went to a page and whose answer is not out
    std::condition_variable AnswersOut;
    TPacedEvents Refusals;
    std::thread Watcher;
};

namespace {

// Descriptors kept for everything but the connections: the database, files, the control channel.
constexpr quint64 ReservedFiles = 64;

// The connections are shared out among a few event threads: under load one thread alone waits its
// turn for a processor after nearly every answer it sends, and every connection waits with it.
unsigned EventThreadCount() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); }

// One request on its way through the server: the body as it comes, then the site's answer.
struct TExchange {
    QByteArray Body;
    bool BodyTooLarge = false;
    bool HeadersSeen = false;
    std::optional<TWebAnswer> Answer; // set by the worker before it resumes the connection
};

// A name or value of a query or form: '+' for a blank, %XX escapes, UTF-8.
QString FormText(QByteArray text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' '))); }

// A form body: name=value pairs joined by '&'.
void AppendFormPairs(const QByteArray &form, QList<QPair<QString, QString>> &pairs)
{
    for (const QByteArray &pair : form.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (!name.isEmpty())
            pairs.append({FormText(name), FormText(equals < 0 ? QByteArray() : pair.mid(equals + 1))});
    }
}

// The library leaves the path and the query's pairs as they came (see KeepEscapes), split only.
MHD_Result AppendQueryPair(void *pairs, MHD_ValueKind, const char *name, size_t nameSize, const char *value,
                           size_t valueSize)
{
    if (nameSize > 0)
        static_cast<QList<QPair<QString, QString>> *>(pairs)->append(
            {FormText(QByteArray(name, qsizetype(nameSize))),
             FormText(QByteArray(value, value ? qsizetype(valueSize) : 0))});
    return MHD_YES;
}

MHD_Result AppendCookie(void *cookies, MHD_ValueKind, const char *name, size_t nameSize, const char *value,
                        size_t valueSize)
{
    static_cast<QList<QPair<QString, QString>> *>(cookies)->append(
        {QString::fromLatin1(name, qsizetype(nameSize)), QString::fromLatin1(value, value ? qsizetype(valueSize) : 0)});
    return MHD_YES;
}

// The escapes are undone here, once and the same way for every part: the library would undo %XX in
// the path and the query alike, and a query's '+' only in some versions.
size_t KeepEscapes(void *, MHD_Connection *, char *text) { return std::strlen(text); }

// A connection's memory: its request's head, the copy of its cookies that the library makes, their
// records, and the answer's headers. With four times the head's budget, heads of any usual number of
// cookies within the budget are served, and the library refuses only heads far beyond it itself.
size_t ConnectionMemoryBytes(const TWebHttpLimits &limits) { return 4 * limits.RequestHeadBytes; }

// The request target's length as it came: the path, and the query's pairs, still escaped.
size_t TargetLength(MHD_Connection *connection, const char *url)
{
    size_t length = std::strlen(url);
    MHD_get_connection_values_n(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void *sum, MHD_ValueKind, const char *, size_t nameSize, const char *, size_t valueSize) {
            *static_cast<size_t *>(sum) += nameSize + valueSize + 2;
            return MHD_YES;
        },
        &length);
    return length;
}

// The headers every answer carries.
void AddCommonHeaders(const std::function<void(const char *name, const char *value)> &add, const TWebAnswer &answer)
{
    // The session id travels in the URL: it must not leak to other sites through the Referer, and
    // the site's frames may be framed by the site alone.
    add("Referrer-Policy", "no-referrer");
    add("X-Content-Type-Options", "nosniff");
    add("X-Frame-Options", "SAMEORIGIN");
    add("Content-Security-Policy", "frame-ancestors 'self'");
    if (!answer.Cacheable)
        add(MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
}

// Writes the answer on the connection's socket itself, before the library has written anything for
// the request, and marks the connection to be closed; the library is then told to close it.
void SendAndClose(MHD_Connection *connection, const TWebAnswer &answer)
{
    const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!fd)
        return;
    QByteArray text = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' +
                      MHD_get_reason_phrase_for(unsigned(answer.Status)) + "\r\n";
    AddCommonHeaders([&text](const char *name, const char *value) { text += name + QByteArray(": ") + value + "\r\n"; },
                     answer);
    text += "Content-Type: " + answer.ContentType + "\r\nContent-Length: " + QByteArray::number(answer.Body.size()) +
            "\r\nConnection: close\r\n\r\n" + answer.Body;
    // A page of a few hundred bytes on a connection that has nothing else to send: the socket's buffer
    // takes it at once.
    for (qsizetype sent = 0; sent < text.size();) {
        const ssize_t now = ::send(fd->connect_fd, text.constData() + sent, size_t(text.size() - sent), MSG_NOSIGNAL);
        if (now <= 0)
            break;
        sent += now;
    }
}

// An answer handed to the library, its bytes kept alive and counted until the library lets it go.
struct TQueuedAnswer {
    TWebAnswer Answer;
    TAnswerBytes *Bytes;
};

// closing: the connection ends after this answer. An answer whose bytes do not fit among those held
// for readers is refused with the site's page that says the server is busy.
MHD_Result Queue(MHD_Connection *connection, TWebAnswer given, TAnswerBytes &bytes, const TWebSite &site,
                 bool closing = false)
{
    if (!bytes.Take(given, false)) {
        given = site.RefusalAnswer(MHD_HTTP_SERVICE_UNAVAILABLE, QStringLiteral("服务器繁忙，请稍后再试！"));
        bytes.Take(given, true);
    }
    auto *queued = new TQueuedAnswer{std::move(given), &bytes};
    const TWebAnswer &answer = queued->Answer;
    std::vector<MHD_IoVec> pieces;
    for (const QByteArray *piece : {&answer.Body})
        if (!piece->isEmpty())
            pieces.push_back({piece->constData(), size_t(piece->size())});
    for (const QByteArray &part : answer.Parts)
        if (!part.isEmpty())
            pieces.push_back({part.constData(), size_t(part.size())});
    MHD_Response *response = MHD_create_response_from_iovec(
        pieces.data(), unsigned(pieces.size()),
        [](void *done) {
            auto *sent = static_cast<TQueuedAnswer *>(done);
            sent->Bytes->Give(sent->Answer);
            delete sent;
        },
        queued);
    if (!response) {
        bytes.Give(answer);
        delete queued;
        return MHD_NO;
    }
    AddCommonHeaders(
        [response](const char *name, const char *value) { MHD_add_response_header(response, name, value); }, answer);
    if (closing)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    int status = answer.Status;
    if (!answer.SetCookie.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, answer.SetCookie.constData());
    if (!answer.Location.isEmpty()) {
        status = status >= 300 && status < 400 ? status : 302;
        MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, answer.Location.toUtf8().constData());
    } else {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.constData());
    }
    const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return result;
}

TWebAnswer StatusAnswer(int status)
{
    TWebAnswer answer = TWebAnswer::Empty();
    answer.Status = status;
    return answer;
}

bool KnownMethod(const char *method)
{
    static const char *const known[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
    return std::any_of(std::begin(known), std::end(known),
                       [method](const char *name) { return std::strcmp(method, name) == 0; });
}

// How the request says where its body ends, checked as HTTP/1.1 asks of a server: framing that
// readers could take two ways (a length with chunks, lengths that differ, a header name with a blank
// before its colon, a line folded into the one before) or a request whose Host is missing or repeated
// is refused with 400 and its connection closed, so that the rest of its bytes are never read as a
// request of their own (a proxy in front may have cut it elsewhere); a transfer coding other than
// chunked, which this server cannot read, gets 501. The library itself refuses a length that is no
// number (a list of lengths too).
struct TFraming {
    bool Chunked = false;
    std::optional<quint64> Length;
    QList<QByteArray> Codings; // of every Transfer-Encoding, in order, lower case
    int Hosts = 0;
    bool Malformed = false;
    // 0, or the status the request is refused with; its connection is closed after it.
    int Refusal = 0;
};

// Header names are tokens: no blank before the colon. A line folded into the one before reaches
// the server glued to that line's name ("Content-Length5"): the library joins folds that way, so a
// fold is seen where it matters, in the fields that frame a request.
bool IsHeaderName(const char *name)
{
    for (const char *c = name; *c; ++c)
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == ':')
            return false;
    for (const char *framing :
         {MHD_HTTP_HEADER_CONTENT_LENGTH, MHD_HTTP_HEADER_TRANSFER_ENCODING, MHD_HTTP_HEADER_HOST}) {
        const size_t length = std::strlen(framing);
        if (strncasecmp(name, framing, length) == 0 && name[length] != '\0')
            return false;
    }
    return *name != '\0';
}

MHD_Result NoteFraming(void *framing, MHD_ValueKind, const char *name, size_t, const char *value, size_t)
{
    auto &result = *static_cast<TFraming *>(framing);
    if (!IsHeaderName(name) || (value && (std::strchr(value, '\r') || std::strchr(value, '\n')))) {
        result.Malformed = true;
    } else if (strcasecmp(name, MHD_HTTP_HEADER_HOST) == 0) {
        ++result.Hosts;
    } else if (strcasecmp(name, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
        for (const QByteArray &coding : QByteArray(value ? value : "").split(','))
            result.Codings << coding.trimmed().toLower();
    } else if (strcasecmp(name, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
        const quint64 length = value ? std::strtoull(value, nullptr, 10) : 0;
        if (result.Length && *result.Length != length)
            result.Malformed = true;
        result.Length = length;
    }
    return MHD_YES;
}

TFraming FramingOf(MHD_Connection *connection, const char *version)
{
    TFraming framing;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, NoteFraming, &framing);
    framing.Chunked = !framing.Codings.isEmpty();
    const bool http11 = std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
    // Chunked, once and last, is the one coding read; with a length beside it the length is a lie.
    const bool chunkedOnce = framing.Codings.count("chunked") == 1 && framing.Codings.constLast() == "chunked";
    const bool unknownCoding = std::any_of(framing.Codings.cbegin(), framing.Codings.cend(),
                                           [](const QByteArray &coding) { return coding != "chunked"; });
    const bool chunkedMisplaced = framing.Codings.contains("chunked") && !chunkedOnce;
    if (framing.Malformed || framing.Hosts > 1 || (http11 && framing.Hosts == 0) ||
        (framing.Chunked && framing.Length) || chunkedMisplaced)
        framing.Refusal = MHD_HTTP_BAD_REQUEST;
    else if (unknownCoding)
        framing.Refusal = MHD_HTTP_NOT_IMPLEMENTED;
    return framing;
}

QString ClientAddressOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr *address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

TWebRequest RequestOf(MHD_Connection *connection, const char *url, const char *method, const QByteArray &body)
{
    TWebRequest request;
    request.Method = QString::fromLatin1(method);
    request.Path = QString::fromUtf8(QByteArray::fromPercentEncoding(url));
    request.ClientAddress = ClientAddressOf(connection);
    MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, AppendQueryPair, &request.Parameters);
    MHD_get_connection_values_n(connection, MHD_COOKIE_KIND, AppendCookie, &request.Cookies);
    const char *type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (type && std::strncmp(type, "application/x-www-form-urlencoded", 33) == 0)
        AppendFormPairs(body, request.Parameters);
    return request;
}

} // namespace

// Runs pages on a fixed number of threads, in the order they came. A page whose commits still wait for
// the disk (TWebAnswer::Sync) does not keep its worker: its answer is held, its connection suspended,
// by the pool's holder thread, which syncs for the held answers (a round covers every commit made
// before it began) and delivers each once its sync has ended, or its failure answer when that failed.
// A held answer is its connection's one request, so the connections that the guard admits bound them.
// Closing waits a while for the pages in progress and the held answers; one still running or held
// after that (a database or disk that does not answer) is abandoned: its connection is resumed with 503
// at once, to be closed with the others, and its thread, when it ever ends, answers nobody.
class TWorkerPool {
public:
    // Computes a page's answer on a worker; then delivers it, once its commits are on the disk,
    // unless the page was abandoned. SyncFailed gives the answer instead when their sync failed.
    struct TJob {
        std::function<TWebAnswer()> Work;
        std::function<void(const TWebAnswer &)> Deliver;
        std::function<TWebAnswer(const QString &reason)> SyncFailed;
    };

    explicit TWorkerPool(unsigned count) : Shared(std::make_shared<TShared>())
    {
        for (unsigned index = 0; index < count; ++index)
            Threads.emplace_back([shared = Shared] { Work(*shared); });
        Threads.emplace_back([shared = Shared] { Hold(*shared); });
    }

    ~TWorkerPool() { Close(std::chrono::milliseconds::zero()); }

    // Jobs not yet started get 503 and the threads end; a job still running after wait is abandoned.
    // The number abandoned.
    size_t Close(std::chrono::milliseconds wait)
    {
        if (Threads.empty())
            return 0;
        TShared &shared = *Shared;
        std::unique_lock lock(shared.Lock);
        shared.Closing = true;
        for (TJob &job : shared.Jobs)
            job.Deliver(StatusAnswer(503));
        shared.Jobs.clear();
        shared.Queued.notify_all();
        shared.Finished.wait_for(lock, wait,
                                 [&shared] { return shared.Running.empty() && shared.HeldAnswers.empty(); });
        const size_t abandoned = shared.Running.size() + shared.HeldAnswers.size();
        for (const auto &[id, job] : shared.Running)
            job->Deliver(StatusAnswer(503));
        shared.Running.clear();
        for (const THeld &held : shared.HeldAnswers)
            held.Job.Deliver(StatusAnswer(503));
        shared.HeldAnswers.clear();
        shared.Held.notify_all();
        lock.unlock();
        for (std::thread &thread : Threads) {
            if (abandoned)
                thread.detach();
            else
                thread.join();
        }
        Threads.clear();
        return abandoned;
    }

    // The most jobs that ran at once since the last call.
    size_t TakePeakRunning()
    {
        std::lock_guard guard(Shared->Lock);
        return std::exchange(Shared->PeakRunning, Shared->Running.size());
    }

    // False when the pool is closing: the job does not run.
    bool Run(TJob job)
    {
        {
            std::lock_guard guard(Shared->Lock);
            if (Shared->Closing)
                return false;
            Shared->Jobs.push_back(std::move(job));
        }
        Shared->Queued.notify_one();
        return true;
    }

private:
    struct THeld {
        TJob Job;
        TWebAnswer Answer;
    };

    // Outlives the pool while an abandoned thread runs.
    struct TShared {
        std::mutex Lock;
        // Idle workers wait for a job; only a closing pool waits for the running ones to finish, so
        // that a finished page wakes no idle worker.
        std::condition_variable Queued;
        std::condition_variable Finished;
        std::condition_variable Held; // the holder waits for an answer to hold
        std::deque<TJob> Jobs;
        std::unordered_map<quint64, TJob *> Running; // by job number
        std::deque<THeld> HeldAnswers;               // in the order their pages ended
        size_t PeakRunning = 0;
        quint64 Started = 0;
        bool Closing = false;
    };

    static void Work(TShared &shared)
    {
        std::unique_lock lock(shared.Lock);
        for (;;) {
            shared.Queued.wait(lock, [&shared] { return shared.Closing || !shared.Jobs.empty(); });
            if (shared.Jobs.empty())
                break;
            TJob job = std::move(shared.Jobs.front());
            shared.Jobs.pop_front();
            const quint64 id = ++shared.Started;
            shared.Running.emplace(id, &job);
            shared.PeakRunning = std::max(shared.PeakRunning, shared.Running.size());
            lock.unlock();
            TWebAnswer answer = job.Work();
            lock.lock();
            if (shared.Running.erase(id) == 0)
                continue;
            if (answer.Sync.Pending()) {
                shared.HeldAnswers.push_back({std::move(job), std::move(answer)});
                shared.Held.notify_one();
            } else {
                job.Deliver(answer);
            }
            if (shared.Closing)
                shared.Finished.notify_all();
        }
    }

    // The holder: waits for the sync of the oldest held answer, then delivers every one whose sync
    // has ended. Ends once the pool closes with nothing running or held.
    static void Hold(TShared &shared)
    {
        std::unique_lock lock(shared.Lock);
        for (;;) {
            shared.Held.wait(
                lock, [&shared] { return !shared.HeldAnswers.empty() || (shared.Closing && shared.Running.empty()); });
            if (shared.HeldAnswers.empty())
                break;
            const TSyncTicket oldest = shared.HeldAnswers.front().Answer.Sync;
            lock.unlock();
            // Its outcome is read below with the others'.
            static_cast<void>(oldest.Wait());
            lock.lock();
            std::erase_if(shared.HeldAnswers, [](const THeld &held) {
                const std::optional<TResult<void>> synced = held.Answer.Sync.Outcome();
                if (!synced)
                    return false;
                held.Job.Deliver(*synced ? held.Answer : held.Job.SyncFailed(synced->Reason()));
                return true;
            });
            if (shared.Closing)
                shared.Finished.notify_all();
        }
    }

    std::shared_ptr<TShared> Shared;
    std::vector<std::thread> Threads;
};

struct TServeCallbacks {
    // Called by the connection's event thread: once the headers are in, for every piece of the body,
    // once the body is complete, and once more after a worker has resumed the connection with the answer.
    static MHD_Result Serve(void *cls, MHD_Connection *connection, const char *url, const char *method,
                            const char *version, const char *uploadData, size_t *uploadDataSize, void **context)
    {
        auto *server = static_cast<TWebHttpServer *>(cls);
        if (!*context)
            *context = new TExchange;
        auto *exchange = static_cast<TExchange *>(*context);
        if (exchange->Answer)
            return Queue(connection, *exchange->Answer, *server->Answers, server->Site);
        if (!exchange->HeadersSeen) {
            exchange->HeadersSeen = true;
            if (!KnownMethod(method))
                return Queue(connection, StatusAnswer(MHD_HTTP_BAD_REQUEST), *server->Answers, server->Site);
            // Written here, not queued: the connection's memory, which holds the head, may have no room
            // left for the answer's headers.
            if (const std::optional<TWebAnswer> refusal = server->HeadRefusal(connection, url)) {
                SendAndClose(connection, *refusal);
                return MHD_NO;
            }
            const TFraming framing = FramingOf(connection, version);
            if (framing.Refusal)
                return Queue(connection, StatusAnswer(framing.Refusal), *server->Answers, server->Site, true);
            const quint64 bodyLimit = quint64(server->Limits.BodyBytes);
            if (framing.Length.value_or(0) > bodyLimit)
                return Queue(connection, StatusAnswer(MHD_HTTP_CONTENT_TOO_LARGE), *server->Answers, server->Site);
            // Chunks may come up to the body's limit.
            server->Guard->HeadersIn(connection, framing.Chunked ? bodyLimit : framing.Length.value_or(0));
            return MHD_YES;
        }
        if (*uploadDataSize > 0) {
            if (exchange->Body.size() + qsizetype(*uploadDataSize) > server->Limits.BodyBytes)
                exchange->BodyTooLarge = true;
            else
                exchange->Body.append(uploadData, qsizetype(*uploadDataSize));
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (exchange->BodyTooLarge)
            return Queue(connection, StatusAnswer(MHD_HTTP_CONTENT_TOO_LARGE), *server->Answers, server->Site);

        // The page may take a while (the database): the event thread goes on with its other connections.
        if (!server->Guard->PageStarts(connection))
            return MHD_NO;
        TWebRequest request = RequestOf(connection, url, method, exchange->Body);
        MHD_suspend_connection(connection);
        QString path = request.Path;
        const bool taken = server->Workers->Run(
            {[site = &server->Site, request = std::move(request)] { return site->Handle(request); },
             [connection, exchange](const TWebAnswer &answer) {
                 exchange->Answer = answer;
                 MHD_resume_connection(connection);
             },
             [site = &server->Site, path = std::move(path)](const QString &reason) {
                 return site->FailedSyncAnswer(path, reason);
             }});
        if (!taken) {
            exchange->Answer = StatusAnswer(MHD_HTTP_SERVICE_UNAVAILABLE);
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }

    static void Completed(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        delete static_cast<TExchange *>(*context);
        *context = nullptr;
        static_cast<TWebHttpServer *>(cls)->Guard->Answered(connection);
    }

    static void Connection(void *cls, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
    {
        TConnectionGuard &guard = *static_cast<TWebHttpServer *>(cls)->Guard;
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            guard.Opened(connection);
        else
            guard.Closed(connection);
    }

    // The library's own messages. Only its refusals of a head too large for a connection's memory are
    // of use here: that head never reached Serve, and is said in the log as the others are.
    static void LibraryMessage(void *cls, const char *format, va_list arguments)
    {
        static const char refused[] = "Error processing request (HTTP response code is ";
        static const char unanswered[] = "Closing connection (failed to create response header)";
        unsigned status = 0;
        if (std::strncmp(format, refused, sizeof refused - 1) == 0) {
            va_list copy;
            va_copy(copy, arguments);
            status = va_arg(copy, unsigned);
            va_end(copy);
        } else if (std::strncmp(format, unanswered, sizeof unanswered - 1) == 0) {
            status = MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
        }
        if (status == MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE || status == MHD_HTTP_URI_TOO_LONG)
            static_cast<TWebHttpServer *>(cls)->LogHeadRefusal(
                QStringLiteral("请求头过大，超出一个连接能容纳的 %1 字节，已拒绝")
                    .arg(ConnectionMemoryBytes(static_cast<TWebHttpServer *>(cls)->Limits)));
    }
};

TWebHttpServer::TWebHttpServer(const TWebSite &site, const TWebHttpLimits &limits)
    : Site(site), Limits(limits), HeadRefusals(std::make_unique<TPacedEvents>())
{
}

void TWebHttpServer::LogHeadRefusal(const QString &line)
{
    if (const std::optional<int> count = HeadRefusals->Happened())
        LogLine(line + (*count > 1 ? QStringLiteral("（上次报告以来共 %1 个）").arg(*count) : QString()));
}

std::optional<TWebAnswer> TWebHttpServer::HeadRefusal(MHD_Connection *connection, const char *url)
{
    const size_t target = TargetLength(connection, url);
    const MHD_ConnectionInfo *head = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const size_t headBytes = std::max(target, head ? head->header_size : 0);
    if (headBytes <= Limits.RequestHeadBytes)
        return std::nullopt;
    const bool targetTooLong = target > Limits.RequestHeadBytes;
    LogHeadRefusal(QStringLiteral("请求%1过长（%2 字节，最多 %3 字节），已拒绝来自 %4 的请求")
                       .arg(targetTooLong ? QStringLiteral("网址") : QStringLiteral("头"))
                       .arg(headBytes)
                       .arg(Limits.RequestHeadBytes)
                       .arg(ClientAddressOf(connection)));
    if (targetTooLong)
        return Site.RefusalAnswer(MHD_HTTP_URI_TOO_LONG,
                                  QStringLiteral("请求的网址过长（%1 字节，本网站最多接受 %2 字节）！")
                                      .arg(target)
                                      .arg(Limits.RequestHeadBytes));
    return Site.RefusalAnswer(MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                              QStringLiteral("请求头过大（%1 字节，本网站最多接受 %2 字节）：浏览器为本网站保存的 "
                                             "Cookie 太多，请清除本网站的 Cookie 后重试！")
                                  .arg(headBytes)
                                  .arg(Limits.RequestHeadBytes));
}

TWebHttpServer::~TWebHttpServer() { Stop(); }

bool TWebHttpServer::Start(const QString &address, int port)
{
    Stop();
    const QString where = QStringLiteral("%1:%2").arg(address.isEmpty() ? QStringLiteral("*") : address).arg(port);
    // An empty address listens on every IPv4 address, as before; otherwise on that one address only.
    sockaddr_in listenAddress{};
    listenAddress.sin_family = AF_INET;
    listenAddress.sin_port = htons(uint16_t(port));
    listenAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    if (port < 1 || port > 65535 ||
        (!address.isEmpty() && inet_pton(AF_INET, address.toLatin1().constData(), &listenAddress.sin_addr) != 1)) {
        Error = QStringLiteral("端口 %1 无法使用：%2").arg(where, ErrnoText(EINVAL));
        return false;
    }
    const unsigned workers = Limits.Workers ? Limits.Workers : std::max(4u, 2 * std::thread::hardware_concurrency());
    Workers = std::make_unique<TWorkerPool>(workers);
    // Connections beyond the descriptors left after the database's files and the program's own would
    // be accepted only to fail. The library takes all it can; the guard holds fewer, leaving room for
    // the ones it is closing.
    quint64 available = 2 * quint64(Limits.Connections);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        available = std::max<quint64>(files.rlim_cur, ReservedFiles + 1) - ReservedFiles;
    const unsigned held = unsigned(std::clamp<quint64>(available - available / 8, 1, Limits.Connections));
    Guard = std::make_unique<TConnectionGuard>(Limits, held);
    Answers = std::make_unique<TAnswerBytes>(Limits.AnswerBytes);
    errno = 0;
    Daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, uint16_t(port), nullptr, nullptr,
        &TServeCallbacks::Serve, this, MHD_OPTION_EXTERNAL_LOGGER, &TServeCallbacks::LibraryMessage, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr *>(&listenAddress), MHD_OPTION_NOTIFY_COMPLETED,
        &TServeCallbacks::Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &TServeCallbacks::Connection, this,
        MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, Limits.IdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, unsigned(std::min<quint64>(available, UINT_MAX)),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemoryBytes(Limits),
        // A page of frames opens several connections at once, and many browsers do so together.
        MHD_OPTION_LISTEN_BACKLOG_SIZE, unsigned(SOMAXCONN), MHD_OPTION_THREAD_POOL_SIZE, EventThreadCount(),
        MHD_OPTION_END);
    if (!Daemon) {
        // The reason in the system's words alone: it reaches the server's log and the operator's box.
        Error = QStringLiteral("端口 %1 无法使用：%2").arg(where, ErrnoText(errno ? errno : EADDRINUSE));
        Workers.reset();
        Guard.reset();
        Answers.reset();
        return false;
    }
    return true;
}

void TWebHttpServer::Stop()
{
    if (!Daemon)
        return;
    // The workers finish the requests they hold, or are abandoned, and every connection is resumed;
    // the answers go out within what is left of the wait; then the event threads end with every
    // connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Limits.StopWaitMs);
    const size_t abandoned = Workers->Close(std::chrono::milliseconds(Limits.StopWaitMs));
    if (abandoned > 0) {
        Abandoned += abandoned;
        LogLine(QStringLiteral("网站停止服务：%1 个页面在 %2 秒内没有完成，已放弃")
                    .arg(abandoned)
                    .arg(double(Limits.StopWaitMs) / 1000.0));
    }
    Guard->WaitForAnswersOut(deadline);
    MHD_stop_daemon(Daemon);
    Daemon = nullptr;
    Guard.reset();
    Workers.reset();
    Answers.reset();
}

size_t TWebHttpServer::TakePeakBusyWorkers() { return Workers ? Workers->TakePeakRunning() : 0; }

quint64 TWebHttpServer::TakePeakAnswerBytes() { return Answers ? Answers->TakePeak() : 0; }

quint64 RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = raised.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur;
}
