/*
 * Keeps the in-memory terminal records and the Machine table in step. Typed texts are checked by
 * MachineInputError and converted by ParseMachineInput. Add, Modify and Delete refuse while
 * ServiceBusy answers true. Add and Modify also check column limits and duplicates. Each operation
 * writes to the database first and changes the records only after the write succeeded. Append
 * builds every record with a fresh control and hands it to AttachControl.
 */
#include "MachineAdmin.h"
#include "DecimalNumber.h"
#include "TerminalData.h"
#include "TextLimits.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

TTerminalRow TerminalRow(int num, const TMachineInput &input)
{
    // Brace order follows TTerminalRow: number, active, machine number, name, address, port,
    // password, remark.
    return {num,           input.Active, input.MachID,       input.MachName,
            input.Address, input.Port,   input.CommPassword, input.Remark};
}

} // namespace

TMachineInput ParseMachineInput(const TMachineTexts &texts)
{
    TMachineInput input;
    input.Active = texts.Active;
    input.MachName = texts.MachName.trimmed();
    input.MachID = DecimalNumberOr(texts.MachID, 1);
    input.Address = texts.Address.trimmed();
    input.Port = DecimalNumberOr(texts.Port, 4370);
    input.CommPassword = DecimalNumberOr(texts.CommPassword, 0);
    input.Remark = texts.Remark.trimmed();
    return input;
}

QString MachineInputError(const TMachineTexts &texts)
{
    // Built once and anchored at both ends, so signs, spaces and empty text fail.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString name = texts.MachName.trimmed(), number = texts.MachID.trimmed(), address = texts.Address.trimmed(),
                  port = texts.Port.trimmed(), password = texts.CommPassword.trimmed();
    // The rules run in order and only the first failing one is reported; the password alone may be
    // empty.
    if (name.isEmpty() || number.isEmpty() || address.isEmpty() || port.isEmpty())
        return QStringLiteral("请填写考勤机的名称、机器号、IP地址和端口。");
    // size() counts UTF-16 units, not bytes; the byte limits of the columns are checked later by
    // TextLimitMessage.
    if (name.size() > 30)
        return QStringLiteral("考勤机名称最多 30 个字符：%1").arg(name);
    // The pattern admits only digits; DecimalNumber must also read them as a number.
    if (!digits.match(number).hasMatch() || !DecimalNumber(number))
        return QStringLiteral("机器号应为数字：%1").arg(number);
    const QHostAddress ipv4(address);
    if (ipv4.protocol() != QAbstractSocket::IPv4Protocol || address.count(u'.') != 3 ||
        !QRegularExpression(QStringLiteral("^[0-9.]+$")).match(address).hasMatch())
        return QStringLiteral("IP地址无效：%1").arg(address);
    const std::optional<int> portNumber = DecimalNumber(port);
    if (!digits.match(port).hasMatch() || !portNumber || *portNumber < 1 || *portNumber > 65535)
        return QStringLiteral("端口应为 1 到 65535 之间的数字：%1").arg(port);
    // Example: "000000" passes, "1234567" fails on length.
    if (!password.isEmpty() && (!digits.match(password).hasMatch() || password.size() > 6))
        return QStringLiteral("通讯密码应为最多 6 位数字。");
    return {};
}

TMachineAdmin::TMachineAdmin(TMachineList &machines, TRWDatabaseClass &database)
    : Machines(machines), Database(database)
{
}

TMachine &TMachineAdmin::Append(int num, const TMachineInput &input)
{
    auto machine = std::make_unique<TMachine>();
    machine->Num = num;
    machine->MachID = input.MachID;
    machine->Active = input.Active;
    machine->MachName = input.MachName;
    machine->Address = input.Address;
    machine->Port = input.Port;
    machine->CommPassword = input.CommPassword;
    machine->Remark = input.Remark;
    machine->ResetState();
    machine->Control = std::make_unique<TTerminalControl>();
    if (AttachControl)
        AttachControl(*machine);
    Machines.Items.push_back(std::move(machine));
    // The record is owned by a unique_ptr, so the returned reference stays valid when later
    // records are pushed.
    return *Machines.Items.back();
}

