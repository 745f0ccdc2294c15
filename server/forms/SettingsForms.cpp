/*
 * Builds the two settings dialogs over a shared TServerSettings or TSetupOptions value. The caller
 * loads the inputs with Fill or SetValues, shows the dialog, and on OK reads them back with Apply
 * or Values. In both dialogs UpdateControls runs on every input change and enables OK only while
 * the inputs are usable. The database dialog also lists this computer's IPv4 addresses as choices
 * for the address.
 */
#include "SettingsForms.h"
#include "DecimalNumber.h"
#include "FormParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>

namespace server {

namespace {

// Passes 0 as the fallback, so any text the check cannot use reads as 0 and counts as an invalid
// port.
int PortNumber(const QLineEdit *edit) { return DecimalNumberOr(edit->text(), 0); }

} // namespace

TDatabaseForm::TDatabaseForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("数据库设置"));
    auto *group = new QGroupBox(QStringLiteral("SQL数据库"));
    auto *form = new QFormLayout(group);
    ComboBoxEngine = new QComboBox;
    // The item data is the engine's name; SelectedEngine reads it back, so the list order need not
    // match the enum.
    ComboBoxEngine->addItem(QStringLiteral("SQLite（内置数据库文件）"), EngineName(TDatabaseEngine::Sqlite));
    ComboBoxEngine->addItem(QStringLiteral("PostgreSQL"), EngineName(TDatabaseEngine::PostgreSql));
    ComboBoxAddress = new QComboBox;
    // Editable so that any host can be typed, or, for the embedded engine, a database file name
    // that is not among the listed addresses.
    ComboBoxAddress->setEditable(true);
    EditPort = new QLineEdit;
    AllowOnly(EditPort, QStringLiteral("0-9"));
    EditUserName = new QLineEdit;
    EditPassword = new QLineEdit;
    EditPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("类型："), ComboBoxEngine);
    form->addRow(QStringLiteral("地址："), ComboBoxAddress);
    form->addRow(QStringLiteral("端口："), EditPort);
    form->addRow(QStringLiteral("用户名："), EditUserName);
    form->addRow(QStringLiteral("密  码："), EditPassword);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(OkCancelRow(this, ButtonOk, ButtonCancel));

    // Every input that UpdateControls checks is connected here, so the OK button follows each
    // keystroke.
    connect(ComboBoxEngine, &QComboBox::currentIndexChanged, this, &TDatabaseForm::UpdateControls);
    connect(ComboBoxAddress, &QComboBox::editTextChanged, this, &TDatabaseForm::UpdateControls);
    for (QLineEdit *edit : {EditPort, EditUserName, EditPassword})
        connect(edit, &QLineEdit::textChanged, this, &TDatabaseForm::UpdateControls);
    setMinimumWidth(380);
}

TDatabaseEngine TDatabaseForm::SelectedEngine() const
{
    return EngineFromName(ComboBoxEngine->currentData().toString());
}

void TDatabaseForm::Fill(const TServerSettings &settings)
{
    // Index 1 is the PostgreSQL item added second in the constructor; every other engine shows as
    // SQLite.
    ComboBoxEngine->setCurrentIndex(settings.Database.Engine == TDatabaseEngine::PostgreSql ? 1 : 0);
    // The computer's own IPv4 addresses, for a database server on this machine.
    ComboBoxAddress->clear();
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            ComboBoxAddress->addItem(address.toString());
    // MatchFixedString compares without regard to case, so a stored address that differs only in
    // case still selects the listed entry instead of becoming typed text.
    const int found = ComboBoxAddress->findText(settings.Database.Address, Qt::MatchFixedString);
    if (found >= 0)
        ComboBoxAddress->setCurrentIndex(found);
    else
        ComboBoxAddress->setEditText(settings.Database.Address);
    EditPort->setText(QString::number(settings.Database.Port));
    EditUserName->setText(settings.Database.User);
    // A stored password shows as a placeholder, so the real password is never put into the box.
    EditPassword->setText(PasswordBoxText(settings.Database.Password));
    // Called explicitly because setCurrentIndex emits nothing when the index is already current.
    UpdateControls();
}

