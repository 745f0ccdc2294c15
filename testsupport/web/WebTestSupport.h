#pragma once
// For tests of the portal: a database the portal's state serves in the test's own process, or a
// KRVWeb process of its own (WebProcess.h), and plain HTTP to it.

#include "FreePort.h"
#include "RwDatabaseClass.h"
#include "TestDatabase.h"
#include "WebProcess.h"
#include "WebState.h"

#include <QByteArray>
#include <QMap>
#include <memory>

// Where KRVWeb finds the database that a test made: SQLite by the file's full path, since the
// program's KRV_HOME may differ; PostgreSQL by the settings as they are.
TDatabaseSettings WebDatabaseSettings(const TDatabaseSettings &settings);

// Copies a folder with everything in it; false when a file could not be copied.
bool CopyFolder(const QString &from, const QString &to);

// The KRVWeb process that runs with this KRV_HOME (a server's, started detached); 0 when there is none.
qint64 WebProgramIn(const QString &home);

// A staff row for tests: returns its Num (0 when the insert failed).
int AddStaff(TRWDatabaseClass &database, const QString &loginName, const QString &userName, const QString &password,
             int positionLevel, int groupId = 0, bool active = true);

// Where the portal's in-process database tests start: a fresh database with the seed rows on the
// engine under test, a connection of the test's own, and the web program's state pointed at the
// database and serving (the work-time table is left to the test). A test class derives from it and reads the members
// directly.
class TWebTestDatabase {
public:
    // False, with the reason in Error, when the database could not be made, reached or seeded.
    bool OpenDatabase();
    // Drops the state and the connection before the database.
    void CloseDatabase();
    // The state's settings changed to reach no database: a missing file, or a port nobody serves.
    TDatabaseSettings UnreachableSettings() const;

    std::unique_ptr<TTestDatabase> Test;
    std::unique_ptr<TRWDatabaseClass> Db;
    std::unique_ptr<TWebState> State;
    QString Error;
};

struct THttpReply {
    int Status = 0;                       // 0: no answer
    QMap<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;
    QString Text() const { return QString::fromUtf8(Body); }
    QByteArray Location() const { return Headers.value("location"); }
};

// One request on its own connection, sent exactly as given: target is the raw request target;
// headers are more header lines, each ending in CR LF; from is the loopback address it comes from.
THttpReply HttpRequest(int port, const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                       const QByteArray &contentType = "application/x-www-form-urlencoded",
                       const QByteArray &headers = {}, const QString &from = QStringLiteral("127.0.0.1"));
THttpReply HttpGet(int port, const QString &pathAndQuery);
// A form as a browser posts it: every value percent-encoded as UTF-8.
using TForm = QList<QPair<QString, QString>>;
THttpReply HttpPost(int port, const QString &path, const TForm &form);
// The form's body as HttpPost sends it.
QByteArray FormBody(const TForm &form);
// The session id of a redirect to "Main.htm?sid=...", or empty text.
QString SessionFromRedirect(const THttpReply &reply);
