/*
 * Implements the login flow and its dialogs. RunLoginDialog seeds a frameless TLoginForm with the
 * saved server address and runs it modally. On a login, it saves whatever address the form ends
 * with and returns that address with the typed credentials. The login form opens TNetworkForm from
 * its network button, or by itself a second after showing when the address is unusable. It copies
 * accepted values back into ServerHost and ServerPort. TChangePasswordForm only gates its OK
 * button on its three password fields.
 */
#include "LoginForms.h"
#include "ClientConfig.h"
#include "DecimalNumber.h"
#include "DialogButtons.h"
#include "PageWidgets.h"
#include "ProgramLog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace manager {

TNetworkForm::TNetworkForm(QWidget *parent)
    : QDialog(parent), EditHost(new QLineEdit), EditPort(new QLineEdit),
      LabelPortRange(new QLabel(QStringLiteral("端口应在1到65535之间。")))
{
    setWindowTitle(QStringLiteral("网络设置"));
    // Only digits can be typed, so the port text has no sign; its range is checked in
    // UpdateControls rather than by the validator.
    EditPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EditPort));
    auto *group = new QGroupBox(QStringLiteral("服务器信息"));
    auto *fields = new QFormLayout(group);
    fields->addRow(QStringLiteral("地址："), EditHost);
    fields->addRow(QStringLiteral("端口："), EditPort);
    LabelPortRange->setStyleSheet(QStringLiteral("color: red;"));
    // The empty label cell places the red range warning under the port field.
    fields->addRow(QString(), LabelPortRange);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    // OK is connected here, because OkCancelButtons wires only Cancel.
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(EditHost, &QLineEdit::textChanged, this, &TNetworkForm::UpdateControls);
    connect(EditPort, &QLineEdit::textChanged, this, &TNetworkForm::UpdateControls);
    // Runs once so the empty fields start with OK disabled and the warning hidden.
    UpdateControls();
}

void TNetworkForm::SetValues(const TServerAddress &server)
{
    EditHost->setText(server.Host);
    EditPort->setText(QString::number(server.Port));
}

// Uses NetworkDialogFallbackPort when the port text yields no number; the disabled OK button keeps
// an empty or out-of-range port from being accepted.
TServerAddress TNetworkForm::Values() const
{
    return {EditHost->text().trimmed(),
            DecimalNumberOr(EditPort->text().trimmed(), TClientConfig::NetworkDialogFallbackPort)};
}

void TNetworkForm::UpdateControls()
{
    const QString port = EditPort->text().trimmed();
    // An empty port hides the warning but still disables OK below. For example, "70000" shows the
    // warning and disables OK, while "8080" with a host enables OK.
    const bool portInRange = port.isEmpty() || IsUsableServerPort(DecimalNumberOr(port, 0));
    LabelPortRange->setVisible(!portInRange);
    ButtonOk->setEnabled(!EditHost->text().trimmed().isEmpty() && !port.isEmpty() && portInRange);
}

TLoginForm::TLoginForm(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint), Label1(new QLabel(QStringLiteral("用户："), this)),
      EditLoginName(new QLineEdit(this)), Label2(new QLabel(QStringLiteral("密码："), this)),
      EditPassword(new QLineEdit(this)), Button1(new QPushButton(QStringLiteral("登录"), this)),
      Button2(new QPushButton(QStringLiteral("退出"), this)), ImageNetwork(new QToolButton(this)),
      Timer1(new QTimer(this))
{
    // The size is fixed because every child is placed by absolute geometry instead of a layout;
    // paintEvent fills exactly this area.
    setFixedSize(600, 400);
    MaskAsPassword(EditPassword);
    Label1->setGeometry(190, 200, 60, 24);
    EditLoginName->setGeometry(250, 200, 170, 24);
    Label2->setGeometry(190, 236, 60, 24);
    EditPassword->setGeometry(250, 236, 170, 24);
    Button1->setGeometry(250, 284, 80, 28);
    Button2->setGeometry(340, 284, 80, 28);
    for (QLabel *label : {Label1, Label2})
        label->setStyleSheet(QStringLiteral("color: white;"));
    // Enter moves on or logs in; no button takes it as the dialog's default.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    // Places the button in the bottom-right corner with a 12 px margin: 600-24-12 = 564 and
    // 400-24-12 = 364.
    ImageNetwork->setGeometry(564, 364, 24, 24);
    ImageNetwork->setAutoRaise(true);
    ImageNetwork->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    ImageNetwork->setToolTip(QStringLiteral("网络参数"));
    // Single-shot, so it fires at most once per showing; ImageNetworkClick stops it if the user
    // opens the dialog first.
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);

    connect(Button1, &QPushButton::clicked, this, &TLoginForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the name field only moves focus to the password; Enter in the password field tries
    // to log in.
    connect(EditLoginName, &QLineEdit::returnPressed, EditPassword, [this] { EditPassword->setFocus(); });
    connect(EditPassword, &QLineEdit::returnPressed, this, &TLoginForm::Button1Click);
    connect(ImageNetwork, &QToolButton::clicked, this, &TLoginForm::ImageNetworkClick);
    connect(Timer1, &QTimer::timeout, this, &TLoginForm::ImageNetworkClick);
}

