#pragma once
// The management client's side of the manager-server protocol as text: the requests it sends and
// the replies and steps it reads. Every message is an escaped comma list whose first field is the
// command word; the replies to Machine, MachineState and SynTime add one record per line.

#include "RwDatabaseClass.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ServerRequest {
// The version field is the one the server accepts.
QString Login(const QString &loginName, const QString &password);
QString SynTime(const QList<int> &machIDs);
QString DelUser(int staffNum, const QList<int> &machIDs);
QString DelUserEx(int machID, const QStringList &enrollNumbers);
QString ClearUser(int machID);
QString ViewUserStart(int machID);
// command: "GetUserData" or "SetUserData".
QString UserDataStart(const QString &command, int machID, bool finger1, bool finger2, bool face,
                      const QList<int> &staffNumbers);
// The answer to a UserCount or Process step.
QString StepAnswer(const QString &command, bool cancel);
}

// Field 1 of the reply's first line.
QString ReplyCommand(const QString &reply);
// The lines after the first one: one record each.
QStringList ReplyRecords(const QString &reply);
// Field 2 of a streamed exchange's message ("UserCount", "Process", "Complete"), for comparison
// without regard to case.
QString StepWord(const QString &reply);

// What an accepting Login reply carries: the database to open.
struct TLoginReply {
    QString Code; // "1" accepted, "0" wrong account or password, "2" other version, "3" server database error
    TDatabaseSettings Database;
};
TLoginReply ParseLoginReply(const QString &reply);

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
TMachineRecord ParseMachineRecord(const QString &line);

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
TTerminalUser ParseTerminalUser(const QString &step);