TResult<void> TMachineAdmin::Load()
{
    // Cleared before the read, so the old records are gone even when the read fails.
    Machines.Items.clear();
    const TResult<QList<TTerminalRow>> rows = ReadTerminals(Database);
    if (!rows)
        return Failure(rows.Reason());
    for (const TTerminalRow &row : *rows)
        Append(row.Num, {row.Active, row.MachName, row.MachID, row.Address, row.Port, row.CommPassword, row.Remark});
    return {};
}

QString TMachineAdmin::DuplicateMessage(const TMachineInput &input, const TMachine *skip) const
{
    // Each record is checked for machine number, then name, then address, so the message names the
    // first clash found in list order.
    for (const auto &other : Machines.Items) {
        if (other.get() == skip)
            continue;
        if (other->MachID == input.MachID)
            return QStringLiteral("门禁机的机器号已经存在！");
        // Names and addresses clash regardless of letter case; the machine number is compared
        // exactly.
        if (other->MachName.compare(input.MachName, Qt::CaseInsensitive) == 0)
            return QStringLiteral("门禁机名称已经存在！");
        if (other->Address.compare(input.Address, Qt::CaseInsensitive) == 0)
            return QStringLiteral("门禁机的IP地址已经存在！");
    }
    return {};
}

QString TMachineAdmin::TextLimitMessage(const TMachineInput &input)
{
    // All three messages are built first; the first non-empty one in the order name, address,
    // remark is returned.
    for (const QString &message : {TextTooLongMessage(QStringLiteral("名称"), input.MachName, TerminalNameBytes),
                                   TextTooLongMessage(QStringLiteral("IP地址"), input.Address, TerminalAddressBytes),
                                   TextTooLongMessage(QStringLiteral("备注"), input.Remark, TerminalRemarkBytes)})
        if (!message.isEmpty())
            return message;
    return {};
}

TOperationResult TOperationResult::WriteFailure(const QString &reason)
{
    // The third field sets WriteFailed, which tells the caller a retry may succeed.
    return {false, QStringLiteral("写入数据库失败：%1").arg(reason), true};
}

TOperationResult TMachineAdmin::Add(const TMachineInput &input)
{
    // With ServiceBusy unset the list counts as never busy.
    if (ServiceBusy && ServiceBusy())
        return TOperationResult::Refused(QStringLiteral("请先停止服务再添加考勤机。"));
    for (const QString &message : {TextLimitMessage(input), DuplicateMessage(input, nullptr)})
        if (!message.isEmpty())
            return TOperationResult::Refused(message);
    // Num 0 is ignored for the insert; the record is appended with the number the database
    // returns.
    const TResult<int> num = InsertTerminal(Database, TerminalRow(0, input));
    if (!num)
        return TOperationResult::WriteFailure(num.Reason());
    Append(*num, input);
    return {};
}

TOperationResult TMachineAdmin::Modify(TMachine &machine, const TMachineInput &input)
{
    if (ServiceBusy && ServiceBusy())
        return TOperationResult::Refused(QStringLiteral("请先停止服务再修改考勤机。"));
    for (const QString &message : {TextLimitMessage(input), DuplicateMessage(input, &machine)})
        if (!message.isEmpty())
            return TOperationResult::Refused(message);
    const TResult<bool> updated = UpdateTerminal(Database, TerminalRow(machine.Num, input));
    if (!updated)
        return TOperationResult::WriteFailure(updated.Reason());
    // False means no row had this Num, so the record is left as it was.
    if (!*updated)
        return TOperationResult::Refused(QStringLiteral("修改数据库失败：该考勤机已不在数据库中。"));
    // The record changes only after the database took the update; Num stays the same.
    machine.MachID = input.MachID;
    machine.Active = input.Active;
    machine.MachName = input.MachName;
    machine.Address = input.Address;
    machine.Port = input.Port;
    machine.CommPassword = input.CommPassword;
    machine.Remark = input.Remark;
    machine.ResetState();
    return {};
}

TOperationResult TMachineAdmin::Delete(TMachine &machine)
{
    if (ServiceBusy && ServiceBusy())
        return TOperationResult::Refused(QStringLiteral("请先停止服务再修改考勤机。"));
    // A row gone already is deleted as asked.
    if (const TResult<bool> deleted = DeleteTerminal(Database, machine.Num); !deleted)
        return TOperationResult::WriteFailure(deleted.Reason());
    auto &items = Machines.Items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->get() == &machine) {
            (*it)->Control->Disconnect();
            items.erase(it);
            // erase invalidates the iterator, so the loop must stop here.
            break;
        }
    }
    return {};
}
