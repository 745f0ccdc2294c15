#pragma once
// The portal's HTTP server: a listener thread and a pool of request threads; every request goes to
// the site's dispatcher.

#include <QString>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}
class TWebSite;

class TWebHttpServer {
public:
    explicit TWebHttpServer(const TWebSite &site);
    ~TWebHttpServer();
    TWebHttpServer(const TWebHttpServer &) = delete;
    TWebHttpServer &operator=(const TWebHttpServer &) = delete;

    // Listens on address (empty: every local address); false, with the reason in ErrorText(), when the
    // port cannot be bound (taken, not allowed, or no such local address).
    bool Start(const QString &address, int port);
    // Stops listening and ends the connections; requests in progress finish first.
    void Stop();
    bool IsRunning() const { return Server != nullptr; }
    QString ErrorText() const { return Error; }

    // Request threads: each keep-alive connection holds one while it stays open.
    static constexpr int ThreadCount = 96;

private:
    const TWebSite &Site;
    std::unique_ptr<httplib::Server> Server;
    std::thread Listener;
    QString Error;
};
