#include "AnswerWatch.h"
#include "ProgramLog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace {

// How often the sockets are looked at: a time-out is noticed this much late at most.
constexpr std::chrono::milliseconds LookEvery{100};

} // namespace

class TAnswerWatch::TWatcher {
public:
    static TWatcher &Instance()
    {
        static TWatcher watcher;
        return watcher;
    }

    ~TWatcher()
    {
        {
            std::lock_guard guard(Lock);
            Ending = true;
        }
        Wake.notify_all();
        if (Thread.joinable())
            Thread.join();
    }

    void Add(TAnswerWatch::TTicket *ticket)
    {
        {
            std::lock_guard guard(Lock);
            Tickets.insert(ticket);
            if (!Thread.joinable())
                Thread = std::thread([this] { Run(); });
        }
        Wake.notify_all();
    }

    void SetInUse(TAnswerWatch::TTicket *ticket, bool inUse)
    {
        std::lock_guard guard(Lock);
        if (inUse && !ticket->InUse)
            ticket->InUseSince = std::chrono::steady_clock::now();
        ticket->InUse = inUse;
    }

    // Under the lock, so that a socket is never shut down after its owner went on to close it.
    void Remove(TAnswerWatch::TTicket *ticket)
    {
        std::lock_guard guard(Lock);
        Tickets.erase(ticket);
    }

private:
    TWatcher() = default;

    // The milliseconds that the socket has waited for an answer: since it last sent, when it has
    // received nothing since (or in the same tick); 0 when it waits for nothing.
    static unsigned WaitedMs(int socket)
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return 0;
        // Both count back from now: the last send came after the last data received.
        return info.tcpi_last_data_sent <= info.tcpi_last_data_recv ? info.tcpi_last_data_sent : 0;
    }

    void Run()
    {
        std::unique_lock guard(Lock);
        while (!Ending) {
            Wake.wait_for(guard, LookEvery, [this] { return Ending || Tickets.empty(); });
            if (Tickets.empty())
                Wake.wait(guard, [this] { return Ending || !Tickets.empty(); });
            const auto now = std::chrono::steady_clock::now();
            for (TAnswerWatch::TTicket *ticket : Tickets) {
                if (ticket->Shut || !ticket->InUse)
                    continue;
                // A request sent before the socket was put in use was answered: the last stamps of a
                // rest look like a request that has waited since.
                const auto inUseMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - ticket->InUseSince);
                if (std::min<long long>(WaitedMs(ticket->Socket), inUseMs.count()) < ticket->LimitMs)
                    continue;
                // Marked first: the waiting thread looks at the mark as soon as its statement fails.
                ticket->Shut = true;
                ::shutdown(ticket->Socket, SHUT_RDWR);
                LogLine(QStringLiteral("数据库服务器 %1 在 %2 秒内没有回答，连接已断开")
                            .arg(ticket->Where)
                            .arg(double(ticket->LimitMs) / 1000.0));
            }
        }
    }

    std::mutex Lock;
    std::condition_variable Wake;
    std::set<TAnswerWatch::TTicket *> Tickets;
    bool Ending = false;
    std::thread Thread;
};

TAnswerWatch::TTicket::~TTicket() { TWatcher::Instance().Remove(this); }

void TAnswerWatch::TTicket::SetInUse(bool inUse) { TWatcher::Instance().SetInUse(this, inUse); }

void TAnswerWatch::TTicket::Unwatch() { TWatcher::Instance().Remove(this); }

std::unique_ptr<TAnswerWatch::TTicket> TAnswerWatch::Watch(int socket, int limitMs, const QString &where)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (limitMs <= 0 || socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return nullptr;
    std::unique_ptr<TTicket> ticket(new TTicket(socket, limitMs, where));
    TWatcher::Instance().Add(ticket.get());
    return ticket;
}
