#pragma once
// The server's in-memory record of one terminal, one per Machine row, with its own terminal control.

#include "CodedValues.h"
#include "TerminalControl.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// The form of TMachine::MachineTime.
inline const QString MachineTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A terminal's clock and its user, fingerprint and face counts against their capacities, as read;
// a text that could not be read is empty.
struct TTerminalReadings {
    QString MachineTime;
    QString UserUsage; // "users/capacity"
    QString FingerUsage;
    QString FaceUsage;
};

// Reads them, on whichever thread the caller makes its calls.
inline TTerminalReadings ReadTerminalReadings(TTerminalControl &control, int machID)
{
    // "count/capacity" from two status items.
    const auto usage = [&](int countItem, int capacityItem) {
        int count = 0, capacity = 0;
        if (control.GetDeviceStatus(machID, countItem, count) &&
            control.GetDeviceStatus(machID, capacityItem, capacity))
            return QStringLiteral("%1/%2").arg(count).arg(capacity);
        return QString();
    };
    TTerminalReadings readings;
    QDateTime clock;
    if (control.GetDeviceTime(machID, clock))
        readings.MachineTime = clock.toString(MachineTimeFormat);
    readings.UserUsage = usage(2, 8);
    readings.FingerUsage = usage(3, 7);
    readings.FaceUsage = usage(21, 22);
    return readings;
}

struct TMachine {
    std::unique_ptr<TTerminalControl> Control;
    int Num = 0;         // Machine.Num
    int MachID = 0;      // machine number
    bool Active = false; // enabled
    QString MachName;
    QString Address;
    int Port = 4370;
    int CommPassword = 0; // Machine.MachPass as a number, 0 when empty or not a number
    QString Remark;
    QString MachineTime; // terminal clock as last read or set
    QString UserUsage;   // "users/capacity"
    QString FingerUsage;
    QString FaceUsage;
    bool Connected = false;
    bool Fault = false;
    int LastVerify = ptUnverified; // pass type of the next live record
    QString StateText;
    int Status = msNotConnected; // TMachineStatus: the state number shown and reported
    int PingResult = -1;         // replies of the last ping test, -1 while one runs

    // The state of a record that is loaded or added: "未连接" (1) when enabled, "禁用" (0) when not.
    void ResetState()
    {
        Connected = false;
        StateText = Active ? QStringLiteral("未连接") : QStringLiteral("禁用");
        Status = Active ? msNotConnected : msDisabled;
    }

    // The clock and counts of a terminal that cannot be reached are not known any more.
    void ForgetTerminalState()
    {
        MachineTime.clear();
        UserUsage.clear();
        FingerUsage.clear();
        FaceUsage.clear();
    }

    // A terminal counted connected whose link went: nothing of it is known any more.
    void MarkLinkLost()
    {
        ForgetTerminalState();
        Connected = false;
        Fault = true;
        StateText = QStringLiteral("连接失败");
        Status = msFailed;
    }

    // Reads the terminal's clock and its user, fingerprint and face counts against their
    // capacities; a value that cannot be read keeps the one read before.
    void ReadTerminalState() { TakeReadings(ReadTerminalReadings(*Control, MachID)); }
    void TakeReadings(const TTerminalReadings &readings)
    {
        for (const auto &[text, read] :
             {std::pair{&MachineTime, &readings.MachineTime}, std::pair{&UserUsage, &readings.UserUsage},
              std::pair{&FingerUsage, &readings.FingerUsage}, std::pair{&FaceUsage, &readings.FaceUsage}})
            if (!read->isEmpty())
                *text = *read;
    }
};

// The list Machines of the main window, in Machine order.
class TMachineList {
public:
    // The first record with this machine number, or nullptr.
    TMachine *FindByMachID(int machID) const
    {
        for (const auto &machine : Items)
            if (machine->MachID == machID)
                return machine.get();
        return nullptr;
    }
    TMachine *FindByControl(const TTerminalControl *control) const
    {
        for (const auto &machine : Items)
            if (machine->Control.get() == control)
                return machine.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<TMachine>> Items;
};
