// The HTTP server under connections that browsers and attackers open: idle ones, many ones, requests
// with many ranges, over-long ones. The server runs in the test's process on the site's static files.
#include "AnswerBytes.h"
#include "AppPaths.h"
#include "HttpServer.h"
#include "PortalClient.h"
#include "WebSite.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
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

    static constexpr const char *KeptRequest = "GET /Style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // The answer to KeptRequest on a connection that stays open.
    static QByteArray Answer(QTcpSocket &socket)
    {
        const qsizetype size = StyleSheet().size();
        QByteArray answer;
        while ((answer.indexOf("\r\n\r\n") < 0 || answer.size() < answer.indexOf("\r\n\r\n") + 4 + size) &&
               socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer;
    }

    static bool AnsweredOn(QTcpSocket &socket)
    {
        socket.write(KeptRequest);
        return Answer(socket).startsWith("HTTP/1.1 200");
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
            QVERIFY(AnsweredOn(*socket));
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

    // At a cap (per address or overall) a new client is served: the server makes room by closing a
    // connection that sends nothing, before one that is receiving a request; with nothing idle, the one
    // that has been receiving longest.
    void fullServerMakesRoom_data()
    {
        QTest::addColumn<bool>("perAddress");
        QTest::addColumn<bool>("withIdle");
        QTest::newRow("per address, idle first") << true << true;
        QTest::newRow("overall, idle first") << false << true;
        QTest::newRow("per address, receiving") << true << false;
        QTest::newRow("overall, receiving") << false << false;
    }
    void fullServerMakesRoom()
    {
        QFETCH(bool, perAddress);
        QFETCH(bool, withIdle);
        TWebHttpLimits limits;
        limits.IdleTimeoutSeconds = 60;
        limits.RoomAfterMs = 50;
        (perAddress ? limits.ConnectionsPerAddress : limits.Connections) = withIdle ? 2 : 1;
        Serve(limits);
        const std::unique_ptr<QTcpSocket> idle = withIdle ? OpenIdle(Port) : nullptr;
        const std::unique_ptr<QTcpSocket> receiving = OpenIdle(Port);
        QVERIFY(receiving);
        receiving->write("POST /Login.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nLoginName=");
        QVERIFY(receiving->waitForBytesWritten(5000));
        // The server's event threads take in both connections, in whatever order, before the next.
        QTest::qWait(100);
        const std::unique_ptr<QTcpSocket> &expectedVictim = withIdle ? idle : receiving;
        QSignalSpy closed(expectedVictim.get(), &QTcpSocket::disconnected);

        QCOMPARE(HttpGet(Port, QStringLiteral("/Style.css")).Body, StyleSheet());
        QVERIFY(closed.count() > 0 || closed.wait(5000));
        if (withIdle) {
            receiving->waitForReadyRead(0); // takes in a close, if there was one
            QCOMPARE(receiving->state(), QAbstractSocket::ConnectedState);
        }
    }

    // At a cap the connections of busy clients are never closed to make room, whether between two
    // requests or sending one: the newcomer is refused instead, and every busy client is answered.
    void busyClientsKeepTheirConnectionsAtACap_data()
    {
        QTest::addColumn<bool>("perAddress");
        QTest::newRow("per address") << true;
        QTest::newRow("overall") << false;
    }
    void busyClientsKeepTheirConnectionsAtACap()
    {
        QFETCH(bool, perAddress);
        TWebHttpLimits limits;
        (perAddress ? limits.ConnectionsPerAddress : limits.Connections) = 4;
        Serve(limits);
        std::vector<std::unique_ptr<QTcpSocket>> busy;
        for (int i = 0; i < 4; ++i) {
            busy.push_back(OpenIdle(Port));
            QVERIFY(busy.back());
            QVERIFY(AnsweredOn(*busy.back()));
        }
        int failed = 0;
        int newcomersServed = 0;
        for (int round = 0; round < 20; ++round) {
            for (const auto &socket : busy)
                socket->write(KeptRequest);
            const std::unique_ptr<QTcpSocket> newcomer = OpenIdle(Port);
            if (newcomer && AnsweredOn(*newcomer))
                ++newcomersServed;
            for (const auto &socket : busy)
                failed += !Answer(*socket).startsWith("HTTP/1.1 200");
        }
        QCOMPARE(failed, 0);
        QCOMPARE(newcomersServed, 0);
    }

    // At the overall cap the connections that have not sent a whole request head in time are given up
    // first, the oldest first, also while they come back as fast as they are closed: a client that
    // sends its request at once is served every time.
    void drippersAtTheCapGiveWay()
    {
        TWebHttpLimits limits;
        limits.Connections = 40;
        limits.IdleTimeoutSeconds = 60;
        Serve(limits);
        std::atomic<bool> ending{false};
        std::thread drippers([this, &ending] {
            const std::string head = "GET /Index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ";
            std::vector<std::unique_ptr<THttpConnection>> held;
            for (int i = 0; i < 60; ++i)
                held.push_back(std::make_unique<THttpConnection>(Port, 100 + i % 3));
            std::vector<size_t> sent(held.size(), 0);
            for (int round = 0; !ending; ++round) {
                for (size_t i = 0; i < held.size(); ++i) {
                    if (held[i]->ClosedByServer()) {
                        sent[i] = 0;
                        held[i]->Connect();
                    }
                    // A byte every 200 ms; the first few at once.
                    if ((sent[i] < 4 || round % 10 == 0) &&
                        held[i]->SendByte(sent[i] < head.size() ? head[sent[i]] : 'a'))
                        ++sent[i];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QTest::qWait(2000); // every place taken, the drippers coming back as they are closed
        QStringList refused;
        for (int client = 0; client < 30; ++client) {
            const THttpReply reply = HttpGet(Port, QStringLiteral("/Style.css"));
            if (reply.Status != 200)
                refused << QString::number(reply.Status);
            QTest::qWait(50);
        }
        ending = true;
        drippers.join();
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(' ')));
    }

    // An office's browsers behind one address keep many connections at once: every one is served.
    void officeBehindOneAddressIsServed()
    {
        Serve({});
        std::vector<std::unique_ptr<QTcpSocket>> browsers;
        for (int index = 0; index < 200; ++index) {
            browsers.push_back(OpenIdle(Port));
            QVERIFY(browsers.back());
            browsers.back()->write(KeptRequest);
        }
        for (const auto &browser : browsers)
            QVERIFY(Answer(*browser).startsWith("HTTP/1.1 200"));
    }

    // A request that trickles in, a byte at a time, each in time for the idle time-out, is closed once
    // its whole time is up: while its headers come, and while its body comes.
    void drippingRequestIsClosed_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("headers") << QByteArray("GET /Style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: ");
        QTest::newRow("body") << QByteArray("POST /Login.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Content-Type: application/x-www-form-urlencoded\r\n"
                                            "Content-Length: 1000\r\n\r\nLoginName=");
    }
    void drippingRequestIsClosed()
    {
        QFETCH(QByteArray, head);
        TWebHttpLimits limits;
        limits.IdleTimeoutSeconds = 2;
        limits.RequestHeadSeconds = 1;
        limits.BodyBytesPerSecond = 1000;
        Serve(limits);
        const std::unique_ptr<QTcpSocket> socket = OpenIdle(Port);
        QVERIFY(socket);
        QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
        socket->write(head);
        // Far past the deadline (1 s, or 2 s for the body) and never silent for the idle time-out.
        for (int drip = 0; drip < 40 && closed.isEmpty(); ++drip) {
            socket->write("a");
            closed.wait(250);
        }
        QVERIFY(!closed.isEmpty());
    }

    // Framing as HTTP/1.1 asks of a server: what two readers could take two ways, and a Host missing
    // or repeated, is refused with 400 and the connection closed, so that the rest of the bytes are
    // never read as a request of their own; a transfer coding the server cannot read gets 501 at once.
    void framingIsCheckedAsAClass_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        const auto row = [](const char *name, const QByteArray &headers, int status) {
            QTest::newRow(name) << headers << status;
        };
        // Message body length: one way to read it, or none.
        row("length and chunked", host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400);
        row("chunked and length", host + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400);
        row("two lengths", host + "Content-Length: 5\r\nContent-Length: 62\r\n", 400);
        row("chunked twice", host + "Transfer-Encoding: chunked, chunked\r\n", 400);
        row("chunked not last", host + "Transfer-Encoding: chunked, gzip\r\n", 400);
        row("chunked in two lines", host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400);
        row("unknown coding", host + "Transfer-Encoding: gzip\r\n", 501);
        row("unknown coding before chunked", host + "Transfer-Encoding: gzip, chunked\r\n", 501);
        // Field syntax: no whitespace between a name and its colon, no folded lines.
        row("blank before colon", host + "Content-Length : 5\r\n", 400);
        row("tab before colon", host + "Content-Length\t: 5\r\n", 400);
        row("folded length", host + "Content-Length:\r\n 5\r\n", 400);
        row("folded coding", host + "Transfer-Encoding:\r\n\tchunked\r\n", 400);
        row("folded host", "Host:\r\n 127.0.0.1\r\nContent-Length: 5\r\n", 400);
        row("blank-led first line", " X-Note: a\r\n" + host + "Content-Length: 5\r\n", 400);
        // Host: exactly one in an HTTP/1.1 request.
        row("no host", "Content-Length: 5\r\n", 400);
        row("two hosts", host + host + "Content-Length: 5\r\n", 400);
    }
    void framingIsCheckedAsAClass()
    {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        Serve({});
        const std::unique_ptr<QTcpSocket> socket = OpenIdle(Port);
        QVERIFY(socket);
        // A chunked body's end, then a request of its own.
        socket->write("POST /Login.htm HTTP/1.1\r\n" + headers +
                      "Content-Type: application/x-www-form-urlencoded\r\n\r\n0\r\n\r\n" + KeptRequest);
        QByteArray answer;
        while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
            answer += socket->readAll();
        answer += socket->readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.constData());
        QVERIFY2(answer.count("HTTP/1.1 ") == 1, answer.constData());
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    }

    // Cookies of n bytes each, m of them, as a Cookie header line.
    static QByteArray Cookies(int count, int bytes)
    {
        QByteArray line = "Cookie: ";
        for (int i = 0; i < count; ++i)
            line += QByteArray(i ? "; C" : "C") + QByteArray::number(100000 + i) + '=' + QByteArray(bytes - 10, 'v');
        return line + "\r\n";
    }

    // A browser's cookies within the request-head budget are served, also on a page whose answer
    // carries headers of its own; a head beyond the budget gets 431 with the site's page that says so,
    // and a line in the log.
    void requestHeadsAtTheBudget_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("cookies"); // of 100 bytes each
        QTest::addColumn<int>("status");
        for (const char *target : {"/Index.htm", "/Login.htm"}) {
            const QByteArray method = qstrcmp(target, "/Login.htm") == 0 ? "POST" : "GET";
            const int served = method == "POST" ? 503 : 200; // the login has no database here
            for (const int cookies : {53, 60, 120, 160, 170, 200, 240})
                QTest::addRow("%s, %d cookies", target, cookies)
                    << method << QByteArray(target) << cookies << (cookies * 100 < 16 * 1024 - 200 ? served : 431);
        }
    }
    void requestHeadsAtTheBudget()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, cookies);
        QFETCH(int, status);
        Serve({});
        if (status == 431)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral("^请求头过长（\\d+ 字节，最多 16384 字节）")));
        const THttpReply reply = HttpRequest(Port, method, target, method == "POST" ? "LoginName=a&Password=b" : "",
                                             "application/x-www-form-urlencoded", Cookies(cookies, 100));
        QCOMPARE(reply.Status, status);
        if (status == 431)
            QVERIFY2(reply.Text().contains(QStringLiteral("请求头过大")), reply.Body.constData());
    }

    // Heads beyond the budget, up to three times as large, of small cookies and of large ones, are all
    // answered 431, never with a closed connection.
    void oversizedHeadsAreAlwaysAnswered()
    {
        Serve({});
        for (const int bytes : {50, 100, 300, 4000}) {
            QStringList unanswered;
            for (int count = 16 * 1024 / bytes + 1; count * bytes < 3 * 16 * 1024; count += bytes < 100 ? 2 : 1) {
                const int status = HttpRequest(Port, "GET", "/Index.htm", {}, {}, Cookies(count, bytes)).Status;
                if (status != 431)
                    unanswered << QStringLiteral("%1 cookies of %2 bytes: %3").arg(count).arg(bytes).arg(status);
            }
            QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join('\n')));
        }
    }

    // The answers held for their readers count each shared part once, however many answers carry it,
    // and refuse what goes beyond the limit, but for what is forced; what is given back is free again.
    void answerBytesCountSharedPartsOnce()
    {
        TAnswerBytes bytes(1100);
        TWebAnswer form;
        form.Body = QByteArray(100, 'h');
        form.Parts = {QByteArray(500, 'r'), QByteArray(10, 't')};
        std::vector<TWebAnswer> answers(5, form);
        for (TWebAnswer &answer : answers) {
            answer.Body.detach(); // each answer's own head
            QVERIFY(bytes.Take(answer, false));
        }
        QCOMPARE(bytes.Held(), quint64(5 * 100 + 500 + 10));
        TWebAnswer other;
        other.Body = QByteArray(400, 'o');
        QVERIFY(!bytes.Take(other, false));
        QCOMPARE(bytes.Held(), quint64(1010));
        QVERIFY(bytes.Take(other, true));
        QCOMPARE(bytes.TakePeak(), quint64(1410));
        bytes.Give(other);
        for (size_t i = 0; i + 1 < answers.size(); ++i)
            bytes.Give(answers[i]);
        QCOMPARE(bytes.Held(), quint64(100 + 500 + 10)); // the last answer still holds the shared parts
        bytes.Give(answers.back());
        QCOMPARE(bytes.Held(), quint64(0));
        QCOMPARE(bytes.TakePeak(), quint64(1410)); // held when the peak was last taken
        QCOMPARE(bytes.TakePeak(), quint64(0));
    }

    // Clients that ask for large answers and read nothing hold no more than the answers' limit: the
    // answers beyond it are refused with the busy page, and the bytes are free again once the
    // connections close.
    void unreadAnswersStayWithinTheirLimit()
    {
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath("WWW")));
        QFile big(home.filePath("WWW/Big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(QByteArray(16 * 1024 * 1024, 'b')) == 16 * 1024 * 1024);
        big.close();
        const QByteArray oldHome = qgetenv("KRV_HOME");
        qputenv("KRV_HOME", home.path().toUtf8());
        State.FindWwwFolder();
        qputenv("KRV_HOME", oldHome);
        TWebHttpLimits limits;
        limits.AnswerBytes = 40 * 1024 * 1024;
        Serve(limits);
        std::vector<std::unique_ptr<QTcpSocket>> readers;
        QList<QByteArray> statuses;
        for (int i = 0; i < 6; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(4096); // reads little, and then nothing
            socket->connectToHost(QHostAddress::LocalHost, quint16(Port));
            QVERIFY(socket->waitForConnected(5000));
            socket->write("GET /Big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QVERIFY(socket->waitForReadyRead(5000));
            statuses << socket->read(12);
            readers.push_back(std::move(socket));
        }
        QCOMPARE(statuses.count("HTTP/1.1 200"), 2);
        QCOMPARE(statuses.count("HTTP/1.1 503"), 4);
        QVERIFY(Server->TakePeakAnswerBytes() <= limits.AnswerBytes);
        readers.clear();
        State.FindWwwFolder();
        QTRY_COMPARE(Server->TakePeakAnswerBytes(), quint64(0));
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
