// The approvers' decisions on leave and replacement requests; the rules and the writing are the data
// layer's.
#include "ApprovalPages.h"
#include "ExceptionData.h"
#include "PositionData.h"
#include "RequestPages.h"

namespace {

// One kind of request: the table it is kept in, the list the approver returns to, and the two
// halves of each refusal text, which enclose the limit that was passed.
struct TApprovalKind {
    TRequestTable Table;
    QString ListPage;
    QString LevelRefusal1, LevelRefusal2; // around the name of the lowest position that may decide
    QString DaysRefusal1, DaysRefusal2;   // around the approver's day limit
};

const TApprovalKind LeaveApproval{TRequestTable::Leave,
                                  QStringLiteral("AppLeave.htm"),
                                  QStringLiteral("该职务的请假条，需要 "),
                                  QStringLiteral(" 或以上职务的人员才有权审批！"),
                                  QStringLiteral("该请假条的请假时间过长，您只能审批 "),
                                  QStringLiteral(" 天或以内的请假条！")};
const TApprovalKind ReplaceApproval{TRequestTable::Replace,
                                    QStringLiteral("AppReplace.htm"),
                                    QStringLiteral("该职务的换班请求，需要 "),
                                    QStringLiteral(" 或以上职务的人员才有权审批！"),
                                    QStringLiteral("该换班的时间过长，您只能审批 "),
                                    QStringLiteral(" 天或以内的换班请求！")};

// Approves (en=1) or withdraws (any other en) one request within the approver's rights.
TWebAnswer DecideRequestPage(TPageContext &page, const QString &pageName, const TApprovalKind &kind)
{
    // The session comes first: its StaffNum and ApproveDays are what the decision is checked
    // against.
    const TUserSession session = page.CheckApprover();
    page.Template(pageName);
    const int num = page.Request.IntParam(QStringLiteral("num"));
    // Only en equal to 1 approves; every other value withdraws.
    const bool approve = page.Request.IntParam(QStringLiteral("en")) == 1;

    TRWDatabaseClass &database = page.Database();
    // The data layer checks both limits and writes; here only the two refusals are told apart, and
    // any other verdict goes back to the list.
    const TRequestDecision decision =
        page.Require(DecideRequest(database, kind.Table, num, session.StaffNum, session.ApproveDays, approve));
    if (decision.Verdict == TApprovalVerdict::PositionTooLow) {
        // The refusal names the position at the lowest level allowed to decide; with no position
        // at that level the name is left empty.
        const std::optional<TPosition> position = page.Require(ReadPositionAtLevel(database, decision.LowestLevel));
        return page.MessagePage(pageName,
                                kind.LevelRefusal1 + (position ? position->Name : QString()) + kind.LevelRefusal2);
    }
    if (decision.Verdict == TApprovalVerdict::TooLong)
        return page.MessagePage(pageName, kind.DaysRefusal1 + QString::number(session.ApproveDays) + kind.DaysRefusal2);
    // The sid parameter carries the session on to the list page.
    return TWebAnswer::Redirect(kind.ListPage + QStringLiteral("?sid=") + session.SID);
}

// Deletes a pending request when the approver may.
TWebAnswer DeleteRequestPage(TPageContext &page, const QString &pageName, const TApprovalKind &kind)
{
    const TUserSession session = page.CheckApprover();
    page.Template(pageName);
    TRWDatabaseClass &database = page.Database();
    // Both the refusal and the success answer are formed by DeletedRequestAnswer, which receives
    // the list page and SID for the way back.
    return DeletedRequestAnswer(
        page, pageName,
        DeleteRequestAsApprover(database, kind.Table, page.Request.IntParam(QStringLiteral("num")), session.StaffNum),
        kind.ListPage, session.SID);
}

} // namespace

// Each entry point only pairs its template name with a kind of request.
TWebAnswer PageAppLeaveEn(TPageContext &page)
{
    return DecideRequestPage(page, QStringLiteral("AppLeaveEn.htm"), LeaveApproval);
}
TWebAnswer PageAppLeaveDel(TPageContext &page)
{
    return DeleteRequestPage(page, QStringLiteral("AppLeaveDel.htm"), LeaveApproval);
}
TWebAnswer PageAppReplaceEn(TPageContext &page)
{
    return DecideRequestPage(page, QStringLiteral("AppReplaceEn.htm"), ReplaceApproval);
}
TWebAnswer PageAppReplaceDel(TPageContext &page)
{
    return DeleteRequestPage(page, QStringLiteral("AppReplaceDel.htm"), ReplaceApproval);
}
