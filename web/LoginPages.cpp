// Login, the frame pages and the password change.
#include "LoginPages.h"
#include "CodedValues.h"
#include "GbkText.h"
#include "Md5.h"
#include "PositionData.h"
#include "StaffData.h"

namespace {

// Login names match whatever their trailing blanks (and letter case: see the query).
QString LoginNameKey(const QString &loginName)
{
    // Only trailing spaces are cut: "ab  " becomes "ab", " ab" keeps its leading blank, and a name
    // made only of spaces becomes empty.
    qsizetype end = loginName.size();
    while (end > 0 && loginName.at(end - 1) == u' ')
        --end;
    return loginName.left(end);
}

QString TodayText()
{
    const QDate today = QDate::currentDate();
    // The date is followed by one space and the weekday name from WeekdayName, for the day of week
    // 1 to 7 that QDate gives.
    return today.toString(QStringLiteral("yyyy年MM月dd日")) + QLatin1Char(' ') + WeekdayName(today.dayOfWeek());
}

QString MenuLink(const QString &target, const QString &picture, const QString &sid, const QString &title = {})
{
    // The title attribute is written only for a non-empty title. Otherwise %4 is empty and the tag
    // goes straight from the src to the width.
    return QStringLiteral("<a href=\"%1?sid=%2\" target=\"rightFrame\"><img src=\"Images/%3\"%4 width=\"120\" "
                          "height=\"30\" border=\"0\"></a>")
        .arg(target, sid, picture, title.isEmpty() ? QString() : QStringLiteral(" title=\"%1\"").arg(title));
}

} // namespace

namespace {

const QString TooManyFailuresText = QStringLiteral("登录失败次数过多，请等待 %1 秒后再试！");
const QString WrongLoginText = QStringLiteral("用户名或密码错误！");

// The browser's mark for the name, given while the account had its present password: it lets the
// check through the waits that failures elsewhere caused. Empty when there is none.
QString DeviceOf(TPageContext &page, const QString &nameKey, const QString &passwordDigest)
{
    return page.State.DeviceMarks.Check(page.Request.Cookie(TDeviceMarks::CookieName), nameKey, passwordDigest);
}

// A password check of an account's name, slowed down as the login's waits say.
TLoginThrottle::TAttempt AdmitCheck(TPageContext &page, const QString &nameKey, const QString &passwordDigest)
{
    return page.State.LoginThrottle.Admit(nameKey, page.Request.ClientAddress, DeviceOf(page, nameKey, passwordDigest));
}

QString WaitText(const TLoginThrottle::TAttempt &attempt)
{
    // The wait is rounded up to whole seconds: 1 ms shows 1, 1000 ms shows 1, and 1001 ms shows 2,
    // so the text never says 0 while a wait remains.
    return TooManyFailuresText.arg((attempt.WaitMs() + 999) / 1000);
}

} // namespace

