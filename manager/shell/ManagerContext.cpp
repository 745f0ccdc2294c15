/*
 * Implements the shared context's defaults and helpers. The constructor gives every hook a default
 * that does nothing and answers false, empty or nullopt, so calls made before the main window or a
 * test installs its own do no harm. SendRequest and ReadyToFill guard PendingCommand, so at most
 * one request awaits a reply. Replies are routed through a table keyed by command word. The
 * remaining functions build the operator's texts for listed results and database failures.
 */
#include "ManagerContext.h"
#include "CodedValues.h"
#include "SchemaUpgrade.h"

namespace manager {

// The database is given a schema check to run on the connection.
TManagerContext::TManagerContext(QObject *parent)
    // A database of another schema would be misread, or written where another build keeps its data.
    : QObject(parent), Database([](TRWDatabaseClass &database) { return CheckSchemaVersion(database); }),
      SendText([](const QString &) { return false; }), SendAfterReconnect([](const QString &) { return false; }),
      Inform([](const QString &) {}), ShowResultList([](const TListedResult &) {}), ShowError([](const QString &) {}),
      Ask([](const QString &, const QString &, bool) { return false; }), CheckProtectionPassword([] { return false; }),
      ChooseSaveFile([](const QString &, const QString &) { return QString(); }),
      ChooseOpenFile([](const QString &) { return QString(); }), UpdateStatusBar([] {}),
      SelectMachines([](const QString &, bool, bool) { return false; }),
      ShowWait([](const QString &, const QString &) {}), SetWaitText([](const QString &) {}), CloseWait([] {}),
      ShowConnecting([](bool) {}),
      AskPasswordAgain([](const QString &, const QString &) { return std::optional<QString>(); }),
      AskNewPassword([](const QString &, const QString &) { return std::optional<TPasswordChange>(); }),
      AskLogin([](const QString &, int) { return std::optional<TLoginInput>(); })
{
}

QString ListedResultText(const TListedResult &result, int shownNames)
{
    QString text = result.Summary;
    if (result.Names.isEmpty())
        return text;
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    text += result.ListTitle + result.Names.mid(0, shownNames).join(QStringLiteral("、"));
    if (result.Names.size() > shownNames)
        text += QStringLiteral("等%1个").arg(result.Names.size());
    return text;
}

namespace {
QString WithReason(const QString &text, const QString &reason)
{
    // An empty reason ends the text with "。"; otherwise it becomes "text：reason".
    return reason.isEmpty() ? text + QStringLiteral("。") : QStringLiteral("%1：%2").arg(text, reason);
}
} // namespace

QString ReadFailedText(const QString &reason) { return WithReason(QStringLiteral("读取数据库失败"), reason); }

QString WriteFailedText(const QString &reason)
{
    // SQLite's driver adds the words of a failed read to every step that fails, a write's too.
    QString why = reason;
    // Both the English and the Chinese forms of the fetch-row words are removed before trimming.
    // For example, "database is locked Unable to fetch row" becomes "database is locked", which
    // then gets the locked wording.
    for (const QString &readWords : {QStringLiteral("Unable to fetch row"), QStringLiteral("无法获取行")})
        why.remove(readWords);
    why = why.trimmed();
    if (why.endsWith(QStringLiteral("is locked")))
        why = QStringLiteral("数据库正被其他程序写入（%1）").arg(why);
    return WithReason(QStringLiteral("写入数据库失败"), why);
}

bool TManagerContext::AskWriteAgain(const QString &reason)
{
    return Ask(WriteFailedText(reason) + QStringLiteral("\n是否重试？"), QStringLiteral("错误"), true);
}

void TManagerContext::InformListed(const TListedResult &result)
{
    // Up to NamesInAMessage (10) names fit in a message box; 11 or more open the list window.
    if (result.Names.size() <= NamesInAMessage)
        Inform(ListedResultText(result));
    else
        ShowResultList(result);
}

bool TManagerContext::SendRequest(const QString &word, const QString &message, bool tellWhenBusy)
{
    if (!PendingCommand.isEmpty()) {
        if (tellWhenBusy)
            Inform(QStringLiteral("请等待上一条命令完成。"));
        return false;
    }
    // PendingCommand is set before sending, because a reply handled during the send must already
    // find it.
    PendingCommand = word;
    // A direct send is tried first, then a reconnect. Only when both fail is the word cleared,
    // leaving the client idle.
    if (SendText(message) || SendAfterReconnect(message))
        return true;
    PendingCommand.clear();
    return false;
}

bool TManagerContext::ReadyToFill()
{
    if (LoggedIn)
        return true;
    // The new login holds the client busy as the first one did, so that no request goes out before
    // it is accepted.
    if (PendingCommand.isEmpty()) {
        // The login word occupies PendingCommand so that SendRequest refuses other requests until
        // the login is answered. If a reconnect cannot even be tried, the client returns to idle.
        PendingCommand = ManagerProtocol::Word::Login;
        if (!SendAfterReconnect(QString()))
            PendingCommand.clear();
    }
    return false;
}

void TManagerContext::SetMachines(const QList<TMachineRecord> &machines)
{
    Machines = machines;
    emit MachinesChanged();
}

void TManagerContext::ForgetMachineStates()
{
    // The list itself is kept; only each terminal's status and state text are reset.
    for (TMachineRecord &machine : Machines) {
        machine.Status = msNotConnected;
        machine.StateText = UnknownStateText;
    }
    emit MachinesChanged();
}

void TManagerContext::DispatchReply(const QString &reply)
{
    // A word with no registered handler is ignored.
    const auto handler = ReplyHandlers.constFind(ReplyCommand(reply));
    if (handler != ReplyHandlers.constEnd())
        (*handler)(reply);
}

void TManagerContext::SetReplyHandler(const QString &word, std::function<void(const QString &)> handler)
{
    // Registering the same word again replaces the earlier handler.
    ReplyHandlers.insert(word, std::move(handler));
}

} // namespace manager
