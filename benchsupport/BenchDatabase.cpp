#include "BenchDatabase.h"
#include "BulkInsert.h"
#include "CodedValues.h"
#include "DatabaseSchema.h"
#include "DbQuery.h"
#include "ProgramLog.h"
#include "RwDatabaseClass.h"
#include "SeedRows.h"
#include "Transaction.h"
#include "WorkTimeData.h"

#include <QStringList>
#include <array>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString MarkerName = QStringLiteral("BenchSizes");

std::vector<TIndexDef> SignInIndexes()
{
    std::vector<TIndexDef> indexes;
    for (const TIndexDef &index : DatabaseIndexes())
        if (QLatin1String(index.Table) == QLatin1String("LogList"))
            indexes.push_back(index);
    return indexes;
}

// Makes LogList's indexes. On PostgreSQL each is built on a connection of its own at the same time
// (building indexes of one table in parallel is allowed there); an index that such a connection did not
// make is then made on the caller's, whose error tells why when that fails too. SQLite has one writer.
bool CreateSignInIndexes(TRWDatabaseClass &database)
{
    const std::vector<TIndexDef> indexes = SignInIndexes();
    if (database.Engine() == TDatabaseEngine::PostgreSql) {
        const TDatabaseSettings settings = database.Settings();
        std::vector<std::thread> builders;
        for (const TIndexDef &index : indexes)
            builders.emplace_back([&settings, index] {
                TRWDatabaseClass builder;
                TDbQuery query(builder);
                if (!builder.Connect(settings) || !query.Exec("SET maintenance_work_mem='256MB'") ||
                    !query.Exec(IndexCreationStatement(index)))
                    LogLine(QStringLiteral("Cannot build the index %1: %2")
                                .arg(QLatin1String(index.Name), builder.LastError()));
            });
        for (std::thread &builder : builders)
            builder.join();
    }
    TDbQuery query(database);
    for (const TIndexDef &index : indexes)
        if (!query.Exec(IndexCreationStatement(index)))
            return false;
    return true;
}

// Fills LogList with the sign-ins that fill hands to its add(user, day, msOfDay, terminal, passType), in
// one transaction. The table's indexes are made afterwards, which costs far less than keeping them up
// to date row by row.
template <typename Fill> bool LoadSignIns(TRWDatabaseClass &database, Fill fill)
{
    TDbQuery query(database);
    for (const TIndexDef &index : SignInIndexes())
        if (!query.Exec(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index.Name))))
            return false;
    TTransaction transaction(database);
    if (!transaction.IsOpen())
        return false;
    TBulkInsert insert(database, {LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType});
    const bool filled = fill([&insert](int user, const QDate &day, int msOfDay, int terminal, int passType) {
        insert.Int(user);
        insert.DateTime(day, msOfDay);
        insert.Int(terminal);
        insert.Int(passType);
        return insert.EndRow();
    });
    return filled && insert.Finish() && transaction.Commit() && CreateSignInIndexes(database);
}

// For a generated benchmark database only, never for one the program keeps its data in: on the
// embedded engine work runs with the rollback journal in memory and without a disk sync per commit (a
// generation that fails leaves a database to throw away anyway). The indexes of millions of sign-ins
// are sorted in runs of the page cache's size; runs of 64 MB are sorted by four worker threads at once,
// where one run of a large cache would be sorted by one. The connection's own modes come back afterwards.
//
// On PostgreSQL the session's commits do not wait for their disk sync, and the indexes are built with
// memory for the sort of 512 MB. The statistics are gathered and the tables vacuumed at the end, so
// that the measurements see the plans of a database in use, whose older rows the server's own
// vacuuming has marked visible to all (which lets an index answer alone).
bool WithoutDiskSync(TRWDatabaseClass &database, const std::function<bool()> &work)
{
    TDbQuery query(database);
    if (database.Engine() == TDatabaseEngine::PostgreSql) {
        if (!query.Exec("SET synchronous_commit=off") || !query.Exec("SET maintenance_work_mem='512MB'"))
            return false;
        const bool done = work() && query.Exec("VACUUM ANALYZE");
        return query.Exec("RESET synchronous_commit") && query.Exec("RESET maintenance_work_mem") && done;
    }
    const QStringList modes = {"journal_mode", "synchronous", "cache_size", "threads"};
    QStringList kept;
    for (const QString &mode : modes) {
        if (!query.Exec("PRAGMA " + mode) || !query.Next())
            return false;
        kept << query.Text(OnlyValue);
    }
    if (!query.Exec("PRAGMA journal_mode=MEMORY") || !query.Exec("PRAGMA synchronous=OFF") ||
        !query.Exec("PRAGMA cache_size=-65536") || !query.Exec("PRAGMA threads=4"))
        return false;
    const bool done = work();
    // Pragmas take no bound values; these come from SQLite itself. The journal mode comes back last.
    bool restored = true;
    for (qsizetype i = modes.size() - 1; i >= 0; --i)
        restored = query.Exec(QStringLiteral("PRAGMA %1=%2").arg(modes[i], kept[i])) && restored;
    return restored && done;
}

