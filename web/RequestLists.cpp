// The request lists of the viewed month: the employee's own leave and replacement requests, and every
// employee's requests for approvers. A request belongs to every month its date range overlaps.
#include "CodedValues.h"
#include "WebPages.h"

namespace {

// "[Approve]", "[Date1]", "[Date2]" and "[Remark]" of a row whose Active is column 1 and whose start
// date, start period, end date, end period and remark follow each other from column datesColumn on.
TPlaceholders &FillRequestColumns(TPlaceholders &fill, const TDbQuery &row, int datesColumn)
{
    return fill.NextText(QStringLiteral("[Approve]"), IsApproved(row.Int(1)) ? QStringLiteral("是") : QStringLiteral("否"))
        .NextText(QStringLiteral("[Date1]"), DatePeriodText(row.DateTime(datesColumn).date(), row.Int(datesColumn + 1)))
        .NextText(QStringLiteral("[Date2]"), DatePeriodText(row.DateTime(datesColumn + 2).date(), row.Int(datesColumn + 3)))
        .NextText(QStringLiteral("[Remark]"), row.Text(datesColumn + 4));
}

// A name from a joined Staff row; "&nbsp;" when the employee no longer exists.
QString NameHtml(const TDbQuery &row, int column)
{
    return row.IsNull(column) ? QStringLiteral("&nbsp;") : HtmlEscape(row.Text(column));
}

QString LinkHtml(const QString &target, int num, const QString &query, const QString &sid, const QString &picture,
                 const QString &spaceBeforeTitle, const QString &title)
{
    return QStringLiteral("<a href=\"%1?num=%2%3%4\"><img src=\"Images/%5\" width=\"16\" height=\"16\" border=\"0\"%6title=\"%7\" /></a>")
        .arg(target, QString::number(num), query, sid, picture, spaceBeforeTitle, title);
}

const QString NoLink = QStringLiteral("&nbsp;");

// The month test of the request lists: the request's range overlaps the month.
QVariantList Overlapping(QVariantList values, const TMonth &month)
{
    return values << month.EndBound() << month.Start();
}

const QString LeaveColumns = QStringLiteral("l.Num,l.Active,l.Type,l.StartDate,l.StartTime,l.EndDate,l.EndTime,l.Remark");
const QString ReplaceColumns = QStringLiteral(
    "r.Num,r.Active,r.UserID1,r.UserID2,r.StartDate,r.StartTime,r.EndDate,r.EndTime,r.Remark,s1.UserName,s2.UserName");
const QString ReplaceNames = QStringLiteral(" left join Staff s1 on s1.Num=r.UserID1 left join Staff s2 on s2.Num=r.UserID2");

} // namespace

TWebAnswer PageLeave(TPageContext &page)
{
    return page.ListPage(QStringLiteral("Leave.htm"), QStringLiteral("<!--Leave-->"), false,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
        const TUserSession &session = month.Session;
        return page.ListRows(QStringLiteral("select %1 from Leave l where l.UserID=? and l.StartDate<? and l.EndDate>=? ORDER BY l.Num")
                                 .arg(LeaveColumns),
                             Overlapping({session.StaffNum}, month.Month), rowTemplate, [&session](TPlaceholders &fill, const TDbQuery &row) {
            fill.NextText(QStringLiteral("[Type]"), LeaveTypeText(row.Int(2)));
            FillRequestColumns(fill, row, 3);
            fill.NextHtml(QStringLiteral("[Lk]"), IsApproved(row.Int(1)) ? NoLink
                                                                           : LinkHtml(QStringLiteral("LeaveDel.htm"), row.Int(0),
                                                                                      QStringLiteral("&sid="), session.SID,
                                                                                      QStringLiteral("Delete.gif"), QStringLiteral(" "),
                                                                                      QStringLiteral("删除")));
        });
    });
}

