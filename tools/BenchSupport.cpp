#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

QTextStream &Out()
{
    static QTextStream out(stdout);
    return out;
}

QString Seconds(qint64 ns) { return QString::number(double(ns) / 1e9, 'f', 3); }

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

bool DropPostgreSqlDatabase(const TDatabaseSettings &settings)
{
    bool ok = false;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "bench-drop");
        admin.setHostName(settings.Address);
        admin.setPort(settings.Port);
        admin.setUserName(settings.User);
        admin.setPassword(settings.Password);
        admin.setDatabaseName("postgres");
        ok = admin.open() &&
             QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(settings.Name));
    }
    QSqlDatabase::removeDatabase("bench-drop");
    return ok;
}
