#pragma once
// The small dialogs that several pages share: the protection prompt, the terminal choice, the wait
// window while terminals are worked on, and the About box. Each is created once by the main window
// and reused; tests fill them and call their handlers directly.

#include "ManagerContext.h"
#include "ManagerProtocol.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace manager {

class TMachineListRefresh;
class TManagerContext;

// The protection prompt "保护密码": it compares nothing itself; after OK the caller reads Edit1.
class TPassForm : public QDialog {
    Q_OBJECT
public:
    explicit TPassForm(QWidget *parent = nullptr);

    QLineEdit *Edit1;
    QPushButton *ButtonOk; // enabled while the trimmed text is not empty
    QPushButton *ButtonCancel;

    void Edit1Change();
    // The password as typed.
    QString Password() const;

protected:
    void showEvent(QShowEvent *event) override;
};

// The protection check of the protected commands. Passes at once once it was passed; otherwise
// askPassword gives the typed text (nullopt: cancelled, refused without a message), which must equal
// accessCode exactly, blanks and case counting. A wrong text says "密码错误。".
bool CheckProtection(TManagerContext &context, const QString &accessCode,
                     const std::function<std::optional<QString>()> &askPassword);

// The terminal choice "选择考勤机" over the connected terminals of the terminal list.
class TSelectMachineForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectMachineForm(QWidget *parent = nullptr);

    static inline const QString DefaultLabel = QStringLiteral("已连接的考勤机：");

    QLabel *Label1;
    QListWidget *CheckListBox1;
    QLabel *MachineNote; // the list is being read, cannot be, or holds no connected terminal
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;
    QStringList MachIDs; // the MachID of each item of CheckListBox1
    bool AllowNone = true;
    bool AllowMany = true;
    TMachineListRefresh *MachineList = nullptr;

    // From now on the dialog reads the terminal list again whenever it shows, and refills its
    // choice from every list that arrives while it shows, keeping the checks.
    void KeepMachinesCurrent(TManagerContext &context);
    // Lists the connected terminals (status 2) in list order, none checked.
    void Fill(const QList<TMachineRecord> &machines);
    // OK: never while the list is being read; then always with AllowNone; else at least one
    // checked with AllowMany, exactly one without.
    void UpdateControls();
    // The MachIDs of the checked items, in list order.
    QList<int> CheckedMachIDs() const;
};

// "信息" for a result with a long list: the summary with the first names above the whole list, one
// name a line, which can be copied or saved as text. Its size stays within the screen.
class TResultListForm : public QDialog {
    Q_OBJECT
public:
    explicit TResultListForm(TManagerContext &context, QWidget *parent = nullptr);

    QLabel *Label1;          // the summary and the first names
    QPlainTextEdit *Memo1;   // every name, read-only
    QPushButton *ButtonCopy; // "复制"
    QPushButton *ButtonSave; // "保存..."
    QPushButton *ButtonOk;

    void SetResult(const TListedResult &result);
    // The summary, the list's title and every name, one a line: what is copied and saved.
    QString WholeText() const;
    void ButtonCopyClick();
    // A text file (UTF-8) under a name the operator chooses; a failure says why.
    void ButtonSaveClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TManagerContext &Context;
    TListedResult Result;
};

// The modeless wait window "操作考勤机"; a busy bar runs while it is shown.
class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;

    // The operator cannot close it; its caller does (hide()).
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QLabel *LabelCompany; // opens LinkTarget when clicked
    QLabel *LabelQQ;
    QLabel *LabelEmail;
    QString LinkTarget;

    void SetTexts(const QString &company, const QString &qq, const QString &link, const QString &email);
};

} // namespace manager
