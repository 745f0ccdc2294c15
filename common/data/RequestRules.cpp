/*
 * Decides from TRequestFacts whether an approver's position and day limit allow a decision on a
 * request, and whether the approver or the applicant may delete it.
 */
#include "RequestRules.h"

#include "CodedValues.h"

namespace {

bool PositionMayDecide(const TRequestFacts &facts)
{
    // A place below 1 is no position; a larger number is a lower level, so only levels up to
    // LowestLevel may decide.
    return facts.ApproverLevel >= 1 && facts.ApproverLevel <= facts.LowestLevel;
}

} // namespace

// Both days count: a request starting and ending on the same day lasts 1 day.
qint64 RequestDays(const QDate &start, const QDate &end) { return start.daysTo(end) + 1; }

TApprovalVerdict ApprovalVerdict(const TRequestFacts &facts, int approveDays)
{
    if (!PositionMayDecide(facts))
        return TApprovalVerdict::PositionTooLow;
    if (RequestDays(facts.StartDate, facts.EndDate) > approveDays)
        return TApprovalVerdict::TooLong;
    return TApprovalVerdict::Allowed;
}

TDeletionVerdict ApproverDeletionVerdict(const TRequestFacts &facts)
{
    if (!facts.Found)
        return TDeletionVerdict::Missing;
    return facts.Active == asPending ? TDeletionVerdict::Allowed : TDeletionVerdict::Decided;
}

TDeletionVerdict ApplicantDeletionVerdict(const TRequestFacts &facts, int staffNum)
{
    // An unfound request is never NotOwn; it falls through to Missing.
    if (facts.Found && facts.Applicant != staffNum)
        return TDeletionVerdict::NotOwn;
    return ApproverDeletionVerdict(facts);
}
