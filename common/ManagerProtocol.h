#pragma once
// The manager-server protocol as text, for both ends: the command words, the version, the reply
// codes, and every request and reply built from or read into a structure. Every message is an
// escaped comma list (FieldList.h) whose first field is the command word; the replies to Machine,
// MachineState and SynTime add one record per line. Framing is MessageFraming.h's. ManagerProtocol.md
// describes the exchange.

#include "RwDatabaseClass.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ManagerProtocol {

// The version a Login has to carry.
inline const QString Version = QStringLiteral("1.0");
// The server's clock in the Time reply.
inline const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
// Separates the records of a reply.
inline const QString RecordBreak = QStringLiteral("\r\n");

// Command words; the server compares them exactly.
namespace Word {
inline const QString Login = QStringLiteral("Login");
inline const QString Time = QStringLiteral("Time");
inline const QString Machine = QStringLiteral("Machine");
inline const QString MachineState = QStringLiteral("MachineState");
inline const QString SynTime = QStringLiteral("SynTime");
inline const QString DelUser = QStringLiteral("DelUser");
inline const QString DelUserEx = QStringLiteral("DelUserEx");
inline const QString ClearUser = QStringLiteral("ClearUser");
inline const QString ViewUser = QStringLiteral("ViewUser");
inline const QString GetUserData = QStringLiteral("GetUserData");
inline const QString SetUserData = QStringLiteral("SetUserData");
inline const QString WorkTimeModify = QStringLiteral("WorkTimeModify");
inline const QString WorkTimeSetup = QStringLiteral("WorkTimeSetup");
inline const QString AdminPassword = QStringLiteral("AdminPassword");
} // namespace Word

// Field 2 of the streamed jobs' messages; compared without regard to case.
namespace Step {
inline const QString Start = QStringLiteral("Start");
inline const QString UserCount = QStringLiteral("UserCount");
inline const QString Process = QStringLiteral("Process");
inline const QString Continue = QStringLiteral("Continue");
inline const QString Cancel = QStringLiteral("Cancel");
inline const QString Complete = QStringLiteral("Complete");
inline const QString Stored = QStringLiteral("Stored");
} // namespace Step
bool IsStep(const QString &word, const QString &step);

// Field 2 of the Login reply.
enum class TLoginCode { Refused = 0, Accepted = 1, OtherVersion = 2, DatabaseError = 3 };
// Field 3 of a Complete; ViewUser also ends with Cancelled when its terminal cannot be reached.
enum class TCompleteCode { Failed = 0, Done = 1, Cancelled = 2 };

} // namespace ManagerProtocol

// ---- requests, built by the client --------------------------------------------------------------

namespace ServerRequest {
QString Login(const QString &loginName, const QString &password);
// The logged-in administrator's own password change.
QString AdminPassword(const QString &oldPassword, const QString &newPassword);
QString SynTime(const QList<int> &machIDs);
QString DelUser(int staffNum, const QList<int> &machIDs);
QString DelUserEx(int machID, const QStringList &enrollNumbers);
QString ClearUser(int machID);
QString WorkTimeModify(int workTimeNum);
QString ViewUserStart(int machID);
// command: "GetUserData" or "SetUserData".
QString UserDataStart(const QString &command, int machID, bool finger1, bool finger2, bool face,
                      const QList<int> &staffNumbers);
// The answer to a UserCount or Process step.
QString StepAnswer(const QString &command, bool cancel);
} // namespace ServerRequest

// ---- requests, read by the server ---------------------------------------------------------------

struct TLoginRequest {
    QString Version;
    QString LoginName;
    QString Password;
};
TLoginRequest ReadLoginRequest(const QStringList &fields);

struct TAdminPasswordRequest {
    QString OldPassword;
    QString NewPassword;
};
TAdminPasswordRequest ReadAdminPasswordRequest(const QStringList &fields);

// The numbers listed from field `first` on, up to the first empty field.
QStringList ListedFrom(const QStringList &fields, int first);
// Field n of a split message, counted from 1; empty when missing.
QString FieldOf(const QStringList &fields, int n);

// A GetUserData or SetUserData Start as it came: field 4 announces the staff numbers, which follow
// from field 8 on.
struct TUserDataStart {
    QString MachID;
    QString Announced;
    bool Finger1 = false;
    bool Finger2 = false;
    bool Face = false;
    QStringList StaffNumbers;
    qsizetype Listed = 0; // fields after the seven fixed ones; negative when the Start is shorter
};
TUserDataStart ReadUserDataStart(const QStringList &fields);

