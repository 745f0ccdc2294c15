#pragma once
// The server's main window: tool bar and menus, the pages "考勤机", "管理员" and "备份数据" chosen by
// the side buttons, the status bar and the tray icon. The work itself is TServerCore's.

#include <QMainWindow>

#include <functional>

struct TOperationResult;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QSystemTrayIcon;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TServerCore;
struct TAdminAccount;
struct TMachine;

namespace server {

class TCloseQueryForm;
class TDatabaseForm;
class TMachineAddForm;
class TMachineModifyForm;
class TSetupForm;
class TUserAddForm;
class TUserModifyForm;
class TWaitForm;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(TServerCore &core, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The start-up work of the first show (later calls do nothing): the database, the lists, the
    // service when AutoRun is set.
    void FormShow();

    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonMachAddClick();
    void ButtonMachModifyClick();
    void ButtonMachDeleteClick();
    void ButtonUserAddClick();
    void ButtonUserModifyClick();
    void ButtonUserDeleteClick();
    void MPopRepaintClick();
    void ButtonDatabaseClick();
    void ButtonOptionsClick();
    void ButtonHelpClick();
    void ButtonAboutClick();
    void PopMenuExitClick();
    void ShowPage(int page);
    void RefreshStatus();

    // The backup page.
    void TabSheet3Show();
    void Button1Click(); // "保存参数"
    void SpeedButton4Click();
    void Button2Click(); // "手动备份"

    QTreeWidget *ListViewMachines;
    QTreeWidget *ListViewUsers;
    QStackedWidget *PageControl;
    QLabel *StatusPanels[3];
    QAction *ButtonStart;
    QAction *ButtonStop;
    QAction *MControlStart;
    QAction *MControlStop;
    TMachineAddForm *MachineAddForm;
    TMachineModifyForm *MachineModifyForm;
    TUserAddForm *UserAddForm;
    TUserModifyForm *UserModifyForm;
    TDatabaseForm *DatabaseForm;
    TSetupForm *SetupForm;
    TWaitForm *WaitForm;
    TCloseQueryForm *CloseQueryForm;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateActions();
    QWidget *CreateMachinePage();
    QWidget *CreateUserPage();
    QWidget *CreateBackupPage();
    void CreateTrayIcon();
    void RefreshMachineList();
    void UpdateMachineRow(TMachine *machine);
    void FillUserRow(QTreeWidgetItem *row, const TAdminAccount &account);
    void StartFinished(bool ok, const QString &error);
    TMachine *SelectedMachine() const;
    // The terminal page's selected terminal, or nullptr after telling why it may not change.
    TMachine *MachineToChange();
    // A change of the terminals or the administrators, tried again while the database refuses it and
    // the operator asks
    // ("写入数据库失败：<reason>\n是否重试？"); any other refusal is shown. The last try's result.
    TOperationResult ChangeRetrying(const std::function<TOperationResult()> &change);
    // The administrator page's selected row, or nullptr after asking for one.
    QTreeWidgetItem *SelectedUserRow();
    bool HideToTray();

    TServerCore &Core;
    bool ShownOnce = false;
    bool ExitRequested = false;
    // Ends the program with a non-zero code when its start cannot go on.
    void EndAfterFailedStart(int exitCode);
    QToolButton *SpeedButtons[3];
    QSystemTrayIcon *TrayIcon = nullptr;
    // Backup page controls
    QCheckBox *CheckBox1;
    QRadioButton *PeriodButtons[3];
    QComboBox *ComboBox1;
    QComboBox *ComboBox2;
    QSpinBox *HourBox;
    QSpinBox *MinuteBox;
    QLineEdit *Edit3;
};

} // namespace server
