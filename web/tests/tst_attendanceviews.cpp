// The attendance views through the site's dispatcher, in-process, on the engine under test: the
// work-time page, the record calendar and totals (checked day by day against the rules read
// statement by statement), the adjustment and special-period lists and the statistics page, and the
// error page of the request steps that cannot write.
#include "AttendanceViews.h"
#include "CodedValues.h"
#include "FreePort.h"
#include "HttpServer.h"
#include "Md5.h"
#include "StatementReading.h"
#include "TestDatabase.h"
#include "WebControl.h"
#include "WebProcess.h"
#include "WebSite.h"
#include "WebTestSupport.h"
#include "WorkTimeData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Registers TMonth with Qt's meta-type system so that QTest::addColumn<TMonth> and QFETCH can
// carry it in the data-driven adjustList and specialList tests; without it those columns would not
// compile.
Q_DECLARE_METATYPE(TMonth)

namespace {

// Builds a local date-time on the given day. The defaults give midnight, which is how the row
// helpers fill the date columns of the Adjust, Leave, Special and Replace rows.
QDateTime At(const QDate &day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(day, QTime(hour, minute, second));
}

// A day of February 2024, the record month. 2024 is a leap year, so days 1 to 29 are valid, and
// the record tests count on 29 day cells.
QDate Feb(int day) { return QDate(2024, 2, day); }

// All matches of pattern in text, each as its captured groups.
QList<QStringList> Matches(const QString &text, const QString &pattern)
{
    QList<QStringList> found;
    // globalMatch walks every non-overlapping match. mid(1) drops group 0, the whole match, so
    // each entry holds only the parenthesised groups; a pattern without groups gives empty lists,
    // and one that never matches gives an empty result.
    QRegularExpressionMatchIterator it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found << it.next().capturedTexts().mid(1);
    return found;
}

// The icons of every day cell of a record page, by day number.
QMap<int, QStringList> CalendarIcons(const QString &page)
{
    // Cells missing from the page are simply absent from the map, so value(day) gives an empty
    // list and a comparison against expected icons fails instead of passing quietly.
    QMap<int, QStringList> days;
    // Splitting at each cell's opening leaves every piece starting with the cell's number and its
    // closing quote; piece 0 is the page before the first cell and is skipped by mid(1).
    const QStringList cells = page.split(QStringLiteral("<td class=\"Day"));
    for (const QString &cell : cells.mid(1)) {
        // The text before the first quote is the day number: for a piece beginning 12"> it gives
        // 12. Leading and trailing cells are written as Day0, so toInt gives 0 and they are
        // skipped.
        const int day = cell.section(u'"', 0, 0).toInt();
        if (day == 0)
            continue;
        QStringList icons;
        // Each piece runs on to the next cell's start, and the last one to the end of the page, so
        // the cap at PeriodCount keeps any later Sign image out of the last day's icons.
        for (const QStringList &icon : Matches(cell, QStringLiteral("Images/(Sign\\w+)\\.gif")))
            if (icons.size() < PeriodCount)
                icons << icon.at(0);
        days.insert(day, icons);
    }
    return days;
}

} // namespace

// QtTest runs the private slots in declaration order on one database that initTestCase opens and
// fills. Rows that a test adds or changes stay for the tests after it unless that test removes
// them, so the order of the slots matters. The test base class supplies the database, the shared
// state and the helpers that open and close them.
class TestAttendanceViews : public QObject, public TWebTestDatabase {
    Q_OBJECT

    // The time that the server has to answer, and libpq's to connect, in the tests of a stalled server.
    static constexpr int AnswerMs = 1500;
    static constexpr int ConnectMs = 5000;

    // Built on *State in initTestCase and dropped in cleanupTestCase before the database is
    // closed.
    std::unique_ptr<TWebSite> Site;
    int Employee = 0; // the employee of the record month
    int Worker = 0;   // replaces him on one day
    // Numbers of two GroupList rows. The child's name begins with the parent's name and a
    // backslash; Employee belongs to the child, and the special period of 15 February names only
    // the parent.
    int GroupParent = 0;
    int GroupChild = 0;

    // Gives the new row's number, or 0 when InsertRow gives nothing, which is why callers compare
    // the result with 0.
    int AddRow(const TColumnList &columns, const QVariantList &values)
    {
        const std::optional<int> num = Db->InsertRow(columns, values);
        return num.value_or(0);
    }

    // One LogList record of pass type ptVerified on machine 1. A failing QVERIFY returns only from
    // this helper, but QtTest still records the failure for the running test.
    void SignIn(int user, const QDateTime &time)
    {
        QVERIFY(AddRow({LogList::UserID, LogList::RecordTime, LogList::MachineID, LogList::PassType},
                       {user, time, 1, ptVerified}) > 0);
    }

