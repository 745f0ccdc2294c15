#pragma once
// Who may decide and who may delete a leave or replacement request: plain rules over values read
// beforehand, so that they hold the same for every page and are tested without a database.

#include <QDate>

// What the rules look at of one request and its approver; a value whose row is missing is 0 (a
// date: null).
struct TRequestFacts {
    bool Found = false; // the request exists
    int Active = 0;     // TApprovalState, or the web approver's Staff.Num
    int Applicant = 0;  // Staff.Num of the employee who filed it
    QDate StartDate;
    QDate EndDate;
    int ApproverLevel = 0; // the approver's Staff.Business
    int LowestLevel = 0;   // Examine of the applicant's level: the largest level that may decide
};

// Whole days from the start day to the end day, both counted; the periods play no part.
qint64 RequestDays(const QDate &start, const QDate &end);

enum class TApprovalVerdict { Allowed, PositionTooLow, TooLong };

// An approver decides (approves or withdraws) a request when he holds a position, that position is
// one allowed for the applicant's, and the request lasts no longer than his day limit.
TApprovalVerdict ApprovalVerdict(const TRequestFacts &facts, int approveDays);
// Whether a request may be deleted, and if not, why.
enum class TDeletionVerdict { Allowed, Missing, Decided, NotOwn };

// An approver deletes any pending request, also one of an employee who has been deleted since.
TDeletionVerdict ApproverDeletionVerdict(const TRequestFacts &facts);
// An employee deletes a request of his own while it is pending.
TDeletionVerdict ApplicantDeletionVerdict(const TRequestFacts &facts, int staffNum);
