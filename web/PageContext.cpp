/*
 * Serves each page request with the checks and answers that pages share: finding and re-checking
 * the caller's session, borrowing a database once per request, reading templates, and building
 * message and error pages. A failing check throws TPageAbort carrying the answer to send, so page
 * code goes on only on success. MonthPage and ListPage combine these steps: they check the
 * session, read the template, apply the month bar's step and fill the common placeholders.
 */
#include "PageContext.h"
#include "ProgramLog.h"
#include "StaffData.h"

#include <QDir>

const QString TPageContext::TimeOutText = QStringLiteral("超时：您有一段时间未进行任何操作，请重新登录！");
const QString TPageContext::DatabaseErrorText = QStringLiteral("数据库暂时无法访问，请稍后再试！");

std::optional<TUserSession> TPageContext::LookUpSession(bool refresh)
{
    const QString sid = Request.Param(QStringLiteral("sid"));
    // A blank sid is answered at once, without going through the throttle.
    if (TrimBlanks(sid).isEmpty())
        return std::nullopt;
    std::optional<TUserSession> session = State.Sessions.Find(sid);
    const auto found = [&] {
        if (refresh)
            State.Sessions.Touch(sid);
        return session;
    };
    // A known session used from its own address skips the throttle. Any other case is an id used
    // from elsewhere or unknown, and it is throttled by client address.
    if (session && session->Address == Request.ClientAddress)
        return found();
    TLoginThrottle::TAttempt attempt = State.LoginThrottle.AdmitIdLookUp(Request.ClientAddress);
    if (!attempt.Admitted())
        return std::nullopt;
    // A valid id from another address, once admitted, is reported as succeeded and the session is
    // used.
    if (session) {
        attempt.Succeeded();
        return found();
    }
    // A session that ended (a time-out, a logout) is no guess.
    if (!State.Sessions.Ended(sid))
        attempt.Failed();
    return std::nullopt;
}

TUserSession TPageContext::CheckSession()
{
    std::optional<TStaffRecord> stored;
    return CheckSession({}, stored);
}

TUserSession TPageContext::CheckSession(const TColumnList &staffColumns, std::optional<TStaffRecord> &stored)
{
    stored.reset();
    std::optional<TUserSession> session = LookUpSession(true);
    if (session) {
        // An employee deactivated or deleted since his login, or whose password was changed or reset
        // since, loses his sessions at once. Without the database the pages that need it say so
        // themselves; the others show nothing of it.
        TRWDatabaseClass *database = OpenedDatabase();
        // Without a database the session stands, since it cannot be checked.
        if (!database)
            return *session;
        const TResult<std::optional<TStaffRecord>> row = TStaffStore(*database).ReadUser(
            session->StaffNum, TColumnList{Staff::Active, Staff::Password} + staffColumns);
        if (!row)
            return *session;
        // The row is nullopt for a deleted employee. The stored password is compared, ignoring
        // case, with the session's PasswordDigest.
        if (*row && (*row)->Active && (*row)->Password.compare(session->PasswordDigest, Qt::CaseInsensitive) == 0) {
            stored = **row;
            return *session;
        }
        // The session is removed before the throw, so this sid does not pass again.
        State.Sessions.Remove(session->SID);
    }
    throw TPageAbort{MessagePage(QStringLiteral("TimeOut.htm"), TimeOutText)};
}

TUserSession TPageContext::CheckApprover()
{
    TUserSession session = CheckSession();
    if (session.ApproveDays <= 0)
        throw TPageAbort{ErrorPage(403, QStringLiteral("您没有审批权限，不能打开此页面！"))};
    return session;
}

QString TPageContext::Template(const QString &pageName) const
{
    if (std::optional<QString> text = State.Templates.Read(QDir(State.WwwFolder()).filePath(pageName)))
        return *text;
    throw TPageAbort{ErrorPage(500, QStringLiteral("页面模板 %1 无法读取！").arg(pageName))};
}

TRWDatabaseClass *TPageContext::OpenedDatabase() const
{
    // Opened at most once per context. Loan is kept even when opening failed, so later calls
    // return nullptr without trying again.
    if (!Loan)
        Loan.emplace(State, &HeldSyncs);
    return *Loan ? &**Loan : nullptr;
}

