#pragma once
// The main window of the management client: the page frame with its tool bar, menus and status bar,
// the shared dialogs behind the context's hooks, and the session with the server.

#include "ClientConfig.h"
#include "ManagerPages.h"
#include "ManagerSession.h"

#include <QMainWindow>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;

namespace manager {

class TAboutForm;
class TPassForm;
class TResultListForm;
class TSelectMachineForm;
class TWaitForm;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    using TPageFactory = std::function<TManagerPages(TManagerContext &context, QWidget *parent)>;

    // Creates the pages through createPages and gives every hook of context its dialog.
    TMainForm(TManagerContext &context, const TClientConfig &config, const TPageFactory &createPages,
              QWidget *parent = nullptr);

    TManagerSession Session;

    QToolBar *ToolBar1;
    std::array<QAction *, PageCount> PageButtons{}; // ButtonMachine ... ButtonSystem, by page index
    QAction *ButtonHelp;
    std::array<QAction *, PageCount> PageMenuItems{}; // the View menu, by page index
    QAction *MExit;
    QAction *MBusiness;
    QAction *MHelpDoc;
    QAction *MAbout;
    QStackedWidget *PageControl1;
    std::array<QLabel *, 3> StatusPanels{};
    TManagerPages Pages;

    TPassForm *PassForm;
    TSelectMachineForm *SelectMachineForm;
    TWaitForm *WaitForm;
    TWaitForm *ConnectWaitForm; // while the client connects and logs in
    TAboutForm *AboutForm;
    TResultListForm *ResultListForm;

    int ActivePageIndex() const;
    // A page button or View entry: the users page only after the protection check.
    void ShowPage(int index);
    // The three panels of the active page.
    void UpdateStatusBar();
    // The window appears after the login: the terminal page active.
    void FormShow();
    // Every page's fill after the login, in the order the lists depend on each other.
    void FillPagesAfterLogin();
    // The same after a new login that followed a lost connection, but for the users page: its list
    // holds the operator's choice for the command that may have led to the new login.
    void RefillPagesAfterReconnection();
    void ButtonHelpClick();
    void MBusinessClick();
    void MAboutClick();

signals:
    // The window was closed: the program ends.
    void Finished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateActions();
    void SetContextHooks();
    void MarkPageButton(int index);
    bool SelectMachines(const QString &label, bool allowNone, bool allowMany);

    TManagerContext &Context;
    QString AccessCode;
};

} // namespace manager