class TGenerator {
public:
    TGenerator(TRWDatabaseClass &database, const TBenchSizes &sizes) : Db(database), Sizes(sizes), Random(sizes.Seed) {}

    bool Run()
    {
        return SeedDatabase(Db) && Schedules() &&
               InTransaction([this] { return Groups() && Staff() && Exceptions(); }) && Records() &&
               Db.InsertRow({ParamInfo::ParName, ParamInfo::ParValue}, {MarkerName, Sizes.Marker()});
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(Random); }
    QDate AnyDay() { return Sizes.FirstDay().addDays(Uniform(0, Sizes.Days - 1)); }
    // Half of the exceptions fall into the measured month, so that it meets every kind of them.
    QDate ExceptionDay()
    {
        const QDate monthStart = std::max(TBenchSizes::MonthStart(), Sizes.FirstDay());
        if (Chance(0.5))
            return monthStart.addDays(Uniform(0, int(monthStart.daysTo(TBenchSizes::LastDay()))));
        return AnyDay();
    }
    int AnyEmployee() { return EmployeeNums[std::size_t(Uniform(0, int(EmployeeNums.size()) - 1))]; }
    int AnyGroup() { return GroupNums[std::size_t(Uniform(0, int(GroupNums.size()) - 1))]; }
    int Approval()
    {
        const int r = Uniform(0, 9);
        return r < 2 ? asPending : r < 6 ? asAdministrator : AnyEmployee();
    }

    template <typename Work> bool InTransaction(Work work)
    {
        TTransaction transaction(Db);
        return transaction.IsOpen() && work() && transaction.Commit();
    }

    // Saturdays run a shorter morning without an afternoon sign-out; Sundays an earlier evening.
    bool Schedules()
    {
        TDbQuery query(Db);
        return query.Exec("update TimeList set StartHour1=?,EndHour1=?,EndMinute1=?,CheckLeaveB=? where Num=6",
                          {9, 12, 0, 0}) &&
               query.Exec("update TimeList set StartHour3=?,MinPosC1=? where Num=7", {19, 45}) &&
               LoadWorkTimeTable(Db, Table);
    }

    // Eight top groups with three subgroups of two units each; some paths are stored in another case.
    bool Groups()
    {
        int order = 0;
        auto add = [&](const QString &path) {
            const std::optional<int> num = Db.InsertRow({GroupList::OrderID, GroupList::GroupName}, {++order, path});
            if (num)
                GroupNums.push_back(*num);
            return num.has_value();
        };
        for (int top = 1; top <= 8; ++top) {
            const bool latin = top % 2 == 0;
            const QString topPath = latin ? QStringLiteral("Dept%1").arg(top) : QStringLiteral("部门%1").arg(top);
            if (!add(topPath))
                return false;
            for (int sub = 1; sub <= 3; ++sub) {
                const QString parent = latin && sub == 2 ? topPath.toUpper() : topPath;
                const QString subPath =
                    parent + (latin ? QStringLiteral("\\Team%1") : QStringLiteral("\\组%1")).arg(sub);
                if (!add(subPath))
                    return false;
                for (int unit = 1; unit <= 2; ++unit)
                    if (!add((unit == 2 ? subPath.toLower() : subPath) + QStringLiteral("\\Unit%1").arg(unit)))
                        return false;
            }
        }
        // A group whose name only begins like another one's is no subgroup of it.
        return add(QStringLiteral("Dept2 Annex"));
    }

    std::array<int, 7> WeeklyCodes()
    {
        const int r = Uniform(0, 99);
        if (r < 50)
            return {4, 4, 4, 4, 4, 0, 0};
        if (r < 70)
            return {7, 7, 7, 7, 7, 1, 0};
        if (r < 85)
            return {6, 6, 6, 6, 6, 3, 0};
        std::array<int, 7> codes{};
        for (int &code : codes)
            code = Uniform(0, 7);
        return codes;
    }

