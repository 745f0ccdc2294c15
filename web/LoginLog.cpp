#include "LoginLog.h"
#include "ProgramLog.h"
#include "Sessions.h"

#include <algorithm>
#include <vector>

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
    if (Bursts.size() < Capacity)
        return lines;
    // The least recently refused eighth goes: room for many newcomers for one pass.
    std::vector<qint64> lasts;
    lasts.reserve(size_t(Bursts.size()));
    for (const TBurst &burst : std::as_const(Bursts))
        lasts.push_back(burst.Last);
    const size_t cut = std::max<size_t>(1, lasts.size() / 8);
    std::nth_element(lasts.begin(), lasts.begin() + qsizetype(cut - 1), lasts.end());
    const qint64 newestCut = lasts[cut - 1];
    size_t left = cut;
    for (auto burst = Bursts.begin(); burst != Bursts.end() && left > 0;) {
        if (burst->Last <= newestCut) {
            lines << BurstLine(burst.key(), *burst);
            burst = Bursts.erase(burst);
            --left;
        } else {
            ++burst;
        }
    }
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
        if (!Bursts.contains(address))
            reported = MakeRoom();
        TBurst &burst = Bursts[address];
        first = burst.Count == 0;
        ++burst.Count;
        burst.Last = Clock();
        if (!burst.LoginNames.contains(LoggedInput(loginName)) && burst.LoginNames.size() < MaxNamesPerBurst)
            burst.LoginNames << LoggedInput(loginName);
    }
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