void TDatabaseForm::Apply(TServerSettings &settings) const
{
    // Set first: the port fallback below depends on the engine just chosen. For example, an empty
    // port box with PostgreSQL gives that engine's default port.
    settings.Database.Engine = SelectedEngine();
    // The address is taken as typed, without trimming, while the user name below is trimmed.
    settings.Database.Address = ComboBoxAddress->currentText();
    settings.Database.Port =
        DecimalNumberOr(EditPort->text(), TDatabaseSettings::DefaultPort(settings.Database.Engine));
    settings.Database.User = EditUserName->text().trimmed();
    settings.Database.Password = PasswordFromBox(EditPassword->text(), settings.Database.Password);
}

void TDatabaseForm::UpdateControls()
{
    // For the embedded engine the port, user and password boxes are disabled but still hold their
    // values, and Apply still stores them.
    const bool server = SelectedEngine() == TDatabaseEngine::PostgreSql;
    // The static_casts give the braced list a single element type, which the range-for over an
    // initializer_list needs.
    for (QWidget *input :
         {static_cast<QWidget *>(EditPort), static_cast<QWidget *>(EditUserName), static_cast<QWidget *>(EditPassword)})
        input->setEnabled(server);
    // For PostgreSQL a port of "0", or a password of blanks only, keeps OK disabled because of the
    // trimmed checks.
    ButtonOk->setEnabled(!server ||
                         (!ComboBoxAddress->currentText().trimmed().isEmpty() && PortNumber(EditPort) > 0 &&
                          !EditUserName->text().trimmed().isEmpty() && !EditPassword->text().trimmed().isEmpty()));
}

TSetupForm::TSetupForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("设置"));
    auto *autoGroup = new QGroupBox(QStringLiteral("自动运行"));
    auto *autoLayout = new QVBoxLayout(autoGroup);
    CheckBoxAutoRun = new QCheckBox(QStringLiteral("登录Windows后自动打开程序"));
    CheckBoxAutoStart = new QCheckBox(QStringLiteral("打开程序后自动开始服务"));
    autoLayout->addWidget(CheckBoxAutoRun);
    autoLayout->addWidget(CheckBoxAutoStart);
    auto *portGroup = new QGroupBox(QStringLiteral("服务端口"));
    auto *portLayout = new QFormLayout(portGroup);
    EditPortClient = new QLineEdit;
    EditPortWeb = new QLineEdit;
    AllowOnly(EditPortClient, QStringLiteral("0-9"));
    AllowOnly(EditPortWeb, QStringLiteral("0-9"));
    portLayout->addRow(QStringLiteral("客户服务端口："), EditPortClient);
    portLayout->addRow(QStringLiteral("Web服务端口："), EditPortWeb);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(autoGroup);
    layout->addWidget(portGroup);
    layout->addLayout(OkCancelRow(this, ButtonOk, ButtonCancel));
    // Only the port boxes affect OK; the check boxes are never validated.
    for (QLineEdit *edit : {EditPortClient, EditPortWeb})
        connect(edit, &QLineEdit::textChanged, this, &TSetupForm::UpdateControls);
    setMinimumWidth(320);
}

void TSetupForm::SetValues(const TSetupOptions &options)
{
    EditPortClient->setText(QString::number(options.ClientPort));
    EditPortWeb->setText(QString::number(options.WebPort));
    CheckBoxAutoStart->setChecked(options.AutoStart);
    CheckBoxAutoRun->setChecked(options.AutoRun);
    // Needed when setText leaves a box's text unchanged and so emits no textChanged.
    UpdateControls();
}

TSetupOptions TSetupForm::Values() const
{
    // Reads the ports with toInt rather than PortNumber; OK is enabled only after UpdateControls
    // has accepted both.
    return {EditPortClient->text().toInt(), EditPortWeb->text().toInt(), CheckBoxAutoStart->isChecked(),
            CheckBoxAutoRun->isChecked()};
}

void TSetupForm::UpdateControls()
{
    const int client = PortNumber(EditPortClient), web = PortNumber(EditPortWeb);
    // Example: 8000 and 8000 are rejected because they are equal, 70000 is above 65535, and an
    // empty box reads as 0; 8000 and 8080 pass.
    ButtonOk->setEnabled(client > 0 && web > 0 && client <= 65535 && web <= 65535 && client != web);
}

} // namespace server
