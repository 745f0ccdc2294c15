// The management client's link: how a connection that cannot be made or is broken is reported, and
// how replies are read.
#include "ManagerProtocol.h"
#include "ServerLink.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

// Tests of TServerLink against a QTcpServer on localhost, covering failed and broken connections,
// and of the protocol parsing functions on sample replies.
class TestServerLink : public QObject {
    Q_OBJECT
private slots:
    void refusedConnectionIsReportedAsConnecting()
    {
        // The port is bound and then released, so nothing listens on it and the connect is
        // refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        TServerLink link;
        QSignalSpy failed(&link, &TServerLink::ConnectionFailed);
        link.ConnectToServer("127.0.0.1", port);
        QVERIFY(failed.wait(5000));
        // The spy stores the error as a QVariant, so it is converted back to SocketError before
        // comparing.
        QCOMPARE(failed.first().at(0).value<QAbstractSocket::SocketError>(), QAbstractSocket::ConnectionRefusedError);
        // For a refused connect the test expects the second argument to be true.
        QCOMPARE(failed.first().at(1).toBool(), true);
        // Send has to fail once the connect has failed.
        QVERIFY(!link.Send("Time"));
    }

    void repliesArriveWholeAndAnOversizedOneEndsTheLink()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TServerLink link;
        QSignalSpy replies(&link, &TServerLink::ReplyReceived);
        QSignalSpy disconnected(&link, &TServerLink::Disconnected);
        QSignalSpy failed(&link, &TServerLink::ConnectionFailed);
        link.ConnectToServer("127.0.0.1", server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket *peer = server.nextPendingConnection();
        // Polls while running the event loop, since the link's connected state is updated from
        // socket signals processed there.
        QTRY_VERIFY(link.IsConnected());

        // A reply split across writes (the link reads the first part alone), then two in one write.
        const QByteArray machine = FrameMessage("Machine,1\r\n1,2,3,门口\\,一号,127.0.0.1,4370,已连接,,,,,");
        // This only finds the socket if it is a QObject child of the link.
        auto *linkSocket = link.findChild<QTcpSocket *>();
        QVERIFY(linkSocket);
        QSignalSpy partRead(linkSocket, &QIODevice::readyRead);
        peer->write(machine.left(7));
        peer->flush();
        QVERIFY(partRead.wait(5000));
        // No bytes are left on the socket, yet no reply has been emitted: the link has buffered
        // the partial frame itself.
        QCOMPARE(linkSocket->bytesAvailable(), 0);
        QVERIFY(replies.isEmpty());
        // The rest of the first frame and two whole frames arrive in one write, and each has to
        // become its own reply.
        peer->write(machine.mid(7) + FrameMessage("Time,2026-01-01 08:00") + FrameMessage("WorkTimeSetup"));
        QTRY_COMPARE(replies.size(), 3);
        const QString reply = replies.at(0).at(0).toString();
        QCOMPARE(ReplyCommand(reply), QStringLiteral("Machine"));
        // The escaped comma in "门口\,一号" is not a field separator and comes back unescaped.
        QCOMPARE(ParseMachineRecord(ReplyRecords(reply).first()).MachName, QStringLiteral("门口,一号"));
        QCOMPARE(replies.at(1).at(0).toString(), QStringLiteral("Time,2026-01-01 08:00"));

        // Checks what the link writes for this step by reading it back through TMessageReader.
        QVERIFY(link.AnswerStep("ViewUser", true));
        QTRY_VERIFY(peer->bytesAvailable() > 0);
        TMessageReader reader;
        reader.Append(peer->readAll());
        // value_or makes a missing message fail the comparison instead of leaving it without a
        // value.
        QCOMPARE(reader.Next().value_or("<none>"), QStringLiteral("ViewUser,Cancel"));

        QByteArray header(4, '\0');
        // A length one past the limit is refused from the header alone, before any body arrives.
        qToBigEndian<quint32>(quint32(MaxMessageBytes + 1), header.data());
        peer->write(header);
        QTRY_COMPARE(disconnected.size(), 1);
        // No fourth reply: the oversized frame is never delivered. ConnectionFailed stays silent
        // because the connection had been made.
        QCOMPARE(replies.size(), 3);
        QVERIFY(failed.isEmpty());
    }

    void loginReplyCarriesTheDatabase_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("port");
        // In the C++ source, "\\," is a backslash before a comma, and "\\\\" is two backslashes
        // that should parse to one.
        QTest::newRow("postgresql") << "Login,1,db\\,host,6543,u,p\\\\w,postgresql"
                                    << "1" << int(TDatabaseEngine::PostgreSql) << 6543;
        // The empty port field falls back to 5432.
        QTest::newRow("port not a number") << "Login,1,db,,u,p,postgresql"
                                           << "1" << int(TDatabaseEngine::PostgreSql) << 5432;
        QTest::newRow("embedded database") << "Login,1,/srv/KRVData.db,0,,,sqlite"
                                           << "1" << int(TDatabaseEngine::Sqlite) << 0;
        // A refused login carries no database, and Sqlite with port 0 are the expected values.
        QTest::newRow("refused") << "Login,0"
                                 << "0" << int(TDatabaseEngine::Sqlite) << 0;
    }
    void loginReplyCarriesTheDatabase()
    {
        QFETCH(QString, reply);
        QFETCH(QString, code);
        QFETCH(int, engine);
        QFETCH(int, port);
        const TLoginReply login = ParseLoginReply(reply);
        QCOMPARE(login.Code, code);
        QCOMPARE(int(login.Database.Engine), engine);
        QCOMPARE(login.Database.Port, port);
        // Only the first row has an escaped address and password, so only it gets these checks.
        if (reply.contains("db\\,host")) {
            QCOMPARE(login.Database.Address, QStringLiteral("db,host"));
            QCOMPARE(login.Database.Password, QStringLiteral("p\\w"));
        }
    }
};

// Runs on QCoreApplication: no widgets are needed, but the event loop that QSignalSpy::wait and
// QTRY_* rely on is available.
QTEST_GUILESS_MAIN(TestServerLink)
#include "tst_serverlink.moc"
