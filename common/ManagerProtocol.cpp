/*
 * Builds and reads the text messages of the manager-server protocol, for both ends. Builders list
 * their fields in order and join them with JoinFields. Replies that carry records add each record
 * after a RecordBreak. Client readers pick fields by position with GetField, on the first line or
 * on each record. Server readers take an already split list through FieldOf, counted from 1. Each
 * builder writes its fields in the same positions its reader takes them from.
 */
#include "ManagerProtocol.h"
#include "DecimalNumber.h"
#include "FieldList.h"

using namespace ManagerProtocol;

namespace {

// A number field; 0 when it is not one.
int Number(const QString &line, int n) { return GetField(line, n).toInt(); }

// Turns each number into decimal text, in the same order, so it can be appended as one field; {3,
// 12} becomes "3", "12".
QStringList Decimals(const QList<int> &numbers)
{
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    return texts;
}

// Booleans travel as "1" or "0"; the readers compare against "1", so any other text reads as
// false.
QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Gives the first line of a reply, or the whole reply when there is no RecordBreak; for
// "SynTime,2\r\n5,..." it gives "SynTime,2", so a single-line reply and a header line read alike.
QString Header(const QString &reply)
{
    const qsizetype end = reply.indexOf(RecordBreak);
    return end < 0 ? reply : reply.left(end);
}

} // namespace

// Compares without regard to case, so "process" matches Step::Process.
bool ManagerProtocol::IsStep(const QString &word, const QString &step)
{
    return word.compare(step, Qt::CaseInsensitive) == 0;
}

namespace ServerRequest {

QString Login(const QString &loginName, const QString &password)
{
    // Version goes in field 2, ahead of the name and password, which is where ReadLoginRequest
    // reads fields 2 to 4.
    return JoinFields({Word::Login, Version, loginName, password});
}

QString AdminPassword(const QString &oldPassword, const QString &newPassword)
{
    return JoinFields({Word::AdminPassword, oldPassword, newPassword});
}

QString SynTime(const QList<int> &machIDs) { return JoinFields(QStringList{Word::SynTime} + Decimals(machIDs)); }

QString DelUser(int staffNum, const QList<int> &machIDs)
{
    return JoinFields(QStringList{Word::DelUser, QString::number(staffNum)} + Decimals(machIDs));
}

QString DelUserEx(int machID, const QStringList &enrollNumbers)
{
    return JoinFields(QStringList{Word::DelUserEx, QString::number(machID)} + enrollNumbers);
}

QString ClearUser(int machID) { return JoinFields({Word::ClearUser, QString::number(machID)}); }

QString WorkTimeModify(int workTimeNum) { return JoinFields({Word::WorkTimeModify, QString::number(workTimeNum)}); }

QString ViewUserStart(int machID) { return JoinFields({Word::ViewUser, Step::Start, QString::number(machID)}); }

QString UserDataStart(const QString &command, int machID, bool finger1, bool finger2, bool face,
                      const QList<int> &staffNumbers)
{
    // Field 4 is the size of staffNumbers, so the announced count always matches the numbers that
    // follow the three flags from field 8 on; ReadUserDataStart reads the same layout.
    return JoinFields(QStringList{command, Step::Start, QString::number(machID), QString::number(staffNumbers.size()),
                                  Flag(finger1), Flag(finger2), Flag(face)} +
                      Decimals(staffNumbers));
}

QString StepAnswer(const QString &command, bool cancel)
{
    return JoinFields({command, cancel ? Step::Cancel : Step::Continue});
}

} // namespace ServerRequest

// QStringList::value gives an empty string for any index out of range, so a missing field, or an n
// of 0 or less, reads as empty.
QString FieldOf(const QStringList &fields, int n) { return fields.value(n - 1); }

// Collects from field first up to the end or the first empty field; for fields
// "a","b","7","9","","x" with first 3 it gives "7","9".
QStringList ListedFrom(const QStringList &fields, int first)
{
    QStringList listed;
    for (qsizetype i = first - 1; i < fields.size() && !fields.at(i).isEmpty(); ++i)
        listed << fields.at(i);
    return listed;
}

TLoginRequest ReadLoginRequest(const QStringList &fields)
{
    return {FieldOf(fields, 2), FieldOf(fields, 3), FieldOf(fields, 4)};
}

