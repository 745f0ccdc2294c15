#pragma once
// The start-up dialogs: the login dialog, which asks for the administrator's login name and password,
// the network dialog behind its icon, which asks for the server's address and port, and the password
// change that a login with the initial password leads to.

#include "ManagerContext.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace manager {

// The server as the network dialog shows and gives it.
struct TServerAddress {
    QString Host;
    int Port = 0;
};

class TNetworkForm : public QDialog {
    Q_OBJECT
public:
    explicit TNetworkForm(QWidget *parent = nullptr);

    QLineEdit *EditHost;
    QLineEdit *EditPort;    // takes digits only
    QLabel *LabelPortRange; // shown while the port is out of range
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

    void SetValues(const TServerAddress &server);
    // The trimmed host; a port that is no number gives the network dialog's fallback port.
    TServerAddress Values() const;
    // OK is enabled exactly when host and port are both given and the port is a TCP port.
    void UpdateControls();
};

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget *parent = nullptr);

    QString ServerHost;
    int ServerPort = 0;
    bool Accepted = false; // closed by a complete login

    QLabel *Label1;
    QLineEdit *EditLoginName;
    QLabel *Label2;
    QLineEdit *EditPassword;
    QPushButton *Button1; // "登录"
    QPushButton *Button2; // "退出"
    QToolButton *ImageNetwork;
    QTimer *Timer1; // opens the network dialog once when no server is configured

    QString LoginName() const; // trimmed
    QString Password() const;  // trimmed

    // "登录": accepted when a server is configured and name and password are given; otherwise nothing.
    void Button1Click();
    // The network dialog, modal; its OK takes over the server's address and port.
    void ImageNetworkClick();
    // What OK of the network dialog takes over: the trimmed host, and the port or, when its text is
    // no number, the fallback port of this dialog.
    void TakeNetworkSettings(const TNetworkForm &form);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The login dialog, offering the server at host and port: the server and account typed, or nullopt when
// the operator quits. The server's address is written to configFile before it is tried, so that the
// next start offers it again.
std::optional<TLoginInput> RunLoginDialog(const QString &host, int port, const QString &configFile);

// Asks for the old password and the new one twice; OK only when all are given and both new ones agree.
// The server checks the rest.
class TChangePasswordForm : public QDialog {
    Q_OBJECT
public:
    // reason: why the dialog is shown (the initial password, or the server's refusal of the last try).
    TChangePasswordForm(const QString &loginName, const QString &reason, QWidget *parent = nullptr);

    QLabel *LabelReason;
    QLineEdit *EditOldPassword;
    QLineEdit *EditNewPassword;
    QLineEdit *EditRepeat;
    QLabel *LabelMismatch; // shown while the new password and its repetition differ
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel; // keeps the password for now

    void UpdateControls();
};

} // namespace manager
