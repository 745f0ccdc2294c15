#pragma once
// The login, the frame pages after it and the password change.
// Each runs on the HTTP thread of its request and gives the answer; a step that ends the page early
// throws TPageAbort (PageContext.h).

#include "PageContext.h"

TWebAnswer PageLogin(TPageContext &page);
TWebAnswer PageMain(TPageContext &page);
TWebAnswer PageTop(TPageContext &page);
TWebAnswer PageLeft(TPageContext &page);
TWebAnswer PageModifyPW1(TPageContext &page);
TWebAnswer PageModifyPW2(TPageContext &page);