TRWDatabaseClass &TPageContext::Database() const
{
    TRWDatabaseClass *database = OpenedDatabase();
    // A database of another schema is named as such: waiting would not help.
    if (!database && !Loan->Refusal().isEmpty())
        throw TPageAbort{ErrorPage(503, Loan->Refusal())};
    // Any other failure to open is answered as a temporary database error with status 503.
    Require(database != nullptr);
    return *database;
}

void TPageContext::Require(bool ok) const
{
    if (!ok)
        throw TPageAbort{ErrorPage(503, DatabaseErrorText)};
}

TWebAnswer TPageContext::DatabaseErrorPage(const QString &reason) const
{
    LogLine(QStringLiteral("页面 %1 读写数据库失败：%2").arg(LoggedInput(Request.Path), reason));
    return ErrorPage(503, DatabaseErrorText);
}

void TPageContext::RequireWithReason(bool ok, const QString &reason) const
{
    if (!ok)
        throw TPageAbort{DatabaseErrorPage(reason)};
}

TPageContext::TMonthPage TPageContext::MonthPage(const QString &pageName, bool approversOnly,
                                                 const TColumnList &staffColumns)
{
    TMonthPage page;
    // Only the non-approver path reads staffColumns into page.Staff; for approvers page.Staff is
    // left as constructed.
    page.Session = approversOnly ? CheckApprover() : CheckSession(staffColumns, page.Staff);
    // The template is read before the view month moves, so a missing template aborts without
    // changing the session.
    const QString text = Template(pageName);
    const TMonth viewed{page.Session.ViewYear, page.Session.ViewMonth};
    // The month bar's links: ch 1 steps to the month before, 2 to the month after; any other value keeps it.
    const int ch = Request.IntParam(QStringLiteral("ch"));
    // For example, viewing January 2024 with ch=1 gives December 2023, and ch=3 keeps January.
    page.Month = ch == 1 ? viewed.Previous() : ch == 2 ? viewed.Next() : viewed;
    if (page.Month.Year != viewed.Year || page.Month.Month != viewed.Month)
        State.Sessions.SetViewMonth(page.Session.SID, page.Month.Year, page.Month.Month);
    // The copy in page is updated too, so the caller sees the month shown without reading the
    // session again.
    page.Session.ViewYear = page.Month.Year;
    page.Session.ViewMonth = page.Month.Month;
    page.Template = text;
    page.Fill.NextText(QStringLiteral("[TheMonth]"), page.Month.Title())
        .AllText(QStringLiteral("[SID]"), page.Session.SID);
    return page;
}

TWebAnswer TPageContext::ListPage(const QString &pageName, const QString &marker, bool approversOnly,
                                  const TRowMaker &makeRows)
{
    const TMonthPage month = MonthPage(pageName, approversOnly);
    const TListTemplate list = TListTemplate::Cut(month.Text(), marker);
    // The row cut out at marker is handed to makeRows, and its output takes the row's place
    // between the head and the tail.
    return TWebAnswer::Page(list.Head + makeRows(month, list.Row) + list.Tail);
}

TWebAnswer TPageContext::MessagePage(const QString &pageName, const QString &message) const
{
    return TWebAnswer::Page(TPlaceholders().NextText(QStringLiteral("[Content]"), message).Apply(Template(pageName)));
}

TWebAnswer TPageContext::ErrorPage(int status, const QString &message) const
{
    // The error page must not depend on what failed: without its template a plain page serves.
    std::optional<QString> text = State.Templates.Read(QDir(State.WwwFolder()).filePath(QStringLiteral("Error.htm")));
    if (!text)
        text = QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>错误</title></head>"
            "<body><h1>错误</h1><p>[Content]</p></body></html>");
    TWebAnswer answer = TWebAnswer::Page(TPlaceholders().NextText(QStringLiteral("[Content]"), message).Apply(*text));
    // Page builds the answer first; the status passed in, such as 403 or 503, is then set on it.
    answer.Status = status;
    return answer;
}
