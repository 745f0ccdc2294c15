#pragma once
// The work-time page (main window page 7): the seven weekday rows of TimeList, and the change of one
// weekday through TTimeModifyForm. A confirmed change goes to the database and, once stored, to the
// in-memory WorkTimeTable, and the server is told with "WorkTimeModify" to reload its copy.

#include "ManagerPage.h"
#include "RunModal.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace manager {

class TTimeModifyForm;

class TWorkTimePage : public TManagerPage {
    Q_OBJECT
public:
    explicit TWorkTimePage(TManagerContext &context, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshWorkTimeList(); }

    // Fills ListViewTime from TimeList. While the client is not logged in the list stays as it is and
    // the new login begins; the pages read again once it is accepted.
    void RefreshWorkTimeList();
    void BtnTimeModifyClick();

    // Shows a modal dialog; tests answer in its place.
    TRunModal ExecDialog = ExecModal;

    QTreeWidget *ListViewTime;
    QPushButton *BtnTimeModify;
    TTimeModifyForm *TimeModifyForm;

private:
    // Writes the period texts, the remark and the 27 values into row (caption and Num stay).
    static void WriteRowValues(QTreeWidgetItem *row, const TWorkTimeDay &day, const QString &remark);
};

} // namespace manager
