#include "HttpServer.h"
#include "WebSite.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/socket.h>

namespace {

class TListeningServer : public httplib::Server {
public:
    // The library listens with a backlog of 5; a page of frames opens several connections at once,
    // and many browsers do so together.
    bool WidenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

} // namespace

TWebHttpServer::TWebHttpServer(const TWebSite &site) : Site(site) {}

TWebHttpServer::~TWebHttpServer()
{
    Stop();
}

bool TWebHttpServer::Start(const QString &address, int port)
{
    Stop();
    auto server = std::make_unique<TListeningServer>();
    server->new_task_queue = [] { return new httplib::ThreadPool(ThreadCount); };
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);
    server->set_payload_max_length(1 << 20);
    // Only SO_REUSEADDR: with SO_REUSEPORT a second program could bind the same port unnoticed.
    server->set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    const auto serve = [this](const httplib::Request &httpRequest, httplib::Response &httpResponse) {
        TWebRequest request;
        request.Method = QString::fromStdString(httpRequest.method);
        request.Path = QString::fromUtf8(httpRequest.path);
        for (const auto &[name, value] : httpRequest.params)
            request.Parameters.append({QString::fromUtf8(name), QString::fromUtf8(value)});
        const TWebAnswer answer = Site.Handle(request);
        if (!answer.Location.isEmpty()) {
            httpResponse.set_redirect(answer.Location.toStdString(), answer.Status);
            return;
        }
        httpResponse.status = answer.Status;
        httpResponse.set_content(answer.Body.constData(), size_t(answer.Body.size()), answer.ContentType.constData());
    };
    const std::string everything = ".*";
    server->Get(everything, serve);
    server->Post(everything, serve);
    server->Put(everything, serve);
    server->Delete(everything, serve);
    server->Patch(everything, serve);
    server->Options(everything, serve);

    if (port < 1 || port > 65535 || !server->bind_to_port(address.isEmpty() ? "0.0.0.0" : address.toStdString(), port) || !server->WidenBacklog()) {
        Error = QStringLiteral("端口 %1:%2 无法使用：%3")
                    .arg(address.isEmpty() ? QStringLiteral("*") : address)
                    .arg(port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    Server = std::move(server);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    Listener = std::thread([listening = Server.get(), ended] {
        listening->listen_after_bind();
        *ended = true;
    });
    // The library's stop() does nothing until its loop runs: wait for that, so that a stop right
    // after the start is not lost.
    while (!Server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void TWebHttpServer::Stop()
{
    if (!Server)
        return;
    Server->stop();
    if (Listener.joinable())
        Listener.join();
    Server.reset();
}
