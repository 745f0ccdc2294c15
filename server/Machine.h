#pragma once
// The server's in-memory record of one terminal, one per Machine row, with its own terminal control.

#include "CodedValues.h"
#include "TerminalControl.h"

#include <QString>
#include <memory>
#include <vector>

struct TMachine {
    std::unique_ptr<TTerminalControl> Control; // Tag = MachID
    int Num = 0;                               // Machine.Num
    int MachID = 0;                            // machine number
    bool Active = false;                       // enabled
    QString MachName;
    QString Address;
    int Port = 4370;
    int CommPassword = 0; // Machine.MachPass as a number, 0 when empty or not a number
    QString Remark;
    QString MachineTime; // terminal clock "yyyy-MM-dd HH:mm:ss" as last read or set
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
