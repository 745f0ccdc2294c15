/*
 * Turns each request into the answer of a page handler or of a file under the WWW folder. Handle
 * answers methods other than GET, POST and HEAD with an empty answer, and rewrites the path. It
 * refuses fields that hold control characters, then matches the path against PageTable, and a path
 * with no match goes to StaticFile. Exceptions become answers: a TPageAbort carries its own
 * answer, and any other std::exception gives a 500 error page. The syncs the page held are
 * attached last, whichever way the answer was made.
 */
#include "WebSite.h"
#include "ApprovalPages.h"
#include "AttendanceViews.h"
#include "LoginPages.h"
#include "RequestLists.h"
#include "RequestPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A function-local static, built once on first use, so concurrent Handle calls share one table and
// scan it in order.
const std::array<TPageEntry, 29> &PageTable()
{
    static const std::array<TPageEntry, 29> table = {{
        {"Index.htm", PageIndex},
        {"Login.htm", PageLogin},
        {"Main.htm", PageMain},
        {"Top.htm", PageTop},
        {"Left.htm", PageLeft},
        {"Bottom.htm", PageBottom},
        {"Exit.htm", PageExit},
        {"Time.htm", PageTime},
        {"Record.htm", PageRecord},
        {"Adjust.htm", PageAdjust},
        {"Leave.htm", PageLeave},
        {"Replace.htm", PageReplace},
        {"Special.htm", PageSpecial},
        {"AppLeave.htm", PageAppLeave},
        {"AppReplace.htm", PageAppReplace},
        {"StatContinue.htm", PageStatContinue},
        {"Stat.htm", PageStat},
        {"ModifyPW1.htm", PageModifyPW1},
        {"ModifyPW2.htm", PageModifyPW2},
        {"LeaveAdd1.htm", PageLeaveAdd1},
        {"LeaveAdd2.htm", PageLeaveAdd2},
        {"LeaveDel.htm", PageLeaveDel},
        {"ReplaceAdd1.htm", PageReplaceAdd1},
        {"ReplaceAdd2.htm", PageReplaceAdd2},
        {"ReplaceDel.htm", PageReplaceDel},
        {"AppLeaveEn.htm", PageAppLeaveEn},
        {"AppLeaveDel.htm", PageAppLeaveDel},
        {"AppReplaceEn.htm", PageAppReplaceEn},
        {"AppReplaceDel.htm", PageAppReplaceDel},
    }};
    return table;
}

namespace {

// Compares the suffix in lower case, so "Logo.PNG" gives image/png; text types declare UTF-8 and
// unknown suffixes get application/octet-stream.
QByteArray ContentTypeOf(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    if (suffix == QLatin1String("ico"))
        return "image/x-icon";
    return "application/octet-stream";
}

} // namespace

TWebAnswer TWebSite::Handle(const TWebRequest &request) const
{
    if (request.Method != QLatin1String("GET") && request.Method != QLatin1String("POST") &&
        request.Method != QLatin1String("HEAD"))
        return TWebAnswer::Empty();

    QString path = request.Path;
    // Backslashes become slashes so that "\Login.htm" matches the table as "/Login.htm" does.
    path.replace(u'\\', u'/');
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/Index.htm");

    TPageContext page(State, request);
    // Refused before any page reads a field, so that no field with one is stored or compared.
    if (request.HasControlCharacter())
        return page.ErrorPage(400, QStringLiteral("输入的内容含有控制字符，请删除后重新输入！"));
    TWebAnswer answer = [&] {
        try {
            for (const TPageEntry &entry : PageTable()) {
                // Example: "/login.htm" has size 10, one more than strlen("Login.htm"), starts
                // with '/' and equals the name ignoring case, so PageLogin runs; "/x/Login.htm"
                // fails the size test and goes to StaticFile.
                if (path.size() == qsizetype(qstrlen(entry.Name)) + 1 && path.startsWith(u'/') &&
                    QStringView(path).mid(1).compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
                    return entry.Handler(page);
            }
            return StaticFile(path);
        } catch (const TPageAbort &abort) {
            // A page may end early by throwing TPageAbort with the answer it wants; that answer is
            // returned as it stands.
            return abort.Answer;
        } catch (const std::exception &error) {
            return page.ErrorPage(500, QString::fromLocal8Bit(error.what()));
        }
    }();
    // Also an error page: what the page committed before it failed stays, and needs the disk too.
    answer.Sync = page.TakeHeldSyncs();
    return answer;
}

TWebAnswer TWebSite::FailedSyncAnswer(const QString &path, const QString &reason) const
{
    // A request that carries only the path is enough to build the page context for the database
    // error page.
    TWebRequest request;
    request.Path = path;
    return TPageContext(State, request).DatabaseErrorPage(reason);
}

TWebAnswer TWebSite::RefusalAnswer(int status, const QString &message) const
{
    const TWebRequest none;
    return TPageContext(State, none).ErrorPage(status, message);
}

TWebAnswer TWebSite::StaticFile(const QString &path) const
{
    const auto notFound = [this] { return RefusalAnswer(404, QStringLiteral("文件不存在！")); };
    QString relative = path;
    relative.replace(u'\\', u'/');
    // SkipEmptyParts drops leading and doubled slashes; a path with no segments, a NUL character
    // or any ".." segment is refused before the disk is touched.
    const QStringList segments = relative.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty() || relative.contains(QChar(0)) || segments.contains(QLatin1String("..")))
        return notFound();

    // The canonical path resolves symbolic links in the folder itself; it is empty when the folder
    // does not exist, which gives 404.
    const QString www = QFileInfo(State.WwwFolder()).canonicalFilePath();
    if (www.isEmpty())
        return notFound();
    const QFileInfo info(www + u'/' + segments.join(u'/'));
    const QString canonical = info.canonicalFilePath();
    // The canonical target must start with www + '/': a link that leads out of WWW, or the folder
    // itself, is refused, and a missing file has an empty canonical path, which fails this test.
    if (!info.isFile() || !canonical.startsWith(www + u'/'))
        return notFound();

    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    TWebAnswer answer;
    answer.Body = file.readAll();
    answer.ContentType = ContentTypeOf(canonical);
    // Only static files are marked cacheable; pages built by handlers are not.
    answer.Cacheable = true;
    return answer;
}

TWebAnswer PageIndex(TPageContext &page)
{
    // Read through the template cache without a session check, so the login frame needs no login.
    const std::optional<QString> text =
        page.State.Templates.Read(QDir(page.State.WwwFolder()).filePath(QStringLiteral("Index.htm")));
    if (!text)
        return TWebAnswer::Page(QStringLiteral("<H1>错误</H1>文件不存在！"));
    return TWebAnswer::Page(*text);
}

TWebAnswer PageBottom(TPageContext &page)
{
    page.CheckSession();
    return TWebAnswer::Page(page.Template(QStringLiteral("Bottom.htm")));
}

TWebAnswer PageExit(TPageContext &page)
{
    // Redirects to Index.htm whether or not a session was found to remove.
    if (const std::optional<TUserSession> session = page.LookUpSession(false))
        page.State.Sessions.Remove(session->SID);
    return TWebAnswer::Redirect(QStringLiteral("Index.htm"));
}