TWebAnswer PageLogin(TPageContext &page)
{
    const QString loginName = page.Request.Param(QStringLiteral("LoginName"));
    const QString password = page.Request.Param(QStringLiteral("Password"));
    const QString &address = page.Request.ClientAddress;
    // A name longer than the accounts' column matches nobody: refused at once, counted nowhere.
    if (GbkByteLength(LoginNameKey(loginName)) > StaffLoginNameBytes) {
        page.State.LoginLog.Refused(loginName, address);
        return page.MessagePage(QStringLiteral("Login.htm"), WrongLoginText);
    }
    TRWDatabaseClass &database = page.Database();
    const QList<TStaffRecord> found = page.Require(TStaffStore(database).ReadUsersOfLogin(
        LoginNameKey(loginName),
        TColumnList{Staff::Num, Staff::LoginName, Staff::UserName, Staff::Password, Staff::Business, Staff::GroupID},
        true));
    // A made-up name takes the steps of a real one with a wrong password, and gets its answers: neither
    // the text nor the time tells whether a name exists. Its mistakes make nobody else wait.
    const QString nameKey = TStaffStore::NameKey(loginName);
    const bool account = !found.isEmpty();
    // A made-up name has an empty digest. The browser's mark is still looked up with it, so both
    // kinds of name take the same steps.
    const QString digest = account ? found.first().Password : QString();
    const QString device = DeviceOf(page, nameKey, digest);
    // A real account is throttled with the browser's mark. A made-up name goes to AdmitMadeUpName,
    // which takes no mark.
    TLoginThrottle::TAttempt attempt = account ? page.State.LoginThrottle.Admit(nameKey, address, device)
                                               : page.State.LoginThrottle.AdmitMadeUpName(nameKey, address);
    if (!attempt.Admitted()) {
        page.State.LoginLog.Refused(loginName, address);
        return page.MessagePage(QStringLiteral("Login.htm"), WaitText(attempt));
    }
    // The password is hashed even for a made-up name, which keeps the steps alike. The !account
    // term refuses such a name whatever the comparison with its empty digest gives.
    if (Md5Hex(password).compare(digest, Qt::CaseInsensitive) != 0 || !account) {
        attempt.Failed();
        page.State.LoginLog.Refused(loginName, address);
        return page.MessagePage(QStringLiteral("Login.htm"), WrongLoginText);
    }

    // The success is recorded with the throttle before the session is built, whatever the later
    // steps do.
    attempt.Succeeded();
    page.State.LoginLog.Accepted(loginName, address);
    const TStaffRecord &staff = found.first();
    TUserSession session;
    session.StaffNum = staff.Num;
    // The name as the account stores it, not as typed.
    session.LoginName = staff.LoginName.trimmed();
    session.PasswordDigest = staff.Password;
    session.UserName = staff.UserName;
    session.Business = staff.Business;
    session.GroupID = staff.GroupID;
    session.Address = address;
    const TMonth today = TMonth::Of(QDate::currentDate());
    session.ViewYear = today.Year;
    session.ViewMonth = today.Month;

    const std::optional<TPosition> position = page.Require(ReadPositionAtLevel(database, session.Business));
    // With no position at the account's Business level, ApproveDays is 0, and PageLeft then hides
    // the approval links.
    session.ApproveDays = position ? position->Approve : 0;

    const QString sid = page.State.Sessions.Add(session);
    TWebAnswer answer = TWebAnswer::Redirect(QStringLiteral("Main.htm?sid=") + sid);
    // The mark is tied to the name key and the stored digest, and the browser's present cookie is
    // handed in alongside them.
    answer.SetCookie =
        page.State.DeviceMarks.Issue(nameKey, staff.Password, page.Request.Cookie(TDeviceMarks::CookieName));
    return answer;
}

TWebAnswer PageMain(TPageContext &page)
{
    const std::optional<TUserSession> session = page.LookUpSession(false);
    // A missing session gets the login page with the timeout text, built here from LookUpSession's
    // empty result.
    if (!session)
        return page.MessagePage(QStringLiteral("Login.htm"), TPageContext::TimeOutText);
    return TWebAnswer::Page(TPlaceholders()
                                .AllText(QStringLiteral("[SID]"), session->SID)
                                .Apply(page.Template(QStringLiteral("Main.htm"))));
}

TWebAnswer PageTop(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    return TWebAnswer::Page(TPlaceholders()
                                .NextText(QStringLiteral("[UserName]"), session.UserName)
                                .NextText(QStringLiteral("[Date]"), TodayText())
                                .AllText(QStringLiteral("[SID]"), session.SID)
                                .Apply(page.Template(QStringLiteral("Top.htm"))));
}

