/*
 * Maps a page index to its title and to the three status bar texts that page shows, with the row
 * count worded for the kind of list the page holds.
 */
#include "ManagerPages.h"

namespace manager {

QString PageTitle(int index)
{
    static const std::array<QString, PageCount> titles = {
        QStringLiteral("考勤机"),   QStringLiteral("签到日志"), QStringLiteral("考勤记录"), QStringLiteral("工作调整"),
        QStringLiteral("请假出差"), QStringLiteral("特殊情况"), QStringLiteral("考勤统计"), QStringLiteral("考勤时段"),
        QStringLiteral("用户管理"), QStringLiteral("代班换班"), QStringLiteral("系统日志")};
    // An index outside 0 to PageCount-1 gets an empty title.
    return index >= 0 && index < PageCount ? titles[index] : QString();
}

QStringList PageStatusPanels(int index, int rows, const QString &groupPath)
{
    const QString n = QString::number(rows);
    QString count;
    switch (index) {
    case PageMachine:
        count = n + QStringLiteral("个考勤机");
        break;
    case PageLog:
    case PageSystem:
        count = n + QStringLiteral("条日志");
        break;
    case PageRecord:
    case PageStat:
        count = n + QStringLiteral("名用户");
        break;
    case PageTime:
        // Each work-time day holds three periods, so 7 rows read "7天共21个时段".
        count = n + QStringLiteral("天共") + QString::number(3 * rows) + QStringLiteral("个时段");
        break;
    case PageUser:
        // Only the users page puts the selected group's path in the second panel; the other pages
        // leave the third panel empty.
        return {PageTitle(index), groupPath, n + QStringLiteral("名员工")};
    default:
        count = n + QStringLiteral("条数据");
        break;
    }
    return {PageTitle(index), count, QString()};
}

} // namespace manager
