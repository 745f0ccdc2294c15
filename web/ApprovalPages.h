#pragma once
// Approvers' decisions on requests and their deletions.
// Each runs on the HTTP thread of its request and gives the answer; a step that ends the page early
// throws TPageAbort (PageContext.h).

#include "PageContext.h"

TWebAnswer PageAppLeaveEn(TPageContext &page);
TWebAnswer PageAppLeaveDel(TPageContext &page);
TWebAnswer PageAppReplaceEn(TPageContext &page);
TWebAnswer PageAppReplaceDel(TPageContext &page);
