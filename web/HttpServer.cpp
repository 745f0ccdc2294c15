#include "HttpServer.h"
#include "WebSite.h"

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

// Runs jobs on a fixed number of threads, in the order they came.
class TWorkerPool {
public:
    explicit TWorkerPool(unsigned count)
    {
        for (unsigned index = 0; index < count; ++index)
            Threads.emplace_back([this] { Work(); });
    }

    ~TWorkerPool() { Close(); }

    // Runs the jobs already given, then ends the threads; jobs given later are refused.
    void Close()
    {
        {
            std::lock_guard guard(Lock);
            Closing = true;
        }
        Wake.notify_all();
        for (std::thread &thread : Threads)
            thread.join();
        Threads.clear();
    }

    // False when the pool is closing: the job does not run.
    bool Run(std::function<void()> job)
    {
        {
            std::lock_guard guard(Lock);
            if (Closing)
                return false;
            Jobs.push_back(std::move(job));
        }
        Wake.notify_one();
        return true;
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(Lock);
                Wake.wait(lock, [this] { return Closing || !Jobs.empty(); });
                if (Jobs.empty())
                    return;
                job = std::move(Jobs.front());
                Jobs.pop_front();
            }
            job();
        }
    }

    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Jobs;
    bool Closing = false;
    std::vector<std::thread> Threads;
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

// The escapes are undone here, once and the same way for every part: the library would undo %XX in
// the path and the query alike, and a query's '+' only in some versions.
size_t KeepEscapes(void *, MHD_Connection *, char *text) { return std::strlen(text); }

MHD_Result Queue(MHD_Connection *connection, const TWebAnswer &answer)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        size_t(answer.Body.size()), const_cast<char *>(answer.Body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    // The session id travels in the URL: it must not leak to other sites through the Referer, and
    // the site's frames may be framed by the site alone.
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "SAMEORIGIN");
    MHD_add_response_header(response, "Content-Security-Policy", "frame-ancestors 'self'");
    if (!answer.Cacheable)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    int status = answer.Status;
    if (!answer.Location.isEmpty()) {
        status = status >= 300 && status < 400 ? status : 302;
        MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, answer.Location.toUtf8().constData());
    } else {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.constData());
    }
    const MHD_Result queued = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return queued;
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
    const char *type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (type && std::strncmp(type, "application/x-www-form-urlencoded", 33) == 0)
        AppendFormPairs(body, request.Parameters);
    return request;
}

} // namespace

struct TServeCallbacks {
    // Called by the connection's event thread: once the headers are in, for every piece of the body,
    // once the body is complete, and once more after a worker has resumed the connection with the answer.
    static MHD_Result Serve(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                            const char *uploadData, size_t *uploadDataSize, void **context)
    {
        auto *server = static_cast<TWebHttpServer *>(cls);
        if (!*context)
            *context = new TExchange;
        auto *exchange = static_cast<TExchange *>(*context);
        if (exchange->Answer)
            return Queue(connection, *exchange->Answer);
        if (!exchange->HeadersSeen) {
            exchange->HeadersSeen = true;
            if (!KnownMethod(method))
                return Queue(connection, StatusAnswer(MHD_HTTP_BAD_REQUEST));
            const char *length =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length && std::strtoull(length, nullptr, 10) > quint64(server->Limits.BodyBytes))
                return Queue(connection, StatusAnswer(MHD_HTTP_CONTENT_TOO_LARGE));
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
            return Queue(connection, StatusAnswer(MHD_HTTP_CONTENT_TOO_LARGE));

        // The page may take a while (the database): the event thread goes on with its other connections.
        TWebRequest request = RequestOf(connection, url, method, exchange->Body);
        MHD_suspend_connection(connection);
        const bool taken = server->Workers->Run([server, connection, exchange, request = std::move(request)] {
            exchange->Answer = server->Site.Handle(request);
            MHD_resume_connection(connection);
        });
        if (!taken) {
            exchange->Answer = StatusAnswer(MHD_HTTP_SERVICE_UNAVAILABLE);
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }

    static void Completed(void *, MHD_Connection *, void **context, MHD_RequestTerminationCode)
    {
        delete static_cast<TExchange *>(*context);
        *context = nullptr;
    }
};

TWebHttpServer::TWebHttpServer(const TWebSite &site, const TWebHttpLimits &limits) : Site(site), Limits(limits) {}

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
        Error = QStringLiteral("端口 %1 无法使用：%2").arg(where, QString::fromLocal8Bit(std::strerror(EINVAL)));
        return false;
    }
    const unsigned workers = Limits.Workers ? Limits.Workers : std::max(4u, 2 * std::thread::hardware_concurrency());
    Workers = std::make_unique<TWorkerPool>(workers);
    // Connections beyond the descriptors left after the database's files and the program's own would
    // be accepted only to fail.
    rlimit files{};
    unsigned connections = Limits.Connections;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        connections = unsigned(std::clamp<quint64>(files.rlim_cur, ReservedFiles + 1, ReservedFiles + connections) -
                               ReservedFiles);
    errno = 0;
    Daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, uint16_t(port), nullptr,
                              nullptr, &TServeCallbacks::Serve, this, MHD_OPTION_SOCK_ADDR,
                              reinterpret_cast<const sockaddr *>(&listenAddress), MHD_OPTION_NOTIFY_COMPLETED,
                              &TServeCallbacks::Completed, nullptr, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
                              MHD_OPTION_CONNECTION_TIMEOUT, Limits.IdleTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
                              connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, Limits.ConnectionsPerAddress,
                              MHD_OPTION_CONNECTION_MEMORY_LIMIT, Limits.RequestHeadBytes,
                              // A page of frames opens several connections at once, and many browsers do so together.
                              MHD_OPTION_LISTEN_BACKLOG_SIZE, unsigned(SOMAXCONN), MHD_OPTION_THREAD_POOL_SIZE,
                              EventThreadCount(), MHD_OPTION_END);
    if (!Daemon) {
        Error = QStringLiteral("端口 %1 无法使用：%2")
                    .arg(where, QString::fromLocal8Bit(std::strerror(errno ? errno : EADDRINUSE)));
        Workers.reset();
        return false;
    }
    return true;
}

void TWebHttpServer::Stop()
{
    if (!Daemon)
        return;
    // The workers finish the requests they hold and resume their connections; then the event threads
    // end with every connection.
    Workers->Close();
    MHD_stop_daemon(Daemon);
    Daemon = nullptr;
    Workers.reset();
}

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
