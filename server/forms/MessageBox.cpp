#include "MessageBox.h"
#include "ProgramLog.h"

#include <QMessageBox>

namespace server {

std::function<bool(TMessageKind, const QString &)> MessageHook;
bool Unattended = false;

// Every message the server shows is also kept in its log: on a host without a display nobody reads
// the box.
void ShowInformation(QWidget *parent, const QString &text)
{
    LogLine(text);
    if (MessageHook)
        MessageHook(TMessageKind::Information, text);
    else if (!Unattended)
        QMessageBox::information(parent, QStringLiteral("信息"), text);
}

void ShowWarning(QWidget *parent, const QString &text, TLogging logging)
{
    if (logging == TLogging::Log)
        LogLine(text);
    if (MessageHook)
        MessageHook(TMessageKind::Warning, text);
    else if (!Unattended)
        QMessageBox::warning(parent, QStringLiteral("信息"), text);
}

bool AskQuestion(QWidget *parent, const QString &text)
{
    if (MessageHook)
        return MessageHook(TMessageKind::Question, text);
    if (Unattended) {
        LogLine(text + QStringLiteral("（无人应答：否）"));
        return false;
    }
    return QMessageBox::question(parent, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace server
