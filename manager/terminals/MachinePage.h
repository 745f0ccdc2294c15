#pragma once
// The terminal page: the terminals the server knows with their state, clock and storage use, and
// the requests that go through the server for them (reload, live state, clock, a terminal's users).
// It handles the replies Machine, MachineState, SynTime, ViewUser, DelUserEx and ClearUser, and
// keeps Context.Machines as the server gave it; the list shows Context.Machines. Without a
// connection the terminals' state is unknown.

#include "ManagerPage.h"

class QPushButton;
class QTreeWidget;

namespace manager {

class TMachineUserForm;
class TWaitExForm;

class TMachinePage : public TManagerPage {
    Q_OBJECT
public:
    // waitEx is the one progress window of the streamed exchanges, shared with the user data
    // transfers.
    TMachinePage(TManagerContext &context, TWaitExForm &waitEx, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;
    // Asks the server for the terminal list (nothing when a request is pending).
    void Activated() override;

    QTreeWidget *ListViewMachine;
    QPushButton *BtnMachRefresh;
    QPushButton *BtnMachState;
    QPushButton *BtnMachSynTime;
    QPushButton *BtnMachView;
    TMachineUserForm *MachineUserForm; // the terminal users window, created with the page

    void BtnMachRefreshClick();
    void BtnMachStateClick();
    void BtnMachSynTimeClick();
    void BtnMachViewClick();

private:
    void FillMachineList(const QString &reply);
    void SynTimeReply(const QString &reply);
    void ViewUserReply(const QString &reply);
    void ShowMachines();
    QString MachineName(const QString &machID) const;

    TWaitExForm &WaitEx;
    QStringList SynTimeMachIDs; // the terminals of the running clock request
};

} // namespace manager
