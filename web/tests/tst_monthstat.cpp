// The monthly statistics files on the engine under test: the file format, the build checked against
// the rules read statement by statement, the rebuild rules of the nightly walk, builds that fail or are
// stopped, and the nightly job's schedule.
#include "CodedValues.h"
#include "FieldList.h"
#include "MonthStatJob.h"
#include "StaffData.h"
#include "StatementReading.h"
#include "TestDatabase.h"
#include "WebState.h"
#include "WebTestSupport.h"
#include "WorkTimeData.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <mutex>

// Registers TMonth as a metatype so the data-driven rows can carry it, and tests the monthly
// statistics files against one seeded database that every test shares. initTestCase fills February
// 2024 with five staff, weekday sign records, one business trip and one holiday adjustment, then
// stores the loaded work time table in State, which builds and walks read. init empties the
// statistics folder before each test and each data row, so no file carries over. Build passes a
// fixed write time, 2024-03-05 03:30, so every built file's first line is known in advance.
// TTestClock is shared between the test and the job's thread.
Q_DECLARE_METATYPE(TMonth)

namespace {

// Seconds default to zero, so At(2024, 3, 5, 3, 30) is 03:30:00, the time the expected file
// headers show.
QDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// An absent or unreadable file yields an empty array, so a comparison with expected content fails.
QByteArray ReadFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, since init removes the whole statistics folder before each
// test.
void WriteFile(const QString &fileName, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A clock that the test sets and the job's thread reads.
class TTestClock {
public:
    // Set and the call operator take the same lock, so the job's thread never reads a half-written
    // time while the test moves the clock.
    void Set(const QDateTime &now)
    {
        std::lock_guard guard(Lock);
        Now = now;
    }
    QDateTime operator()() const
    {
        std::lock_guard guard(Lock);
        return Now;
    }

private:
    // Mutable so the const call operator can still lock it; std::mutex cannot be copied, which is
    // why the tests pass the clock on as std::ref.
    mutable std::mutex Lock;
    QDateTime Now;
};

} // namespace

// Staff holds the five staff numbers in the order initTestCase adds them, and the tests index it
// as Staff[0] to Staff[4].
class TestMonthStat : public QObject, public TWebTestDatabase {
    Q_OBJECT

    QList<int> Staff;

    // Stores one verified pass from machine 1 at the given time; builds read these LogList rows,
    // which is why renaming that table makes a build fail below.
    void SignIn(int user, const QDateTime &time)
    {
        QVERIFY(Db->InsertRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                              {user, time, 1, ptVerified}));
    }

    // removeRecursively also returns true when the folder is already gone, so the first test
    // passes this step.
    void ClearStatFolder() { QVERIFY(QDir(StatFolder()).removeRecursively()); }

    // Returns the number of staff lines written, an empty optional when stop answers true, or a
    // failed result with a reason; an empty stop never interrupts.
    TResult<std::optional<int>> Build(const TMonth &month, const QString &fileName,
                                      const std::function<bool()> &stop = {})
    {
        return WriteStatFile(*Db, State->WorkTimeTable(), month, fileName, At(2024, 3, 5, 3, 30), stop);
    }

private slots:
    void initTestCase()
    {
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(Error));

