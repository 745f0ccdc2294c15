// Whether a display can be reached decides between a window and the offscreen platform.
#include "DisplayCheck.h"

#include <QLocalServer>
#include <QTcpServer>
#include <QtTest>

class TestDisplayCheck : public QObject {
    Q_OBJECT

    QTemporaryDir Runtime;

    static void SetDisplays(const QByteArray &x11, const QByteArray &wayland)
    {
        qputenv("DISPLAY", x11);
        qputenv("WAYLAND_DISPLAY", wayland);
    }

private slots:
    void init()
    {
        qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
        qunsetenv("QT_QPA_PLATFORM");
    }

    void namesWithoutServerAreUnreachable_data()
    {
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QByteArray>("wayland");
        QTest::newRow("none") << QByteArray() << QByteArray();
        QTest::newRow("local display nobody serves") << QByteArray(":4711") << QByteArray();
        QTest::newRow("not a display name") << QByteArray("nonsense") << QByteArray();
        QTest::newRow("wayland socket missing") << QByteArray() << QByteArray("wayland-4711");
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

    void listeningServersAreReachable()
    {
        QLocalServer wayland;
        QVERIFY(wayland.listen(Runtime.filePath("wayland-test")));
        SetDisplays(QByteArray(), "wayland-test");
        QVERIFY(DisplayReachable());
        QVERIFY(!UseOffscreenWithoutDisplay());
        QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

        // A display on another host (here the loopback) is display number N on TCP port 6000 + N.
        QTcpServer x11;
        for (quint16 port = 6090; port < 6100 && !x11.isListening(); ++port)
            x11.listen(QHostAddress::LocalHost, port);
        QVERIFY(x11.isListening());
        SetDisplays("127.0.0.1:" + QByteArray::number(x11.serverPort() - 6000) + ".0", QByteArray());
        QVERIFY(DisplayReachable());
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
