#pragma once
// Request lists of the viewed month: the employee's own, and all requests for approvers.
// Each runs on the HTTP thread of its request and gives the answer; a step that ends the page early
// throws TPageAbort (PageContext.h).

#include "PageContext.h"

TWebAnswer PageLeave(TPageContext &page);
TWebAnswer PageReplace(TPageContext &page);
TWebAnswer PageAppLeave(TPageContext &page);
TWebAnswer PageAppReplace(TPageContext &page);
