/*
 * Builds each request's text as a comma list, mostly through JoinFields, and reads replies back
 * field by field with GetField, where field 1 is the command word. A reply's header is its text up
 * to the first CRLF; the lines after it are records. The parsers fill plain structs; number fields
 * go through QString::toInt, so text that is not a number gives 0 rather than an error.
 */
#include "ServerMessages.h"
#include "DecimalNumber.h"
#include "FieldList.h"

namespace {

// A number field; 0 when it is not one.
int Number(const QString &line, int n) { return GetField(line, n).toInt(); }

QStringList Decimals(const QList<int> &numbers)
{
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    return texts;
}

// With no CRLF the whole reply is its header: "A,B\r\nC" gives "A,B", and "A,B" stays "A,B".
QString Header(const QString &reply)
{
    const qsizetype end = reply.indexOf(QLatin1String("\r\n"));
    return end < 0 ? reply : reply.left(end);
}

} // namespace

namespace ServerRequest {

QString Login(const QString &loginName, const QString &password)
{
    return JoinFields({QStringLiteral("Login"), QStringLiteral("1.0"), loginName, password});
}

QString SynTime(const QList<int> &machIDs)
{
    return JoinFields(QStringList{QStringLiteral("SynTime")} + Decimals(machIDs));
}

QString DelUser(int staffNum, const QList<int> &machIDs)
{
    return JoinFields(QStringList{QStringLiteral("DelUser"), QString::number(staffNum)} + Decimals(machIDs));
}

QString DelUserEx(int machID, const QStringList &enrollNumbers)
{
    return JoinFields(QStringList{QStringLiteral("DelUserEx"), QString::number(machID)} + enrollNumbers);
}

QString ClearUser(int machID)
{
    return QStringLiteral("ClearUser,") + QString::number(machID);
}

QString ViewUserStart(int machID)
{
    return QStringLiteral("ViewUser,Start,") + QString::number(machID);
}

QString UserDataStart(const QString &command, int machID, bool finger1, bool finger2, bool face,
                      const QList<int> &staffNumbers)
{
    auto flag = [](bool wanted) { return wanted ? QStringLiteral("1") : QStringLiteral("0"); };
    // The staff count comes before the three flags. For "GetUserData", machine 5, flags
    // true/false/true and staff {7, 9}, the fields are GetUserData, Start, 5, 2, 1, 0, 1, 7, 9.
    return JoinFields(QStringList{command, QStringLiteral("Start"), QString::number(machID),
                                  QString::number(staffNumbers.size()), flag(finger1), flag(finger2), flag(face)} +
                      Decimals(staffNumbers));
}

QString StepAnswer(const QString &command, bool cancel)
{
    // For "UserCount" with cancel false this gives "UserCount,Continue".
    return command + (cancel ? QStringLiteral(",Cancel") : QStringLiteral(",Continue"));
}

} // namespace ServerRequest

QString ReplyCommand(const QString &reply) { return GetField(Header(reply), 1); }

QStringList ReplyRecords(const QString &reply)
{
    QStringList lines = reply.split(QLatin1String("\r\n"));
    // split always gives at least one element, so there is always a header to drop. A reply with
    // no CRLF yields no records, and a trailing CRLF yields one empty record.
    lines.removeFirst();
    return lines;
}

QString StepWord(const QString &reply) { return GetField(Header(reply), 2); }

TLoginReply ParseLoginReply(const QString &reply)
{
    TLoginReply login;
    login.Code = GetField(reply, 2);
    TDatabaseSettings &database = login.Database;
    // Read before fields 3 to 6 although it is field 7: the fallback passed to DecimalNumberOr for
    // the port is this engine's default port.
    database.Engine = EngineFromName(GetField(reply, 7));
    database.Address = GetField(reply, 3);
    database.Port = DecimalNumberOr(GetField(reply, 4), TDatabaseSettings::DefaultPort(database.Engine));
    database.User = GetField(reply, 5);
    database.Password = GetField(reply, 6);
    const QString name = GetField(reply, 8);
    // An empty field keeps the Name that TDatabaseSettings already holds.
    if (!name.isEmpty())
        database.Name = name;
    return login;
}

TMachineRecord ParseMachineRecord(const QString &line)
{
    TMachineRecord record;
    record.Num = Number(line, 1);
    record.Status = Number(line, 2);
    record.MachID = Number(line, 3);
    record.MachName = GetField(line, 4);
    record.Address = GetField(line, 5);
    record.Port = Number(line, 6);
    record.StateText = GetField(line, 7);
    record.MachineTime = GetField(line, 8);
    record.UserUsage = GetField(line, 9);
    record.FingerUsage = GetField(line, 10);
    record.FaceUsage = GetField(line, 11);
    record.Remark = GetField(line, 12);
    return record;
}

TTerminalUser ParseTerminalUser(const QString &step)
{
    TTerminalUser user;
    // Fields 1 and 2 are the command and the step word, as StepWord reads, so user data starts at
    // field 3.
    user.Enroll = GetField(step, 3);
    user.Name = GetField(step, 4);
    // Each flag is true only for the number 1; 0, 2 or a non-number gives false.
    user.Administrator = Number(step, 5) == 1;
    user.Enabled = Number(step, 6) == 1;
    user.Finger1 = Number(step, 7) == 1;
    user.Finger2 = Number(step, 8) == 1;
    user.Face = Number(step, 9) == 1;
    return user;
}
