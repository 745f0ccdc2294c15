#pragma once
// The daily record page (main window page 2): for one chosen day, one row per employee with the
// sign-in and sign-out cells of the day's three periods. Built only by "刷新记录", from one reading
// of the day's inputs.

#include "ManagerPage.h"

class QDateEdit;
class QPushButton;
class QRadioButton;
class QTreeView;

namespace manager {

class TProcessForm;
class TReportRows;

class TRecordPage : public TManagerPage {
    Q_OBJECT
public:
    // processForm: the shared progress window; the page makes its own when none is given.
    TRecordPage(TManagerContext &context, TProcessForm *processForm = nullptr, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;

    // "今天" and today in the picker, as the main window starts.
    void ResetChoice();
    void BtnRecordRefreshClick() { RefreshDailyRecords(); }
    void RefreshDailyRecords();

    QRadioButton *RadioRecordDay;
    QRadioButton *RadioRecordDate;
    QDateEdit *DateTimePickerRecord;
    QPushButton *BtnRecordRefresh;
    // Sub-items 0..5 the cells, 6.. Num, GroupID, WorkTime1..7 (AttendanceList::EmployeeRowTexts).
    QTreeView *ListViewRecord;
    TProcessForm *ProcessForm;
    TReportRows *RecordRows;

private:
    bool Building = false;
};

} // namespace manager