TWebAnswer PageLeft(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    const QString text = page.Template(QStringLiteral("Left.htm"));
    TPlaceholders fill;
    // Any positive ApproveDays shows all three approval links. Otherwise each placeholder is
    // filled with a non-breaking space, so no raw "[LinkN]" is left in the page.
    if (session.ApproveDays > 0) {
        fill.NextHtml(QStringLiteral("[Link1]"),
                      MenuLink(QStringLiteral("AppLeave.htm"), QStringLiteral("Button07.gif"), session.SID))
            .NextHtml(QStringLiteral("[Link2]"),
                      MenuLink(QStringLiteral("AppReplace.htm"), QStringLiteral("Button08.gif"), session.SID))
            .NextHtml(QStringLiteral("[Link3]"), MenuLink(QStringLiteral("Stat.htm"), QStringLiteral("Button09.gif"),
                                                          session.SID, QStringLiteral("运算时间较长，请稍候")));
    } else {
        for (const char *word : {"[Link1]", "[Link2]", "[Link3]"})
            fill.NextHtml(QLatin1String(word), QStringLiteral("&nbsp;"));
    }
    return TWebAnswer::Page(fill.AllText(QStringLiteral("[SID]"), session.SID).Apply(text));
}

TWebAnswer PageModifyPW1(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    return TWebAnswer::Page(TPlaceholders()
                                .AllText(QStringLiteral("[SID]"), session.SID)
                                .Apply(page.Template(QStringLiteral("ModifyPW1.htm"))));
}

TWebAnswer PageModifyPW2(TPageContext &page)
{
    const TUserSession session = page.CheckSession();
    const QString text = page.Template(QStringLiteral("ModifyPW2.htm"));
    // The new password and its confirmation are trimmed, but the old password is hashed exactly as
    // typed.
    const QString password = page.Request.TrimmedParam(QStringLiteral("Password"));
    TPlaceholders fill;
    // The current password first: a session left open on a borrowed computer does not give the
    // account away. Its check is a login's, slowed down alike.
    TRWDatabaseClass &database = page.Database();
    TStaffStore staff(database);
    const std::optional<TStaffRecord> stored =
        page.Require(staff.ReadUser(session.StaffNum, TColumnList{Staff::Password}));
    // When the account's row is gone, an empty digest is passed in. The check is still admitted
    // and counted, then fails below.
    TLoginThrottle::TAttempt attempt =
        AdmitCheck(page, TStaffStore::NameKey(session.LoginName), stored ? stored->Password : QString());
    if (!attempt.Admitted())
        return TWebAnswer::Page(fill.NextText(QStringLiteral("[Content]"), WaitText(attempt)).Apply(text));
    if (!stored ||
        Md5Hex(page.Request.Param(QStringLiteral("OldPassword"))).compare(stored->Password, Qt::CaseInsensitive) != 0) {
        // A wrong old password counts as a failed login for this name, and a later try may have to
        // wait.
        attempt.Failed();
        return TWebAnswer::Page(fill.NextText(QStringLiteral("[Content]"), QStringLiteral("原密码错误！")).Apply(text));
    }
    attempt.Succeeded();
    // The old password has already been accepted here, so a mismatch of the two new ones is not
    // counted as a failure.
    if (page.Request.TrimmedParam(QStringLiteral("Password2")) != password)
        return TWebAnswer::Page(
            fill.NextText(QStringLiteral("[Content]"), QStringLiteral("两次输入的新密码不一致！")).Apply(text));

    bool changed = false;
    const QString digest = Md5Hex(password);
    // The minimum is six GBK bytes, not six characters: three Chinese characters of two bytes each
    // pass, while five ASCII letters do not.
    if (GbkByteLength(password) >= 6) {
        const TResult<bool> written = staff.SetPasswordDigest(session.StaffNum, digest);
        page.Require(written.Ok());
        // changed is true only when the write succeeded and reported true. A failed read or write
        // result goes through page.Require first.
        changed = written.ValueOr(false);
    } else {
        fill.NextText(QStringLiteral("[Content]"), QStringLiteral("密码长度必须大于或等于6个字符！"));
    }
    // Whoever else was logged in with the old password is out.
    if (changed)
        page.State.Sessions.PasswordChanged(session.StaffNum, session.SID, digest);
    // This reports failure both for a new password that was too short and for a write that changed
    // nothing.
    fill.NextText(QStringLiteral("[Content]"),
                  changed ? QStringLiteral("修改密码成功！") : QStringLiteral("修改密码失败！"));
    return TWebAnswer::Page(fill.Apply(text));
}
