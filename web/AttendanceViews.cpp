// The attendance views. Until their content is computed, each page answers its template with the
// session's placeholders filled (and, for the month pages, the viewed month), so that the site's
// navigation works end to end.
#include "AttendanceViews.h"

TWebAnswer PageTime(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    return TWebAnswer::Page(TPlaceholders().AllText(QStringLiteral("[SID]"), session.SID).Apply(page.Template(QStringLiteral("Time.htm"))));
}

TWebAnswer PageRecord(TPageContext &page)
{
    return TWebAnswer::Page(page.MonthPage(QStringLiteral("Record.htm")).Text);
}

TWebAnswer PageAdjust(TPageContext &page)
{
    return TWebAnswer::Page(page.MonthPage(QStringLiteral("Adjust.htm")).Text);
}

TWebAnswer PageSpecial(TPageContext &page)
{
    return TWebAnswer::Page(page.MonthPage(QStringLiteral("Special.htm")).Text);
}

TWebAnswer PageStatContinue(TPageContext &page)
{
    const TUserSession session = page.CheckApprover();
    return TWebAnswer::Page(TPlaceholders()
                                .AllText(QStringLiteral("[SID]"), session.SID)
                                .NextText(QStringLiteral("[Content]"),
                                          QStringLiteral("统计操作可能需要几分钟，点继续后请耐心等待！您确定要继续统计吗？"))
                                .Apply(page.Template(QStringLiteral("StatContinue.htm"))));
}

TWebAnswer PageStat(TPageContext &page)
{
    return TWebAnswer::Page(page.MonthPage(QStringLiteral("Stat.htm"), true).Text);
}
