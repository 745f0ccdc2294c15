// The control message from the server to the web program, through the user's local socket.
#include "WebControl.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class TestWebControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(RuntimeDir.isValid());
        qputenv("KRV_RUNTIME_DIR", RuntimeDir.path().toUtf8());
    }

    void noListenerSendsNothing() { QVERIFY(!SendWebControlMessage(wcStop, "2")); }

    void messagesReachTheReceiverInOrder()
    {
        QThread thread;
        auto *receiver = new TWebControlReceiver;
        receiver->moveToThread(&thread);
        QList<QPair<int, QString>> received;
        connect(
            receiver, &TWebControlReceiver::MessageReceived, receiver,
            [&received, receiver](int command, const QString &text) {
                received.append({command, text});
                if (text == QLatin1String("refuse"))
                    receiver->Refuse(QStringLiteral("端口 *:80 无法使用：Permission denied"));
            },
            Qt::DirectConnection);
        thread.start();
        bool listening = false;
        QMetaObject::invokeMethod(
            receiver, [&] { listening = receiver->Listen(); }, Qt::BlockingQueuedConnection);
        QVERIFY(listening);

        TDatabaseSettings database;
        database.Engine = TDatabaseEngine::PostgreSql;
        database.Address = "db,host";
        database.Port = 5433;
        database.User = QStringLiteral("考勤");
        database.Password = "p\\w,d";
        database.Name = "KRV,Copy";
        QVERIFY(SendWebControlMessage(wcStart, WebStartText(database, 8080, "127.0.0.1")));
        QVERIFY(SendWebControlMessage(wcStop, "2"));
        // The sender returns only after the handler ran.
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0].first, int(wcStart));
        const TWebStartSettings parsed = ParseWebStartText(received[0].second);
        QCOMPARE(parsed.Database, database);
        QCOMPARE(parsed.WebPort, 8080);
        QCOMPARE(parsed.WebAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(received[1], qMakePair(int(wcStop), QStringLiteral("2")));

        // A message the web program could not carry out comes back with its reason; the next one
        // is not taken for refused.
        QString refusal = QStringLiteral("left over");
        QVERIFY(SendWebControlMessage(wcStart, "refuse", 0, 5000, &refusal));
        QCOMPARE(refusal, QStringLiteral("端口 *:80 无法使用：Permission denied"));
        QVERIFY(SendWebControlMessage(wcStop, "2", 0, 5000, &refusal));
        QVERIFY(refusal.isEmpty());

        // A second receiver cannot take the socket of a running one.
        TWebControlReceiver second;
        QVERIFY(!second.Listen());

        QMetaObject::invokeMethod(
            receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void startTextDefaults()
    {
        const TWebStartSettings parsed = ParseWebStartText("host,x,user,pw,y");
        QCOMPARE(parsed.Database.Engine, TDatabaseEngine::Sqlite);
        QCOMPARE(parsed.Database.Name, QStringLiteral("KRVData"));
        QCOMPARE(parsed.WebPort, 80);
        QVERIFY(parsed.WebAddress.isEmpty()); // a text without it: every address
        QCOMPARE(ParseWebStartText("h,x,u,p,81,postgresql").Database.Port, 5432);
    }

private:
    QTemporaryDir RuntimeDir;
};

QTEST_GUILESS_MAIN(TestWebControl)
#include "tst_webcontrol.moc"
