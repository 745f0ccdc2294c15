// The request lists of the viewed month: the employee's own leave and replacement requests, and every
// employee's requests for approvers. A request belongs to every month its date range overlaps.
#include "RequestLists.h"
#include "CodedValues.h"
#include "ExceptionData.h"

namespace {

// "[Approve]", "[Date1]", "[Date2]" and "[Remark]" of a request.
TPlaceholders &FillRequestColumns(TPlaceholders &fill, int active, const TDatedRange &range, const QString &remark)
{
    // Each call queues one value per word, and FillRows gives every row a fresh TPlaceholders. So
    // these fill the row template's one occurrence of each word, in text order. An approved
    // request shows 是 and any other shows 否.
    return fill.NextText(QStringLiteral("[Approve]"), IsApproved(active) ? QStringLiteral("是") : QStringLiteral("否"))
        .NextText(QStringLiteral("[Date1]"), DatePeriodText(range.StartDate, range.StartTime))
        .NextText(QStringLiteral("[Date2]"), DatePeriodText(range.EndDate, range.EndTime))
        .NextText(QStringLiteral("[Remark]"), remark);
}

// A name from a joined Staff row; "&nbsp;" when the employee no longer exists.
QString NameHtml(const std::optional<QString> &name) { return name ? HtmlEscape(*name) : QStringLiteral("&nbsp;"); }

// Builds an icon link whose URL is target?num=N, then query, then sid, so query must end with
// "sid=". For example, LeaveDel.htm, 7, "&sid=" and "abc" give LeaveDel.htm?num=7&sid=abc.
// spaceBeforeTitle is the text placed between border="0" and title.
QString LinkHtml(const QString &target, int num, const QString &query, const QString &sid, const QString &picture,
                 const QString &spaceBeforeTitle, const QString &title)
{
    // One arg call with several strings substitutes every marker in a single pass, so a sid or
    // title holding "%1" is not substituted again.
    return QStringLiteral("<a href=\"%1?num=%2%3%4\"><img src=\"Images/%5\" width=\"16\" height=\"16\" "
                          "border=\"0\"%6title=\"%7\" /></a>")
        .arg(target, QString::number(num), query, sid, picture, spaceBeforeTitle, title);
}

// This is what a row without a link shows in its link cell.
const QString NoLink = QStringLiteral("&nbsp;");

} // namespace

// Lists the employee's own leave requests of the viewed month, each with a delete link while it is
// pending.
TWebAnswer PageLeave(TPageContext &page)
{
    return page.ListPage(
        QStringLiteral("Leave.htm"), QStringLiteral("<!--Leave-->"), false,
        [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
            const TUserSession &session = month.Session;
            // A database that cannot be had ends the page here with the database error page,
            // before any row is read.
            TRWDatabaseClass &database = page.Database();
            // The month's half-open range [Start, EndBound) and the employee's staff number select
            // the rows. A failed load ends the page inside FillRows.
            return page.FillRows(
                LoadLeaveRequests(database, month.Month.Start(), month.Month.EndBound(), session.StaffNum), rowTemplate,
                [&session](TPlaceholders &fill, const TLeaveRequestRow &request) {
                    const TLeaveRow &row = request.Record.Row;
                    fill.NextText(QStringLiteral("[Type]"), LeaveTypeText(row.Type));
                    FillRequestColumns(fill, row.Active, row.Range, request.Record.Remark);
                    // An approved request can no longer be deleted by its employee, so it gets no
                    // link.
                    fill.NextHtml(QStringLiteral("[Lk]"),
                                  IsApproved(row.Active)
                                      ? NoLink
                                      : LinkHtml(QStringLiteral("LeaveDel.htm"), row.Num, QStringLiteral("&sid="),
                                                 session.SID, QStringLiteral("Delete.gif"), QStringLiteral(" "),
                                                 QStringLiteral("删除")));
                });
        });
}

TWebAnswer PageReplace(TPageContext &page)
{
    return page.ListPage(
        QStringLiteral("Replace.htm"), QStringLiteral("<!--Replace-->"), false,
        [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
            const TUserSession &session = month.Session;
            TRWDatabaseClass &database = page.Database();
            return page.FillRows(
                LoadReplaceRequests(database, month.Month.Start(), month.Month.EndBound(), session.StaffNum),
                rowTemplate, [&session](TPlaceholders &fill, const TReplaceRequestRow &request) {
                    const TReplaceRow &row = request.Record.Row;
                    // The employee's own name as copied at login; the colleague's as it stands now.
                    const bool worksTheShift = row.UserID1 == session.StaffNum;
                    // A row whose UserID1 is not the employee shows the employee in [User2]. With
                    // StaffNum 5, a row with UserID1 5 gives the own name, then the colleague's. A
                    // row with UserID1 8 gives worker 8's name, then the own name.
                    fill.NextHtml(QStringLiteral("[User1]"),
                                  worksTheShift ? HtmlEscape(session.UserName) : NameHtml(request.WorkerName))
                        .NextHtml(QStringLiteral("[User2]"),
                                  worksTheShift ? NameHtml(request.ReplacedName) : HtmlEscape(session.UserName));
                    FillRequestColumns(fill, row.Active, row.Range, request.Record.Remark);
                    // Only the employee working the shift gets a delete link, and only while the
                    // request is pending. The other party never gets one here.
                    fill.NextHtml(QStringLiteral("[Lk]"),
                                  worksTheShift && !IsApproved(row.Active)
                                      ? LinkHtml(QStringLiteral("ReplaceDel.htm"), row.Num, QStringLiteral("&sid="),
                                                 session.SID, QStringLiteral("Delete.gif"), QStringLiteral("  "),
                                                 QStringLiteral("删除"))
                                      : NoLink);
                });
        });
}

