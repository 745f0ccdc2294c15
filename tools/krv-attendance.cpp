// krv-attendance: the attendance rules for one employee and a range of days, as text lines, for
// support and for checking the rules from outside.
#include "AppPaths.h"
#include "AttendanceReader.h"
#include "AttendanceReport.h"
#include "CommandLine.h"
#include "ProgramVersion.h"
#include "WorkTimeData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The help prints this text, and the tests check it for TAB, YYYY-MM-DD, Scheduled, EarlyLeave and
// KRV_DB_PASSWORD.
const char *const Description =
    "按考勤规则计算一个用户在一段日期内每天的考勤结果。\n"
    "\n"
    "输出格式（各字段以 TAB 分隔，空单元格为空字段）：\n"
    "  每天一行：日期 YYYY-MM-DD、星期（1 星期一 .. 7 星期日）、上午签到、上午签退、\n"
    "  下午签到、下午签退、晚上签到、晚上签退；\n"
    "  最后一行：八个合计 Scheduled、Attended、OnLeave、BusinessTrip、FieldWork、Absent、\n"
    "  Late、EarlyLeave（应该工作时段、出勤、请假、出差、外勤、缺勤、迟到、早退）。\n"
    "\n"
    "数据库：--engine sqlite [--db 文件，默认为数据目录（KRV_HOME）中的 KRVData.db]，或 --engine postgresql\n"
    "--host --port --dbuser [--db 数据库名，默认 KRVData]，密码只取自环境变量 KRV_DB_PASSWORD。\n"
    "退出码：0 成功，1 数据库错误或用户不存在，2 参数错误。";

} // namespace

int main(int argc, char *argv[])
{
    // The version is checked on the raw arguments, before the application object and the parser
    // exist.
    if (PrintVersionWhenAsked(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("krv-attendance");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(Description));
    parser.addHelpOption();
    AddDatabaseOptions(
        parser,
        QStringLiteral("SQLite：数据库文件（默认为数据目录中的 KRVData.db）；PostgreSQL：数据库名（默认 KRVData）。"));
    parser.addOption({"user", QStringLiteral("用户编号（Staff.Num）。"), "N"});
    parser.addOption({"from", QStringLiteral("第一天，YYYY-MM-DD。"), "date"});
    parser.addOption({"to", QStringLiteral("最后一天，YYYY-MM-DD。"), "date"});
    if (const std::optional<int> exitCode = ParseArguments(parser, app.arguments()))
        return *exitCode;

    QString error;
    // Default-constructed settings supply the default SQLite file path and the default PostgreSQL
    // database name.
    const TDatabaseSettings installation; // the installation's embedded database, in AppHome()
    const std::optional<TDatabaseSettings> target =
        DatabaseSettingsFromOptions(parser, TRWDatabaseClass::SqliteFilePath(installation), installation.Name, error);
    if (!target)
        return Complain(error, ExitBadArguments);
    // Reading must not leave an empty database behind where none was.
    if (target->Engine == TDatabaseEngine::Sqlite && !QFileInfo::exists(target->Address))
        return Complain(QStringLiteral("数据库 %1 不存在（数据目录 %2）。").arg(target->Address, AppHomeText()),
                        ExitFailure);
    // Both a missing --user and a value like "x" give exit code 2 with the same message.
    const std::optional<int> user = DecimalNumber(parser.value("user"));
    if (!parser.isSet("user") || !user)
        return Complain(QStringLiteral("请用 --user 指定用户编号（整数）。"), ExitBadArguments);
    // The dates are checked before any connection, so a bad date never touches the database.
    const std::optional<QDate> from = DateOption(parser.value("from"));
    const std::optional<QDate> to = DateOption(parser.value("to"));
    if (!from || !to)
        return Complain(QStringLiteral("请用 --from 和 --to 指定日期，格式 YYYY-MM-DD。"), ExitBadArguments);
    // Equal dates are allowed and give one day line plus the totals line.
    if (*to < *from)
        return Complain(QStringLiteral("结束日期早于开始日期。"), ExitBadArguments);

    TRWDatabaseClass database;
    if (!database.Connect(*target))
        return Complain(QStringLiteral("连接数据库失败：%1").arg(database.LastError()), ExitFailure);
    TWorkTimeTable table;
    if (const TResult<void> loaded = LoadWorkTimeTable(database, table); !loaded)
        return Complain(QStringLiteral("读取工作时间表失败：%1").arg(loaded.Reason()), ExitFailure);
    TAttendanceBook book;
    // Only this one user's number is read. A read failure, such as a missing LogList table, ends
    // with exit code 1 and nothing on the standard output.
    if (const TResult<void> read = book.Read(database, *from, *to, TStaffChoice::Numbers({*user}), table); !read)
        return Complain(read.Reason(), ExitFailure);
    // An unknown number does not fail the read; it leaves the book with no employees, which is
    // reported with exit code 1.
    if (book.Employees().empty())
        return Complain(QStringLiteral("用户 %1 不存在。").arg(*user), ExitFailure);

    QTextStream out(stdout);
    const TBookEmployee &employee = book.Employees().front();
    TAttendanceTotals totals;
    // Both ends are inclusive. For 2024-03-04 to 2024-03-05 this prints two day lines, then the
    // totals.
    for (QDate day = *from; day <= *to; day = day.addDays(1)) {
        const TDayAttendance result = book.Evaluate(employee, day);
        AddDayToTotals(totals, result);
        out << AttendanceDayLine(result) << '\n';
    }
    // Lines end in '\n', and the stream is flushed only after the totals line.
    out << AttendanceTotalsLine(totals) << Qt::endl;
    return 0;
}