TAdminPasswordRequest ReadAdminPasswordRequest(const QStringList &fields)
{
    return {FieldOf(fields, 2), FieldOf(fields, 3)};
}

TUserDataStart ReadUserDataStart(const QStringList &fields)
{
    TUserDataStart start;
    start.MachID = FieldOf(fields, 3);
    start.Announced = FieldOf(fields, 4);
    // Only the text "1" sets a flag; a missing or malformed field reads as 0 and so as false.
    start.Finger1 = DecimalNumberOr(FieldOf(fields, 5), 0) == 1;
    start.Finger2 = DecimalNumberOr(FieldOf(fields, 6), 0) == 1;
    start.Face = DecimalNumberOr(FieldOf(fields, 7), 0) == 1;
    // mid(7) starts at index 7, that is field 8; with 9 fields Listed is 2, and with 5 fields it
    // is -2.
    start.StaffNumbers = fields.mid(7);
    start.Listed = fields.size() - 7;
    return start;
}

namespace ServerReply {

QString LoginRefused(TLoginCode code) { return JoinFields({Word::Login, QString::number(int(code))}); }

QString LoginAccepted(const TDatabaseSettings &database, bool initialPassword)
{
    // Fields 3 to 9 are the address, port, user, password, engine name, database name and
    // initial-password flag, in the positions ParseLoginReply reads.
    return JoinFields({Word::Login, QString::number(int(TLoginCode::Accepted)), database.Address,
                       QString::number(database.Port), database.User, database.Password, EngineName(database.Engine),
                       database.Name, Flag(initialPassword)});
}

QString AdminPassword(const QString &refusal)
{
    // A change gives "1" alone; a refusal gives "0" followed by its reason.
    return refusal.isEmpty() ? JoinFields({Word::AdminPassword, Flag(true)})
                             : JoinFields({Word::AdminPassword, Flag(false), refusal});
}

QString Time(const QDateTime &now) { return JoinFields({Word::Time, now.toString(TimeFormat)}); }

QString Machines(const QString &word, const QList<TMachineRecord> &records)
{
    // The header carries the record count; each record's twelve fields follow in the order
    // ParseMachineRecord reads them.
    QString reply = JoinFields({word, QString::number(records.size())});
    for (const TMachineRecord &record : records)
        reply += RecordBreak + JoinFields({QString::number(record.Num), QString::number(record.Status),
                                           QString::number(record.MachID), record.MachName, record.Address,
                                           QString::number(record.Port), record.StateText, record.MachineTime,
                                           record.UserUsage, record.FingerUsage, record.FaceUsage, record.Remark});
    return reply;
}

QString SynTime(qsizetype listed, const QList<TSynTimeRecord> &records)
{
    // listed counts the terminals asked for, and records holds only those found, so there can be
    // fewer records than listed; SynTime(0, {}) reads the same as SynTimeFailed.
    QString reply = JoinFields({Word::SynTime, QString::number(listed)});
    for (const TSynTimeRecord &record : records)
        reply += RecordBreak + JoinFields({record.MachID, record.MachineTime});
    return reply;
}

QString SynTimeFailed() { return JoinFields({Word::SynTime, QStringLiteral("0")}); }

QString DelUser(int staffNum, bool deleted)
{
    return JoinFields({Word::DelUser, QString::number(staffNum), Flag(deleted)});
}

QString DelUserEx(const QStringList &deletedEnrolls)
{
    return JoinFields(QStringList{Word::DelUserEx} + deletedEnrolls);
}

QString ClearUser(bool cleared) { return JoinFields({Word::ClearUser, Flag(cleared)}); }

QString UserCount(int count) { return JoinFields({Word::ViewUser, Step::UserCount, QString::number(count)}); }

QString ViewUserProcess(const TTerminalUser &user)
{
    return JoinFields({Word::ViewUser, Step::Process, user.Enroll, user.Name, Flag(user.Administrator),
                       Flag(user.Enabled), Flag(user.Finger1), Flag(user.Finger2), Flag(user.Face)});
}

QString UserDataProcess(const QString &command, int staffNum)
{
    return JoinFields({command, Step::Process, QString::number(staffNum)});
}

QString GetUserDataProcess(int staffNum, bool returned)
{
    return JoinFields({Word::GetUserData, Step::Process, QString::number(staffNum), Flag(returned)});
}

QString SetUserDataStored(const QList<int> &staffNumbers)
{
    return JoinFields(QStringList{Word::SetUserData, Step::Stored} + Decimals(staffNumbers));
}

QString Complete(const QString &command, TCompleteCode code, const QString &text)
{
    QStringList fields{command, Step::Complete, QString::number(int(code))};
    // An empty text is left out, so the message then has three fields and ParseStep gives an empty
    // Message.
    if (!text.isEmpty())
        fields << text;
    return JoinFields(fields);
}

} // namespace ServerReply

