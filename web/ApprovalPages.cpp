// The approvers' decisions on leave and replacement requests. The approver's rights are checked in the
// same transaction (approval) or the same statement (deletion) as the change, so that a request
// changed meanwhile is never decided on stale values.
#include "WebPages.h"

namespace {

struct TApprovalKind {
    QString Table;
    QString ApplicantColumn;
    QString ListPage;
    QString LevelRefusal1, LevelRefusal2; // around the name of the lowest position that may decide
    QString DaysRefusal1, DaysRefusal2;   // around the approver's day limit
};

const TApprovalKind LeaveApproval{QStringLiteral("Leave"), QStringLiteral("UserID"), QStringLiteral("AppLeave.htm"),
                                  QStringLiteral("该职务的请假条，需要 "), QStringLiteral(" 或以上职务的人员才有权审批！"),
                                  QStringLiteral("该请假条的请假时间过长，您只能审批 "), QStringLiteral(" 天或以内的请假条！")};
const TApprovalKind ReplaceApproval{QStringLiteral("Replace"), QStringLiteral("UserID1"), QStringLiteral("AppReplace.htm"),
                                    QStringLiteral("该职务的换班请求，需要 "), QStringLiteral(" 或以上职务的人员才有权审批！"),
                                    QStringLiteral("该换班的时间过长，您只能审批 "), QStringLiteral(" 天或以内的换班请求！")};

// Rolls the transaction back unless it was committed, whatever way the page ends.
class TTransaction {
public:
    TTransaction(TPageContext &page, TRWDatabaseClass &database) : Database(database) { page.Require(Database.Transaction()); }
    ~TTransaction()
    {
        if (!Committed)
            Database.Rollback();
    }
    void Commit(TPageContext &page)
    {
        Committed = true;
        page.Require(Database.Commit());
    }

private:
    TRWDatabaseClass &Database;
    bool Committed = false;
};

// Column 0 of the first row of a one-value statement, or fallback when there is no row.
QVariant FirstValue(TPageContext &page, TDbQuery &query, const QString &sql, const QVariantList &values, const QVariant &fallback)
{
    page.Require(query.Exec(sql, values));
    const QVariant value = query.Next() ? query.Value(0) : fallback;
    page.Require(!query.HasError());
    query.Close();
    return value;
}

// Approves (en=1) or withdraws (any other en) one request within the approver's rights: his position
// must be one that may decide requests of the applicant's position, and the request no longer than
// his day limit. An approver whose staff row is gone has no position and decides nothing.
TWebAnswer DecideRequest(TPageContext &page, const QString &pageName, const TApprovalKind &kind)
{
    const TUserSession session = page.CheckApprover();
    page.Template(pageName);
    const int num = page.Request.IntParam(QStringLiteral("num"));
    const bool approve = page.Request.IntParam(QStringLiteral("en")) == 1;

    TDatabaseHandle database = page.Database();
    TTransaction transaction(page, *database);
    TDbQuery query(*database);
    // Writing the row first keeps other writers off it until the decision is stored.
    page.Require(query.Exec(QStringLiteral("update %1 set Active=Active where Num=?").arg(kind.Table), {num}));

    const int approverLevel = FirstValue(page, query, QStringLiteral("select Business from Staff where Num=? ORDER BY Num"),
                                         {session.StaffNum}, 0).toInt();
    page.Require(query.Exec(QStringLiteral("select %1,StartDate,EndDate from %2 where Num=?").arg(kind.ApplicantColumn, kind.Table), {num}));
    const bool found = query.Next();
    page.Require(!query.HasError());
    const int applicant = found ? query.Int(0) : 0;
    const QDateTime start = found ? query.DateTime(1) : QDateTime();
    const QDateTime end = found ? query.DateTime(2) : QDateTime();
    query.Close();
    const int applicantLevel = FirstValue(page, query, QStringLiteral("select Business from Staff where Num=? ORDER BY Num"),
                                          {applicant}, 0).toInt();
    const int lowestLevel = FirstValue(page, query, QStringLiteral("select Examine from Business where BusinLevel=? ORDER BY Num"),
                                       {applicantLevel}, 0).toInt();

    if (approverLevel < 1 || approverLevel > lowestLevel) {
        const QString position = FirstValue(page, query, QStringLiteral("select BusinName from Business where BusinLevel=? ORDER BY Num"),
                                             {lowestLevel}, QString()).toString();
        return page.MessagePage(pageName, kind.LevelRefusal1 + position + kind.LevelRefusal2);
    }
    if (DaySpan(start, end) > session.ApproveDays)
        return page.MessagePage(pageName, kind.DaysRefusal1 + QString::number(session.ApproveDays) + kind.DaysRefusal2);
    page.Require(query.Exec(QStringLiteral("update %1 set Active=? where Num=?").arg(kind.Table),
                            {approve ? session.StaffNum : 0, num}));
    transaction.Commit(page);
    return TWebAnswer::Redirect(kind.ListPage + QStringLiteral("?sid=") + session.SID);
}

// Deletes a pending request when the approver's position may decide requests of the applicant's.
TWebAnswer DeleteRequest(TPageContext &page, const QString &pageName, const TApprovalKind &kind)
{
    const TUserSession session = page.CheckApprover();
    return DeletePendingRequest(page, pageName,
                                QStringLiteral("delete from %1 where Num=? and Active=0 and exists (select 1 from Staff a, Staff p, "
                                               "Business e where a.Num=? and a.Business>=1 and p.Num=%1.%2 and "
                                               "e.BusinLevel=p.Business and a.Business<=e.Examine)")
                                    .arg(kind.Table, kind.ApplicantColumn),
                                {page.Request.IntParam(QStringLiteral("num")), session.StaffNum}, kind.ListPage, session.SID);
}

} // namespace

TWebAnswer PageAppLeaveEn(TPageContext &page) { return DecideRequest(page, QStringLiteral("AppLeaveEn.htm"), LeaveApproval); }
TWebAnswer PageAppLeaveDel(TPageContext &page) { return DeleteRequest(page, QStringLiteral("AppLeaveDel.htm"), LeaveApproval); }
TWebAnswer PageAppReplaceEn(TPageContext &page) { return DecideRequest(page, QStringLiteral("AppReplaceEn.htm"), ReplaceApproval); }
TWebAnswer PageAppReplaceDel(TPageContext &page) { return DeleteRequest(page, QStringLiteral("AppReplaceDel.htm"), ReplaceApproval); }