    // A holiday row: LeaveDate and both adjust dates are the same day, and periods goes into
    // LeaveTime. In the record month, 7 on 5 February marks all three periods off, and 4 on 6
    // February marks the morning and afternoon.
    void Holiday(const QDate &day, int periods, const QString &remark = QString())
    {
        QVERIFY(AddRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::AdjustDate1, Adjust::AdjustDate2,
                        Adjust::KaoAdjust, Adjust::Remark},
                       {atHoliday, At(day), periods, At(day), At(day), false, remark}) > 0);
    }

    // A swap row: LeaveDate and AdjustDate1 both hold the worked day and AdjustDate2 the day given
    // away, with LeaveTime 0. With kaoAdjust true, the 10 February row expects the Saturday to be
    // kept with the Monday's times.
    void Swap(int type, const QDate &worked, const QDate &givenAway, bool kaoAdjust, const QString &remark = QString())
    {
        QVERIFY(AddRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::AdjustDate1, Adjust::AdjustDate2,
                        Adjust::KaoAdjust, Adjust::Remark},
                       {type, At(worked), 0, At(worked), At(givenAway), kaoAdjust, remark}) > 0);
    }

    // A Leave row, always for Employee. active takes a state constant, or, on 8 February, Worker's
    // number, which the calendar cases expect to count as approved.
    void Leave(int active, int type, const QDate &start, int startTime, const QDate &end, int endTime)
    {
        QVERIFY(AddRow({Leave::Active, Leave::UserID, Leave::Type, Leave::StartDate, Leave::StartTime, Leave::EndDate,
                        Leave::EndTime, Leave::Remark},
                       {active, Employee, type, At(start), startTime, At(end), endTime, QString()}) > 0);
    }

    // object picks the users that a period covers: all users, the staff numbers in users, or the
    // group groupId.
    void Special(const QDate &start, int startTime, const QDate &end, int endTime, int object, int groupId,
                 const QString &users, const QString &remark = QString())
    {
        QVERIFY(AddRow({Special::StartDate, Special::StartTime, Special::EndDate, Special::EndTime, Special::Object,
                        Special::GroupID, Special::UserList, Special::Remark},
                       {At(start), startTime, At(end), endTime, object, groupId, users, remark}) > 0);
    }

    // Puts a session straight into State->Sessions, without a login, and returns its sid. The view
    // year and month choose the month the pages show. business, groupId and approveDays matter
    // only to the statistics page: approveDays 0 gets that page refused.
    QString Session(int staffNum, const TMonth &month, int business = 7, int groupId = 0, int approveDays = 0)
    {
        TUserSession session;
        session.StaffNum = staffNum;
        session.PasswordDigest = Md5Hex("pw"); // every employee of the test's
        session.UserName = QStringLiteral("测试");
        session.Business = business;
        session.GroupID = groupId;
        session.ApproveDays = approveDays;
        session.ViewYear = month.Year;
        session.ViewMonth = month.Month;
        return State->Sessions.Add(session);
    }

    // Runs the site's dispatcher in-process on a GET request that carries the sid and, when given,
    // ch, the month-step parameter. No socket is involved. site defaults to the shared Site, so
    // tests with their own state pass theirs.
    TWebAnswer Get(const QString &page, const QString &sid, const QString &ch = QString(), TWebSite *site = nullptr)
    {
        TWebRequest request{QStringLiteral("GET"), "/" + page, {{QStringLiteral("sid"), sid}}, {}, {}};
        if (!ch.isEmpty())
            request.Parameters.append({QStringLiteral("ch"), ch});
        return (site ? site : Site.get())->Handle(request);
    }

    // Page bodies are UTF-8, and the checked texts contain Chinese, so they are decoded before any
    // comparison.
    QString Text(const TWebAnswer &answer) { return QString::fromUtf8(answer.Body); }

    // A session of the record month's employee on the record month, in state.
    QString RecordMonthSession(TWebState &state) const
    {
        TUserSession session;
        session.StaffNum = Employee;
        session.PasswordDigest = Md5Hex("pw");
        session.ViewYear = 2024;
        session.ViewMonth = 2;
        return state.Sessions.Add(session);
    }

    // Sign-ins of the record month, one day per rule of the attendance rules.
    void FillRecordMonth()
    {
        // Saturdays' morning requires no sign-out.
        TDbQuery query(*Db);
        // The site evaluates days from the table kept in State, so the table is read again and
        // stored after the change; without that the pages would still use the table from before
        // the update.
        QVERIFY(query.Exec("update TimeList set CheckLeaveA=? where Num=6", {false}));
        TWorkTimeTable table;
        QVERIFY(LoadWorkTimeTable(*Db, table));
        State->SetWorkTimeTable(table);

        // Each day of this list exercises the edge case named by its row in
        // recordCalendarShowsTheRules_data; for example 1 February carries five records over three
        // periods, and 20 February only a sign-in at 8:30.
        const QList<QPair<QDate, QTime>> records = {
            {Feb(1), {7, 50}},   {Feb(1), {11, 40}},  {Feb(1), {15, 10}},  {Feb(1), {20, 0}},  {Feb(1), {21, 45}},
            {Feb(2), {7, 45}},   {Feb(2), {15, 20}},  {Feb(2), {17, 45}},  {Feb(3), {8, 0}},   {Feb(4), {7, 50}},
            {Feb(4), {11, 40}},  {Feb(5), {7, 50}},   {Feb(7), {7, 50}},   {Feb(7), {11, 40}}, {Feb(10), {7, 55}},
            {Feb(10), {11, 35}}, {Feb(13), {8, 10}},  {Feb(13), {11, 40}}, {Feb(16), {15, 0}}, {Feb(16), {17, 50}},
            {Feb(19), {8, 0}},   {Feb(19), {15, 29}}, {Feb(19), {19, 31}}, {Feb(19), {23, 0}}, {Feb(20), {8, 30}},
        };
        for (const auto &[day, time] : records)
            SignIn(Employee, QDateTime(day, time));
        // A second record in the same minute as the 15:29 one, but with seconds, which the list's
        // hour-and-minute entries cannot express.
        SignIn(Employee, QDateTime(Feb(19), QTime(15, 29, 59)));
        // Worker's records on 16 February count for Employee through the Replace row added at the
        // end. Employee's own afternoon records that day are expected to give no afternoon: the
        // day shows Sign4 Sign0 Sign0.
        SignIn(Worker, At(Feb(16), 7, 50));
        SignIn(Worker, At(Feb(16), 11, 40));

        // 5 and 6 February carry holidays; 12 February is the Monday given away by the 10 February
        // swap, so it shows no duty at all.
        Holiday(Feb(5), 7);
        Holiday(Feb(6), 4);
        Swap(atWorkDateSwap, Feb(10), Feb(12), true);
        // An approved leave over all three periods of 7 February outweighs that day's two records,
        // so all three show Sign0.
        Leave(asAdministrator, ltLeave, Feb(7), 1, Feb(7), 3);
        Leave(Worker, ltBusinessTrip, Feb(8), 1, Feb(8), 2);
        // On 9 February an approved evening of field work shows Sign4, while the pending all-day
        // leave below it is expected to change nothing.
        Leave(asAdministrator, ltFieldWork, Feb(9), 3, Feb(9), 3);
        Leave(asPending, ltLeave, Feb(9), 1, Feb(9), 3);
        // Exempts every user on the afternoon of 13 February; the late morning record that day
        // still shows Sign5.
        Special(Feb(13), 2, Feb(13), 2, soAllUsers, 0, QString());
        // The listed users are separated by CRLF; Employee is on the second line, after a number
        // of nobody, and must still be found.
        Special(Feb(14), 1, Feb(14), 3, soListedUsers, 0, QStringLiteral("999\r\n%1").arg(Employee));
        // Only the parent group is named. The employee of the child group is expected to be exempt
        // in the morning too, which needs the group's ancestry.
        Special(Feb(15), 1, Feb(15), 1, soGroup, GroupParent, QString());
        Special(Feb(20), 1, Feb(20), 3, soListedUsers, 0, QStringLiteral(" %1").arg(Employee)); // names nobody
        // Worker replaces Employee in periods 1 to 3 of 16 February.
        QVERIFY(AddRow({Replace::Active, Replace::UserID1, Replace::UserID2, Replace::StartDate, Replace::StartTime,
                        Replace::EndDate, Replace::EndTime, Replace::Remark},
                       {asAdministrator, Worker, Employee, At(Feb(16)), 1, At(Feb(16)), 3, QString()}) > 0);
    }

    // The rows of the list pages, in 2022, away from the record month.
    void FillListMonths()
    {
        // The remark holds markup, which the list must show escaped.
        Holiday(QDate(2022, 4, 1), 7, QStringLiteral("<b>清明</b>"));
        // LeaveTime 0 and 9 are listed in adjustList_data just as 7 is, and 4 as morning and
        // afternoon.
        Holiday(QDate(2022, 5, 1), 0);
        Holiday(QDate(2022, 4, 15), 9);
        Holiday(QDate(2022, 4, 18), 4);
        // Types 0 and 3 are expected in the list exactly like atWorkDateSwap rows; kaoAdjust picks
        // which of the two days' times the text names.
        Swap(0, QDate(2022, 4, 10), QDate(2022, 4, 11), false);
        // Runs from 30 April into 3 May, so it is expected in both months' lists.
        Swap(atWorkDateSwap, QDate(2022, 4, 30), QDate(2022, 5, 3), true);
        Swap(3, QDate(2022, 6, 4), QDate(2022, 6, 6), false);
        // Dates that the row's type does not use, as older writers left them: a holiday is listed by its
        // date only, a swap by its two days only.
        for (const auto &[type, leaveDate, first, second] :
             {std::tuple{int(atHoliday), QDate(2022, 8, 1), QDate(2022, 6, 20), QDate(2022, 7, 20)},
              std::tuple{int(atWorkDateSwap), QDate(2022, 7, 15), QDate(2022, 8, 2), QDate(2022, 8, 3)}})
            QVERIFY(AddRow({Adjust::Type, Adjust::LeaveDate, Adjust::LeaveTime, Adjust::AdjustDate1,
                            Adjust::AdjustDate2, Adjust::KaoAdjust},
                           {type, At(leaveDate), 7, At(first), At(second), false}) > 0);

        // Spans January to March, so it is expected in all three months; its remark holds angle
        // brackets that must come out escaped.
        Special(QDate(2022, 1, 25), 1, QDate(2022, 3, 5), 3, soAllUsers, 0, QString(), QStringLiteral("<寒假>"));
        // Three CRLF-separated users are listed as a count of 3; the empty list of 3 February is
        // listed as 0.
        Special(QDate(2022, 1, 20), 2, QDate(2022, 2, 1), 1, soListedUsers, 0, QStringLiteral("1\r\n2\r\n3"));
        Special(QDate(2022, 2, 3), 1, QDate(2022, 2, 3), 3, soListedUsers, 0, QString());
        // A known group is listed by its full name, the unknown 9999 by an empty cell, and object
        // 4 is listed like a group row.
        Special(QDate(2022, 2, 7), 1, QDate(2022, 2, 7), 3, soGroup, GroupChild, QString());
        Special(QDate(2022, 2, 8), 1, QDate(2022, 2, 8), 3, soGroup, 9999, QString());
        Special(QDate(2022, 2, 9), 1, QDate(2022, 2, 9), 3, 4, GroupParent, QString());
        // Ends before it starts. specialList_data still expects it in January and February, the
        // months of its two dates.
        Special(QDate(2022, 2, 10), 1, QDate(2022, 1, 15), 3, soAllUsers, 0, QString());
        Special(QDate(2022, 5, 1), 1, QDate(2022, 5, 2), 3, soAllUsers, 0, QString());
    }

