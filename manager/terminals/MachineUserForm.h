#pragma once
// "考勤机用户": the users stored on one terminal, as the server listed them. From here users are
// deleted from the terminal, its user store is cleared, and the list is exported to a workbook. The
// list changes only when the server's reply arrives (the terminal page hands the replies in).

#include "ManagerContext.h"
#include "ManagerProtocol.h"

#include <QDialog>
#include <QStringList>

class TWorkbookWriter;

class QLabel;
class QPushButton;
class QTreeWidget;

namespace manager {

// The terminal page's senders for this window: each sends only while no request is pending and
// says nothing when busy. True when the request went out.
bool SendDelUserEx(TManagerContext &context, int machID, const QStringList &enrollNumbers);
bool SendClearUser(TManagerContext &context, int machID);

class TMachineUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TMachineUserForm(TManagerContext &context, QWidget *parent = nullptr);

    QTreeWidget *ListView1;
    QLabel *Panel1;
    QPushButton *Button1;  // "删除用户"
    QPushButton *Button2;  // "清空用户"
    QPushButton *Button3;  // "退出"
    QPushButton *Button4;  // "导出列表"
    int MachineNumber = 0; // MachID of the terminal whose users are listed

    // Columns 4, 5 and 6 carry the mark of a stored template: PictureRole 1 (else none).
    enum { MarkPicture = 1 };

    void Button1Click();
    void Button2Click();
    void Button4Click();

    // One user of a ViewUser step.
    void AddUser(const TTerminalUser &user);
    // The DelUserEx reply: the first row of each enroll number goes (numbers without a row change
    // nothing), the count follows, and the users asked for but not deleted are named.
    void DeleteUsers(const QStringList &enrollNumbers);
    // The ClearUser reply: the list empties only when the terminal was cleared; otherwise it stays
    // and the operator is told.
    void ClearUsers(bool cleared);
    // Empties the list before another terminal's users are read.
    void ClearUsers();
    // "共" + rows + "个用户".
    void ShowUserCount();

    // The export's sheet: the column titles, then one row per user with "1"/"0" for the marks.
    QList<QStringList> ExportRows() const;
    // The export workbook's sheet.
    void FillWorkbook(TWorkbookWriter &book) const;

private:
    TManagerContext &Context;
    QStringList RequestedDeletions; // the enroll numbers of the running deletion
};

} // namespace manager