QString TLoginForm::LoginName() const { return EditLoginName->text().trimmed(); }

QString TLoginForm::Password() const { return EditPassword->text().trimmed(); }

void TLoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) // shown again by the window system: keep what was typed
        return;
    // Centers the dialog on the screen it is on; screen() can return null, hence the guard.
    if (const QScreen *desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
    // Each non-spontaneous showing starts blank and unaccepted, so a form shown again never
    // carries a previous login.
    EditLoginName->clear();
    EditPassword->clear();
    Accepted = false;
    EditLoginName->setFocus();
    // Without a usable address, the network dialog opens by itself one second after showing.
    if (ServerHost.isEmpty() || !IsUsableServerPort(ServerPort))
        Timer1->start();
}

void TLoginForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(24, 64, 128));
    background.setColorAt(1, QColor(8, 24, 56));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(255, 255, 255, 40));
    for (int x = -height(); x < width(); x += 24)
        painter.drawLine(x, height(), x + height(), 0);
    QFont title = font();
    title.setPointSize(24);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 60, width(), 80), Qt::AlignCenter, QStringLiteral("分布式网络考勤系统"));
}

void TLoginForm::Button1Click()
{
    // Ignores the click or Enter until an address and both credentials are present. Accepted, not
    // exec()'s result, is what RunLoginDialog reads.
    if (ServerHost.isEmpty() || !IsUsableServerPort(ServerPort) || LoginName().isEmpty() || Password().isEmpty())
        return;
    Accepted = true;
    accept();
}

void TLoginForm::ImageNetworkClick()
{
    Timer1->stop();
    // Created on the stack and parented to the login form, so it is modal over it and destroyed
    // when this method returns.
    TNetworkForm form(this);
    form.SetValues({ServerHost, ServerPort});
    // Cancel leaves the current address untouched.
    if (form.exec() == QDialog::Accepted)
        TakeNetworkSettings(form);
}

void TLoginForm::TakeNetworkSettings(const TNetworkForm &form)
{
    const TServerAddress server = form.Values();
    ServerHost = server.Host;
    ServerPort = server.Port;
}

std::optional<TLoginInput> RunLoginDialog(const QString &host, int port, const QString &configFile)
{
    TLoginForm login;
    login.ServerHost = host;
    login.ServerPort = port;
    // The result of exec() is ignored; only Button1Click sets Accepted, so 退出 or any other
    // rejection returns nullopt.
    login.exec();
    if (!login.Accepted)
        return std::nullopt;
    // A failed save is only logged, and the login still goes ahead with the entered address.
    if (!WriteServerAddress(configFile, login.ServerHost, login.ServerPort))
        LogLine(QStringLiteral("无法把服务器地址写入 %1").arg(configFile));
    return TLoginInput{login.ServerHost, login.ServerPort, login.LoginName(), login.Password()};
}

TChangePasswordForm::TChangePasswordForm(const QString &loginName, const QString &reason, QWidget *parent)
    : QDialog(parent), LabelReason(new QLabel(reason)), EditOldPassword(new QLineEdit), EditNewPassword(new QLineEdit),
      EditRepeat(new QLineEdit), LabelMismatch(new QLabel(QStringLiteral("两次输入的新密码不同。")))
{
    setWindowTitle(QStringLiteral("修改密码"));
    LabelReason->setWordWrap(true);
    auto *group = new QGroupBox(QStringLiteral("管理员 %1").arg(loginName));
    auto *fields = new QFormLayout(group);
    // All three fields are masked, and an edit to any of them re-evaluates the OK button.
    for (QLineEdit *edit : {EditOldPassword, EditNewPassword, EditRepeat}) {
        MaskAsPassword(edit);
        connect(edit, &QLineEdit::textChanged, this, &TChangePasswordForm::UpdateControls);
    }
    fields->addRow(QStringLiteral("原密码："), EditOldPassword);
    fields->addRow(QStringLiteral("新密码："), EditNewPassword);
    fields->addRow(QStringLiteral("再输入一次："), EditRepeat);
    LabelMismatch->setStyleSheet(QStringLiteral("color: red;"));
    fields->addRow(QString(), LabelMismatch);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelReason);
    layout->addWidget(group);
    layout->addWidget(OkCancelButtons(this, ButtonOk, ButtonCancel));
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    UpdateControls();
}

void TChangePasswordForm::UpdateControls()
{
    // The comparison ignores surrounding spaces, so "abc " and "abc" count as the same.
    const bool differ = EditNewPassword->text().trimmed() != EditRepeat->text().trimmed();
    // The warning waits until something is typed in the repeat field, but OK stays disabled while
    // the two new passwords differ.
    LabelMismatch->setVisible(differ && !EditRepeat->text().isEmpty());
    ButtonOk->setEnabled(!EditOldPassword->text().trimmed().isEmpty() && !EditNewPassword->text().trimmed().isEmpty() &&
                         !differ);
}

} // namespace manager