private slots:
    void initTestCase()
    {
        // The group rows come first because the employee's staff row names GroupChild.
        KRV_REQUIRE_DATABASE();
        QVERIFY2(OpenDatabase(), qPrintable(Error));

        GroupParent = AddRow({GroupList::OrderID, GroupList::GroupName}, {1, QStringLiteral("教务处")});
        GroupChild = AddRow({GroupList::OrderID, GroupList::GroupName}, {2, QStringLiteral("教务处\\教研组")});
        // Both staff members get business 7 and the password pw, which matches the digest that
        // Session stores.
        Employee = AddStaff(*Db, "emp", QStringLiteral("张三"), "pw", 7, GroupChild);
        Worker = AddStaff(*Db, "worker", QStringLiteral("李四"), "pw", 7);
        QVERIFY(Employee > 0 && Worker > 0 && GroupChild > 0);
        TDbQuery query(*Db);
        // Saturday's work-time code becomes 1. By the duty marks in timeDutyMarks_data, code 1
        // marks only the first period, so 3 February is a morning-only Saturday, and Sunday's 0
        // gives the duty-free 4 February.
        QVERIFY(query.Exec("update Staff set WorkTime6=1 where Num=?", {Employee}));

        // The site wraps *State, so it is made after the database is open and before the fixtures,
        // whose work-time table FillRecordMonth puts into that state.
        Site = std::make_unique<TWebSite>(*State);
        FillRecordMonth();
        FillListMonths();
    }

    void cleanupTestCase()
    {
        // Dropped before the database is closed.
        Site.reset();
        CloseDatabase();
    }

    // Each row gives a period's status, whether a sign-out is required and whether one was made,
    // with the icon PeriodIcon must give. For example, late, required and missing gives Sign2,
    // while late with nothing required gives Sign5.
    void periodIcons_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signOutRequired");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("icon");
        QTest::newRow("holiday") << int(psHoliday) << true << false << "SignNULL";
        QTest::newRow("no duty") << int(psNoDuty) << true << false << "SignNULL";
        QTest::newRow("exempt") << int(psExempt) << true << false << "Sign4";
        QTest::newRow("leave") << int(psLeave) << true << false << "Sign0";
        QTest::newRow("business trip") << int(psBusinessTrip) << true << false << "Sign4";
        QTest::newRow("field work") << int(psFieldWork) << true << false << "Sign4";
        QTest::newRow("on time, signed out") << int(psOnTime) << true << true << "Sign4";
        QTest::newRow("on time, sign-out missing") << int(psOnTime) << true << false << "Sign1";
        QTest::newRow("on time, no sign-out required") << int(psOnTime) << false << false << "Sign4";
        QTest::newRow("late, signed out") << int(psLate) << true << true << "Sign5";
        QTest::newRow("late, sign-out missing") << int(psLate) << true << false << "Sign2";
        QTest::newRow("late, no sign-out required") << int(psLate) << false << false << "Sign5";
        QTest::newRow("absent, signed out") << int(psAbsent) << true << true << "Sign0";
    }

    void periodIcons()
    {
        QFETCH(int, status);
        QFETCH(bool, signOutRequired);
        QFETCH(bool, signedOut);
        TPeriodAttendance period;
        period.Status = TPeriodStatus(status);
        period.SignOutRequired = signOutRequired;
        // Left unset when no sign-out was made, so the period has no sign-out time at all.
        if (signedOut)
            period.SignOutTime = TMoment::FromDateTime(At(Feb(1), 11, 40));
        QTEST(PeriodIcon(period), "icon");
    }

    // leading is the number of blank cells before day 1 in a week that starts on Monday: 1 January
    // 2024 is a Monday, so 0; 1 October 2023 a Sunday, so 6; 1 February 2024 a Thursday, so 3; 1
    // February 2023 a Wednesday, so 2.
    void calendarGrid_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("days");
        QTest::newRow("begins on a Monday") << QDate(2024, 1, 1) << 0 << 31;
        QTest::newRow("begins on a Sunday, 31 days") << QDate(2023, 10, 1) << 6 << 31;
        QTest::newRow("leap February") << QDate(2024, 2, 1) << 3 << 29;
        QTest::newRow("February") << QDate(2023, 2, 1) << 2 << 28;
    }

    void calendarGrid()
    {
        QFETCH(QDate, month);
        QFETCH(int, leading);
        QFETCH(int, days);
        QString grid;
        // 42 cells, six weeks of seven days, the most a month can span, each with the placeholders
        // that FillCalendar must fill.
        for (int cell = 0; cell < 42; ++cell)
            grid += QStringLiteral("<td class=\"[DayBg]\">[DayKao]</td>");
        std::vector<TDayAttendance> results;
        for (int day = 1; day <= days; ++day)
            results.push_back({month.addDays(day - 1), WeekdayOf(month.addDays(day - 1)), {}});
        TPlaceholders fill;
        const QString page = FillCalendar(fill, grid, TMonth::Of(month), results).Apply(grid);

        const QList<QStringList> cells =
            Matches(page, QStringLiteral("(?s)<td class=\"(Day\\d+)\">(.*?)</td>(?=<td|$)"));
        QCOMPARE(cells.size(), 42);
        for (int cell = 0; cell < 42; ++cell) {
            // Worked for February 2024 with leading 3: cell 3 is day 1, cell 31 is day 29, and
            // cell 32 would be day 30, beyond 29, so it must be an empty Day0 cell.
            const int day = cell - leading + 1;
            const bool isDay = day >= 1 && day <= days;
            QCOMPARE(cells[cell].at(0), isDay ? QStringLiteral("Day%1").arg(day) : QStringLiteral("Day0"));
            QCOMPARE(cells[cell].at(1).startsWith(QStringLiteral("<table width=\"76\"")), isDay);
            if (!isDay)
                QCOMPARE(cells[cell].at(1), QStringLiteral("&nbsp;"));
        }
        // No bracketed placeholder may be left anywhere on the page.
        QVERIFY(!page.contains('['));
    }

    void dayIconTableLines()
    {
        // Weekday 4 with three periods: on time without a required sign-out gives Sign4, late with
        // a required but missing sign-out gives Sign2, and a holiday gives SignNULL.
        TDayAttendance day{Feb(1), 4, {}};
        day.Periods[0].Status = psOnTime;
        day.Periods[1].Status = psLate;
        day.Periods[1].SignOutRequired = true;
        day.Periods[2].Status = psHoliday;
        const QString icon = QStringLiteral(
            "<td height=\"12\" align=\"right\"><img src=\"Images/%1.gif\" width=\"26\" height=\"10\" /></td>");
        // Lines are joined with CRLF; the split yields one entry per line of the table, one row
        // per period.
        QCOMPARE(DayIconTable(day).split(QStringLiteral("\r\n")),
                 QStringList({"<table width=\"76\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">", "<tr>",
                              icon.arg("Sign4"), "</tr>", "<tr>", icon.arg("Sign2"), "</tr>", "<tr>",
                              icon.arg("SignNULL"), "</tr>", "</table>"}));
    }

    // The month of the rules' edge cases, one per day, as the page shows it.
    void recordCalendarShowsTheRules_data()
    {
        // day is the day of February 2024, and icons the icons of its three periods joined by
        // spaces.
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("icons");
        QTest::newRow("signed out, late without sign-out, on time at the start") << 1 << "Sign4 Sign2 Sign4";
        QTest::newRow("sign-out missing, late and signed out, absent") << 2 << "Sign1 Sign5 Sign0";
        QTest::newRow("Saturday morning only, no sign-out required") << 3 << "Sign4 SignNULL SignNULL";
        QTest::newRow("Sunday without duty, records ignored") << 4 << "SignNULL SignNULL SignNULL";
        QTest::newRow("holiday") << 5 << "SignNULL SignNULL SignNULL";
        QTest::newRow("holiday morning and afternoon") << 6 << "SignNULL SignNULL Sign0";
        QTest::newRow("leave over records") << 7 << "Sign0 Sign0 Sign0";
        QTest::newRow("business trip morning to afternoon, approved on the web") << 8 << "Sign4 Sign4 Sign0";
        QTest::newRow("field work in the evening, pending leave ignored") << 9 << "Sign0 Sign0 Sign4";
        QTest::newRow("Saturday worked as Monday with its times") << 10 << "Sign4 Sign0 Sign0";
        QTest::newRow("Monday given away") << 12 << "SignNULL SignNULL SignNULL";
        QTest::newRow("late and signed out, afternoon exempt for all") << 13 << "Sign5 Sign4 Sign0";
        QTest::newRow("listed in a special period") << 14 << "Sign4 Sign4 Sign4";
        QTest::newRow("special period of the parent group") << 15 << "Sign4 Sign0 Sign0";
        QTest::newRow("replaced: the worker's records count") << 16 << "Sign4 Sign0 Sign0";
        QTest::newRow("sign-outs missing") << 19 << "Sign1 Sign2 Sign1";
        QTest::newRow("end of the late window; a blank-led list names nobody") << 20 << "Sign0 Sign0 Sign0";
        QTest::newRow("no records") << 21 << "Sign0 Sign0 Sign0";
    }

    void recordCalendarShowsTheRules()
    {
        QFETCH(int, day);
        QFETCH(QString, icons);
        // The session views March; ch 1 steps the page back one month, which the check for
        // February's month title proves.
        const QString sid = Session(Employee, {2024, 3});
        const TWebAnswer answer = Get("Record.htm", sid, "1");
        QCOMPARE(answer.Status, 200);
        QVERIFY(Text(answer).contains(QStringLiteral("class=\"month\">2024年2月<")));
        // value() gives an empty list for a missing cell, so a day absent from the page fails the
        // comparison.
        QCOMPARE(CalendarIcons(Text(answer)).value(day).join(' '), icons);
    }

    // Every day and the totals equal what the rules give when read statement by statement.
    void recordMonthMatchesTheRules()
    {
        // Unlike the test above, this session views February itself, without ch.
        const QString sid = Session(Employee, {2024, 2});
        const QString page = Text(Get("Record.htm", sid));
        const QMap<int, QStringList> shown = CalendarIcons(page);
        QCOMPARE(shown.size(), 29);

        // TStatementReading evaluates the same rules on the same database and work-time table, and
        // its result is the reference each day cell must equal.
        const TWorkTimeTable table = State->WorkTimeTable();
        TStatementReading rules(*Db, table);
        TAttendanceEmployee employee;
        employee.Num = Employee;
        employee.GroupID = GroupChild;
        // Must match the employee's staff row: 7 on the weekdays, 1 on Saturday from
        // initTestCase's update, and 0 on Sunday.
        employee.WorkTimes = {7, 7, 7, 7, 7, 1, 0};
        QStringList ancestry;
        // The ancestry of the child group, which carries the parent's special period of 15
        // February.
        QVERIFY(rules.Ancestry(GroupChild, ancestry));
        for (int day = 1; day <= 29; ++day) {
            TDayAttendance expected;
            QVERIFY(rules.EvaluateDay(employee, ancestry, Feb(day), expected));
            QStringList icons;
            for (const TPeriodAttendance &period : expected.Periods)
                icons << PeriodIcon(period);
            QCOMPARE(shown.value(day), icons);
        }

        TAttendanceTotals totals;
        QVERIFY(rules.Totals(employee, Feb(1), Feb(29), totals));
        const QList<QStringList> cells =
            Matches(page, QStringLiteral("<tr><td>(\\d+)</td><td>(\\d+)</td><td>(\\d+)</td><td>(\\d+)"
                                         "</td><td>(\\d+)</td><td>(\\d+)</td><td>(\\d+)</td><td>(\\d+)</td></tr>"));
        QCOMPARE(cells.size(), 1);
        const QStringList expected = {QString::number(totals.Scheduled), QString::number(totals.Attended),
                                      QString::number(totals.OnLeave),   QString::number(totals.BusinessTrip),
                                      QString::number(totals.FieldWork), QString::number(totals.Absent),
                                      QString::number(totals.Late),      QString::number(totals.EarlyLeave)};
        QCOMPARE(cells.first(), expected);
        // Every scheduled period is attended, on leave or absent, so these three add up to the
        // scheduled count.
        QCOMPARE(totals.Scheduled, totals.Attended + totals.OnLeave + totals.Absent);
        // The month must give each of these counts at least once, or the comparison above could
        // pass on zeros alone.
        QVERIFY(totals.Late > 0 && totals.EarlyLeave > 0 && totals.BusinessTrip > 0 && totals.FieldWork > 0 &&
                totals.OnLeave > 0);
    }

    // The calendar's cells as browsers have been given them: the month's leading and trailing cells
    // empty, each day's icons in a table of their own.
    void recordCalendarCellsAsWritten()
    {
        const QString page = Text(Get("Record.htm", Session(Employee, {2024, 2})));
        const QString empty = QStringLiteral("<td class=\"Day0\">&nbsp;</td>");
        // 6 × 7 − 29 = 13 empty cells: 1 February 2024 is a Thursday, so 3 lead the month and 10
        // trail it.
        QCOMPARE(page.count(empty), 6 * 7 - 29);
        QVERIFY(page.contains(QStringLiteral("<tr><td class=\"Day0\">&nbsp;</td><td class=\"Day0\">&nbsp;</td>"
                                             "<td class=\"Day0\">&nbsp;</td><td class=\"Day1\"><table")));
        const QMap<int, QStringList> icons = CalendarIcons(page);
        for (int day = 1; day <= 29; ++day) {
            // Each cell's exact markup, rebuilt from the icons read above: one table per day, one
            // CRLF-separated row per icon.
            QString cell = QStringLiteral("<td class=\"Day%1\"><table width=\"76\" border=\"0\" cellspacing=\"0\" "
                                          "cellpadding=\"0\">")
                               .arg(day);
            for (const QString &icon : icons.value(day))
                cell += QStringLiteral("\r\n<tr>\r\n<td height=\"12\" align=\"right\"><img src=\"Images/%1.gif\" "
                                       "width=\"26\" height=\"10\" /></td>\r\n</tr>")
                            .arg(icon);
            cell += QStringLiteral("\r\n</table></td>");
            QVERIFY2(page.contains(cell), qPrintable(cell));
        }
    }

    // The page reads only what can concern its employee: the leave of a crowd of others changes
    // nothing on it.
    void recordPageIgnoresOtherEmployeesLeave()
    {
        const QString sid = Session(Employee, {2024, 2});
        // The page before the other employees' leave, to compare byte for byte.
        const QByteArray before = Get("Record.htm", sid).Body;
        QVERIFY(Db->Transaction());
        TDbQuery leave(*Db);
        // Prepared once and run 10000 times in one transaction, so the rows are in place within
        // seconds.
        QVERIFY(leave.Prepare("insert into Leave(Active,UserID,Type,StartDate,StartTime,EndDate,EndTime,Remark) "
                              "values(?,?,?,?,1,?,3,'')"));
        constexpr int Others = 10000;
        for (int other = 1; other <= Others; ++other)
            QVERIFY(leave.ExecPrepared({asAdministrator, Employee + Worker + other, 1 + other % 3,
                                        At(Feb(1 + other % 28)), At(Feb(1 + other % 28).addDays(other % 2))}));
        QVERIFY(Db->Commit());
        const QByteArray after = Get("Record.htm", sid).Body;
        TDbQuery cleanup(*Db);
        // Removed before the comparison, so the table is back to the fixture's rows even when the
        // pages differ.
        QVERIFY(cleanup.Exec("delete from Leave where UserID>?", {Employee + Worker}));
        QCOMPARE(after, before);
    }

    // PostgreSQL: the pages share kept connections; one that the server ended is replaced before a
    // page gets it.
    void brokenPooledConnectionIsReplaced()
    {
        if (Test->Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        // Borrows a connection for the lambda's scope and gives its backend's process id, or 0 if
        // the query fails.
        const auto backendOf = [this]() {
            const TDatabaseLoan database(*State);
            TDbQuery query(*database);
            return query.Exec("select pg_backend_pid()") && query.Next() ? query.Int(OnlyValue) : 0;
        };
        const int first = backendOf();
        QVERIFY(first != 0);
        // The same process id twice means the connection was given back and lent again, not opened
        // anew.
        QCOMPARE(backendOf(), first);

        TDbQuery terminate(*Db);
        // Ended through the test's own connection, not the one in the pool.
        QVERIFY(terminate.Exec("select pg_terminate_backend(?)", {first}) && terminate.Next() &&
                terminate.Bool(OnlyValue));
        const TWebAnswer page = Get("Record.htm", Session(Employee, {2024, 2}));
        QCOMPARE(page.Status, 200);
        QVERIFY(Text(page).contains(QStringLiteral("class=\"month\">2024年2月<")));
        const int replacement = backendOf();
        // A different, non-zero process id shows that the dead connection was replaced, not merely
        // retried.
        QVERIFY(replacement != 0 && replacement != first);
    }

    // PostgreSQL: with the pool full a page thread waits for a connection given back, and gets
    // that one, though another thread opened it.
    void pooledConnectionsAreBoundedAndShared()
    {
        if (Test->Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        // A state built with 1, so the first loan fills the pool as the test expects.
        TWebState state(1);
        state.SetStartSettings({WebDatabaseSettings(Test->Settings), 0, QString()});
        const auto backendOf = [](TRWDatabaseClass &database) {
            TDbQuery query(database);
            return query.Exec("select pg_backend_pid()") && query.Next() ? query.Int(OnlyValue) : 0;
        };
        // Held in an optional so the loan can be ended at a chosen moment with reset.
        std::optional<TDatabaseLoan> first;
        first.emplace(state);
        QVERIFY(*first);
        const int backend = backendOf(**first);
        // -1 means the other thread has not yet got a connection; 0 that its loan failed.
        std::atomic<int> otherBackend{-1};
        std::thread other([&] {
            const TDatabaseLoan second(state);
            otherBackend = second ? backendOf(*second) : 0;
        });
        // 200 ms during which the other thread must still be waiting for the only connection.
        QTest::qWait(200);
        QCOMPARE(otherBackend.load(), -1); // still waiting
        first.reset();
        other.join();
        // The other thread got the very connection given back, with the same backend.
        QCOMPARE(otherBackend.load(), backend);
        // After both loans are back, a new loan succeeds.
        QVERIFY(TDatabaseLoan(state));
    }

    // PostgreSQL: a server that does not answer gives each page the database error within its time,
    // and the pages serve again once it answers: a pooled connection's backend stopped (the check
    // before lending finds it), a backend stopped while the page's statement waits behind a lock, a
    // statement behind a lock for too long (the server ends it), and a server that takes no
    // connection at all.
    void unansweredDatabaseGivesTheErrorPageInTime_data()
    {
        // stall names the way the server fails to answer, and limitMs the time the page may take,
        // before the 3000 ms margin.
        QTest::addColumn<QString>("stall");
        QTest::addColumn<int>("limitMs");
        QTest::newRow("pooled connection's backend stopped") << "stopped idle" << AnswerMs;
        QTest::newRow("backend stopped during a statement") << "stopped busy" << AnswerMs;
        QTest::newRow("statement waits behind a lock") << "locked" << AnswerMs;
        QTest::newRow("server takes no connection") << "silent" << ConnectMs;
    }

    void unansweredDatabaseGivesTheErrorPageInTime()
    {
        if (Test->Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        QFETCH(QString, stall);
        QFETCH(int, limitMs);
        // A pool of two, with AnswerMs as the answer time.
        TWebState state(2, AnswerMs);
        state.SetStartSettings({WebDatabaseSettings(Test->Settings), 0, QString()});
        state.SetWorkTimeTable(State->WorkTimeTable());
        TWebSite site(state);
        const QString sid = RecordMonthSession(state);
        // The first page succeeds, which leaves a connection in the pool whose backend the stalls
        // then act on.
        QCOMPARE(Get("Record.htm", sid, QString(), &site).Status, 200);

        // Whatever happens, the backend runs again and the lock is let go, for the tests after this one.
        int stopped = 0;
        // Its destructor runs however the test function returns, including when a QVERIFY returns
        // early: a stopped backend gets SIGCONT and the lock is let go.
        struct TRelease {
            int &Backend;
            TRWDatabaseClass &Db;
            ~TRelease()
            {
                if (Backend > 0)
                    ::kill(Backend, SIGCONT);
                // Ends the lock a failed check may have left; the test has said its failure.
                static_cast<void>(Db.Rollback());
            }
        } release{stopped, *Db};
        // The pooled connection's backend process id, read through a loan that is given back at
        // once.
        const int pooled = [&state] {
            const TDatabaseLoan database(state);
            return database ? BackendPid(*database) : 0;
        }();
        QVERIFY(pooled != 0);
        int silentSocket = -1;
        if (stall == QLatin1String("stopped idle")) {
            stopped = pooled;
            // SIGSTOP freezes the idle pooled backend before the page asks for it.
            QCOMPARE(::kill(stopped, SIGSTOP), 0);
        } else if (stall == QLatin1String("silent")) {
            // Connections to it are made by the kernel, and then nothing ever answers.
            silentSocket = ::socket(AF_INET, SOCK_STREAM, 0);
            // Port 0 on the loopback address, so the kernel picks a free port, which getsockname
            // then reads back; the backlog of 16 lets connections complete without any accept.
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            QVERIFY(::bind(silentSocket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
                    ::listen(silentSocket, 16) == 0 &&
                    ::getsockname(silentSocket, reinterpret_cast<sockaddr *>(&address), &size) == 0);
            TDatabaseSettings silent = WebDatabaseSettings(Test->Settings);
            // Only the port changes; the state's next connections go to the socket that never
            // answers.
            silent.Port = ntohs(address.sin_port);
            state.SetStartSettings({silent, 0, QString()});
        } else {
            // For the locked and stopped busy stalls, the test's own transaction holds an
            // exclusive lock on LogList, so the page's reading of the records waits behind it.
            TDbQuery lock(*Db);
            QVERIFY(Db->Transaction() && lock.Exec("LOCK TABLE LogList IN ACCESS EXCLUSIVE MODE"));
        }

        QElapsedTimer timer;
        timer.start();
        std::optional<TWebAnswer> answer;
        // The page runs on its own thread so the test can act while it waits.
        std::thread page([&] { answer = Get("Record.htm", sid, QString(), &site); });
        if (stall == QLatin1String("stopped busy")) {
            TDbQuery waiting(*Db);
            // Polls until the pooled backend waits on a lock; only then is it stopped, so it is
            // stopped in the middle of the page's statement.
            QTRY_VERIFY(waiting.Exec("select wait_event_type from pg_stat_activity where pid=?", {pooled}) &&
                        waiting.Next() && waiting.Text(OnlyValue) == QLatin1String("Lock"));
            stopped = pooled;
            QCOMPARE(::kill(stopped, SIGSTOP), 0);
            // Lets the lock go; the stopped backend still cannot go on.
            QVERIFY(Db->Rollback());
        }
        page.join();
        const qint64 elapsed = timer.elapsed();
        // 503 with the database error text, not a page built from partial data.
        QCOMPARE(answer->Status, 503);
        QVERIFY(Text(*answer).contains(TPageContext::DatabaseErrorText));
        // Within its time, with room for a busy machine.
        QVERIFY2(elapsed < limitMs + 3000, qPrintable(QString::number(elapsed)));

        if (stopped > 0)
            ::kill(std::exchange(stopped, 0), SIGCONT);
        // Only some stalls hold a lock here: no transaction to end is no failure.
        static_cast<void>(Db->Rollback());
        // The silent stall's socket is closed and the state's real settings come back.
        if (silentSocket >= 0) {
            ::close(silentSocket);
            state.SetStartSettings({WebDatabaseSettings(Test->Settings), 0, QString()});
        }
        // The same site serves again once the database answers.
        QCOMPARE(Get("Record.htm", sid, QString(), &site).Status, 200);
    }

    // PostgreSQL: the portal stops, and KRVWeb ends on wcClose, within seconds while a page waits for a
    // database server that does not answer; the stuck page's connection is closed and a later start serves.
    void stopAndCloseDoNotWaitForAStuckPage()
    {
        if (Test->Settings.Engine != TDatabaseEngine::PostgreSql)
            QSKIP("PostgreSQL only");
        std::vector<int> stopped;
        // exchange empties the list, so a second call, from the guard at the end, signals nobody
        // twice.
        const auto resume = [&stopped] {
            for (const int backend : std::exchange(stopped, {}))
                ::kill(backend, SIGCONT);
        };
        // A scope guard: unique_ptr calls its deleter only for a non-null pointer, so this is
        // passed just to make resume run however the test returns.
        const std::unique_ptr<void, std::function<void(void *)>> resumeAtEnd(this, [&resume](void *) { resume(); });
        // Every backend of the test's database but the test's own.
        const auto stopBackends = [this, &stopped] {
            TDbQuery others(*Db);
            QVERIFY(others.Exec("select pid from pg_stat_activity where datname=current_database() and "
                                "pid<>pg_backend_pid()"));
            while (others.Next())
                stopped.push_back(others.Int(OnlyValue));
            QVERIFY(!stopped.empty());
            for (const int backend : stopped)
                QCOMPARE(::kill(backend, SIGSTOP), 0);
        };
        // The request must get no answer within 700 ms, showing that the page is stuck on the
        // stopped backends.
        const auto stuckRequest = [](QTcpSocket &socket, int port, const QByteArray &request) {
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(socket.waitForConnected(5000));
            socket.write(request);
            QVERIFY(!socket.waitForReadyRead(700));
        };

        // In process: no answer watch, so the page would wait for ever. The abandoned page's state and
        // site stay, as the program leaves them to its end: its thread may still run on them.
        {
            // Created with new and never deleted; a TWebState built with 0 as its second argument.
            TWebState &state = *new TWebState(2, 0);
            state.SetStartSettings({WebDatabaseSettings(Test->Settings), 0, QString()});
            state.SetWorkTimeTable(State->WorkTimeTable());
            TWebSite &site = *new TWebSite(state);
            const QString sid = RecordMonthSession(state);
            QCOMPARE(Get("Record.htm", sid, QString(), &site).Status, 200);
            TWebHttpLimits limits;
            // The server waits at most 1000 ms for running pages when it stops; the check allows
            // 2000 ms more.
            limits.StopWaitMs = 1000;
            const int port = FreeTcpPort();
            TWebHttpServer server(site, limits);
            QVERIFY(server.Start(QStringLiteral("127.0.0.1"), port));
            stopBackends();
            QTcpSocket socket;
            stuckRequest(socket, port, "GET /Record.htm?sid=" + sid.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QElapsedTimer timer;
            timer.start();
            server.Stop();
            QVERIFY2(timer.elapsed() < limits.StopWaitMs + 2000, qPrintable(QString::number(timer.elapsed())));
            // Exactly one page was left running when the server stopped.
            QCOMPARE(server.AbandonedPages(), size_t(1));
            // Closed, at most with 503: never left open.
            QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000));
            const QByteArray answer = socket.readAll();
            QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 503"), answer.constData());

            // Resumed before the restart on the same port, so the second request can be served.
            resume();
            QVERIFY(server.Start(QStringLiteral("127.0.0.1"), port));
            QTcpSocket again;
            again.connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(again.waitForConnected(5000));
            again.write("GET /Record.htm?sid=" + sid.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY(again.waitForReadyRead(10000));
            QVERIFY(again.readAll().startsWith("HTTP/1.1 200"));
            server.Stop();
            // Still 1 after the second stop: that stop left no page behind.
            QCOMPARE(server.AbandonedPages(), size_t(1));
        }

        // The program: wcClose ends it.
        TWebProcess web;
        QVERIFY2(web.Start(WebDatabaseSettings(Test->Settings)), qPrintable(web.Error));
        // Content-Length 26 is the length of the body: LoginName= is 10, nobody 6, & 1 and
        // Password= 9.
        const QByteArray login = "POST /Login.htm HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: 26\r\n\r\n"
                                 "LoginName=nobody&Password=";
        {
            // A first login, answered within 10 seconds before the backends are stopped; the
            // socket closes at the end of the block.
            QTcpSocket first;
            first.connectToHost(QHostAddress::LocalHost, quint16(web.Port));
            QVERIFY(first.waitForConnected(5000));
            first.write(login);
            QVERIFY(first.waitForReadyRead(10000));
        }
        stopBackends();
        QTcpSocket socket;
        stuckRequest(socket, web.Port, login);
        QElapsedTimer timer;
        timer.start();
        // wcClose must end the program within 6000 ms although a page is still waiting.
        QVERIFY(web.Close());
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    }

    // The session of an employee deleted after his login ends at its next request.
    void sessionOfADeletedEmployeeEnds()
    {
        // A staff number 1000 above Employee's, with no staff row behind it.
        const QString sid = Session(Employee + 1000, {2024, 2});
        QVERIFY(
            Text(Get("Record.htm", sid)).contains(QStringLiteral("超时：您有一段时间未进行任何操作，请重新登录！")));
        // The session is removed, not only refused.
        QVERIFY(!State->Sessions.Find(sid));
    }

    // The codes 0 to 7 behave as three bits, 1 for the first period, 2 for the second and 4 for
    // the third: 5 = 1 + 4 marks the first and third. Any other code, such as 8, 99 or -1, is
    // expected to mark all three.
    void timeDutyMarks_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("marks");
        const char *const expected[] = {"NULL NULL NULL", "Bg NULL NULL", "NULL Bg NULL", "NULL NULL Bg",
                                        "Bg Bg NULL",     "Bg NULL Bg",   "NULL Bg Bg",   "Bg Bg Bg"};
        for (int code = 0; code <= 7; ++code)
            QTest::addRow("code %d", code) << code << expected[code];
        for (int code : {8, 99, -1})
            QTest::addRow("code %d", code) << code << "Bg Bg Bg";
    }

    void timeDutyMarks()
    {
        QFETCH(int, code);
        QFETCH(QString, marks);
        // Every weekday has the code; Sunday's marks are checked, the others must match them.
        TPlaceholders fill;
        // Four Sunday placeholders: each of the three periods fills one occurrence in order, and
        // the fourth must stay as it is.
        const QString text = QStringLiteral("[TimeBg7] [TimeBg7] [TimeBg7] [TimeBg7]");
        const QString filled = FillTimeBg(fill, {code, code, code, code, code, code, code}).Apply(text);
        QCOMPARE(filled, QString(marks).replace("Bg", "Time_Bg").replace("NULL", "Time_NULL") + " [TimeBg7]");
    }

    void timePageShowsDutyAndSchedules()
    {
        // A new staff member whose seven codes cover the cases: 8 and 99 out of range, NULL, and
        // 2, 4, 5 and 6.
        const int num = AddStaff(*Db, "timer", QStringLiteral("王五"), "pw", 7);
        TDbQuery query(*Db);
        QVERIFY(
            query.Exec("update Staff set WorkTime1=8,WorkTime2=99,WorkTime3=NULL,WorkTime4=2,WorkTime5=4,WorkTime6=5,"
                       "WorkTime7=6 where Num=?",
                       {num}));
        // Tuesday: 9:05, a negative minute, a cleared sign-out and a negative window; a NULL start hour
        // and window on Thursday; no Wednesday row; a row 8 that fills nothing.
        QVERIFY(query.Exec("update TimeList set StartHour1=9,StartMinute1=5,EndHour1=10,EndMinute1=-5,CheckLeaveB=?,"
                           "MinPosC4=-10 where Num=2",
                           {false}));
        QVERIFY(query.Exec("update TimeList set StartHour1=NULL,MinPosA1=NULL where Num=4"));
        QVERIFY(query.Exec("delete from TimeList where Num=3"));
        // A schedule row for week 8, which no weekday uses.
        QVERIFY(AddRow({TimeList::Name, TimeList::Week, TimeList::StartHour1}, {QStringLiteral("多余"), 8, 6}) > 0);

        const QString page = Text(Get("Time.htm", Session(num, {2024, 2})));
        const QList<QStringList> cells =
            Matches(page, QStringLiteral("<td class=\"([^\"]*)\"><div class=\"period\">([^<]*)</div><div>"
                                         "<span class=\"signout\" style=\"background:([^\"]*)\"></span>"
                                         "签到 ([^<　]*)　签退 ([^<]*)</div></td>"));
        // 21 cells, seven weekdays of three periods: the week 8 row adds none.
        QCOMPARE(cells.size(), 21);
        // Worked as an index: Thursday's second period, cell(4, 2), is cells[(4 − 1) × 3 + 2 − 1]
        // = cells[10].
        const auto cell = [&cells](int weekday, int period) { return cells[(weekday - 1) * 3 + period - 1].join('|'); };
        QCOMPARE(cell(1, 1), QStringLiteral("Time_Bg|08:00 - 11:30|#6699FF|30,30|30,60"));
        QCOMPARE(cell(1, 3), QStringLiteral("Time_Bg|20:00 - 22:00|#6699FF|30,30|30,60"));
        // The minute −5 comes out as shown, and Tuesday's window of −10 appears unchanged in its
        // third period.
        QCOMPARE(cell(2, 1), QStringLiteral("Time_Bg|09:05 - 10:0-5|#6699FF|30,30|30,60"));
        // With CheckLeaveB false, the second period's sign-out mark has the white background
        // instead of the blue.
        QCOMPARE(cell(2, 2), QStringLiteral("Time_Bg|15:00 - 18:00|#FFFFFF|30,30|30,60"));
        QCOMPARE(cell(2, 3), QStringLiteral("Time_Bg|20:00 - 22:00|#6699FF|30,30|30,-10"));
        // Wednesday's schedule row is deleted and its code is NULL: the marks say no duty and the
        // time placeholders stay unfilled.
        QCOMPARE(cell(3, 1), QStringLiteral("Time_NULL|[WorkTime3]|[STColor3]|[ST3A]|[ST3B]"));
        // A NULL start hour gives 00:00 and a NULL window 0; Thursday's code 2 marks only the
        // second period.
        QCOMPARE(cell(4, 1), QStringLiteral("Time_NULL|00:00 - 11:30|#6699FF|0,30|30,60"));
        QCOMPARE(cell(4, 2), QStringLiteral("Time_Bg|15:00 - 18:00|#6699FF|30,30|30,60"));
        QCOMPARE(cell(6, 2), QStringLiteral("Time_NULL|15:00 - 18:00|#6699FF|30,30|30,60"));
        QCOMPARE(cell(7, 1), QStringLiteral("Time_NULL|08:00 - 11:30|#6699FF|30,30|30,60"));
        QVERIFY(!page.contains("[SID]"));

        // A schedule changed meanwhile shows at the next request.
        QVERIFY(query.Exec("update TimeList set StartHour3=19 where Num=7"));
        // The page reads the schedules again at each request: the change shows without the state's
        // table being set anew.
        QVERIFY(Text(Get("Time.htm", Session(num, {2024, 2}))).contains(QStringLiteral("19:00 - 22:00")));
    }

    void adjustList_data()
    {
        QTest::addColumn<TMonth>("month");
        QTest::addColumn<QStringList>("rows");
        // The swap from 30 April to 3 May, expected in both April and May.
        const QString swap = QStringLiteral("工作日期调换|2022-04-30 上 2022-05-03 的班|考勤时间按后者进行|");
        // Holidays are listed before swaps, each in date order, and remarks are escaped.
        QTest::newRow("April") << TMonth{2022, 4}
                               << QStringList{"放假|2022-04-01 放假|全天|&lt;b&gt;清明&lt;/b&gt;",
                                              "放假|2022-04-15 放假|全天|", "放假|2022-04-18 放假|上午,下午|",
                                              "工作日期调换|2022-04-10 上 2022-04-11 的班|考勤时间按前者进行|", swap};
        QTest::newRow("May") << TMonth{2022, 5} << QStringList{"放假|2022-05-01 放假|全天|", swap};
        QTest::newRow("June") << TMonth{2022, 6}
                              << QStringList{"工作日期调换|2022-06-04 上 2022-06-06 的班|考勤时间按前者进行|"};
        // July has no rows, though the August holiday's second adjust date and the August swap's
        // LeaveDate fall in it.
        QTest::newRow("no rows") << TMonth{2022, 7} << QStringList();
        // Holidays are listed by LeaveDate and swaps by their two adjust dates, whatever the other
        // dates hold.
        QTest::newRow("August") << TMonth{2022, 8}
                                << QStringList{"放假|2022-08-01 放假|全天|",
                                               "工作日期调换|2022-08-02 上 2022-08-03 的班|考勤时间按前者进行|"};
    }

    void adjustList()
    {
        QFETCH(TMonth, month);
        QFETCH(QStringList, rows);
        const QString page = Text(Get("Adjust.htm", Session(Employee, month)));
        QStringList shown;
        for (const QStringList &row :
             Matches(page, QStringLiteral("<tr><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>")))
            shown << row.join('|');
        QCOMPARE(shown, rows);
        // The loop marker must be gone and the month's title shown.
        QVERIFY(!page.contains("<!--Adjust-->") && page.contains(month.Title()));
    }

    void specialList_data()
    {
        QTest::addColumn<TMonth>("month");
        QTest::addColumn<QStringList>("rows");
        // The long period, expected in each of its months.
        const QString longPeriod = QStringLiteral("2022-01-25 上午|2022-03-05 晚上|所有用户|&nbsp;|&lt;寒假&gt;");
        QTest::newRow("January") << TMonth{2022, 1}
                                 << QStringList{longPeriod, "2022-01-20 下午|2022-02-01 上午|指定用户|3个用户|",
                                                "2022-02-10 上午|2022-01-15 晚上|所有用户|&nbsp;|"};
        QTest::newRow("February: the long period overlaps it")
            << TMonth{2022, 2}
            << QStringList{longPeriod,
                           "2022-01-20 下午|2022-02-01 上午|指定用户|3个用户|",
                           "2022-02-03 上午|2022-02-03 晚上|指定用户|0个用户|",
                           "2022-02-07 上午|2022-02-07 晚上|指定组|教务处\\教研组|",
                           "2022-02-08 上午|2022-02-08 晚上|指定组|&nbsp;|",
                           "2022-02-09 上午|2022-02-09 晚上|指定组|教务处|",
                           "2022-02-10 上午|2022-01-15 晚上|所有用户|&nbsp;|"};
        QTest::newRow("March") << TMonth{2022, 3} << QStringList{longPeriod};
        QTest::newRow("no rows") << TMonth{2022, 4} << QStringList();
    }

    void specialList()
    {
        QFETCH(TMonth, month);
        QFETCH(QStringList, rows);
        const QString page = Text(Get("Special.htm", Session(Employee, month)));
        QStringList shown;
        for (const QStringList &row :
             Matches(page,
                     QStringLiteral(
                         "<tr><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>")))
            shown << row.join('|');
        QCOMPARE(shown, rows);
    }

    // business is the viewer's level and groupId the viewer's group; names are the expected rows
    // in file order.
    void statPageScope_data()
    {
        QTest::addColumn<int>("business");
        QTest::addColumn<int>("groupId");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("description");
        QTest::newRow("level 1 sees everybody") << 1 << 9 << QStringList{"甲", "乙,丙", "丁", "戊", "己", "庚"}
                                                << "上面列表是全校所有员工的统计结果，共6人。";
        // Of group 5, only 乙,丙 at level 3 and 丁 at level 4 are expected: 甲 at level 2 is left out,
        // and so are the other groups.
        QTest::newRow("level 3 in group 5: own group, own level or lower")
            << 3 << 5 << QStringList{"乙,丙", "丁"}
            << "上面列表是您所在分组职务与您平级或比您低的员工的统计结果，共2人。";
        QTest::newRow("level 0 sees nobody")
            << 0 << 5 << QStringList() << "上面列表是您所在分组职务与您平级或比您低的员工的统计结果，共0人。";
    }

    void statPageScope()
    {
        QFETCH(int, business);
        QFETCH(int, groupId);
        QFETCH(QStringList, names);
        QFETCH(QString, description);
        struct TLine {
            const char16_t *Name;
            int Business;
            int Group;
        };
        // Six people over groups 5, 6, 7 and 0; one name holds a comma and must still come back
        // whole.
        const TLine people[] = {{u"甲", 2, 5}, {u"乙,丙", 3, 5}, {u"丁", 4, 5},
                                {u"戊", 3, 6}, {u"己", 3, 7},    {u"庚", 7, 0}};
        // The file's first line is its statistics time, which the page shows.
        QStringList lines{"2024-03-01 03:30:12"};
        int num = 0;
        for (const TLine &person : people) {
            ++num;
            // num gives each person distinct figures: Scheduled 40 + num, Absent num, Late 10 ×
            // num and EarlyLeave 100 × num.
            TAttendanceTotals totals{40 + num, 30, 1, 2, 3, num, 10 * num, 100 * num};
            lines << TMonthStatLine{num, QString::fromUtf16(person.Name), person.Business, person.Group, totals}.Text();
        }
        QVERIFY(QDir().mkpath(StatFolder()));
        // Written to a temporary file and only put in place by commit, so the page never reads
        // half a file.
        QSaveFile file(MonthStatFileName({2024, 2}));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((lines.join("\r\n") + "\r\n").toUtf8());
        QVERIFY(file.commit());

        // The session views March; ch 1 steps to February, whose file was just written.
        // approveDays 5 gives access.
        const QString page = Text(Get("Stat.htm", Session(Employee, {2024, 3}, business, groupId, 5), "1"));
        QStringList shown;
        int absent = 0, late = 0, early = 0;
        for (const QStringList &row :
             Matches(page, QStringLiteral("<tr><td>([^<]*)</td>((?:<td class=\"num\">\\d+</td>){8})</tr>"))) {
            shown << row.at(0);
            const QList<QStringList> data = Matches(row.at(1), QStringLiteral("<td class=\"num\">(\\d+)</td>"));
            // n is the row's person's position in the list plus 1, the num its figures were made
            // from.
            const int n = int(std::find_if(std::begin(people), std::end(people),
                                           [&](const TLine &p) { return QString::fromUtf16(p.Name) == row.at(0); }) -
                              std::begin(people)) +
                          1;
            QCOMPARE(data.size(), 8);
            // The first column is Scheduled, 40 + n.
            QCOMPARE(data.at(0).at(0).toInt(), 40 + n); // Scheduled
            QCOMPARE(data.at(2).at(0).toInt(), 2);      // business trip before field work and leave
            QCOMPARE(data.at(4).at(0).toInt(), 1);
            absent += n;
            late += 10 * n;
            early += 100 * n;
        }
        QCOMPARE(shown, names);
        // The footer sums only the rows shown: for level 3 in group 5, with n = 2 and 3, absent 5,
        // late 50 and early 500.
        QVERIFY(
            page.contains(QStringLiteral("<td colspan=\"6\">合计</td><td class=\"num\">%1</td><td class=\"num\">%2</td>"
                                         "<td class=\"num\">%3</td>")
                              .arg(absent)
                              .arg(late)
                              .arg(early)));
        QVERIFY(page.contains(QStringLiteral("统计时间：2024-03-01 03:30:12<")));
        QVERIFY(page.contains(QStringLiteral("<p class=\"hint\">%1</p>").arg(description)));
        QVERIFY(page.contains(QStringLiteral("2024年2月")));
    }

    // A month without figures to show is still a month page: its bar steps to the other months, its
    // sums are zeros and its time empty, and the description says what there is. A damaged or
    // unreadable file is never shown as figures.
    void statPageWithoutFigures_data()
    {
        // Each row is a file content and the description the page must give for it.
        QTest::addColumn<QByteArray>("content"); // "-": no file; "folder": a folder in the file's place
        QTest::addColumn<QString>("description");
        QTest::newRow("no file") << QByteArray("-") << QStringLiteral("数据不存在或尚未统计！");
        QTest::newRow("month without employees")
            << QByteArray("2019-08-01 03:30:00\r\n") << QStringLiteral("上面列表是全校所有员工的统计结果，共0人。");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("上面列表是全校所有员工的统计结果，共0人。");
        // A line with too few fields.
        QTest::newRow("damaged") << QByteArray("2019-09-01 03:30:00\r\n1,甲,3,5,40,30,1\r\n")
                                 << QStringLiteral("该月的统计文件已损坏，将在今晚重新统计，请明天再查看！");
        QTest::newRow("unreadable") << QByteArray("folder") << QStringLiteral("无法读取");
    }

    void statPageWithoutFigures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, description);
        const TMonth month{2019, 7};
        const QString fileName = MonthStatFileName(month);
        QVERIFY(QDir().mkpath(StatFolder()));
        if (content == "folder") {
            // A folder in the file's place, which cannot be read as a file.
            QVERIFY(QDir().mkpath(fileName));
        } else if (content != "-") {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // approveDays 5 gives access; business 1 and group 0.
        const QString sid = Session(Employee, month, 1, 0, 5);
        const TWebAnswer answer = Get("Stat.htm", sid);
        // Removed both as a folder and as a file, so the next row starts with neither.
        QDir(fileName).removeRecursively();
        QFile::remove(fileName);
        QCOMPARE(answer.Status, 200);
        const QString page = Text(answer);
        QVERIFY2(page.contains(QStringLiteral("<span class=\"month\">2019年7月</span>")), qPrintable(page));
        // The bar's link to the next month is still there, with ch 2.
        QVERIFY(page.contains(QStringLiteral("Stat.htm?sid=%1&amp;ch=2").arg(sid)));
        // The footer's three sums are zeros.
        QVERIFY(page.contains(
            QStringLiteral("<td class=\"num\">0</td><td class=\"num\">0</td><td class=\"num\">0</td></tr></tfoot>")));
        QVERIFY(page.contains(QStringLiteral("统计时间：</p>")));
        QVERIFY2(page.contains(description), qPrintable(page));
        QVERIFY(!page.contains("[UserName]") && !page.contains("<!--Loop-->") && !page.contains(QStringLiteral("甲")));
        // The session is not kept on that month: the bar leads on.
        QVERIFY(Text(Get("Stat.htm", sid, "2")).contains(QStringLiteral("2019年8月")));
    }

    // Not for employees without approval rights: the site's own page says why.
    void statPageRefusesOthers()
    {
        // approveDays 0: no approval rights.
        const TWebAnswer forbidden = Get("Stat.htm", Session(Employee, {2019, 7}, 1, 0, 0));
        QCOMPARE(forbidden.Status, 403);
        QVERIFY(Text(forbidden).contains(QStringLiteral("您没有审批权限")));
    }

    // A page whose database is lost shows the error page, never an empty month.
    void lostDatabaseGivesTheErrorPage_data()
    {
        QTest::addColumn<QString>("page");
        // Every view that reads the database.
        for (const char *page : {"Time.htm", "Record.htm", "Adjust.htm", "Special.htm"})
            QTest::newRow(page) << page;
    }

    void lostDatabaseGivesTheErrorPage()
    {
        QFETCH(QString, page);
        TWebState state;
        // A state whose database cannot be reached.
        state.SetStartSettings({UnreachableSettings(), 0, QString()});
        TWebSite site(state);
        const QString sid = RecordMonthSession(state);
        const TWebAnswer answer = Get(page, sid, QString(), &site);
        QCOMPARE(answer.Status, 503);
        QVERIFY(Text(answer).contains(TPageContext::DatabaseErrorText));
    }

    // A page or a request step whose table cannot be read or written gives the error page and logs why.
    void pageWithoutItsTableGivesTheErrorPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("logged");
        QTest::newRow("records") << "Record.htm"
                                 << "LogList"
                                 << "读取考勤记录失败：.+";
        QTest::newRow("adjustments") << "Adjust.htm"
                                     << "Adjust"
                                     << ".*Adjust.*";
        QTest::newRow("special periods") << "Special.htm"
                                         << "Special"
                                         << ".*Special.*";
        QTest::newRow("approval") << "AppLeaveEn.htm"
                                  << "Leave"
                                  << ".*Leave.*";
        QTest::newRow("approver's deletion") << "AppReplaceDel.htm"
                                             << "Replace"
                                             << ".*Replace.*";
        QTest::newRow("own deletion") << "LeaveDel.htm"
                                      << "Leave"
                                      << ".*Leave.*";
    }
    void pageWithoutItsTableGivesTheErrorPage()
    {
        QFETCH(QString, page);
        QFETCH(QString, table);
        QFETCH(QString, logged);
        TDbQuery query(*Db);
        // Renamed, so every statement on the table fails.
        QVERIFY(query.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO Away").arg(table)));
        // The logged line must match, case-insensitively, the page, the fixed text and the table's
        // pattern; the test fails if it is not logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(page + " 读写数据库失败：" + logged,
                                                           QRegularExpression::CaseInsensitiveOption));
        // An approver's session, and the request that the approval and deletion steps take.
        const TWebAnswer answer = Site->Handle({QStringLiteral("GET"),
                                                "/" + page,
                                                {{QStringLiteral("sid"), Session(Employee, {2024, 2}, 1, 0, 30)},
                                                 {QStringLiteral("num"), QStringLiteral("1")},
                                                 {QStringLiteral("en"), QStringLiteral("1")}},
                                                {},
                                                {}});
        // Renamed back before any check, so later tests find the table even when a check fails.
        QVERIFY(query.Exec(QStringLiteral("ALTER TABLE Away RENAME TO %1").arg(table)));
        QCOMPARE(answer.Status, 503);
        QVERIFY(Text(answer).contains(TPageContext::DatabaseErrorText));
        // No calendar of absences was built from the missing records.
        QVERIFY(!Text(answer).contains("Sign0"));
    }
};

// Runs the tests with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestAttendanceViews)
#include "tst_attendanceviews.moc"
