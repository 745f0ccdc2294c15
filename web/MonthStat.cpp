/*
 * Reads, checks and writes the per-month statistics files, and decides which of them the nightly
 * walk rebuilds. WalkStatMonths steps month by month from FirstStatYear up to now and asks
 * StatFileDue, which reads the existing file through ReadMonthStatFile. For each month that is due
 * it borrows a database and calls WriteStatFile. WriteStatFile turns an attendance book into
 * TMonthStatLine texts below a time line, and ReadMonthStatFile parses them back with
 * TMonthStatLine::Parse, rejecting any file that departs from that layout. A stop request is
 * polled between months and between employees.
 */
#include "MonthStat.h"
#include "AppPaths.h"
#include "AttendanceReader.h"
#include "DecimalNumber.h"
#include "FieldList.h"
#include "WebState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>

namespace {

// Written with two-digit fields; LineTime reads it back with a looser pattern that also accepts
// single digits.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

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

std::optional<TMonthStatLine> TMonthStatLine::Parse(const QString &line)
{
    const std::optional<QStringList> fields = TrySplitFields(line);
    if (!fields || fields->size() != 12)
        return std::nullopt;
    // Field 1 is the name and stays text. The other 11 must each pass DecimalNumber, and the array
    // index matches the field index, so numbers[1] stays 0 and is never read.
    std::array<int, 12> numbers{};
    for (int i = 0; i < 12; ++i) {
        if (i == 1)
            continue;
        const std::optional<int> number = DecimalNumber(fields->at(i));
        if (!number)
            return std::nullopt;
        numbers[std::size_t(i)] = *number;
    }
    TMonthStatLine parsed;
    parsed.Num = numbers[0];
    parsed.UserName = fields->at(1);
    parsed.Business = numbers[2];
    parsed.GroupID = numbers[3];
    TAttendanceTotals &totals = parsed.Totals;
    totals.Scheduled = numbers[4];
    totals.Attended = numbers[5];
    totals.BusinessTrip = numbers[6];
    totals.FieldWork = numbers[7];
    totals.OnLeave = numbers[8];
    totals.Absent = numbers[9];
    totals.Late = numbers[10];
    totals.EarlyLeave = numbers[11];
    return parsed;
}

QString StatFolder() { return QDir(AppHome()).filePath(QStringLiteral("Stat")); }

QString MonthStatFileName(const TMonth &month)
{
    return QDir(StatFolder()).filePath(month.Start().toString(QStringLiteral("yyyyMM")) + QStringLiteral(".txt"));
}

TResult<std::optional<TMonthStatFile>> ReadMonthStatFile(const QString &fileName)
{
    const QString damaged = QStringLiteral("该月的统计文件已损坏，将在今晚重新统计，请明天再查看！");
    QFile input(fileName);
    // A missing file is not an error: the caller gets nullopt and builds the file.
    if (!input.exists())
        return std::optional<TMonthStatFile>();
    const auto unreadable = [&input, &fileName] {
        return Failure(QStringLiteral("统计文件 %1 无法读取：%2")
                           .arg(QDir::toNativeSeparators(fileName), SystemReasonText(input.errorString())));
    };
    if (!input.open(QIODevice::ReadOnly))
        return unreadable();
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError)
        return unreadable();
    // The statistics of nobody: no time, no employee (and the nightly walk builds it again).
    if (bytes.isEmpty())
        return std::optional<TMonthStatFile>(TMonthStatFile());
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // Every line ends with CR LF, the last one included: a file cut short lacks it.
    if (utf8.hasError() || !text.endsWith(QStringLiteral("\r\n")))
        return Failure(damaged);
    // The final CR LF is cut before the split, so a file holding only the time line gives one
    // element and no employees. An empty line anywhere would fail Parse and mark the file damaged.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    if (!LineTime(lines.first()).isValid())
        return Failure(damaged);
    TMonthStatFile read;
    read.Time = lines.first();
    read.Lines.reserve(std::size_t(lines.size() - 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        std::optional<TMonthStatLine> line = TMonthStatLine::Parse(lines.at(i));
        if (!line)
            return Failure(damaged);
        read.Lines.push_back(std::move(*line));
    }
    return std::optional<TMonthStatFile>(std::move(read));
}

bool StatFileDue(const QString &fileName, const TMonth &month, const QDateTime &now)
{
    const TResult<std::optional<TMonthStatFile>> file = ReadMonthStatFile(fileName);
    // Missing, unreadable and damaged files are all rebuilt. An empty file reads with an empty
    // Time, which LineTime rejects below.
    if (!file || !*file)
        return true;
    const QDateTime built = LineTime((*file)->Time);
    // A sound file is rebuilt only while now lies before the 1st of the second month after it and
    // the file was built before month.EndBound(). For example, a March file built on 20 March
    // keeps being rebuilt through 30 April.
    return !built.isValid() || (month.Start().addMonths(2) > now && built < month.EndBound());
}

TResult<std::optional<int>> WriteStatFile(TRWDatabaseClass &database, const TWorkTimeTable &table, const TMonth &month,
                                          const QString &fileName, const QDateTime &began,
                                          const std::function<bool()> &stopRequested)
{
    TAttendanceBook book;
    // The whole month is read once for all staff, and a failed read fails the build before
    // anything is written.
    if (const TResult<void> read = book.Read(database, month.FirstDay(), month.LastDay(), TStaffChoice::All(), table);
        !read)
        return Failure(read.Reason());

    const std::vector<const TBookEmployee *> employees = book.EmployeesByName();
    // The loop below takes totals[e] at the same position as employees[e].
    const std::vector<TAttendanceTotals> totals = book.Totals(employees);

    QString text = began.toString(TimeFormat) + QStringLiteral("\r\n");
    for (std::size_t e = 0; e < employees.size(); ++e) {
        // Polled once per employee; a stop returns nullopt before the file is opened, so the
        // existing file stays as it was.
        if (stopRequested && stopRequested())
            return std::optional<int>();
        const TAttendanceEmployee &row = employees[e]->Employee;
        text +=
            TMonthStatLine{row.Num, row.UserName, row.Business, row.GroupID, totals[e]}.Text() + QStringLiteral("\r\n");
    }

    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces fileName only on commit, so a failed write
    // leaves the old file in place. The file's error string is the reason returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return Failure(file.errorString());
    return std::optional<int>(int(employees.size()));
}

TResult<TStatWalk> WalkStatMonths(const TWebState &state, const QDateTime &now, const std::function<QDateTime()> &clock,
                                  const std::function<bool()> &stopRequested)
{
    TStatWalk walk;
    // The loop ends with the month whose start is the last one before now, that is, the month
    // containing now.
    for (TMonth month{FirstStatYear, 1}; month.Start() < now; month = month.Next()) {
        if (stopRequested && stopRequested()) {
            walk.Stopped = true;
            return walk;
        }
        // The folder is made again for each month, so one removed during the walk is recreated.
        if (!QDir().mkpath(StatFolder()))
            return Failure(QStringLiteral("统计文件夹 %1 无法建立。").arg(QDir::toNativeSeparators(StatFolder())));
        const QString fileName = MonthStatFileName(month);
        if (!StatFileDue(fileName, month, now))
            continue;
        // Every later month needs the same database: one message, and the next night tries again.
        const TDatabaseLoan database(state);
        if (!database)
            return Failure(QStringLiteral("%1起：数据库无法打开。").arg(month.Title()));
        const TResult<std::optional<int>> build =
            WriteStatFile(*database, state.WorkTimeTable(), month, fileName, clock(), stopRequested);
        if (!build) {
            walk.FailedMonths << QStringLiteral("%1：%2").arg(month.Title(), build.Reason());
        } else if (!*build) {
            walk.Stopped = true;
            return walk;
        } else {
            walk.Written << fileName;
        }
    }
    return walk;
}
