#pragma once
// The terminal list: loading the Machine rows into terminal records, and adding, modifying and
// deleting terminals, which is allowed only while the service is stopped.

#include "Machine.h"
#include "Result.h"

#include <QString>
#include <functional>

class TRWDatabaseClass;

// What the terminal dialogs collect, already converted.
struct TMachineInput {
    bool Active = true;
    QString MachName;
    int MachID = 1;
    QString Address;
    int Port = 4370;
    int CommPassword = 0;
    QString Remark;
};

// The same fields as typed, before conversion.
struct TMachineTexts {
    bool Active = true;
    QString MachName;
    QString MachID;
    QString Address;
    QString Port;
    QString CommPassword;
    QString Remark;
};

// Reads the typed texts: each trimmed; an unreadable machine number gives 1, port 4370, password 0.
TMachineInput ParseMachineInput(const TMachineTexts &texts);

// Why the texts cannot be stored, or an empty text: the name, machine number, IP address and port
// are needed; the number, port and password are digits (the port 1 to 65535, the password at most 6
// digits); the address is a dotted IPv4 address; the name at most 30 characters. The terminal
// dialogs and krv-add-terminal apply the same rule.
QString MachineInputError(const TMachineTexts &texts);

struct TOperationResult {
    bool Ok = true;
    QString Message;          // shown in an information box when not empty
    bool WriteFailed = false; // the database refused the write: trying again may do
    static TOperationResult Refused(const QString &message) { return {false, message}; }
    // "写入数据库失败：<reason>".
    static TOperationResult WriteFailure(const QString &reason);
};

class TMachineAdmin {
public:
    TMachineAdmin(TMachineList &machines, TRWDatabaseClass &database);

    // True while the service is started or starting: the list may not change then.
    std::function<bool()> ServiceBusy;
    // Called for every new record once its control exists, to connect its events.
    std::function<void(TMachine &)> AttachControl;

    // Replaces the records by the Machine rows in Num order, or gives the reason the read failed
    // (no records then).
    TResult<void> Load();
    TOperationResult Add(const TMachineInput &input);
    TOperationResult Modify(TMachine &machine, const TMachineInput &input);
    TOperationResult Delete(TMachine &machine);

    // The duplicate message for input against every record except skip, or an empty text.
    QString DuplicateMessage(const TMachineInput &input, const TMachine *skip) const;
    // The first message about a text that does not fit its column, or an empty text.
    static QString TextLimitMessage(const TMachineInput &input);

private:
    TMachine &Append(int num, const TMachineInput &input);

    TMachineList &Machines;
    TRWDatabaseClass &Database;
};
