#include "RequestRules.h"

#include "CodedValues.h"

namespace {

bool PositionMayDecide(const TRequestFacts &facts)
{
    return facts.ApproverLevel >= 1 && facts.ApproverLevel <= facts.LowestLevel;
}

} // namespace

qint64 RequestDays(const QDate &start, const QDate &end)
{
    return start.daysTo(end) + 1;
}

TApprovalVerdict ApprovalVerdict(const TRequestFacts &facts, int approveDays)
{
    if (!PositionMayDecide(facts))
        return TApprovalVerdict::PositionTooLow;
    if (RequestDays(facts.StartDate, facts.EndDate) > approveDays)
        return TApprovalVerdict::TooLong;
    return TApprovalVerdict::Allowed;
}

bool ApproverMayDelete(const TRequestFacts &facts)
{
    return facts.Found && facts.Active == asPending && facts.ApplicantFound && PositionMayDecide(facts);
}

bool ApplicantMayDelete(const TRequestFacts &facts, int staffNum)
{
    return facts.Found && facts.Active == asPending && facts.Applicant == staffNum;
}
