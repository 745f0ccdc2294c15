// Whether a display can be reached decides between a window and the offscreen platform.
#include "DisplayCheck.h"

#include <QLocalServer>
#include <QtTest>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

class TestDisplayCheck : public QObject {
    Q_OBJECT

    QTemporaryDir Runtime;

    // Both variables are set on every call, so values from an earlier row never carry over.
    static void SetDisplays(const QByteArray &x11, const QByteArray &wayland)
    {
        qputenv("DISPLAY", x11);
        qputenv("WAYLAND_DISPLAY", wayland);
    }

    // A local X server listens on the abstract socket "/tmp/.X11-unix/X<display>"; one on another
    // host (here the loopback) on TCP port 6000 + display. Both answer the connection set-up with
    // XAnswer: 1 admitted, 0 refused.
    int LocalDisplay = -1;
    int LocalSocket = -1;
    int RemoteDisplay = -1;
    int RemoteSocket = -1;
    // The server thread reads the first reply byte here while test functions change it, so it is
    // atomic.
    std::atomic<char> XAnswer{1};
    // Set once in cleanupTestCase; the server loop checks it after each poll timeout.
    std::atomic<bool> Ending{false};
    std::thread XServer;

    // Each accepted client gets one read and one 8-byte reply, then the connection is closed. Only
    // the first byte varies.
    void ServeX()
    {
        pollfd listening[2] = {{LocalSocket, POLLIN, 0}, {RemoteSocket, POLLIN, 0}};
        while (!Ending) {
            // The 50 ms timeout bounds how long the thread takes to see Ending after it is set.
            if (::poll(listening, 2, 50) <= 0)
                continue;
            for (const pollfd &each : listening) {
                if (!(each.revents & POLLIN))
                    continue;
                const int client = ::accept4(each.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                char request[64];
                if (::recv(client, request, sizeof request, 0) > 0) {
                    const char answer[8] = {XAnswer.load(), 0, 0, 11, 0, 0, 0, 0};
                    // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE.
                    // The send result is ignored.
                    [[maybe_unused]] const ssize_t sent = ::send(client, answer, sizeof answer, MSG_NOSIGNAL);
                }
                ::close(client);
            }
        }
    }

private slots:
    void initTestCase()
    {
        // The search starts at 4700 + pid % 200 and stops below 5000, so separate runs are likely
        // to pick different numbers; pid 12345 starts at 4845.
        for (int display = 4700 + int(getpid() % 200); display < 5000 && LocalSocket < 0; ++display) {
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(display);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // Copying after the first byte leaves it zero, which makes a Linux abstract socket
            // that creates no file.
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // The address length counts the leading zero and the name with no terminating NUL,
            // because abstract names are delimited by length.
            if (::bind(sock, reinterpret_cast<const sockaddr *>(&address),
                       socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
                ::listen(sock, 16) == 0) {
                LocalSocket = sock;
                LocalDisplay = display;
            } else {
                ::close(sock);
            }
        }
        QVERIFY(LocalSocket >= 0);
        // Loopback TCP ports 6090 to 6099 are tried.
        for (int display = 90; display < 100 && RemoteSocket < 0; ++display) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(6000 + display));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                ::listen(sock, 16) == 0) {
                RemoteSocket = sock;
                RemoteDisplay = display;
            } else {
                ::close(sock);
            }
        }
        QVERIFY(RemoteSocket >= 0);
        // The thread starts only after both sockets are listening, since ServeX polls them both.
        XServer = std::thread([this] { ServeX(); });
    }
    void cleanupTestCase()
    {
        Ending = true;
        // join returns within about one poll timeout of Ending being set.
        XServer.join();
        ::close(LocalSocket);
        ::close(RemoteSocket);
    }

    void init()
    {
        // Reset because refusedDisplayGivesOffscreen sets the answer to refuse.
        XAnswer = 1;
        // Wayland socket names are resolved in this temporary directory.
        qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
        // XAUTHORITY points at a file in the temporary directory that no code here creates.
        qputenv("XAUTHORITY", Runtime.filePath("no-authority").toUtf8());
        // Cleared because the function under test may set it, and aChosenPlatformIsKept depends on
        // its starting value.
        qunsetenv("QT_QPA_PLATFORM");
    }

    void namesWithoutServerAreUnreachable_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        QTest::newRow("none") << QByteArray() << QByteArray();
        // 4699 is just below the first number initTestCase tries, so nothing here listens on it.
        QTest::newRow("local display nobody serves") << QByteArray(":4699") << QByteArray();
        QTest::newRow("not a display name") << QByteArray("nonsense") << QByteArray();
        QTest::newRow("wayland socket missing") << QByteArray() << QByteArray("wayland-4711");
        QTest::newRow("display number not a number") << QByteArray(":x.0") << QByteArray();
        QTest::newRow("host without display number") << QByteArray("127.0.0.1:") << QByteArray();
    }
    void namesWithoutServerAreUnreachable()
    {
        QFETCH(QByteArray, x11);
        QFETCH(QByteArray, wayland);
        SetDisplays(x11, wayland);
        QVERIFY(!DisplayReachable());
        // An unreachable display must return a message and switch the platform to offscreen.
        QVERIFY(UseOffscreenWithoutDisplay().contains(QStringLiteral("没有可用的显示")));
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    }

    // Every valid form of a display name that a server listens on counts; before, a local display
    // without a screen number (":0", the usual X11 desktop) was taken for no display at all.
    void listeningServersAreReachable_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        // Data functions run after initTestCase, so both display numbers are already known here.
        const QByteArray local = QByteArray::number(LocalDisplay);
        const QByteArray remote = QByteArray::number(RemoteDisplay);
        QTest::newRow("local") << ":" + local << QByteArray();
        QTest::newRow("local with screen") << ":" + local + ".0" << QByteArray();
        QTest::newRow("unix") << "unix:" + local << QByteArray();
        QTest::newRow("unix with screen") << "unix:" + local + ".1" << QByteArray();
        QTest::newRow("host") << "127.0.0.1:" + remote << QByteArray();
        QTest::newRow("host with screen") << "127.0.0.1:" + remote + ".0" << QByteArray();
        QTest::newRow("host name") << "localhost:" + remote << QByteArray();
        QTest::newRow("wayland name") << QByteArray() << QByteArray("wayland-test");
        QTest::newRow("wayland path") << QByteArray() << Runtime.filePath("wayland-test").toUtf8();
        // A usable Wayland socket is enough even when the X11 name cannot be parsed.
        QTest::newRow("wayland beside an unusable x11 name") << QByteArray("nonsense") << QByteArray("wayland-test");
    }
    void listeningServersAreReachable()
    {
        QFETCH(QByteArray, x11);
        QFETCH(QByteArray, wayland);
        // A fresh listener at the runtime directory's wayland-test serves each row.
        QLocalServer waylandServer;
        QVERIFY(waylandServer.listen(Runtime.filePath("wayland-test")));
        SetDisplays(x11, wayland);
        QVERIFY(DisplayReachable());
        QCOMPARE(UseOffscreenWithoutDisplay(), QString());
        // A reachable display leaves the platform variable unset.
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }

    // An X server that refuses this client (no authorization: after su, sudo or over SSH) would make
    // the platform plugin abort; the program runs offscreen and says why. The authority file's
    // cookie for the display is what the server is offered.
    void refusedDisplayGivesOffscreen_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::newRow("local") << ":" + QByteArray::number(LocalDisplay);
        QTest::newRow("host") << "127.0.0.1:" + QByteArray::number(RemoteDisplay) + ".0";
    }
    void refusedDisplayGivesOffscreen()
    {
        QFETCH(QByteArray, x11);
        // The fake server now answers with 0, which is a refusal.
        XAnswer = 0;
        SetDisplays(x11, QByteArray());
        // A refusal is reported as its own state, apart from a display nobody serves.
        QCOMPARE(DisplayState(), TDisplayState::Refused);
        const QString reason = UseOffscreenWithoutDisplay();
        // The message must name the refused display as well as give the reason.
        QVERIFY2(reason.contains(QStringLiteral("拒绝了连接")) && reason.contains(QString::fromLatin1(x11)),
                 qPrintable(reason));
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    }

    void aChosenPlatformIsKept()
    {
        // Even with no display at all, an explicitly chosen platform is kept and no message is
        // returned.
        SetDisplays(QByteArray(), QByteArray());
        qputenv("QT_QPA_PLATFORM", "xcb");
        QCOMPARE(UseOffscreenWithoutDisplay(), QString());
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    }
};

// GUI-less main, so the test itself loads no platform plugin.
QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