TWebAnswer PageReplace(TPageContext &page)
{
    return page.ListPage(QStringLiteral("Replace.htm"), QStringLiteral("<!--Replace-->"), false,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
        const TUserSession &session = month.Session;
        return page.ListRows(QStringLiteral("select %1 from Replace r%2 where (r.UserID1=? or r.UserID2=?) and r.StartDate<? "
                                            "and r.EndDate>=? ORDER BY r.Num")
                                 .arg(ReplaceColumns, ReplaceNames),
                             Overlapping({session.StaffNum, session.StaffNum}, month.Month), rowTemplate,
                             [&session](TPlaceholders &fill, const TDbQuery &row) {
            // The employee's own name as copied at login; the colleague's as it stands now.
            const bool worksTheShift = row.Int(2) == session.StaffNum;
            fill.NextHtml(QStringLiteral("[User1]"), worksTheShift ? HtmlEscape(session.UserName) : NameHtml(row, 9))
                .NextHtml(QStringLiteral("[User2]"), worksTheShift ? NameHtml(row, 10) : HtmlEscape(session.UserName));
            FillRequestColumns(fill, row, 4);
            fill.NextHtml(QStringLiteral("[Lk]"), worksTheShift && !IsApproved(row.Int(1))
                                                      ? LinkHtml(QStringLiteral("ReplaceDel.htm"), row.Int(0), QStringLiteral("&sid="),
                                                                 session.SID, QStringLiteral("Delete.gif"), QStringLiteral("  "),
                                                                 QStringLiteral("删除"))
                                                      : NoLink);
        });
    });
}

namespace {

// "[Lk1]" and "[Lk2]" of an approver's row: approve and delete while pending, withdraw once approved.
void FillApprovalLinks(TPlaceholders &fill, const TDbQuery &row, const QString &enPage, const QString &delPage, const QString &sid)
{
    const int num = row.Int(0);
    if (IsApproved(row.Int(1))) {
        fill.NextHtml(QStringLiteral("[Lk1]"), LinkHtml(enPage, num, QStringLiteral("&en=0&sid="), sid, QStringLiteral("AppUn.gif"),
                                                        QStringLiteral("  "), QStringLiteral("取消审批")))
            .NextHtml(QStringLiteral("[Lk2]"), NoLink);
    } else {
        fill.NextHtml(QStringLiteral("[Lk1]"), LinkHtml(enPage, num, QStringLiteral("&en=1&sid="), sid, QStringLiteral("AppEn.gif"),
                                                        QStringLiteral("  "), QStringLiteral("审批")))
            .NextHtml(QStringLiteral("[Lk2]"), LinkHtml(delPage, num, QStringLiteral("&sid="), sid, QStringLiteral("Delete.gif"),
                                                        QStringLiteral("  "), QStringLiteral("删除")));
    }
}

} // namespace

TWebAnswer PageAppLeave(TPageContext &page)
{
    return page.ListPage(QStringLiteral("AppLeave.htm"), QStringLiteral("<!--Leave-->"), true,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
        const QString sid = month.Session.SID;
        return page.ListRows(QStringLiteral("select %1,s.UserName from Leave l left join Staff s on s.Num=l.UserID "
                                            "where l.StartDate<? and l.EndDate>=? ORDER BY l.Num")
                                 .arg(LeaveColumns),
                             Overlapping({}, month.Month), rowTemplate, [&sid](TPlaceholders &fill, const TDbQuery &row) {
            fill.NextHtml(QStringLiteral("[UserName]"), NameHtml(row, 8))
                .NextText(QStringLiteral("[Type]"), LeaveTypeText(row.Int(2)));
            FillRequestColumns(fill, row, 3);
            FillApprovalLinks(fill, row, QStringLiteral("AppLeaveEn.htm"), QStringLiteral("AppLeaveDel.htm"), sid);
        });
    });
}

TWebAnswer PageAppReplace(TPageContext &page)
{
    return page.ListPage(QStringLiteral("AppReplace.htm"), QStringLiteral("<!--Replace-->"), true,
                         [&page](const TPageContext::TMonthPage &month, const QString &rowTemplate) {
        const QString sid = month.Session.SID;
        return page.ListRows(QStringLiteral("select %1 from Replace r%2 where r.StartDate<? and r.EndDate>=? ORDER BY r.Num")
                                 .arg(ReplaceColumns, ReplaceNames),
                             Overlapping({}, month.Month), rowTemplate, [&sid](TPlaceholders &fill, const TDbQuery &row) {
            fill.NextHtml(QStringLiteral("[User1]"), NameHtml(row, 9)).NextHtml(QStringLiteral("[User2]"), NameHtml(row, 10));
            FillRequestColumns(fill, row, 4);
            FillApprovalLinks(fill, row, QStringLiteral("AppReplaceEn.htm"), QStringLiteral("AppReplaceDel.htm"), sid);
        });
    });
}
