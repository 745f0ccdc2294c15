#pragma once
// The portal's HTTP server. A few event threads hold the open connections (an idle or slow one costs
// no worker); a complete request waits, its connection suspended, for one of a bounded pool of
// workers, which runs it through the site's dispatcher. An answer whose page's commits still wait for
// the disk stays suspended with its connection until their sync has ended, while the worker goes on.

#include <QString>
#include <memory>
#include <optional>

struct MHD_Connection;
struct MHD_Daemon;
struct TWebAnswer;
class TPacedEvents;
class TAnswerBytes;
class TConnectionGuard;
class TWebSite;
class TWorkerPool;

struct TWebHttpLimits {
    // A connection that sends nothing for this long is closed: while its request line and headers
    // are coming, and while it is kept open between requests.
    unsigned IdleTimeoutSeconds = 5;
    // A request's line and headers must be in within this long of its first byte, however they trickle.
    unsigned RequestHeadSeconds = 10;
    // After the headers, a body gets RequestHeadSeconds more and one second for every this many bytes.
    unsigned BodyBytesPerSecond = 2048;
    // The connections held at once, overall and from one address (a browser keeps about six, and an
    // office of a few hundred browsers shares one address). At a cap a new one takes the place of the
    // oldest that has not sent a whole request head within RoomAfterMs (idle, or sending a head), else
    // of the oldest receiving a body that long, else of the oldest that has sent no whole head yet and
    // was never served; otherwise it is refused (a paced line in the log): a client that sends its
    // request at once is served however fast slow senders come back, and a served client between two
    // requests keeps its connection.
    unsigned Connections = 4000;
    unsigned ConnectionsPerAddress = 1024;
    unsigned RoomAfterMs = 1000;
    // The request line and headers: longer ones are answered 414 or 431 with a page that says so, and
    // a line in the log. A connection's memory holds four times as much (the head, its cookies once
    // more, their records and the answer's headers), which is resident for each kept connection.
    size_t RequestHeadBytes = 16 * 1024;
    // A form's body: a longer one is answered 413.
    qsizetype BodyBytes = 64 * 1024;
    // The answers that wait for their readers, all together, each part that several answers share
    // (the replacement form's list of every employee) counted once: an answer that would go beyond is
    // refused, 503 with a page that says the server is busy.
    quint64 AnswerBytes = 256 * 1024 * 1024;
    // Page workers; 0: twice the processor cores.
    unsigned Workers = 0;
    // Stop waits this long for the pages in progress and the answers held for their sync; those still
    // running or held are abandoned.
    unsigned StopWaitMs = 3000;
};

class TWebHttpServer {
public:
    explicit TWebHttpServer(const TWebSite &site, const TWebHttpLimits &limits = {});
    ~TWebHttpServer();
    TWebHttpServer(const TWebHttpServer &) = delete;
    TWebHttpServer &operator=(const TWebHttpServer &) = delete;

    // Listens on address (empty: every local address); false, with the reason in ErrorText(), when the
    // port cannot be bound (taken, not allowed, or no such local address).
    bool Start(const QString &address, int port);
    // Stops listening and ends the connections; requests in progress finish first, and held answers
    // are delivered once synced, or they are answered 503 and abandoned after TWebHttpLimits::StopWaitMs.
    void Stop();
    bool IsRunning() const { return Daemon != nullptr; }
    // The most workers busy with a page at once since the last call.
    size_t TakePeakBusyWorkers();
    // The most bytes of answers held for their readers at once since the last call.
    quint64 TakePeakAnswerBytes();
    // The pages abandoned by stops: their threads may still run, on the site and its state.
    size_t AbandonedPages() const { return Abandoned; }
    QString ErrorText() const { return Error; }

private:
    friend struct TServeCallbacks;
    // The answer to a request whose target or head is over the budget, its line in the log written;
    // nothing for one within it.
    std::optional<TWebAnswer> HeadRefusal(MHD_Connection *connection, const char *url);
    // A line for a refused head, paced: the first at once, then at most one a minute with their count.
    void LogHeadRefusal(const QString &line);

    const TWebSite &Site;
    const TWebHttpLimits Limits;
    std::unique_ptr<TWorkerPool> Workers;
    std::unique_ptr<TConnectionGuard> Guard;
    std::unique_ptr<TAnswerBytes> Answers; // outlives the library's responses
    MHD_Daemon *Daemon = nullptr;
    QString Error;
    size_t Abandoned = 0;
    std::unique_ptr<TPacedEvents> HeadRefusals;
};

// Raises this process's limit of open files to the hard limit (every open connection takes one);
// the limit it has then.
quint64 RaiseOpenFileLimit();
