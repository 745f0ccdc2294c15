#pragma once
// The statistics page (main window page 6): for a month or a range of dates and a group, one row
// per employee with the eight counters of the attendance rules ("统计"); the day details of the
// selected employee ("详情"); the list as a workbook ("导出").

#include "ManagerPage.h"
#include "PeriodChoiceForm.h"
#include "RunModal.h"

#include <optional>

struct TAttendanceEmployee;
struct TAttendanceTotals;
class QTreeWidgetItem;
class QPushButton;
class QTreeWidget;

namespace manager {

class TKaoDetailsForm;
class TProcessForm;
class TStatDetailsForm;
class TStatOptionsForm;

// A row's eight counters (sub-items 0..7): Scheduled, BusinessTrip, FieldWork, Attended, OnLeave,
// Absent, Late, EarlyLeave.
QStringList StatCounterTexts(const TAttendanceTotals &totals);
// The employee a row was counted for (its caption and hidden sub-items 8..16).
TAttendanceEmployee StatRowEmployee(const QTreeWidgetItem *row);

class TStatPage : public TManagerPage {
    Q_OBJECT
public:
    // processForm: the shared progress window; the page makes its own when none is given.
    TStatPage(TManagerContext &context, TProcessForm *processForm = nullptr, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;

    void BtnStatAllClick();
    void BtnStatUserClick();
    void BtnStatOutputClick();
    // Lists and counts the employees as StatOptionsForm stands (the part of "统计" after OK).
    void RunStatistics();

    // Shows a modal dialog; tests answer in its place.
    TRunModal ExecDialog = ExecModal;

    QTreeWidget *ListViewStat;
    QPushButton *BtnStatAll;
    QPushButton *BtnStatUser;
    QPushButton *BtnStatOutput;
    TStatOptionsForm *StatOptionsForm;
    TStatDetailsForm *StatDetailsForm;
    TKaoDetailsForm *KaoDetailsForm;
    TProcessForm *ProcessForm;

private:
    void SetButtonsEnabled(bool enabled);
    bool Running = false;
    // The period the list was counted for: the export's title and where "详情" starts.
    std::optional<TPeriodChoice> CountedPeriod;
};

} // namespace manager
