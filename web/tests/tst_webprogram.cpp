// The web program's shell driven in-process: start, stop and the reload of the work-time table.
#include "SeedRows.h"
#include "TestDatabase.h"
#include "WebProgram.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QTcpServer>
#include <QtTest>

class TestWebProgram : public QObject {
    Q_OBJECT
private slots:
    void init() { KRV_REQUIRE_DATABASE(); }

    void startReloadsTheWorkTimeTableAndKeepsItWhenTheDatabaseFails()
    {
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        TRWDatabaseClass database;
        QVERIFY(database.Connect(test.Settings));
        QVERIFY(SeedDatabase(database));
        const TDatabaseSettings settings = WebDatabaseSettings(test.Settings);

        TWebProgram program;
        const int port = FreeTcpPort();
        program.HandleCommand(wcStart, WebStartText(settings, port));
        QVERIFY(program.State.WebActive);
        QVERIFY(WaitForListener(port, 5000));
        QCOMPARE(program.State.WorkTimeTable()[1].StartHour(1), 8);
        QCOMPARE(program.State.WorkTimeTable()[7].EndMinute(1), 30);

        TDbQuery change(database);
        QVERIFY(change.Exec("update TimeList set StartHour1=9"));

        // Settings that do not open the database keep the table; the site still serves.
        TDatabaseSettings broken = settings;
        if (broken.Engine == TDatabaseEngine::Sqlite)
            broken.Address = QDir(test.Home).filePath("missing/KRVData.db");
        else
            broken.Password.clear();
        program.HandleCommand(wcStart, WebStartText(broken, port));
        QVERIFY(program.State.WebActive);
        QCOMPARE(program.State.WorkTimeTable()[1].StartHour(1), 8);

        // A start while serving keeps the listener on its first port.
        const int otherPort = FreeTcpPort();
        program.HandleCommand(wcStart, WebStartText(settings, otherPort));
        QCOMPARE(program.State.WorkTimeTable()[1].StartHour(1), 9);
        QVERIFY(WaitForListener(port, 1000));
        QVERIFY(!WaitForListener(otherPort, 200));

        program.HandleCommand(wcStop, "2");
        QVERIFY(!program.State.WebActive);
        QVERIFY(!WaitForListener(port, 200));
        program.HandleCommand(4, "4");
        QVERIFY(!program.State.WebActive);

        // A port that another program holds leaves the site stopped until the next start.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::Any, 0));
        program.HandleCommand(wcStart, WebStartText(settings, taken.serverPort()));
        QVERIFY(!program.State.WebActive);
        program.HandleCommand(wcStart, WebStartText(settings, port));
        QVERIFY(program.State.WebActive);
        QVERIFY(WaitForListener(port, 5000));
    }

    void startListensOnTheGivenAddressOnly()
    {
        TTestDatabase test;
        QVERIFY2(test.Create(), qPrintable(test.Error));
        const TDatabaseSettings settings = WebDatabaseSettings(test.Settings);
        TWebProgram program;
        const int port = FreeTcpPort();
        // An address this host does not have: nothing listens, the site stays stopped.
        program.HandleCommand(wcStart, WebStartText(settings, port, "192.0.2.1"));
        QVERIFY(!program.State.WebActive);
        program.HandleCommand(wcStart, WebStartText(settings, port, "127.0.0.1"));
        QVERIFY(program.State.WebActive);
        QVERIFY(WaitForListener(port, 5000));
    }
};

QTEST_GUILESS_MAIN(TestWebProgram)
#include "tst_webprogram.moc"
