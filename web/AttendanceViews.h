#pragma once
// The attendance views of the portal: the work-time page, the monthly record calendar with its
// totals, the adjustment and special-period lists and the statistics pages.

#include "PageContext.h"

TWebAnswer PageTime(TPageContext &page);
TWebAnswer PageRecord(TPageContext &page);
TWebAnswer PageAdjust(TPageContext &page);
TWebAnswer PageSpecial(TPageContext &page);
TWebAnswer PageStatContinue(TPageContext &page);
TWebAnswer PageStat(TPageContext &page);