QString ReplyCommand(const QString &reply) { return GetField(Header(reply), 1); }

QStringList ReplyRecords(const QString &reply)
{
    // split always returns at least one element, so removeFirst has a header to drop; a
    // single-line reply leaves an empty list.
    QStringList lines = reply.split(RecordBreak);
    lines.removeFirst();
    return lines;
}

QString StepWord(const QString &reply) { return GetField(Header(reply), 2); }

TLoginReply ParseLoginReply(const QString &reply)
{
    TLoginReply login;
    login.Code = GetField(reply, 2);
    TDatabaseSettings &database = login.Database;
    // The engine is read first because the port's fallback depends on it: a port field that is not
    // a number takes the engine's default port.
    database.Engine = EngineFromName(GetField(reply, 7));
    database.Address = GetField(reply, 3);
    database.Port = DecimalNumberOr(GetField(reply, 4), TDatabaseSettings::DefaultPort(database.Engine));
    database.User = GetField(reply, 5);
    database.Password = GetField(reply, 6);
    const QString name = GetField(reply, 8);
    // An empty field 8 leaves the name TDatabaseSettings starts with; a refusal reply carries only
    // field 2, so all the other settings stay empty or default.
    if (!name.isEmpty())
        database.Name = name;
    login.InitialPassword = GetField(reply, 9) == QLatin1String("1");
    return login;
}

std::optional<QString> ParseAdminPasswordRefusal(const QString &reply)
{
    if (GetField(reply, 2) == QLatin1String("1"))
        return std::nullopt;
    const QString refusal = GetField(reply, 3);
    // A refusal without a reason of its own gets a fixed message, so a caller always has some text
    // to show.
    return refusal.isEmpty() ? QStringLiteral("密码没有修改。") : refusal;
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

ServerReply::TSynTimeRecord ParseSynTimeRecord(const QString &line) { return {GetField(line, 1), GetField(line, 2)}; }

// Only "0" counts as refused; an empty or missing field 2 still reads as accepted.
bool SynTimeAccepted(const QString &reply) { return GetField(Header(reply), 2) != QLatin1String("0"); }

bool ParseClearUserReply(const QString &reply) { return GetField(reply, 2) == QLatin1String("1"); }

TDelUserReply ParseDelUserReply(const QString &reply)
{
    return {GetField(reply, 2), GetField(reply, 3) == QLatin1String("1")};
}

QStringList ParseDelUserExReply(const QString &reply)
{
    QStringList deleted;
    // Reads from field 2 until the first empty field, so an empty enroll number ends the list
    // there.
    for (int n = 2;; ++n) {
        const QString enroll = GetField(reply, n);
        if (enroll.isEmpty())
            return deleted;
        deleted << enroll;
    }
}

TTerminalUser ParseTerminalUser(const QString &step)
{
    TTerminalUser user;
    // Fields 1 and 2 are ViewUser and Process, so the user's fields start at 3.
    user.Enroll = GetField(step, 3);
    user.Name = GetField(step, 4);
    user.Administrator = Number(step, 5) == 1;
    user.Enabled = Number(step, 6) == 1;
    user.Finger1 = Number(step, 7) == 1;
    user.Finger2 = Number(step, 8) == 1;
    user.Face = Number(step, 9) == 1;
    return user;
}

TStepFields ParseStep(const QString &step) { return {GetField(step, 3), GetField(step, 4)}; }

std::optional<QStringList> ParseStoredStep(const QString &step)
{
    std::optional<QStringList> fields = TrySplitFields(step);
    // A step that cannot be split, or that has fewer than two fields, gives nullopt; a valid step
    // with no numbers gives an empty list.
    if (!fields || fields->size() < 2)
        return std::nullopt;
    // Drops the command word and the step word, leaving only the staff numbers.
    fields->remove(0, 2);
    return fields;
}
