#pragma once
// Fingerprint and face templates of chosen employees fetched from one terminal into the database
// ("获取数据"), or sent with names and privileges from the database to one terminal ("下发数据").
// The server does the terminal work as a streamed job; the client answers each step and, at the
// end, refreshes the template marks and the synchronised state of the users page's rows and tells
// how many of the users asked for were handled, naming the others.
//
// The users page wires its two buttons to BtnUserGetDataClick / BtnUserSetDataClick with its selected
// rows, and gives TTransferUserList access to its list rows.

#include "ManagerContext.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace manager {

class TMachineListRefresh;
class TWaitExForm;

// One selected row of the users page: its caption (Staff.Num) and its name.
struct TTransferUser {
    QString Num;
    QString Name;
};

// The users page's list as the transfers see it. Each call names a row by its caption (Staff.Num)
// and means the first row with exactly that caption.
struct TTransferUserList {
    // The row picture: 0 not synchronised, 1 synchronised administrator, 2 synchronised user;
    // nullopt when no row has that caption.
    std::function<std::optional<int>(const QString &num)> RowPicture;
    std::function<void(const QString &num, int picture)> SetRowPicture;
    // The "present" marks of the fingerprint 1, fingerprint 2 and face columns.
    std::function<void(const QString &num, bool finger1, bool finger2, bool face)> SetTemplateMarks;
};

// What of each user a transfer carries.
struct TTransferContents {
    bool Finger1 = false;
    bool Finger2 = false;
    bool Face = false;
};

// The choice of terminal, contents and users of one transfer.
class TUserDataForm : public QDialog {
    Q_OBJECT
public:
    QLabel *Label1;
    QComboBox *ComboBox1; // names of the connected terminals
    QGroupBox *GroupBox1;
    QGroupBox *GroupBox2;
    QCheckBox *CheckBox1;   // "指纹1"
    QCheckBox *CheckBox2;   // "指纹2"
    QCheckBox *CheckBox3;   // "人脸"
    QTreeWidget *ListView1; // caption: the name; HiddenRole: Staff.Num
    QLabel *MachineNote;    // the terminal list is being read, cannot be, or has no connected one
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    QStringList MachIDs;    // MachID texts parallel to ComboBox1
    int SelectedMachID = 0; // the MachID chosen at OK, kept as the one offered next time
    TMachineListRefresh *MachineList = nullptr;

    // From now on the dialog reads the terminal list again whenever it shows, and refills its
    // choice from every list that arrives while it shows, keeping the chosen terminal.
    void KeepMachinesCurrent(TManagerContext &context);
    // Before each showing: the connected terminals of machines and the chosen users; every
    // content ticked.
    void Fill(const QList<TMachineRecord> &machines, const QList<TTransferUser> &users);
    // The connected terminals of machines. The chosen one (at first the one last used, before any use
    // the first) stays chosen while it is listed; when it is not, no terminal is chosen until the
    // operator picks one, so that the users never go to another terminal unseen.
    void FillMachines(const QList<TMachineRecord> &machines);
    // OK: never while the terminal list is being read, nor without a terminal or a user; a fetch
    // takes every content.
    void UpdateControls();
    void ButtonOkClick();
    // The Staff.Num of every listed user, in order.
    QStringList ListedNums() const;
    // The ticked contents.
    TTransferContents Contents() const;

protected:
    TUserDataForm(const QString &caption, const QString &contentTitle, const QString &usersTitle,
                  bool needsEveryContent, QWidget *parent);

private:
    bool NeedsEveryContent; // a fetch always takes both fingerprints and the face
};

class TGetUserDataForm : public TUserDataForm {
    Q_OBJECT
public:
    explicit TGetUserDataForm(QWidget *parent = nullptr);
};

class TSetUserDataForm : public TUserDataForm {
    Q_OBJECT
public:
    explicit TSetUserDataForm(QWidget *parent = nullptr);
};

class TUserDataTransfer : public QObject {
    Q_OBJECT
public:
    // Registers the GetUserData and SetUserData reply branches on the context. waitEx is the
    // progress window shared with the terminal page; dialogParent centres the two dialogs.
    TUserDataTransfer(TManagerContext &context, TWaitExForm &waitEx, TTransferUserList userList,
                      QWidget *dialogParent = nullptr);

    TGetUserDataForm *GetUserDataForm;
    TSetUserDataForm *SetUserDataForm;

    // "获取数据" and "下发数据" with the users page's selected rows in list order.
    void BtnUserGetDataClick(const QList<TTransferUser> &selected);
    void BtnUserSetDataClick(const QList<TTransferUser> &selected);

private:
    void Start(const QString &command, TUserDataForm &dialog, const QList<TTransferUser> &selected);
    void StepReply(const QString &command, const QString &reply);
    // The end of the running transfer with the server's code and reason: the users page follows
    // what was done and the operator is told.
    void Finish(const QString &command, const QString &code, const QString &reason);
    QStringList CompleteFetch();
    QStringList MarkSent();
    TListedResult TransferResult(const QString &command, const QString &code, const QString &reason,
                                 const QStringList &handled) const;

    TManagerContext &Context;
    TWaitExForm &WaitEx;
    TTransferUserList UserList;
    QString Running;                // the command of the running transfer; empty when none runs
    QString TerminalName;           // the terminal of the running transfer
    QList<TTransferUser> Requested; // the users of the running transfer
    QStringList Processed;          // the users of its Process steps so far
    QSet<QString> Returned;         // of a fetch: the users whose templates the terminal gave
    QStringList Stored;             // of a send: the users the terminal confirmed holding
};

} // namespace manager
