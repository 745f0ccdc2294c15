#pragma once
// What a page handler works with: the request, the program's shared state, and the steps every page
// shares (session check, template, database object, month page). A step that ends the page throws
// TPageAbort with the answer; the dispatcher sends it, and every object the page held is freed on the
// way out.

#include "PageText.h"
#include "Result.h"
#include "StaffData.h"
#include "WebRequest.h"
#include "WebState.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct TPageAbort {
    TWebAnswer Answer;
};

class TPageContext {
public:
    TPageContext(TWebState &state, const TWebRequest &request) : State(state), Request(request) {}

    TWebState &State;
    const TWebRequest &Request;

    // The session named by the request's sid, its last activity refreshed when refresh; nothing
    // without one. An id that names no session and ended none lately is a guess: it counts against
    // the request's address as a failed login does, and once the address is paced for it, its ids are
    // looked up only in their turns (answered as unknown meanwhile), unless the session logged in
    // from that address.
    std::optional<TUserSession> LookUpSession(bool refresh);
    // The session named by the request's sid, its last activity refreshed. Without one, or when its
    // employee is no longer active (the session then ends), the page ends with the time-out page.
    TUserSession CheckSession();
    // As CheckSession; the employee's row read by the check, with staffColumns besides its own, in
    // stored (nullopt when the database could not be asked).
    TUserSession CheckSession(const TColumnList &staffColumns, std::optional<TStaffRecord> &stored);
    // As CheckSession, for the pages reserved to approvers: a session without approval rights ends
    // the page with the error page, status 403.
    TUserSession CheckApprover();

    // The page's template from the WWW folder; a template that cannot be read ends the page with
    // status 500.
    QString Template(const QString &pageName) const;

    // The request's database object, opened at its first use and given back when the request ends,
    // after every statement of the page's steps has ended. When there is none the page ends with the
    // database error page (status 503), which names the reason when the database is of another schema.
    TRWDatabaseClass &Database() const;
    // The page's commits whose sync was not waited for (TDatabaseLoan), for its answer to carry; empty
    // afterwards.
    TSyncTicket TakeHeldSyncs() { return std::exchange(HeldSyncs, {}); }
    // The database error page of a step that failed for reason, which goes to the log.
    TWebAnswer DatabaseErrorPage(const QString &reason) const;
    // Ends the page with the database error page unless ok: every database step is checked with it.
    void Require(bool ok) const;
    // The value of a database step, or the end of the page with the database error page (the reason
    // goes to the log).
    template <typename T> T Require(TResult<T> result) const
    {
        RequireWithReason(result.Ok(), result.Reason());
        return std::move(*result);
    }
    void Require(const TResult<void> &result) const { RequireWithReason(result.Ok(), result.Reason()); }

    // The month-page steps: session (and approver) check, template, the month moved by the query key
    // ch and stored in the session, then "[TheMonth]" (first) and "[SID]" (every occurrence) filled
    // in the whole text, the row template included: Text() is the filled text; a page with its own
    // placeholders adds them to Fill and applies it once to Template.
    // Staff holds the employee's row as the session check read it, with staffColumns, when asked for
    // (not for approvers' pages).
    struct TMonthPage {
        TUserSession Session;
        TMonth Month;
        QString Template;
        TPlaceholders Fill;
        std::optional<TStaffRecord> Staff;

        QString Text() const { return Fill.Apply(Template); }
    };
    TMonthPage MonthPage(const QString &pageName, bool approversOnly = false, const TColumnList &staffColumns = {});

    // A list page: the month-page steps, then the text cut at its pair of marker comments (head, row
    // template, tail) and answered as head + rows + tail, where rows is what makeRows gives for the
    // viewed month and the row template.
    using TRowMaker = std::function<QString(const TMonthPage &page, const QString &rowTemplate)>;
    TWebAnswer ListPage(const QString &pageName, const QString &marker, bool approversOnly, const TRowMaker &makeRows);
    // One copy of the row template per row read, filled in one pass by fillRow; a failed read ends
    // the page with the database error page, its reason logged.
    template <typename Row, typename Fill>
    QString FillRows(const TResult<QList<Row>> &rows, const QString &rowTemplate, Fill fillRow) const
    {
        RequireWithReason(rows.Ok(), rows.Reason());
        QString text;
        for (const Row &row : *rows) {
            TPlaceholders fill;
            fillRow(fill, row);
            text += fill.Apply(rowTemplate);
        }
        return text;
    }

    // The template of pageName with its first "[Content]" holding message.
    TWebAnswer MessagePage(const QString &pageName, const QString &message) const;
    // The site's error page with a short message.
    TWebAnswer ErrorPage(int status, const QString &message) const;

    static const QString TimeOutText;
    static const QString DatabaseErrorText;

private:
    void RequireWithReason(bool ok, const QString &reason) const;
    // The request's object; nullptr when it cannot be had. Opened once per request.
    TRWDatabaseClass *OpenedDatabase() const;

    mutable TSyncTicket HeldSyncs;
    mutable std::optional<TDatabaseLoan> Loan;
};