        // Pinyin order: a, li, wang, zhang, zhao.
        const int group =
            Db->InsertRow({GroupList::OrderID, GroupList::GroupName}, {1, QStringLiteral("总务处")}).value_or(0);
        // The staff are added in a different order from the one the file must show, so fileFormat
        // sees that the build sorts by name and not by insertion: Staff[3], with the comma and
        // backslash in its name, is added fourth but stands first in the file.
        Staff << AddStaff(*Db, "zhang", QStringLiteral("张三"), "pw", 3, group)
              << AddStaff(*Db, "li", QStringLiteral("李四"), "pw", 7)
              << AddStaff(*Db, "zhao", QStringLiteral("赵六"), "pw", 5, group, false)
              << AddStaff(*Db, "a", QStringLiteral("阿,逗号\\"), "pw", 7)
              << AddStaff(*Db, "wang", QStringLiteral("王五"), "pw", 2);
        // A zero staff number or group id counts as a failed insert here.
        QVERIFY(!Staff.contains(0) && group > 0);
        // February 2024 has 29 days and starts on a Thursday; dayOfWeek above 5 is Saturday or
        // Sunday, so 21 weekdays get sign records.
        for (int day = 1; day <= 29; ++day) {
            const QDate date(2024, 2, day);
            if (date.dayOfWeek() > 5)
                continue;
            // Staff[0] signs at 07:50 and again at 11:40 every weekday.
            SignIn(Staff[0], QDateTime(date, QTime(7, 50)));
            SignIn(Staff[0], QDateTime(date, QTime(11, 40)));
            // Staff[1] signs once a day, at 07:55, or at 08:55 on days divisible by three such as
            // the 6th; fileFormat expects this line to show attendance, absences and early leaves.
            SignIn(Staff[1], QDateTime(date, QTime(day % 3 == 0 ? 8 : 7, 55)));
            // Staff[2] signs only in the afternoon, at 15:10 on odd days and 15:00 on even ones;
            // Staff[3] and Staff[4] get no sign records at all.
            SignIn(Staff[2], QDateTime(date, QTime(15, day % 2 ? 10 : 0)));
        }
        // A business trip for Staff[4] from Monday 5 to Friday 9 February; fileFormat expects a
        // nonzero BusinessTrip count on that person's line.
        QVERIFY(Db->InsertRow(
            {Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate, Leave::StartTime, Leave::EndDate,
             Leave::EndTime, Leave::Remark},
            {asAdministrator, Staff[4], ltBusinessTrip, At(2024, 2, 5), 1, At(2024, 2, 9), 3, QString()}));
        // One atHoliday adjustment on Monday 12 February; the expected totals come from the same
        // rules the build uses, so the file must reflect it however the rules count it.
        QVERIFY(Db->InsertRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::AdjustDate1,
                               Adjust::AdjustDate2, Adjust::KaoAdjust, Adjust::Remark},
                              {atHoliday, At(2024, 2, 12), 7, At(2024, 2, 12), At(2024, 2, 12), false, QString()}));

        // Loaded only after every seed row exists, then stored in State, where Build and the
        // nightly walk take it from.
        TWorkTimeTable table;
        QVERIFY(LoadWorkTimeTable(*Db, table));
        State->SetWorkTimeTable(table);
    }

    void cleanupTestCase() { CloseDatabase(); }

    void init() { ClearStatFolder(); }

    void fileFormat()
    {
        const QString fileName = MonthStatFileName({2024, 2});
        // One file per month, named by year and two-digit month inside the Stat folder.
        QVERIFY(fileName.endsWith(QStringLiteral("/Stat/202402.txt")));
        QVERIFY(QDir().mkpath(StatFolder()));
        const TResult<std::optional<int>> build = Build({2024, 2}, fileName);
        QVERIFY2(build, qPrintable(build.Reason()));
        // Five lines for five staff, including the two with no sign records.
        QCOMPARE(*build, 5);

        const QByteArray bytes = ReadFile(fileName);
        QVERIFY(bytes.startsWith("2024-03-05 03:30:00\r\n"));
        QVERIFY(bytes.endsWith("\r\n"));
        // Six CRLF pairs and six line feeds: the header plus five lines, and no bare line feed
        // anywhere.
        QCOMPARE(bytes.count("\r\n"), 6);
        QCOMPARE(bytes.count('\n'), 6);
        // A comma or backslash in a name is escaped with a backslash, so the name field ends at
        // the first unescaped comma.
        QVERIFY(bytes.contains(QStringLiteral("阿\\,逗号\\\\,").toUtf8()));

        const TWorkTimeTable table = State->WorkTimeTable();
        TStatementReading rules(*Db, table);
        // SkipEmptyParts drops the empty piece after the final CRLF, and mid(1) drops the time
        // line.
        const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts).mid(1);
        QStringList names;
        for (const QString &line : lines) {
            // Twelve fields per line, and Parse followed by Text must give back the line byte for
            // byte.
            QCOMPARE(TrySplitFields(line)->size(), 12);
            const TMonthStatLine read = TMonthStatLine::Parse(line).value();
            names << read.UserName;
            QCOMPARE(read.Text(), line);
            TAttendanceEmployee employee;
            TDbQuery query(*Db);
            // The stored staff row is the reference: name, business and group must match the line,
            // and the seven WorkTime columns go into employee for the rules.
            QVERIFY(query.Exec("select Num,UserName,Business,GroupID,WorkTime1,WorkTime2,WorkTime3,WorkTime4,WorkTime5,"
                               "WorkTime6,WorkTime7 from Staff where Num=?",
                               {read.Num}));
            QVERIFY(query.Next());
            QCOMPARE(read.UserName, query.Text(Staff::UserName));
            QCOMPARE(read.Business, query.Int(Staff::Business));
            QCOMPARE(read.GroupID, query.Int(Staff::GroupID));
            employee.Num = read.Num;
            employee.GroupID = read.GroupID;
            for (int i = 0; i < 7; ++i)
                employee.WorkTimes[std::size_t(i)] = query.Int(StaffWorkTimeColumns()[i]);
            TAttendanceTotals expected;
            // The totals are recomputed directly by TStatementReading over 1 to 29 February and
            // must equal the file's counters exactly.
            QVERIFY(rules.Totals(employee, QDate(2024, 2, 1), QDate(2024, 2, 29), expected));
            QCOMPARE(read.Totals, expected);
        }
        QCOMPARE(names, QStringList({"阿,逗号\\", "李四", "王五", "张三", "赵六"}));
        // The counters stand in the file's own order.
        const TAttendanceTotals li = TMonthStatLine::Parse(lines.at(1)).value().Totals;
        QVERIFY(li.Attended > 0 && li.Absent > 0 && li.EarlyLeave > 0);
        // GetField counts from 1, since field 12 of a 12-field line holds a number: field 6 is
        // Attended, 7 BusinessTrip, 10 Absent and 12 EarlyLeave.
        QCOMPARE(GetField(lines.at(1), 6), QString::number(li.Attended));
        QCOMPARE(GetField(lines.at(1), 10), QString::number(li.Absent));
        QCOMPARE(GetField(lines.at(1), 12), QString::number(li.EarlyLeave));
        const TAttendanceTotals wang = TMonthStatLine::Parse(lines.at(2)).value().Totals;
        QVERIFY(wang.BusinessTrip > 0);
        QCOMPARE(GetField(lines.at(2), 7), QString::number(wang.BusinessTrip));
    }

    void monthWithoutStaffHoldsLineOneOnly()
    {
        // The deletion runs inside a transaction that the build sees and the rollback undoes, so
        // the seeded staff return for later tests; the rollback comes before the checks so a
        // failed check cannot leave it open.
        QVERIFY(Db->Transaction());
        TDbQuery query(*Db);
        QVERIFY(query.Exec("delete from Staff"));
        QVERIFY(QDir().mkpath(StatFolder()));
        const TResult<std::optional<int>> build = Build({2024, 2}, MonthStatFileName({2024, 2}));
        QVERIFY(Db->Rollback());
        // No staff is a success with count 0 and a file holding only the time line.
        QVERIFY(build && *build == 0);
        QCOMPARE(ReadFile(MonthStatFileName({2024, 2})), QByteArray("2024-03-05 03:30:00\r\n"));
    }

    void damagedFilesAreNotRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sound");
        // A sound line has twelve comma-separated fields: number, name and ten numbers.
        const QByteArray line = "7,名字,3,5,40,30,1,2,3,4,5,6\r\n";
        QTest::newRow("sound") << "2024-03-01 03:30:12\r\n" + line << true;
        QTest::newRow("line 1 only") << QByteArray("2024-03-01 03:30:12\r\n") << true;
        QTest::newRow("time garbled") << "20x4-03-01 03:30:12\r\n" + line << false;
        // left(20) keeps 20 bytes, "7,名字,3,5,40,30,1", with no CRLF: each of the two characters
        // takes three bytes in UTF-8, so the cut falls after the seventh field.
        QTest::newRow("cut short") << "2024-03-01 03:30:12\r\n" + line.left(20) << false;
        QTest::newRow("too few fields") << QByteArray("2024-03-01 03:30:12\r\n7,名字,abc\r\n") << false;
        // chopped(2) removes the CRLF so a thirteenth field can be appended before a new one.
        QTest::newRow("too many fields") << "2024-03-01 03:30:12\r\n" + line.chopped(2) + ",9\r\n" << false;
        QTest::newRow("a counter no number")
            << QByteArray("2024-03-01 03:30:12\r\n7,名字,3,5,40,3x,1,2,3,4,5,6\r\n") << false;
        // The bytes 0xff and 0xfe never occur in valid UTF-8.
        QTest::newRow("no UTF-8") << QByteArray("2024-03-01 03:30:12\r\n7,\xff\xfe,3,5,40,30,1,2,3,4,5,6\r\n") << false;
        // The length 27 is given because the literal holds NUL bytes: 21 bytes of time line, four
        // NULs and a CRLF; without it the array would end at the first NUL.
        QTest::newRow("zero bytes") << QByteArray("2024-03-01 03:30:12\r\n\0\0\0\0\r\n", 27) << false;
    }

    void damagedFilesAreNotRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, sound);
        const QString fileName = MonthStatFileName({2019, 5});
        WriteFile(fileName, content);
        // A sound file, even one with only its time line, reads as a value; a damaged one is a
        // failure whose reason carries the damaged-file wording.
        const TResult<std::optional<TMonthStatFile>> file = ReadMonthStatFile(fileName);
        QCOMPARE(file.Ok(), sound);
        if (sound)
            QVERIFY(file->has_value());
        else
            QVERIFY(file.Reason().contains(QStringLiteral("已损坏")));
        // The nightly walk builds a damaged file again, however old its month.
        QCOMPARE(StatFileDue(fileName, {2019, 5}, At(2024, 3, 5, 3, 30)), !sound);
    }

    // An empty file reads as the statistics of nobody, and is built again, however old its month.
    void emptyFileIsReadAsNobody()
    {
        const QString fileName = MonthStatFileName({2019, 5});
        WriteFile(fileName, {});
        const TResult<std::optional<TMonthStatFile>> file = ReadMonthStatFile(fileName);
        QVERIFY(file && *file);
        // No time and no lines, yet StatFileDue still marks it for rebuilding.
        QVERIFY((*file)->Time.isEmpty() && (*file)->Lines.empty());
        QVERIFY(StatFileDue(fileName, {2019, 5}, At(2024, 3, 5, 3, 30)));
    }

    // A build that was stopped or met a database failure leaves the file as it was, and no
    // temporary file behind.
    void unfinishedBuildsAreDiscarded()
    {
        const QString fileName = MonthStatFileName({2024, 2});
        // The second line is not a valid statistics line, and the content must survive both
        // unfinished builds byte for byte.
        WriteFile(fileName, "2024-02-20 03:30:00\r\nold\r\n");

        int employees = 0;
        const TResult<std::optional<int>> stopped =
            Build({2024, 2}, fileName, [&employees] { return ++employees > 2; });
        QVERIFY(stopped && !*stopped);
        QCOMPARE(ReadFile(fileName), QByteArray("2024-02-20 03:30:00\r\nold\r\n"));

        TDbQuery query(*Db);
        // With LogList renamed, the build's queries fail; the rename back runs before any check so
        // a failed check cannot leave the table missing for later tests.
        QVERIFY(query.Exec("ALTER TABLE LogList RENAME TO LogListAway"));
        const TResult<std::optional<int>> failed = Build({2024, 2}, fileName);
        QVERIFY(query.Exec("ALTER TABLE LogListAway RENAME TO LogList"));
        QVERIFY(!failed);
        QVERIFY(!failed.Reason().isEmpty());
        QCOMPARE(ReadFile(fileName), QByteArray("2024-02-20 03:30:00\r\nold\r\n"));
        // Only the target file remains in the folder, so neither unfinished build left a temporary
        // file.
        QCOMPARE(QDir(StatFolder()).entryList(QDir::Files), QStringList({"202402.txt"}));

        // A file that cannot be saved is reported.
        QVERIFY(!Build({2024, 2}, QDir(StatFolder()).filePath("missing/202402.txt")));
    }

    void rebuildRules_data()
    {
        QTest::addColumn<TMonth>("month");
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::addColumn<bool>("due");
        // Every row is judged at 2024-03-05 03:30: March 2024 is the current month, February the
        // previous one and January two months back.
        QTest::newRow("missing current") << TMonth{2024, 3} << QByteArray("-") << true;
        QTest::newRow("missing old month") << TMonth{2014, 1} << QByteArray("-") << true;
        QTest::newRow("current, written yesterday") << TMonth{2024, 3} << QByteArray("2024-03-04 03:30:00\r\n") << true;
        // Written at 23:59:59 on 29 February, still inside the month, so due again; one second
        // later, at 1 March 00:00:00, the next row counts as written after its end.
        QTest::newRow("previous, written inside the month")
            << TMonth{2024, 2} << QByteArray("2024-02-29 23:59:59\r\n") << true;
        QTest::newRow("previous, written after its end")
            << TMonth{2024, 2} << QByteArray("2024-03-01 00:00:00\r\n") << false;
        QTest::newRow("previous, unpadded time after its end")
            << TMonth{2024, 2} << QByteArray("2024-3-1 3:30:0\r\n") << false;
        QTest::newRow("current, no date") << TMonth{2024, 3} << QByteArray("nicht\r\n") << true;
        QTest::newRow("current, empty file") << TMonth{2024, 3} << QByteArray() << true;
        // For a month before the previous one a readable time is enough, even one inside the
        // month; only an unreadable first line makes it due.
        QTest::newRow("two months back, written inside the month")
            << TMonth{2024, 1} << QByteArray("2024-01-20 03:30:00\r\n") << false;
        QTest::newRow("two months back, no date") << TMonth{2024, 1} << QByteArray("garbage\r\n") << true;
    }

    void rebuildRules()
    {
        QFETCH(TMonth, month);
        QFETCH(QByteArray, content);
        QFETCH(bool, due);
        const QString fileName = MonthStatFileName(month);
        // "-" leaves the file absent; init has already emptied the folder before this row.
        if (content != "-")
            WriteFile(fileName, content);
        QCOMPARE(StatFileDue(fileName, month, At(2024, 3, 5, 3, 30)), due);
    }

    // Night by night: missing months built in order, old months kept, the current month renewed and
    // the previous one renewed once after its end.
    void nightlyWalk()
    {
        TTestClock clock;
        // Sets the test clock to now before each walk so any time the walk reads from the clock
        // agrees with now; the stop is empty.
        const auto walk = [&](const QDateTime &now) {
            clock.Set(now);
            return WalkStatMonths(*State, now, std::ref(clock), {});
        };
        const auto name = [](int month) { return MonthStatFileName({2014, month}); };

        // First night, 5 March 2014: January, February and March are built, oldest first.
        TResult<TStatWalk> result = walk(At(2014, 3, 5, 3, 30));
        QCOMPARE(result->Written, QStringList({name(1), name(2), name(3)}));
        QVERIFY(result->FailedMonths.isEmpty() && !result->Stopped);

        // On 6 March, January and February were written after their ends, so only the current
        // month is rebuilt and takes the new time.
        result = walk(At(2014, 3, 6, 3, 30));
        QCOMPARE(result->Written, QStringList({name(3)}));
        QVERIFY(ReadFile(name(3)).startsWith("2014-03-06 03:30:00\r\n"));

        QVERIFY(QFile::remove(name(1)));
        // On 1 April, the removed January is built again, March, written on 6 March inside its
        // month, is renewed as the previous month, and April is new; February is kept.
        result = walk(At(2014, 4, 1, 3, 30));
        QCOMPARE(result->Written, QStringList({name(1), name(3), name(4)}));

        // March was written on 1 April, after its end, so only April is renewed.
        result = walk(At(2014, 4, 2, 3, 30));
        QCOMPARE(result->Written, QStringList({name(4)}));
        QVERIFY(ReadFile(name(3)).startsWith("2014-04-01 03:30:00\r\n"));

        // A stop ends the walk before anything more is built.
        QVERIFY(QFile::remove(name(2)));
        // A stop that answers true at once ends the walk with Stopped set and nothing written,
        // though February is missing.
        result = WalkStatMonths(*State, At(2014, 4, 3, 3, 30), std::ref(clock), [] { return true; });
        QVERIFY(result->Stopped && result->Written.isEmpty());
        QVERIFY(!QFile::exists(name(2)));
    }

    void walkWithoutItsFolderOrDatabase()
    {
        TTestClock clock;
        clock.Set(At(2014, 2, 5, 3, 30));
        // A plain file named Stat where the folder belongs makes the walk fail; it is removed so
        // later tests can create the folder.
        WriteFile(QDir(Test->Home).filePath("Stat"), "not a folder");
        TResult<TStatWalk> result = WalkStatMonths(*State, At(2014, 2, 5, 3, 30), std::ref(clock), {});
        QVERIFY(!result);
        QVERIFY(QFile::remove(QDir(Test->Home).filePath("Stat")));

        TWebState unconnected;
        // A state started with unreachable settings also makes the walk fail, and writes no file.
        unconnected.SetStartSettings({UnreachableSettings(), 0, QString()});
        result = WalkStatMonths(unconnected, At(2014, 2, 5, 3, 30), std::ref(clock), {});
        QVERIFY(!result); // the months are left for a later night
        QVERIFY(QDir(StatFolder()).entryList(QDir::Files).isEmpty());
    }

    void runDue_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("lastRun");
        QTest::addColumn<bool>("due");
        // Due once now reaches 03:30 on a day after lastRun, at any later hour too; a lastRun of
        // today or later, as after the clock is set back, is never due.
        QTest::newRow("03:29 after yesterday's run") << At(2024, 3, 5, 3, 29, 59) << QDate(2024, 3, 4) << false;
        QTest::newRow("03:30") << At(2024, 3, 5, 3, 30) << QDate(2024, 3, 4) << true;
        QTest::newRow("late tick at 03:31") << At(2024, 3, 5, 3, 31) << QDate(2024, 3, 4) << true;
        QTest::newRow("program started at noon, no run for two days")
            << At(2024, 3, 5, 12, 0) << QDate(2024, 3, 3) << true;
        QTest::newRow("already run today") << At(2024, 3, 5, 3, 30, 59) << QDate(2024, 3, 5) << false;
        QTest::newRow("clock set back") << At(2024, 3, 5, 4, 0) << QDate(2024, 3, 9) << false;
    }

    void runDue()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, lastRun);
        QTEST(TMonthStatJob::RunDue(now, lastRun), "due");
    }

    void nightlyJobRunsOncePerNight()
    {
        TTestClock clock;
        clock.Set(At(2014, 3, 5, 1, 0));
        auto job = std::make_unique<TMonthStatJob>(*State, std::ref(clock));
        // Constructed at 01:00 on 5 March, before the run time, the job takes 4 March as its last
        // run and saves it with a CRLF.
        QCOMPARE(job->LastRun(), QDate(2014, 3, 4));
        QCOMPARE(ReadFile(TMonthStatJob::LastRunFileName()), QByteArray("2014-03-04\r\n"));

        clock.Set(At(2014, 3, 5, 3, 29));
        job->Tick();
        QVERIFY(!job->IsRunning());

        // Not while the site is stopped; at the next tick once it serves again.
        clock.Set(At(2014, 3, 5, 3, 30));
        // With WebActive false a tick starts nothing, and the run waits for the first tick after
        // it turns true again.
        State->WebActive = false;
        job->Tick();
        QVERIFY(!job->IsRunning());
        State->WebActive = true;
        QSignalSpy finished(job.get(), &TMonthStatJob::RunFinished);
        // Tick starts the walk on the job's thread, so IsRunning is true at once; RunFinished then
        // carries false, meaning the walk was not stopped.
        job->Tick();
        QVERIFY(job->IsRunning());
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), false);
        QVERIFY(!job->IsRunning());
        QVERIFY(QFile::exists(MonthStatFileName({2014, 1})) && QFile::exists(MonthStatFileName({2014, 3})));
        QCOMPARE(job->LastRun(), QDate(2014, 3, 5));

        // Same day, one minute later: last run is already today, so no second run.
        clock.Set(At(2014, 3, 5, 3, 31));
        job->Tick();
        QVERIFY(!job->IsRunning());

        // The date outlives the program: a new one started late the next day runs that night's walk.
        job.reset();
        // A new job reads 5 March back from the saved file; 10:00 on 6 March is past 03:30, so its
        // first tick runs, and the file header shows the clock's 10:00.
        clock.Set(At(2014, 3, 6, 10, 0));
        job = std::make_unique<TMonthStatJob>(*State, std::ref(clock));
        QCOMPARE(job->LastRun(), QDate(2014, 3, 5));
        QSignalSpy again(job.get(), &TMonthStatJob::RunFinished);
        job->Tick();
        QVERIFY(again.wait(20000));
        QVERIFY(ReadFile(MonthStatFileName({2014, 3})).startsWith("2014-03-06 10:00:00"));
        QCOMPARE(ReadFile(TMonthStatJob::LastRunFileName()), QByteArray("2014-03-06\r\n"));
    }

    void stoppedRunCountsAsNotRun()
    {
        TTestClock clock;
        // Created at 02:00 on 1 January 2016, the job takes 31 December 2015 as its last run.
        clock.Set(At(2016, 1, 1, 2, 0));
        TMonthStatJob job(*State, std::ref(clock));
        clock.Set(At(2016, 1, 1, 3, 30));
        QSignalSpy finished(&job, &TMonthStatJob::RunFinished);
        job.Tick();
        // Stop right after Tick makes RunFinished carry true and leaves the last run date
        // unchanged.
        job.Stop();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), true);
        QCOMPARE(job.LastRun(), QDate(2015, 12, 31));
        // Whatever was saved before the stop is complete; the walk goes on at the next tick.
        const QStringList saved = QDir(StatFolder()).entryList({"2*.txt"}, QDir::Files);
        // January 2014 to January 2016 is 12 + 12 + 1 = 25 months, so fewer than 25 month files
        // shows the walk was cut short; the pattern counts only files named by year.
        QVERIFY(saved.size() < 25);
        for (const QString &file : saved)
            QVERIFY(ReadFile(QDir(StatFolder()).filePath(file)).startsWith("2016-01-01 03:30:00\r\n"));
        // The clock still says 03:30 on 1 January and the last run is still 31 December, so this
        // tick runs again and completes all 25 months.
        job.Tick();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().at(0).toBool(), false);
        QCOMPARE(QDir(StatFolder()).entryList({"2*.txt"}, QDir::Files).size(), 25);
    }
};

QTEST_GUILESS_MAIN(TestMonthStat)
#include "tst_monthstat.moc"
