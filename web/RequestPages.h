#pragma once
// The employee's leave and replacement requests: adding and deleting them.
// Each runs on the HTTP thread of its request and gives the answer; a step that ends the page early
// throws TPageAbort (PageContext.h).

#include "PageContext.h"
#include "RequestRules.h"

#include <optional>

TWebAnswer PageLeaveAdd1(TPageContext &page);
TWebAnswer PageLeaveAdd2(TPageContext &page);
TWebAnswer PageLeaveDel(TPageContext &page);
TWebAnswer PageReplaceAdd1(TPageContext &page);
TWebAnswer PageReplaceAdd2(TPageContext &page);
TWebAnswer PageReplaceDel(TPageContext &page);

// The answer to deleting a request: back to listPage once deleted; pageName says why the deletion
// was refused; a database failure ends the page with its reason logged.
TWebAnswer DeletedRequestAnswer(TPageContext &page, const QString &pageName, TResult<TDeletionVerdict> verdict,
                                const QString &listPage, const QString &sid);
