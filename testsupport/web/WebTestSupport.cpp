/*
 * Supports the web program's tests. TWebTestDatabase creates, connects and seeds a test database,
 * and gives a TWebState start settings for it. It also gives settings that cannot be reached.
 * Helpers add staff rows, copy folders and find a running KRVWeb process by its KRV_HOME. Others
 * speak plain HTTP/1.1 to a local port and parse the reply's status, headers and body.
 */
#include "WebTestSupport.h"
#include "Md5.h"
#include "SeedRows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>

TDatabaseSettings WebDatabaseSettings(const TDatabaseSettings &settings)
{
    TDatabaseSettings web = settings;
    // For SQLite the address becomes the file path that SqliteFilePath derives; other engines keep
    // the settings as they are.
    if (settings.Engine == TDatabaseEngine::Sqlite)
        web.Address = TRWDatabaseClass::SqliteFilePath(settings);
    return web;
}

bool CopyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        // Recurses into folders and stops at the first failed copy; QFile::copy does not
        // overwrite, so an existing target file fails it.
        if (entry.isDir() ? !CopyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

qint64 WebProgramIn(const QString &home)
{
    const QByteArray wanted = "KRV_HOME=" + home.toUtf8();
    // Reads /proc, so it finds a process only on Linux; entries whose comm or environ cannot be
    // read are skipped.
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/" + pid + "/comm"), environ("/proc/" + pid + "/environ");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "KRVWeb" ||
            !environ.open(QIODevice::ReadOnly))
            continue;
        // The environment block holds NUL-separated entries, and only an entry equal to
        // KRV_HOME=home matches, so a longer path with the same start does not.
        if (environ.readAll().split('\0').contains(wanted))
            return pid.toLongLong();
    }
    return 0;
}

int AddStaff(TRWDatabaseClass &database, const QString &loginName, const QString &userName, const QString &password,
             int positionLevel, int groupId, bool active)
{
    const std::optional<int> num = database.InsertRow(
        {Staff::Active, Staff::Admin, Staff::Syn, Staff::LoginName, Staff::UserName, Staff::Gender, Staff::Password,
         Staff::Business, Staff::LoginDate, Staff::GroupID, Staff::WorkTime1, Staff::WorkTime2, Staff::WorkTime3,
         Staff::WorkTime4, Staff::WorkTime5, Staff::WorkTime6, Staff::WorkTime7, Staff::Remark, Staff::CardNumber},
        {active, false, false, loginName, userName, true, Md5Hex(password), positionLevel, QDateTime::currentDateTime(),
         groupId, 7, 7, 7, 7, 7, 0, 0, QString(), QString()});
    // The new row's Num, or 0 when the insert failed.
    return num.value_or(0);
}

bool TWebTestDatabase::OpenDatabase()
{
    Test = std::make_unique<TTestDatabase>();
    if (!Test->Create()) {
        Error = Test->Error;
        return false;
    }
    Db = std::make_unique<TRWDatabaseClass>();
    if (!Db->Connect(Test->Settings)) {
        Error = Db->LastError();
        return false;
    }
    if (!SeedDatabase(*Db)) {
        Error = QStringLiteral("seed rows not written: ") + Db->LastError();
        return false;
    }
    // The state is made only once the seed rows are written.
    State = std::make_unique<TWebState>();
    State->SetStartSettings({WebDatabaseSettings(Test->Settings), 0, QString()});
    State->WebActive = true;
    return true;
}

void TWebTestDatabase::CloseDatabase()
{
    // Reverse order of creation: state, then connection, then the temporary home holding the
    // database.
    State.reset();
    Db.reset();
    Test.reset();
}

TDatabaseSettings TWebTestDatabase::UnreachableSettings() const
{
    TDatabaseSettings broken = WebDatabaseSettings(Test->Settings);
    // SQLite points at a file inside a subfolder named missing under the home; other engines keep
    // their host and use port 1.
    if (broken.Engine == TDatabaseEngine::Sqlite)
        broken.Address = QDir(Test->Home).filePath("missing/KRVData.db");
    else
        broken.Port = 1;
    return broken;
}

THttpReply HttpRequest(int port, const QByteArray &method, const QByteArray &target, const QByteArray &body,
                       const QByteArray &contentType, const QByteArray &headers, const QString &from)
{
    THttpReply reply;
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(from)))
        return reply;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return reply;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers;
    // Body headers go out for any non-empty body and for every POST, so an empty POST still sends
    // Content-Length: 0.
    if (!body.isEmpty() || method == "POST")
        request += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);
    QByteArray data;
    // Reads until the server closes (Connection: close) or 10 s pass without data; the last
    // readAll picks up bytes left after the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        data += socket.readAll();
    data += socket.readAll();

    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // For "HTTP/1.1 302 Found" the second word gives 302; a status line without a second word
    // gives 0.
    reply.Status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.Body = data.mid(headerEnd + 4);
    return reply;
}

THttpReply HttpGet(int port, const QString &pathAndQuery)
{
    return HttpRequest(port, "GET", QUrl(pathAndQuery).toEncoded());
}

QByteArray FormBody(const TForm &form)
{
    QByteArrayList pairs;
    for (const auto &[name, value] : form)
        pairs << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return pairs.join('&');
}

THttpReply HttpPost(int port, const QString &path, const TForm &form)
{
    return HttpRequest(port, "POST", QUrl(path).toEncoded(), FormBody(form));
}

QString SessionFromRedirect(const THttpReply &reply)
{
    const QByteArray location = reply.Location();
    const qsizetype at = location.indexOf("sid=");
    // From a 302 to "Main.htm?sid=abc" this gives abc, everything after the first sid=; any other
    // reply gives an empty string.
    return reply.Status == 302 && location.startsWith("Main.htm") && at >= 0 ? QString::fromUtf8(location.mid(at + 4))
                                                                             : QString();
}
