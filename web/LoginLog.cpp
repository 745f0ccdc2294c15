/*
 * Counts refused logins per client address and writes them to the program's log. Refused adds to
 * the address's burst under Lock, logging its first refusal at once. A new address in a full table
 * first pushes out a burst through MakeRoom. ReportEnded takes out the bursts that have gone quiet
 * and writes one line for each. Every line is built under Lock but written only after Lock is
 * released.
 */
#include "LoginLog.h"
#include "LeastRecentlyUsed.h"
#include "ProgramLog.h"
#include "Sessions.h"

namespace {

// A burst names at most this many login names; its count still counts all.
constexpr qsizetype MaxNamesPerBurst = 5;

} // namespace

TLoginLog::TLoginLog(TClock clock, qsizetype maxBursts)
    : Clock(clock ? std::move(clock) : TClock(SteadyMilliseconds)), Capacity(std::max<qsizetype>(1, maxBursts))
{
}

QString TLoginLog::BurstLine(const QString &address, const TBurst &burst)
{
    return QStringLiteral("网站用户[%1]从[%2]登录失败%3次")
        .arg(burst.LoginNames.join(QStringLiteral("，")), address)
        .arg(burst.Count);
}

QStringList TLoginLog::MakeRoom()
{
    QStringList lines;
    // Only a full table gives up a burst, chosen by its Last time. Each burst forgotten this way
    // is reported now instead of when it goes quiet.
    if (Bursts.size() >= Capacity)
        ForgetLeastRecentlyUsed(
            Bursts, [](const TBurst &burst) { return burst.Last; },
            [&lines](const QString &address, const TBurst &burst) { lines << BurstLine(address, burst); });
    return lines;
}

void TLoginLog::Accepted(const QString &loginName, const QString &address)
{
    LogLine(QStringLiteral("网站用户[%1]从[%2]登录").arg(LoggedInput(loginName), address));
}

void TLoginLog::Refused(const QString &loginName, const QString &address)
{
    bool first = false;
    QStringList reported;
    {
        std::lock_guard guard(Lock);
        // Only a new address can push out another: refusals from an address already followed never
        // shrink the table.
        if (!Bursts.contains(address))
            reported = MakeRoom();
        TBurst &burst = Bursts[address];
        // Count starts at 0, so only a new burst is "first". After ReportEnded erases a burst, the
        // next refusal from that address is logged at once again.
        first = burst.Count == 0;
        ++burst.Count;
        burst.Last = Clock();
        // Names beyond MaxNamesPerBurst are dropped, and a repeated name is kept once, but Count
        // still rises for each refusal.
        if (!burst.LoginNames.contains(LoggedInput(loginName)) && burst.LoginNames.size() < MaxNamesPerBurst)
            burst.LoginNames << LoggedInput(loginName);
    }
    // These lines are written outside the lock, so LogLine never runs while Lock is held.
    for (const QString &line : std::as_const(reported))
        LogLine(line);
    if (first)
        LogLine(QStringLiteral("网站用户[%1]从[%2]登录失败；此地址此后的失败在停止一分钟后汇总报告")
                    .arg(LoggedInput(loginName), address));
}

void TLoginLog::ReportEnded(bool everything)
{
    QStringList lines;
    {
        std::lock_guard guard(Lock);
        const qint64 now = Clock();
        for (auto burst = Bursts.begin(); burst != Bursts.end();) {
            // With Last = 10000 and now = 70000, the gap is 60000, which is at least QuietMs, so
            // the burst is reported and erased. At now = 69999 it stays.
            if (everything || now - burst->Last >= QuietMs) {
                lines << BurstLine(burst.key(), *burst);
                burst = Bursts.erase(burst);
            } else {
                ++burst;
            }
        }
    }
    for (const QString &line : std::as_const(lines))
        LogLine(line);
}
