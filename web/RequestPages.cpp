// The employee's leave and replacement requests: the forms, storing a request, and deleting one of
// his own while it is pending.
#include "RequestPages.h"
#include "CodedValues.h"
#include "ExceptionData.h"
#include "GbkText.h"

namespace {

struct TRequestFields {
    QDate Start;
    int StartTime = 0;
    QDate End;
    int EndTime = 0;
    QString Remark;
};

QDate CalendarDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 ? QDate(year, month, day) : QDate();
}

// Reads the date fields of a request form; gives the refusal text of the first failing test, or
// empty text when the request may be stored. extraNumber is LeaveType or UserID, both at least 1.
QString ReadRequestFields(const TWebRequest &request, int extraNumber, TRequestFields &fields)
{
    const int startYear = request.IntParam(QStringLiteral("SYear"));
    const int startMonth = request.IntParam(QStringLiteral("SMonth"));
    const int startDay = request.IntParam(QStringLiteral("SDay"));
    const int endYear = request.IntParam(QStringLiteral("EYear"));
    const int endMonth = request.IntParam(QStringLiteral("EMonth"));
    const int endDay = request.IntParam(QStringLiteral("EDay"));
    fields.StartTime = request.IntParam(QStringLiteral("STime"));
    fields.EndTime = request.IntParam(QStringLiteral("ETime"));
    fields.Remark = TruncateToGbkBytes(request.TrimmedParam(QStringLiteral("Remark")), LeaveRemarkBytes);

    if (std::min({startYear, startMonth, startDay, endYear, endMonth, endDay, extraNumber}) < 1)
        return QStringLiteral("输入的日期错误！");
    fields.Start = CalendarDate(startYear, startMonth, startDay);
    if (!fields.Start.isValid())
        return QStringLiteral("输入的开始日期错误！");
    fields.End = CalendarDate(endYear, endMonth, endDay);
    if (!fields.End.isValid())
        return QStringLiteral("输入的结束日期错误！");
    if (fields.Start > fields.End)
        return QStringLiteral("开始日期大于结束日期！");
    if (fields.Start == fields.End && fields.StartTime > fields.EndTime)
        return QStringLiteral("开始时间大于结束时间！");
    return {};
}

TPlaceholders &FillToday(TPlaceholders &fill)
{
    const QDate today = QDate::currentDate();
    return fill.AllText(QStringLiteral("[Year]"), QString::number(today.year()))
        .AllText(QStringLiteral("[Month]"), QString::number(today.month()))
        .AllText(QStringLiteral("[Day]"), QString::number(today.day()));
}

// What tells the two kinds of request apart.
struct TRequestKind {
    TRequestTable Table;
    QString NumberParam; // Leave: the leave type; Replace: the colleague whose shift is worked
    QString ListPage;
};

const TRequestKind LeaveRequest{TRequestTable::Leave, QStringLiteral("LeaveType"), QStringLiteral("Leave.htm")};
const TRequestKind ReplaceRequest{TRequestTable::Replace, QStringLiteral("UserID"), QStringLiteral("Replace.htm")};

// Stores the request as a pending row of its table: its Num, or the reason the insert failed.
TResult<int> InsertRequest(TRWDatabaseClass &database, const TRequestKind &kind, int applicant, int number,
                           const TRequestFields &fields)
{
    const TDatedRange range{fields.Start, fields.StartTime, fields.End, fields.EndTime};
    if (kind.Table == TRequestTable::Leave)
        return InsertLeaveRecord(database, {TLeaveRow{0, asPending, applicant, number, range}, fields.Remark});
    return InsertReplaceRecord(database, {TReplaceRow{0, asPending, applicant, number, range}, fields.Remark});
}