// ---- replies, built by the server ---------------------------------------------------------------

// One terminal record of a Machine or MachineState reply.
struct TMachineRecord {
    int Num = 0;
    int Status = 0; // TMachineStatus; 2 = connected
    int MachID = 0;
    QString MachName;
    QString Address;
    int Port = 0;
    QString StateText;
    QString MachineTime;
    QString UserUsage;
    QString FingerUsage;
    QString FaceUsage;
    QString Remark;
};

// One user of a ViewUser Process step.
struct TTerminalUser {
    QString Enroll;
    QString Name;
    bool Administrator = false;
    bool Enabled = false;
    bool Finger1 = false;
    bool Finger2 = false;
    bool Face = false;
};

namespace ServerReply {
QString LoginRefused(ManagerProtocol::TLoginCode code);
// initialPassword: the account still has the installation's initial password.
QString LoginAccepted(const TDatabaseSettings &database, bool initialPassword);
// refusal: why the password was not changed; empty when it was.
QString AdminPassword(const QString &refusal);
QString Time(const QDateTime &now);
// word: "Machine" or "MachineState".
QString Machines(const QString &word, const QList<TMachineRecord> &records);
// One record per listed terminal found: its number as listed, and its clock.
struct TSynTimeRecord {
    QString MachID;
    QString MachineTime;
};
QString SynTime(qsizetype listed, const QList<TSynTimeRecord> &records);
QString SynTimeFailed();
QString DelUser(int staffNum, bool deleted);
QString DelUserEx(const QStringList &deletedEnrolls);
QString ClearUser(bool cleared);
QString UserCount(int count);
QString ViewUserProcess(const TTerminalUser &user);
// The Process step of GetUserData or SetUserData.
QString UserDataProcess(const QString &command, int staffNum);
// The Process step of GetUserData, saying whether the terminal returned any template of the employee.
QString GetUserDataProcess(int staffNum, bool returned);
// The Stored step of SetUserData: the employees the terminal now holds with all that was sent of them.
QString SetUserDataStored(const QList<int> &staffNumbers);
QString Complete(const QString &command, ManagerProtocol::TCompleteCode code, const QString &text = {});
} // namespace ServerReply

// ---- replies, read by the client ----------------------------------------------------------------

// Field 1 of the reply's first line.
QString ReplyCommand(const QString &reply);
// The lines after the first one: one record each.
QStringList ReplyRecords(const QString &reply);
// Field 2 of a streamed exchange's message ("UserCount", "Process", "Complete").
QString StepWord(const QString &reply);

// What a Login reply carries; the database to open when accepted.
struct TLoginReply {
    QString Code; // a TLoginCode as its digit
    TDatabaseSettings Database;
    bool InitialPassword = false; // the account's password is still the initial one
};
TLoginReply ParseLoginReply(const QString &reply);
// Why an AdminPassword reply says the password was not changed; nullopt when it was changed.
std::optional<QString> ParseAdminPasswordRefusal(const QString &reply);

TMachineRecord ParseMachineRecord(const QString &line);
ServerReply::TSynTimeRecord ParseSynTimeRecord(const QString &line);
// False for the SynTime reply of a request the server could not read (`SynTime,0`).
[[nodiscard]] bool SynTimeAccepted(const QString &reply);
// Whether a ClearUser reply says the terminal's users were cleared.
[[nodiscard]] bool ParseClearUserReply(const QString &reply);

// A DelUser reply: the staff number, and whether every connected terminal let the user go.
struct TDelUserReply {
    QString StaffNum;
    bool Deleted = false;
};
TDelUserReply ParseDelUserReply(const QString &reply);
// The enroll numbers a DelUserEx reply lists.
QStringList ParseDelUserExReply(const QString &reply);

TTerminalUser ParseTerminalUser(const QString &step);

// The fields of a streamed job's step after its word: UserCount's count, Process's number, and
// Complete's code and text.
struct TStepFields {
    QString Value;   // field 3
    QString Message; // field 4
};
TStepFields ParseStep(const QString &step);
// The staff numbers of a SetUserData Stored step; nullopt when the step is malformed.
[[nodiscard]] std::optional<QStringList> ParseStoredStep(const QString &step);
