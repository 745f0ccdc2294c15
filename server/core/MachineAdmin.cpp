#include "MachineAdmin.h"
#include "DecimalNumber.h"
#include "RwDatabaseClass.h"
#include "TextLimits.h"

namespace {

const QStringList MachineColumns = {"Active", "MachID", "MachName", "Address", "Port", "MachPass", "Remark"};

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
    return *Machines.Items.back();
}

QVariantList TMachineAdmin::RowValues(const TMachineInput &input)
{
    return {input.Active, input.MachID, input.MachName, input.Address, input.Port,
            QString::number(input.CommPassword), input.Remark};
}

bool TMachineAdmin::Load()
{
    Machines.Items.clear();
    TDbQuery query(Database);
    if (!query.Exec(QStringLiteral("select * from Machine ORDER BY Num")))
        return false;
    while (query.Next()) {
        TMachineInput input;
        input.Active = query.Bool(1);
        input.MachID = query.Int(2);
        input.MachName = query.Text(3);
        input.Address = query.Text(4);
        input.Port = query.Int(5);
        input.CommPassword = DecimalNumberOr(query.Text(6), 0);
        input.Remark = query.Text(7);
        Append(query.Int(0), input);
    }
    return !query.HasError();
}

QString TMachineAdmin::DuplicateMessage(const TMachineInput &input, const TMachine *skip) const
{
    for (const auto &other : Machines.Items) {
        if (other.get() == skip)
            continue;
        if (other->MachID == input.MachID)
            return QStringLiteral("门禁机的机器号已经存在！");
        if (other->MachName.compare(input.MachName, Qt::CaseInsensitive) == 0)
            return QStringLiteral("门禁机名称已经存在！");
        if (other->Address.compare(input.Address, Qt::CaseInsensitive) == 0)
            return QStringLiteral("门禁机的IP地址已经存在！");
    }
    return {};
}

QString TMachineAdmin::TextLimitMessage(const TMachineInput &input)
{
    for (const QString &message : {TextTooLongMessage(QStringLiteral("名称"), input.MachName, 32),
                                   TextTooLongMessage(QStringLiteral("IP地址"), input.Address, 32),
                                   TextTooLongMessage(QStringLiteral("备注"), input.Remark, 128)})
        if (!message.isEmpty())
            return message;
    return {};
}

TOperationResult TMachineAdmin::Add(const TMachineInput &input)
{
    if (ServiceBusy && ServiceBusy())
        return TOperationResult::Refused(QStringLiteral("请先停止服务再添加考勤机。"));
    for (const QString &message : {TextLimitMessage(input), DuplicateMessage(input, nullptr)})
        if (!message.isEmpty())
            return TOperationResult::Refused(message);
    const std::optional<int> num = Database.InsertRow(QStringLiteral("Machine"), MachineColumns, RowValues(input));
    if (!num)
        return TOperationResult::Refused(QStringLiteral("写入数据库失败。"));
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
    TDbQuery update(Database);
    QVariantList values = RowValues(input);
    values << machine.Num;
    if (!update.Exec(QStringLiteral("update Machine set Active=?,MachID=?,MachName=?,Address=?,Port=?,MachPass=?,"
                                    "Remark=? where Num=?"),
                     values) ||
        update.NumRowsAffected() != 1)
        return TOperationResult::Refused(QStringLiteral("修改数据库失败。"));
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
    TDbQuery remove(Database);
    if (!remove.Exec(QStringLiteral("delete from Machine where Num=?"), {machine.Num}))
        return TOperationResult::Refused(QStringLiteral("删除考勤机失败。"));
    auto &items = Machines.Items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->get() == &machine) {
            (*it)->Control->Disconnect();
            items.erase(it);
            break;
        }
    }
    return {};
}
