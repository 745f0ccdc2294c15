// The statements that read sign-ins and the system log by time, terminal or employee find their rows
// through an index on both engines, however long the history grows.
#include "DatabaseSchema.h"
#include "DatabaseValues.h"
#include "DbQuery.h"
#include "RwDatabaseClass.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// What the engine under test plans for sql, one line per step. PostgreSQL plans the statement
// generically, as for any values, and may not read a table whole, nor through a bitmap of its pages,
// when an index can serve: with the few rows of a test it would otherwise scan every table.
QStringList PlanOf(TRWDatabaseClass &db, QString sql, const QString &types, const QVariantList &values)
{
    QStringList plan;
    if (db.Engine() == TDatabaseEngine::Sqlite) {
        // The engine's own statement, whose rows name no column of the schema: its step by the name.
        QSqlQuery explained(db.Connection());
        explained.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        for (qsizetype i = 0; i < values.size(); ++i)
            explained.bindValue(int(i), DatabaseValue(values[i]));
        if (!explained.exec())
            return {explained.lastError().text()};
        while (explained.next())
            plan << explained.value(QStringLiteral("detail")).toString();
        return plan;
    }
    TDbQuery query(db);
    for (int mark = 1; sql.contains(u'?'); ++mark)
        sql.replace(sql.indexOf(u'?'), 1, QStringLiteral("$%1").arg(mark));
    QStringList nulls;
    for (qsizetype i = 0; i < values.size(); ++i)
        nulls << QStringLiteral("NULL");
    if (!query.Exec(QStringLiteral("SET enable_seqscan = off")) ||
        !query.Exec(QStringLiteral("SET enable_bitmapscan = off")) ||
        !query.Exec(QStringLiteral("SET plan_cache_mode = force_generic_plan")) ||
        !query.Exec(QStringLiteral("PREPARE planned(%1) AS %2").arg(types, sql)) ||
        !query.Exec(QStringLiteral("EXPLAIN EXECUTE planned(%1)").arg(nulls.join(u','))))
        return {db.LastError()};
    while (query.Next())
        plan << query.Text(OnlyValue);
    if (!query.Exec(QStringLiteral("DEALLOCATE planned")))
        return {db.LastError()};
    return plan;
}

} // namespace

class TestQueryPlans : public QObject {
    Q_OBJECT

    TTestDatabase Test;
    TRWDatabaseClass Db;

private slots:
    void initTestCase()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(Test.Create(), qPrintable(Test.Error));
        QVERIFY(Db.Connect(Test.Settings));
    }

    void readingUsesItsIndex_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("index");
        const QDateTime from(QDate(2023, 12, 1), QTime(0, 0));
        const QDateTime to(QDate(2023, 12, 2), QTime(0, 0));
        QTest::newRow("copy of a terminal's stored records")
            << "select UserID,RecordTime from LogList where MachineID=? and RecordTime>=? and RecordTime<=?"
            << "integer,timestamp,timestamp" << QVariantList{3, from, to} << "LogListMachineTime";
        QTest::newRow("sign-in log of a day")
            << "select L.RecordTime,S.UserName,M.MachName,L.PassType,L.UserID,L.MachineID,L.Num from LogList L "
               "left join Staff S on S.Num=L.UserID left join Machine M on M.Num=L.MachineID "
               "where L.RecordTime>=? and L.RecordTime<? ORDER BY L.RecordTime DESC,L.Num DESC"
            << "timestamp,timestamp" << QVariantList{from, to} << "LogListTimeUser";
        // A day of all the staff from the index alone, without a table row per record.
        QTest::newRow("sign-ins of everyone in a day")
            << "select UserID,RecordTime from LogList where RecordTime>=? and RecordTime<?"
            << "timestamp,timestamp" << QVariantList{from, to}
            << (Db.Engine() == TDatabaseEngine::PostgreSql ? "Index Only Scan using LogListTimeUser"
                                                           : "COVERING INDEX LogListTimeUser");
        QTest::newRow("sign-ins of employees in a period")
            << "select UserID,CAST(RecordTime AS VARCHAR(32)) from LogList where UserID in (?,?) and "
               "RecordTime>=? and RecordTime<?"
            << "integer,integer,timestamp,timestamp" << QVariantList{1, 2, from, to} << "LogListUserTime";
        // PostgreSQL takes any number of employees as one array value.
        if (Db.Engine() == TDatabaseEngine::PostgreSql)
            QTest::newRow("sign-ins of a slice of employees in a period")
                << "select UserID,CAST(RecordTime AS VARCHAR(32)) from LogList where UserID=ANY(CAST(? AS "
                   "INTEGER[])) and RecordTime>=? and RecordTime<?"
                << "text,timestamp,timestamp" << QVariantList{QStringLiteral("{1,2}"), from, to} << "LogListUserTime";
        QTest::newRow("system log of a week")
            << "select RecordTime,Content from SysLog where RecordTime>=? and RecordTime<=? ORDER BY Num DESC"
            << "timestamp,timestamp" << QVariantList{from, to} << "SysLogTime";
    }

    void readingUsesItsIndex()
    {
        QFETCH(QString, sql);
        QFETCH(QString, types);
        QFETCH(QVariantList, values);
        QFETCH(QString, index);
        const QStringList plan = PlanOf(Db, sql, types, values);
        QVERIFY2(plan.join(u'\n').contains(index, Qt::CaseInsensitive), qPrintable(plan.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestQueryPlans)
#include "tst_queryplans.moc"
