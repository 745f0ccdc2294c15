/*
 * Builds three small fixed dialogs: the close question, the About box and a wait window with an
 * endless progress bar. The close question and the wait window lose their title-bar close box, so
 * the close question can be left only by its two buttons or the Escape key, and the wait window
 * only by the code that shows it.
 */
#include "SmallForms.h"
#include "ProgramVersion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace server {

namespace {

// A dialog without the title bar's close box.
void RemoveCloseBox(QDialog *dialog)
{
    // CustomizeWindowHint is what makes the window manager honour the cleared hints. This runs in
    // the constructors, before the dialog is shown, because setWindowFlags hides a visible window.
    dialog->setWindowFlags((dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                           ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint));
}

} // namespace

TCloseQueryForm::TCloseQueryForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("询问"));
    RemoveCloseBox(this);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("您确定要关闭网络考勤服务器吗？"));
    text->setMargin(16);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    // The object names let code find the buttons with findChild.
    ok->setObjectName("ButtonOk");
    // The reject role also gets the Escape key, so Escape means "最小化" rather than close.
    buttons->addButton(QStringLiteral("最小化"), QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Enter therefore closes the server.
    ok->setDefault(true);
}

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("KRV网络考勤服务器"));
    QFont font = title->font();
    // Scales whatever point size the label inherits, so the title stays 1.4 times the body text on
    // any platform font.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("考勤机管理、签到记录、管理端服务与数据库备份")));
    layout->addWidget(new QLabel(QStringLiteral("版本：V") + ProgramVersion()));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

TWaitForm::TWaitForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("操作考勤机"));
    // Without a close box the operator cannot dismiss the window while the operation is still
    // running.
    RemoveCloseBox(this);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("请稍候..."));
    Label2 = new QLabel(QStringLiteral("正在处理"));
    auto *animation = new QProgressBar;
    animation->setRange(0, 0); // runs for as long as the window is shown
    animation->setTextVisible(false);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(animation);
    setMinimumWidth(320);
}

} // namespace server
