// The HTTP server under connections that browsers and attackers open: idle ones, many ones, requests
// with many ranges, over-long ones. The server runs in the test's process on the site's static files.
#include "AppPaths.h"
#include "HttpServer.h"
#include "WebSite.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A connection that sends nothing.
std::unique_ptr<QTcpSocket> OpenIdle(int port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

} // namespace

class TestWebHttpServer : public QObject {
    Q_OBJECT

    TWebState State;
    TWebSite Site{State};
    std::unique_ptr<TWebHttpServer> Server;
    int Port = 0;

    // The server with these limits on a free port.
    void Serve(const TWebHttpLimits &limits)
    {
        Server = std::make_unique<TWebHttpServer>(Site, limits);
        Port = FreeTcpPort();
        QVERIFY2(Server->Start(QString(), Port), qPrintable(Server->ErrorText()));
    }

    static QByteArray StyleSheet()
    {
        QFile file(QDir(ResourcePath(QStringLiteral("WWW"))).filePath(QStringLiteral("Style.css")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void cleanup() { Server.reset(); }

    // Silent connections are closed after the time-out: one that never sent its request, and one
    // kept open after its answer.
    void idleConnectionIsClosed_data()
    {
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("nothing sent") << false;
        QTest::newRow("kept after an answer") << true;
    }
    void idleConnectionIsClosed()
    {
        QFETCH(bool, answeredFirst);
        TWebHttpLimits limits;
        limits.IdleTimeoutSeconds = 1;
        Serve(limits);
        const std::unique_ptr<QTcpSocket> socket = OpenIdle(Port);
        QVERIFY(socket);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        if (answeredFirst) {
            socket->write("GET /Style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QVERIFY(socket->waitForReadyRead(5000));
            QVERIFY(socket->readAll().startsWith("HTTP/1.1 200"));
        }
        QVERIFY(closed.wait(10000));
    }

    // 150 connections that send nothing hold no worker: a request is answered while they all stay open.
    void idleConnectionsDoNotHoldRequests()
    {
        TWebHttpLimits limits;
        limits.IdleTimeoutSeconds = 60;
        limits.ConnectionsPerAddress = 200;
        limits.Workers = 2;
        Serve(limits);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int index = 0; index < 150; ++index) {
            idle.push_back(OpenIdle(Port));
            QVERIFY(idle.back());
        }
        const THttpReply reply = HttpGet(Port, QStringLiteral("/Style.css"));
        QCOMPARE(reply.Status, 200);
        QCOMPARE(reply.Body, StyleSheet());
        for (const auto &socket : idle) {
            socket->waitForReadyRead(0); // takes in a close, if there was one
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        }
    }

    // Past the cap the server closes a new connection from the same address at once.
    void connectionsPerAddressAreCapped()
    {
        TWebHttpLimits limits;
        limits.IdleTimeoutSeconds = 60;
        limits.ConnectionsPerAddress = 4;
        Serve(limits);
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int index = 0; index < 4; ++index)
            held.push_back(OpenIdle(Port));
        const std::unique_ptr<QTcpSocket> extra = OpenIdle(Port);
        QVERIFY(extra);
        QSignalSpy closed(extra.get(), &QTcpSocket::disconnected);
        QVERIFY(closed.wait(5000));
        held.pop_back();
        QTRY_COMPARE(HttpGet(Port, QStringLiteral("/Style.css")).Status, 200);
    }

    // A Range header is ignored: the file comes once, whole, however many ranges are asked for.
    void rangesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("one range") << QByteArray("bytes=0-9");
        QByteArray many = "bytes=0-";
        for (int index = 1; index < 2700; ++index)
            many += ",0-";
        QTest::newRow("2,700 ranges") << many;
    }
    void rangesAreIgnored()
    {
        QFETCH(QByteArray, range);
        Serve({});
        const THttpReply reply = HttpRequest(Port, "GET", "/Style.css", {}, {}, "Range: " + range + "\r\n");
        QCOMPARE(reply.Status, 200);
        QCOMPARE(reply.Body, StyleSheet());
    }

    // The path's %XX escapes are undone; a '+' in a path is no blank.
    void pathEscapes()
    {
        Serve({});
        const THttpReply escaped = HttpRequest(Port, "GET", "/Style%2Ecss");
        QCOMPARE(escaped.Status, 200);
        QCOMPARE(escaped.Body, StyleSheet());
        QCOMPARE(HttpRequest(Port, "GET", "/Style+css").Status, 404);
    }

    // Requests over the limits are refused with their status, not read on without end.
    void overlongRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("request line") << QByteArray("GET") << "/Style.css?x=" + QByteArray(20000, 'a') << QByteArray()
                                      << QByteArray() << 414;
        QTest::newRow("headers") << QByteArray("GET") << QByteArray("/Style.css")
                                 << "X-Filler: " + QByteArray(20000, 'a') + "\r\n"
                                 << QByteArray() << 431;
        QTest::newRow("form body") << QByteArray("POST") << QByteArray("/Login.htm") << QByteArray()
                                   << "LoginName=" + QByteArray(100000, 'a') << 413;
    }
    void overlongRequestsAreRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        Serve({});
        QCOMPARE(HttpRequest(Port, method, target, body, "application/x-www-form-urlencoded", headers).Status, status);
    }
};

QTEST_GUILESS_MAIN(TestWebHttpServer)
#include "tst_webhttpserver.moc"