    bool Staff()
    {
        for (int i = 1; i <= Sizes.Employees; ++i) {
            const std::array<int, 7> codes = WeeklyCodes();
            const int group = Chance(0.1) ? 0 : AnyGroup();
            QVariantList values = {true, QStringLiteral("u%1").arg(i), QStringLiteral("员工%1").arg(i), Uniform(1, 7),
                                   group};
            for (int code : codes)
                values << code;
            const std::optional<int> num =
                Db.InsertRow({Staff::Active, Staff::LoginName, Staff::UserName, Staff::Business, Staff::GroupID,
                              Staff::WorkTime1, Staff::WorkTime2, Staff::WorkTime3, Staff::WorkTime4, Staff::WorkTime5,
                              Staff::WorkTime6, Staff::WorkTime7},
                             values);
            if (!num)
                return false;
            EmployeeNums.push_back(*num);
            Codes.push_back(codes);
        }
        return true;
    }

    // Start time, end date and end time of a range starting on start of up to maxDays days; now and
    // then the dates are reversed.
    QVariantList Range(const QDate &start, int maxDays)
    {
        QDate from = start;
        QDate to = start.addDays(Uniform(0, maxDays));
        if (from != to && Chance(0.1))
            std::swap(from, to);
        return {from, Uniform(1, 3), to, Uniform(1, 3)};
    }

    bool Adjustment(int index)
    {
        const TColumnList columns = {Adjust::Type,        Adjust::LeaveDate,   Adjust::LeaveTime,
                                     Adjust::AdjustDate1, Adjust::AdjustDate2, Adjust::KaoAdjust};
        if (index % 2 == 0) {
            // Every fifth holiday shares its date with an earlier one: the newer row decides.
            const QDate day = index % 10 == 8 && LastHoliday.isValid() ? LastHoliday : ExceptionDay();
            LastHoliday = day;
            const int periods = Chance(0.7) ? WorkPeriodCode::All : Uniform(0, 9);
            return Db.InsertRow(columns, {atHoliday, day, periods, day, day, false}).has_value();
        }
        // A weekend day is worked in place of a weekday nearby; some worked days are swapped twice.
        QDate worked = index % 10 == 9 && LastWorked.isValid() ? LastWorked : ExceptionDay();
        while (worked.dayOfWeek() < 6)
            worked = worked.addDays(1);
        LastWorked = worked;
        const QDate givenAway = worked.addDays(Uniform(-6, 6));
        return Db.InsertRow(columns, {atWorkDateSwap, worked, 0, worked, givenAway, Chance(0.5)}).has_value();
    }

    bool Special(int index)
    {
        const int object = index % 3 + 1;
        QString users;
        if (object == soListedUsers) {
            QStringList lines;
            for (int n = Uniform(3, 15); n > 0; --n)
                lines << QString::number(AnyEmployee());
            if (index % 4 == 1)
                lines[0].prepend(u' '); // a line " 12" names nobody
            users = lines.join(QStringLiteral("\r\n"));
        }
        QVariantList values{object, object == soGroup ? AnyGroup() : 0, users};
        values << Range(ExceptionDay(), 2); // drawn after the group, as every generated database was
        return Db
            .InsertRow({Special::Object, Special::GroupID, Special::UserList, Special::StartDate, Special::StartTime,
                        Special::EndDate, Special::EndTime},
                       values)
            .has_value();
    }

    bool Exceptions()
    {
        for (int i = 0; i < Sizes.Adjustments; ++i)
            if (!Adjustment(i))
                return false;
        for (int i = 0; i < Sizes.Specials; ++i)
            if (!Special(i))
                return false;
        TBulkInsert leave(Db, {Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate, Leave::StartTime,
                               Leave::EndDate, Leave::EndTime});
        TBulkInsert replace(Db, {Replace::Active, Replace::UserID1, Replace::UserID2, Replace::StartDate,
                                 Replace::StartTime, Replace::EndDate, Replace::EndTime});
        const int replacements = std::max(1, int(EmployeeNums.size()) * Sizes.ReplacesPerFiveEmployeesMonth / 5);
        const QDate first = Sizes.FirstDay();
        for (QDate month(first.year(), first.month(), 1); month <= TBenchSizes::LastDay(); month = month.addMonths(1)) {
            const QDate from = std::max(month, first);
            const int days = int(from.daysTo(std::min(month.addMonths(1).addDays(-1), TBenchSizes::LastDay())));
            auto dayOfMonth = [&] { return from.addDays(Uniform(0, days)); };
            for (const int employee : EmployeeNums)
                for (int i = 0; i < Sizes.LeavesPerEmployeeMonth; ++i) {
                    const int r = Uniform(0, 99);
                    const int type = r < 45   ? ltLeave
                                     : r < 70 ? ltBusinessTrip
                                     : r < 95 ? ltFieldWork
                                              : Uniform(0, 1) * 4;
                    QVariantList row = {Approval(), employee, type};
                    row << Range(dayOfMonth(), 3);
                    if (!leave.AddRow(row))
                        return false;
                }
            for (int i = 0; i < replacements; ++i) {
                QVariantList row = {Approval(), Chance(0.05) ? 0 : AnyEmployee(), AnyEmployee()};
                row << Range(dayOfMonth(), 2);
                if (!replace.AddRow(row))
                    return false;
            }
        }
        return leave.Finish() && replace.Finish();
    }