namespace {

// "[Lk1]" and "[Lk2]" of an approver's row: approve and delete while pending, withdraw once approved.
void FillApprovalLinks(TPlaceholders &fill, int num, int active, const QString &enPage, const QString &delPage,
                       const QString &sid)
{
    // An approved request offers only withdrawal (en=0). A pending one offers approval (en=1) and
    // deletion, e.g. AppLeaveEn.htm?num=7&en=1&sid=abc.
    if (IsApproved(active)) {
        fill.NextHtml(QStringLiteral("[Lk1]"),
                      LinkHtml(enPage, num, QStringLiteral("&en=0&sid="), sid, QStringLiteral("AppUn.gif"),
                               QStringLiteral("  "), QStringLiteral("取消审批")))
            .NextHtml(QStringLiteral("[Lk2]"), NoLink);
    } else {
        fill.NextHtml(QStringLiteral("[Lk1]"),
                      LinkHtml(enPage, num, QStringLiteral("&en=1&sid="), sid, QStringLiteral("AppEn.gif"),
                               QStringLiteral("  "), QStringLiteral("审批")))
            .NextHtml(QStringLiteral("[Lk2]"),
                      LinkHtml(delPage, num, QStringLiteral("&sid="), sid, QStringLiteral("Delete.gif"),
                               QStringLiteral("  "), QStringLiteral("删除")));
    }
}

} // namespace

TWebAnswer PageAppLeave(TPageContext &page)
{
    // true reserves the page for approvers. std::nullopt in place of a staff number loads every
    // employee's requests.
    return page.ListPage(QStringLiteral("AppLeave.htm"), QStringLiteral("<!--Leave-->"), true,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
                             // The sid is copied out of the session so the row filler can capture
                             // it by reference.
                             const QString sid = month.Session.SID;
                             TRWDatabaseClass &database = page.Database();
                             return page.FillRows(
                                 LoadLeaveRequests(database, month.Month.Start(), month.Month.EndBound(), std::nullopt),
                                 rowTemplate, [&sid](TPlaceholders &fill, const TLeaveRequestRow &request) {
                                     const TLeaveRow &row = request.Record.Row;
                                     // The employee's name comes from the joined Staff row, and is
                                     // &nbsp; once that employee no longer exists.
                                     fill.NextHtml(QStringLiteral("[UserName]"), NameHtml(request.UserName))
                                         .NextText(QStringLiteral("[Type]"), LeaveTypeText(row.Type));
                                     FillRequestColumns(fill, row.Active, row.Range, request.Record.Remark);
                                     FillApprovalLinks(fill, row.Num, row.Active, QStringLiteral("AppLeaveEn.htm"),
                                                       QStringLiteral("AppLeaveDel.htm"), sid);
                                 });
                         });
}

TWebAnswer PageAppReplace(TPageContext &page)
{
    // As PageAppLeave, for replacement requests. Both parties' names come from Staff rows rather
    // than from the session.
    return page.ListPage(
        QStringLiteral("AppReplace.htm"), QStringLiteral("<!--Replace-->"), true,
        [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
            const QString sid = month.Session.SID;
            TRWDatabaseClass &database = page.Database();
            return page.FillRows(
                LoadReplaceRequests(database, month.Month.Start(), month.Month.EndBound(), std::nullopt), rowTemplate,
                [&sid](TPlaceholders &fill, const TReplaceRequestRow &request) {
                    const TReplaceRow &row = request.Record.Row;
                    fill.NextHtml(QStringLiteral("[User1]"), NameHtml(request.WorkerName))
                        .NextHtml(QStringLiteral("[User2]"), NameHtml(request.ReplacedName));
                    FillRequestColumns(fill, row.Active, row.Range, request.Record.Remark);
                    FillApprovalLinks(fill, row.Num, row.Active, QStringLiteral("AppReplaceEn.htm"),
                                      QStringLiteral("AppReplaceDel.htm"), sid);
                });
        });
}
