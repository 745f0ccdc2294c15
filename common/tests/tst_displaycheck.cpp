// Whether a display can be reached decides between a window and the offscreen platform.
#include "DisplayCheck.h"

#include <QLocalServer>
#include <QTcpServer>
#include <QtTest>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TestDisplayCheck : public QObject {
    Q_OBJECT

    QTemporaryDir Runtime;

    static void SetDisplays(const QByteArray &x11, const QByteArray &wayland)
    {
        qputenv("DISPLAY", x11);
        qputenv("WAYLAND_DISPLAY", wayland);
    }

    // A local X server listens on the abstract socket "/tmp/.X11-unix/X<display>"; one on another
    // host (here the loopback) on TCP port 6000 + display.
    int LocalDisplay = -1;
    int LocalSocket = -1;
    int RemoteDisplay = -1;
    QTcpServer RemoteServer;

private slots:
    void initTestCase()
    {
        for (int display = 4700 + int(getpid() % 200); display < 5000 && LocalSocket < 0; ++display) {
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(display);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
        for (quint16 port = 6090; port < 6100 && !RemoteServer.isListening(); ++port)
            RemoteServer.listen(QHostAddress::LocalHost, port);
        QVERIFY(RemoteServer.isListening());
        RemoteDisplay = RemoteServer.serverPort() - 6000;
    }
    void cleanupTestCase() { ::close(LocalSocket); }

    void init()
    {
        // The test's X server takes every connection that the checks made, as a real one does.
        while (true) {
            const int accepted = ::accept4(LocalSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (accepted < 0)
                break;
            ::close(accepted);
        }
        qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
        qunsetenv("QT_QPA_PLATFORM");
    }

    void namesWithoutServerAreUnreachable_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        QTest::newRow("none") << QByteArray() << QByteArray();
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
        QVERIFY(UseOffscreenWithoutDisplay());
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    }

    // Every valid form of a display name that a server listens on counts; before, a local display
    // without a screen number (":0", the usual X11 desktop) was taken for no display at all.
    void listeningServersAreReachable_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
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
        QTest::newRow("wayland beside an unusable x11 name") << QByteArray("nonsense") << QByteArray("wayland-test");
    }
    void listeningServersAreReachable()
    {
        QFETCH(QByteArray, x11);
        QFETCH(QByteArray, wayland);
        QLocalServer waylandServer;
        QVERIFY(waylandServer.listen(Runtime.filePath("wayland-test")));
        SetDisplays(x11, wayland);
        QVERIFY(DisplayReachable());
        QVERIFY(!UseOffscreenWithoutDisplay());
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    }

    void aChosenPlatformIsKept()
    {
        SetDisplays(QByteArray(), QByteArray());
        qputenv("QT_QPA_PLATFORM", "xcb");
        QVERIFY(!UseOffscreenWithoutDisplay());
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb"));
    }
};

QTEST_GUILESS_MAIN(TestDisplayCheck)
#include "tst_displaycheck.moc"