    // Milliseconds since midnight of a time near hour:minute; nullopt when that falls on another day.
    std::optional<int> Around(int hour, int minute, int earliest, int latest)
    {
        const qint64 ms =
            (hour * 60 + minute) * 60000LL + Uniform(earliest * 60, latest * 60) * 1000LL + Uniform(0, 999);
        return ms < 0 || ms >= 86400000 ? std::nullopt : std::optional<int>(int(ms));
    }

    // In the order of the days, as a server would store them. The times go in as the stored text:
    // formatting millions of date-time values is the larger part of the work.
    bool Records()
    {
        return LoadSignIns(Db, [this](const auto &add) {
            QDate day;
            auto addAt = [&](int user, std::optional<int> ms) {
                if (!ms)
                    return true;
                const int terminal = Uniform(1, 4);
                return add(user, day, *ms, terminal, Chance(0.8) ? ptDownloaded : ptVerified);
            };
            for (day = Sizes.FirstDay(); day <= TBenchSizes::LastDay(); day = day.addDays(1)) {
                const TWorkTimeDay &schedule = Table[std::size_t(day.dayOfWeek())];
                for (std::size_t e = 0; e < EmployeeNums.size(); ++e) {
                    const int user = EmployeeNums[e];
                    const int code = Codes[e][std::size_t(day.dayOfWeek() - 1)];
                    for (int p = 1; p <= 3; ++p) {
                        if (!WorkPeriodCode::Contains(code, p))
                            continue;
                        if ((Chance(0.9) &&
                             !addAt(user, Around(schedule.StartHour(p), schedule.StartMinute(p), -40, 35))) ||
                            (Chance(0.85) &&
                             !addAt(user, Around(schedule.EndHour(p), schedule.EndMinute(p), -35, 65))) ||
                            (Chance(0.03) && !addAt(user, Around(0, 0, 0, 24 * 60 - 1))))
                            return false;
                    }
                }
            }
            return true;
        });
    }

    TRWDatabaseClass &Db;
    const TBenchSizes &Sizes;
    std::mt19937 Random;
    TWorkTimeTable Table;
    std::vector<int> GroupNums;
    std::vector<int> EmployeeNums;
    std::vector<std::array<int, 7>> Codes;
    QDate LastHoliday;
    QDate LastWorked;
};

} // namespace

QString TBenchSizes::Marker() const
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
        .arg(Employees)
        .arg(Days)
        .arg(LeavesPerEmployeeMonth)
        .arg(ReplacesPerFiveEmployeesMonth)
        .arg(Adjustments)
        .arg(Specials)
        .arg(Seed);
}

bool GenerateBenchDatabase(TRWDatabaseClass &database, const TBenchSizes &sizes, QString &error)
{
    TGenerator generator(database, sizes);
    if (WithoutDiskSync(database, [&generator] { return generator.Run(); }))
        return true;
    error = database.LastError();
    return false;
}

bool AddSignInHistory(TRWDatabaseClass &database, qint64 rows, int employees, int terminals, const QDate &lastDay,
                      QString &error)
{
    // One sign-in every two seconds, ending at lastDay's end.
    constexpr qint64 MsPerDay = 86400000;
    const qint64 firstMs = QDate(1, 1, 1).daysTo(lastDay.addDays(1)) * MsPerDay - 2000 * rows;
    std::mt19937 random(1);
    const bool ok = LoadSignIns(database, [&](const auto &add) {
        for (qint64 i = 0; i < rows; ++i) {
            const qint64 ms = firstMs + 2000 * i;
            const int user = int(random() % unsigned(employees)) + 1;
            const int terminal = int(random() % unsigned(terminals)) + 1;
            if (!add(user, QDate(1, 1, 1).addDays(ms / MsPerDay), int(ms % MsPerDay), terminal, ptVerified))
                return false;
        }
        return true;
    });
    if (!ok)
        error = database.LastError();
    return ok;
}

QString BenchMarker(TRWDatabaseClass &database)
{
    TDbQuery query(database);
    if (query.Exec("select ParValue from ParamInfo where ParName=?", {MarkerName}) && query.Next())
        return query.Text(ParamInfo::ParValue);
    return {};
}
