#include "MonthStat.h"
#include "DecimalNumber.h"
#include "AppPaths.h"
#include "AttendanceReader.h"
#include "FieldList.h"
#include "WebState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

int NumberField(const QString &line, int n) { return DecimalNumberOr(GetField(line, n), 0); }

// Line 1 as the walk reads it: year, month and day joined by "-", then hours, minutes and seconds
// joined by ":"; an invalid date-time for anything else.
QDateTime LineTime(const QString &line)
{
    return QDateTime::fromString(line.trimmed(), QStringLiteral("yyyy-M-d H:m:s"));
}

} // namespace

QString TMonthStatLine::Text() const
{
    return JoinFields({QString::number(Num), UserName, QString::number(Business), QString::number(GroupID),
                       QString::number(Totals.Scheduled), QString::number(Totals.Attended),
                       QString::number(Totals.BusinessTrip), QString::number(Totals.FieldWork),
                       QString::number(Totals.OnLeave), QString::number(Totals.Absent), QString::number(Totals.Late),
                       QString::number(Totals.EarlyLeave)});
}

TMonthStatLine TMonthStatLine::Parse(const QString &line)
{
    TMonthStatLine parsed;
    parsed.Num = NumberField(line, 1);
    parsed.UserName = GetField(line, 2);
    parsed.Business = NumberField(line, 3);
    parsed.GroupID = NumberField(line, 4);
    TAttendanceTotals &totals = parsed.Totals;
    totals.Scheduled = NumberField(line, 5);
    totals.Attended = NumberField(line, 6);
    totals.BusinessTrip = NumberField(line, 7);
    totals.FieldWork = NumberField(line, 8);
    totals.OnLeave = NumberField(line, 9);
    totals.Absent = NumberField(line, 10);
    totals.Late = NumberField(line, 11);
    totals.EarlyLeave = NumberField(line, 12);
    return parsed;
}

QString StatFolder()
{
    return QDir(AppHome()).filePath(QStringLiteral("Stat"));
}

QString MonthStatFileName(const TMonth &month)
{
    return QDir(StatFolder()).filePath(month.Start().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".txt"));
}

TStatFileRead ReadMonthStatFile(const QString &fileName, TMonthStatFile &file)
{
    file = TMonthStatFile();
    QFile input(fileName);
    if (!input.exists())
        return TStatFileRead::Missing;
    if (!input.open(QIODevice::ReadOnly))
        return TStatFileRead::Unreadable;
    QStringList lines = QString::fromUtf8(input.readAll()).split(QStringLiteral("\r\n"));
    // Every line ends with CR LF: what follows the last one is no line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return TStatFileRead::Read;
    file.Time = lines.first();
    file.Lines.reserve(std::size_t(lines.size() - 1));
    for (qsizetype i = 1; i < lines.size(); ++i)
        file.Lines.push_back(TMonthStatLine::Parse(lines.at(i)));
    return TStatFileRead::Read;
}

bool StatFileDue(const QString &fileName, const TMonth &month, const QDateTime &now)
{
    if (!QFileInfo::exists(fileName))
        return true;
    if (month.Start().addMonths(2) <= now)
        return false;
    TMonthStatFile file;
    if (ReadMonthStatFile(fileName, file) != TStatFileRead::Read)
        return true;
    const QDateTime written = LineTime(file.Time);
    return !written.isValid() || written < month.EndBound();
}

TStatBuildResult WriteStatFile(TRWDatabaseClass &database, const TWorkTimeTable &table, const TMonth &month,
                               const QString &fileName, const QDateTime &began, const std::function<bool()> &stopRequested)
{
    TStatBuildResult result;
    TAttendanceBook book;
    if (!book.Read(database, month.FirstDay(), month.LastDay(), TStaffChoice::All(), table)) {
        result.Error = book.Error();
        return result;
    }

    const std::vector<const TBookEmployee *> employees = book.EmployeesByName();

    QString text = began.toString(TimeFormat) + QStringLiteral("\r\n");
    for (const TBookEmployee *employee : employees) {
        if (stopRequested && stopRequested()) {
            result.Outcome = TStatBuildResult::Stopped;
            result.Error = QStringLiteral("统计已中止。");
            return result;
        }
        const TAttendanceEmployee &row = employee->Employee;
        text += TMonthStatLine{row.Num, row.UserName, row.Business, row.GroupID, book.Totals(*employee)}.Text() +
                QStringLiteral("\r\n");
    }

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        result.Error = file.errorString();
        return result;
    }
    result.Outcome = TStatBuildResult::Written;
    result.Employees = int(employees.size());
    return result;
}

TStatWalkResult WalkStatMonths(const TWebState &state, const QDateTime &now, const std::function<QDateTime()> &clock,
                               const std::function<bool()> &stopRequested)
{
    TStatWalkResult walk;
    for (TMonth month{FirstStatYear, 1}; month.Start() < now; month = month.Stepped(2)) {
        if (stopRequested && stopRequested()) {
            walk.Stopped = true;
            return walk;
        }
        if (!QDir().mkpath(StatFolder())) {
            walk.Errors << QStringLiteral("统计文件夹 %1 无法建立。").arg(QDir::toNativeSeparators(StatFolder()));
            return walk;
        }
        const QString fileName = MonthStatFileName(month);
        if (!StatFileDue(fileName, month, now))
            continue;
        // Every later month needs the same database: one message, and the next night tries again.
        TDatabaseHandle database = state.OpenDatabase();
        if (!database) {
            walk.Errors << QStringLiteral("%1起：数据库无法打开。").arg(month.Title());
            return walk;
        }
        const TStatBuildResult build = WriteStatFile(*database, state.WorkTimeTable(), month, fileName, clock(), stopRequested);
        switch (build.Outcome) {
        case TStatBuildResult::Written:
            walk.Written << fileName;
            break;
        case TStatBuildResult::Stopped:
            walk.Stopped = true;
            return walk;
        case TStatBuildResult::Failed:
            walk.Errors << QStringLiteral("%1：%2").arg(month.Title(), build.Error);
            break;
        }
    }
    return walk;
}
