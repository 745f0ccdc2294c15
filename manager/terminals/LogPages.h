#pragma once
// The two read-only log pages: the sign-in log (LogList, with the employee's and the terminal's
// names) for a period or one employee, and the system log (SysLog) for a period, which can also be
// emptied. Both read the database directly; the lists change only when refilled.

#include "ManagerPage.h"
#include "ReportList.h"
#include "SignInLog.h"

#include <QDate>
#include <functional>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace manager {

// Days [From, To): the period a choice stands for.
struct TDayRange {
    QDate From;
    QDate To;
};

// Weeks run Monday to Sunday.
QDate MondayOf(QDate day);

enum class TSignLogChoice { Today, ThisWeek, ThisMonth, PickedDate, User };
// The period of every choice but User.
TDayRange SignLogPeriod(TSignLogChoice choice, QDate today, QDate pickedDate);

enum class TSystemLogChoice { ThisWeek, LastWeek, ThisMonth, LastMonth };
// The first and the last day of the listed period: the last day's midnight is still listed.
TDayRange SystemLogPeriod(TSystemLogChoice choice, QDate today);

// The label of a LogList.PassType value.
QString PassTypeLabel(int passType);

class TSignLogPage : public TManagerPage {
    Q_OBJECT
public:
    explicit TSignLogPage(TManagerContext &context, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshSignLog(); }

    // Refills the list from the choice (nothing before login). The daily record page's "今天" and
    // "指定日期" buttons call it too.
    void RefreshSignLog();
    TSignLogChoice Choice() const;

    // Hidden values of a row, on column 0.
    enum { UserIDRole = HiddenRole, MachineIDRole, LogNumRole };

    QRadioButton *RadioLogDay;
    QRadioButton *RadioLogWeek;
    QRadioButton *RadioLogMonth;
    QRadioButton *RadioLogDate;
    QDateEdit *DateTimePickerLog;
    QRadioButton *RadioLogUser;
    QLineEdit *EditLogUser;
    QPushButton *BtnLogRefresh;
    QTreeWidget *ListViewLog;

    std::function<QDate()> Today = &QDate::currentDate;

private:
    // The sign-ins the choice asks for.
    TResult<QList<TSignLogLine>> ReadChosenLines();
};

class TSystemLogPage : public TManagerPage {
    Q_OBJECT
public:
    explicit TSystemLogPage(TManagerContext &context, QWidget *parent = nullptr);

    QStringList StatusPanels() const override;
    void LoginFill() override { RefreshSystemLog(); }

    // Refills the list from the choice (nothing before login).
    void RefreshSystemLog();
    // Empties SysLog at once, without a question, then refills.
    void BtnSystemClearClick();
    TSystemLogChoice Choice() const;

    QRadioButton *RadioSysThisWeek;
    QRadioButton *RadioSysLastWeek;
    QRadioButton *RadioSysThisMonth;
    QRadioButton *RadioSysLastMonth;
    QPushButton *BtnSystemRefresh;
    QPushButton *BtnSystemClear;
    QTreeWidget *ListViewSystem;

    std::function<QDate()> Today = &QDate::currentDate;
};

} // namespace manager
