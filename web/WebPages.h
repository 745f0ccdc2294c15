#pragma once
// The page handlers of the portal core. Each runs on the HTTP thread of its request and gives the
// answer; a step that ends the page early throws TPageAbort (PageContext.h).

#include "PageContext.h"
#include "RequestRules.h"

#include <optional>

// Site frame and sessions
TWebAnswer PageIndex(TPageContext &page);
TWebAnswer PageBottom(TPageContext &page);
TWebAnswer PageExit(TPageContext &page);

// Login, frame pages and password change
TWebAnswer PageLogin(TPageContext &page);
TWebAnswer PageMain(TPageContext &page);
TWebAnswer PageTop(TPageContext &page);
TWebAnswer PageLeft(TPageContext &page);
TWebAnswer PageModifyPW1(TPageContext &page);
TWebAnswer PageModifyPW2(TPageContext &page);

// The employee's leave and replacement requests
TWebAnswer PageLeaveAdd1(TPageContext &page);
TWebAnswer PageLeaveAdd2(TPageContext &page);
TWebAnswer PageLeaveDel(TPageContext &page);
TWebAnswer PageReplaceAdd1(TPageContext &page);
TWebAnswer PageReplaceAdd2(TPageContext &page);
TWebAnswer PageReplaceDel(TPageContext &page);

// Request lists of the viewed month: the employee's own, and all requests for approvers
TWebAnswer PageLeave(TPageContext &page);
TWebAnswer PageReplace(TPageContext &page);
TWebAnswer PageAppLeave(TPageContext &page);
TWebAnswer PageAppReplace(TPageContext &page);

// The answer to deleting a request: back to listPage once deleted; pageName says why the deletion
// was refused; a database failure (nullopt) ends the page.
TWebAnswer DeletedRequestAnswer(TPageContext &page, const QString &pageName, std::optional<TDeletionVerdict> verdict,
                                const QString &listPage, const QString &sid);

// Approvers' decisions and deletions
TWebAnswer PageAppLeaveEn(TPageContext &page);
TWebAnswer PageAppLeaveDel(TPageContext &page);
TWebAnswer PageAppReplaceEn(TPageContext &page);
TWebAnswer PageAppReplaceDel(TPageContext &page);
