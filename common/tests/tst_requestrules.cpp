/*
 * Checks the request rules: how many days a request spans, and which verdict approval, approver
 * deletion and applicant deletion give for a TRequestFacts record. Each test starts from
 * PendingRequest, changes one or two fields and compares the verdict. The rows therefore show
 * which fact decides first: position before days for approval, and the request's state before the
 * approver's level for deletion. A default-constructed TRequestFacts stands for a request that was
 * not found.
 */
#include "CodedValues.h"
#include "RequestRules.h"

#include <QtTest>

// Registering both verdict enums lets them serve as QTest data columns.
Q_DECLARE_METATYPE(TApprovalVerdict)
Q_DECLARE_METATYPE(TDeletionVerdict)

namespace {

// A pending request of employee 2 from March 1 to March 3, whose level allows levels 1 to 3 to decide.
TRequestFacts PendingRequest(int approverLevel)
{
    // Found marks the request as existing. The rows for a missing request use a
    // default-constructed TRequestFacts instead.
    TRequestFacts facts;
    facts.Found = true;
    facts.Applicant = 2;
    facts.StartDate = QDate(2024, 3, 1);
    facts.EndDate = QDate(2024, 3, 3);
    facts.ApproverLevel = approverLevel;
    // A smaller number is a higher level, so with LowestLevel 3 the levels 1, 2 and 3 may decide.
    facts.LowestLevel = 3;
    return facts;
}

} // namespace

class TestRequestRules : public QObject {
    Q_OBJECT

private slots:
    void requestDaysCountBothEnds()
    {
        // Both ends count: March 1 to March 3 gives 3 days.
        QCOMPARE(RequestDays(QDate(2024, 3, 1), QDate(2024, 3, 3)), 3);
        // 2024 is a leap year, so February 28, February 29 and March 1 give 3 days.
        QCOMPARE(RequestDays(QDate(2024, 2, 28), QDate(2024, 3, 1)), 3);
        QCOMPARE(RequestDays(QDate(2024, 3, 1), QDate(2024, 3, 1)), 1);
        // Two invalid dates still count as 1 day.
        QCOMPARE(RequestDays(QDate(), QDate()), 1); // a request that is gone
    }

    void approvalVerdict_data()
    {
        QTest::addColumn<int>("approverLevel");
        QTest::addColumn<int>("approveDays");
        QTest::addColumn<bool>("found");
        QTest::addColumn<TApprovalVerdict>("verdict");

        // The request spans 3 days and approveDays is the approver's limit. A limit of 3 allows
        // it, so the limit is inclusive.
        QTest::newRow("the highest level") << 1 << 3 << true << TApprovalVerdict::Allowed;
        QTest::newRow("the lowest allowed level") << 3 << 3 << true << TApprovalVerdict::Allowed;
        // Level 4 lies below LowestLevel 3.
        QTest::newRow("a level below the lowest") << 4 << 30 << true << TApprovalVerdict::PositionTooLow;
        // Level 0 means no position and is refused, even though 0 is the smallest number.
        QTest::newRow("no position") << 0 << 30 << true << TApprovalVerdict::PositionTooLow;
        // A limit of 2 is less than the request's 3 days.
        QTest::newRow("longer than the day limit") << 1 << 2 << true << TApprovalVerdict::TooLong;
        QTest::newRow("position tested before days") << 4 << 2 << true << TApprovalVerdict::PositionTooLow;
        // A missing request gets PositionTooLow; approval has no separate verdict for it.
        QTest::newRow("no such request") << 1 << 30 << false << TApprovalVerdict::PositionTooLow;
    }

    void approvalVerdict()
    {
        QFETCH(int, approverLevel);
        QFETCH(int, approveDays);
        QFETCH(bool, found);
        // ApproverLevel is set again because the not-found row starts from default facts.
        TRequestFacts facts = found ? PendingRequest(approverLevel) : TRequestFacts{};
        facts.ApproverLevel = approverLevel;
        QTEST(ApprovalVerdict(facts, approveDays), "verdict");
    }

    void approvedRequestsAreDecidedAgain()
    {
        TRequestFacts facts = PendingRequest(2);
        // A request approved by the administrator is judged again by level and days, just like a
        // pending one.
        facts.Active = asAdministrator;
        QCOMPARE(ApprovalVerdict(facts, 3), TApprovalVerdict::Allowed);
    }

    void approverDeletion_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("approverLevel");
        QTest::addColumn<TDeletionVerdict>("verdict");

        QTest::newRow("pending, allowed level") << int(asPending) << 3 << TDeletionVerdict::Allowed;
        // Level 1 is shown, but the deletion verdict takes no day limit.
        QTest::newRow("longer than any day limit is no matter") << int(asPending) << 1 << TDeletionVerdict::Allowed;
        QTest::newRow("level below the lowest is no matter") << int(asPending) << 4 << TDeletionVerdict::Allowed;
        // An Active value of 7 is neither asPending nor asAdministrator, and it counts as decided.
        QTest::newRow("approved on the web") << 7 << 1 << TDeletionVerdict::Decided;
        QTest::newRow("approved by the administrator") << int(asAdministrator) << 1 << TDeletionVerdict::Decided;
    }

    void approverDeletion()
    {
        QFETCH(int, active);
        QFETCH(int, approverLevel);
        TRequestFacts facts = PendingRequest(approverLevel);
        facts.Active = active;
        QTEST(ApproverDeletionVerdict(facts), "verdict");
        // Default facts, with Found false, give Missing.
        QCOMPARE(ApproverDeletionVerdict(TRequestFacts{}), TDeletionVerdict::Missing);
    }

    void approverDeletesPendingRequestOfDeletedEmployee()
    {
        TRequestFacts facts = PendingRequest(1);
        // With LowestLevel 0, an approver at level 1 may still delete the pending request.
        facts.LowestLevel = 0; // the applicant's row, and with it his level, is gone
        QCOMPARE(ApproverDeletionVerdict(facts), TDeletionVerdict::Allowed);
    }

    void applicantDeletion_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("staffNum");
        QTest::addColumn<TDeletionVerdict>("verdict");

        QTest::newRow("own pending request") << int(asPending) << 2 << TDeletionVerdict::Allowed;
        QTest::newRow("own approved request") << 7 << 2 << TDeletionVerdict::Decided;
        QTest::newRow("own request approved by the administrator")
            << int(asAdministrator) << 2 << TDeletionVerdict::Decided;
        // Staff number 5 is not the applicant 2, so the verdict is NotOwn.
        QTest::newRow("someone else's request") << int(asPending) << 5 << TDeletionVerdict::NotOwn;
    }

    void applicantDeletion()
    {
        QFETCH(int, active);
        QFETCH(int, staffNum);
        TRequestFacts facts = PendingRequest(0); // the applicant needs no position
        facts.Active = active;
        QTEST(ApplicantDeletionVerdict(facts, staffNum), "verdict");
        // Missing is reported for a request that is not found, even with staff number 0.
        QCOMPARE(ApplicantDeletionVerdict(TRequestFacts{}, 0), TDeletionVerdict::Missing);
    }
};

QTEST_GUILESS_MAIN(TestRequestRules)
#include "tst_requestrules.moc"