// Stores a new pending request and leads to its list; a refused form and a failed insert are shown.
TWebAnswer AddRequest(TPageContext &page, const QString &pageName, const TRequestKind &kind)
{
    const TUserSession session = page.CheckSession();
    page.Template(pageName);
    const int number = page.Request.IntParam(kind.NumberParam);
    if (kind.Table == TRequestTable::Replace && number < 1)
        return page.MessagePage(pageName, QStringLiteral("请选择要代班的用户！"));
    TRequestFields fields;
    const QString refusal = ReadRequestFields(page.Request, number, fields);
    if (!refusal.isEmpty())
        return page.MessagePage(pageName, refusal);

    TRWDatabaseClass &database = page.Database();
    page.Require(InsertRequest(database, kind, session.StaffNum, number, fields));
    // The list opens on the month the request begins in, where the new row stands.
    page.State.Sessions.SetViewMonth(session.SID, fields.Start.year(), fields.Start.month());
    return TWebAnswer::Redirect(kind.ListPage + QStringLiteral("?sid=") + session.SID);
}

// Deletes one of the employee's own requests while it is pending.
TWebAnswer DeleteOwnRequestPage(TPageContext &page, const QString &pageName, const TRequestKind &kind)
{
    const TUserSession session = page.CheckSession();
    page.Template(pageName);
    TRWDatabaseClass &database = page.Database();
    return DeletedRequestAnswer(
        page, pageName,
        DeleteOwnRequest(database, kind.Table, page.Request.IntParam(QStringLiteral("num")), session.StaffNum),
        kind.ListPage, session.SID);
}

} // namespace

TWebAnswer DeletedRequestAnswer(TPageContext &page, const QString &pageName, TResult<TDeletionVerdict> verdict,
                                const QString &listPage, const QString &sid)
{
    switch (page.Require(std::move(verdict))) {
    case TDeletionVerdict::Allowed:
        return TWebAnswer::Redirect(listPage + QStringLiteral("?sid=") + sid);
    case TDeletionVerdict::Missing:
        return page.MessagePage(pageName, QStringLiteral("删除失败：该申请不存在，可能已被删除！"));
    case TDeletionVerdict::Decided:
        return page.MessagePage(pageName, QStringLiteral("删除失败：该申请已审批，不能删除！"));
    case TDeletionVerdict::NotOwn:
        break;
    }
    return page.MessagePage(pageName, QStringLiteral("删除失败：只能删除自己的申请！"));
}

TWebAnswer PageLeaveAdd1(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    TPlaceholders fill;
    FillToday(fill).AllText(QStringLiteral("[SID]"), session.SID);
    return TWebAnswer::Page(fill.Apply(page.Template(QStringLiteral("LeaveAdd1.htm"))));
}

TWebAnswer PageLeaveAdd2(TPageContext &page) { return AddRequest(page, QStringLiteral("LeaveAdd2.htm"), LeaveRequest); }

TWebAnswer PageLeaveDel(TPageContext &page)
{
    return DeleteOwnRequestPage(page, QStringLiteral("LeaveDel.htm"), LeaveRequest);
}

TWebAnswer PageReplaceAdd1(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    const TListTemplate list =
        TListTemplate::Cut(page.Template(QStringLiteral("ReplaceAdd1.htm")), QStringLiteral("<!--UserList-->"));
    // The list of every employee is the same for everyone: shared, not copied, by every answer.
    const QByteArray rows = page.Require(page.State.StaffList.Rows(page.Database(), list.Row, session.SID));
    TPlaceholders tail;
    FillToday(tail).AllText(QStringLiteral("[SID]"), session.SID);
    TWebAnswer answer =
        TWebAnswer::Page(TPlaceholders().AllText(QStringLiteral("[SID]"), session.SID).Apply(list.Head));
    answer.Parts = {rows, tail.Apply(list.Tail).toUtf8()};
    return answer;
}

TWebAnswer PageReplaceAdd2(TPageContext &page)
{
    return AddRequest(page, QStringLiteral("ReplaceAdd2.htm"), ReplaceRequest);
}

TWebAnswer PageReplaceDel(TPageContext &page)
{
    return DeleteOwnRequestPage(page, QStringLiteral("ReplaceDel.htm"), ReplaceRequest);
}
