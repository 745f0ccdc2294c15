#include "MessageBox.h"
#include "ProgramLog.h"

#include <QMessageBox>

namespace server {

std::function<bool(TMessageKind, const QString &)> MessageHook;

// Every message the server shows is also kept in its log: on a host without a display nobody reads
// the box.
void ShowInformation(QWidget *parent, const QString &text)
{
    LogLine(text);
    if (MessageHook)
        MessageHook(TMessageKind::Information, text);
    else
        QMessageBox::information(parent, QStringLiteral("信息"), text);
}

void ShowWarning(QWidget *parent, const QString &text)
{
    LogLine(text);
    if (MessageHook)
        MessageHook(TMessageKind::Warning, text);
    else
        QMessageBox::warning(parent, QStringLiteral("信息"), text);
}

bool AskQuestion(QWidget *parent, const QString &text)
{
    if (MessageHook)
        return MessageHook(TMessageKind::Question, text);
    return QMessageBox::question(parent, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace server
