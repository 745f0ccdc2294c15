#pragma once
// What the pages and dialogs of the management client share with its main window: the one database
// connection, the login and protection flags, the request awaiting the server's reply, the terminal
// list, and the ways to ask or tell the operator something. The main window gives the operator hooks
// real dialogs; tests give them their own answers, so that no modal window blocks a test.

#include "ManagerProtocol.h"
#include "RwDatabaseClass.h"
#include "WorkTimeTable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace manager {

// A result that names what it concerns (the users not sent, not deleted): the summary, then the
// list's title and the names.
struct TListedResult {
    QString Summary;
    QString ListTitle;
    QStringList Names;

    bool IsEmpty() const { return Summary.isEmpty() && Names.isEmpty(); }
};

// The names a message shows of a longer list.
constexpr int NamesInAMessage = 10;
// The summary, then the title with the names joined by "、"; of a list longer than shownNames the
// first shownNames, followed by "等" and the number of names.
QString ListedResultText(const TListedResult &result, int shownNames = NamesInAMessage);

// What the operator reads when a row changed or vanished since his list was read, and when the
// database failed (with the database's reason; a write's in words for a write, a locked file as
// another program writing).
inline const QString StaleDataText = QStringLiteral("该数据已被他人修改，列表已重新读取，请核对后再操作。");
inline const QString GoneDataText = QStringLiteral("该数据不存在，可能已被他人删除，列表已重新读取。");
QString ReadFailedText(const QString &reason);
QString WriteFailedText(const QString &reason);

// What the password change dialog collects.
struct TPasswordChange {
    QString OldPassword;
    QString NewPassword;
};

// What the login dialog collects: the server (the network dialog may change it) and the account.
struct TLoginInput {
    QString Host;
    int Port = 0;
    QString LoginName; // trimmed
    QString Password;  // trimmed
};

class TManagerContext : public QObject {
    Q_OBJECT
public:
    explicit TManagerContext(QObject *parent = nullptr);

    TRWDatabaseClass Database;       // the client's one database connection
    TWorkTimeTable WorkTimeTable{};  // loaded after login
    bool LoggedIn = false;           // page fills return at once while false
    bool ProtectionUnlocked = false; // the protection code was typed right once
    QString PendingCommand;          // word of the request awaiting its reply; empty: idle
    QStringList PendingUserList;     // staff numbers of a running deletion, or the users a terminal listed
    QList<TMachineRecord> Machines;  // the terminal list as the server last gave it
    QList<int> SelectedMachIDs;      // terminals ticked at the last OK of the terminal choice

    // Sends one message to the server; false (and nothing sent) without a connection.
    std::function<bool(const QString &message)> SendText;
    // Without a connection: logs in again and sends the message once logged in; false when that
    // cannot be tried (nothing will be sent).
    std::function<bool(const QString &message)> SendAfterReconnect;

    // The rule of every sender: only when idle; then PendingCommand := word and the message goes
    // out (after a new login when the connection was lost). When busy nothing is sent, and with
    // tellWhenBusy the operator reads "请等待上一条命令完成。". Returns whether the request was
    // sent or queued; when it was not, the client stays idle.
    bool SendRequest(const QString &word, const QString &message, bool tellWhenBusy);

    // Whether the pages may read the database: while logged in. After a lost connection a page
    // refused here starts the new login (when the client is idle); once it is accepted the pages
    // read again.
    bool ReadyToFill();

    // The terminal list from the server, or every terminal's state unknown (no connection).
    void SetMachines(const QList<TMachineRecord> &machines);
    void ForgetMachineStates();
    static inline const QString UnknownStateText = QStringLiteral("未知");

    // Hands a reply to the branch registered for its command word (first field of its first line),
    // compared case-sensitively; a reply no branch is registered for is ignored.
    void DispatchReply(const QString &reply);
    void SetReplyHandler(const QString &word, std::function<void(const QString &reply)> handler);

    // The operator. Inform: caption "信息", information icon. ShowError: caption "错误", error icon.
    // Ask: a yes/no question with its caption ("提示", "信息", "警告") and a warning icon or a
    // question icon; true for yes.
    std::function<void(const QString &text)> Inform;
    // A result with its list: the whole text through Inform while the list is short, else the
    // summary with the first names and the whole list through ShowResultList, a window that fits
    // the screen and from which the list can be copied or saved.
    void InformListed(const TListedResult &result);
    std::function<void(const TListedResult &result)> ShowResultList;
    std::function<void(const QString &text)> ShowError;
    std::function<bool(const QString &text, const QString &caption, bool warning)> Ask;
    // A write the database refused (one busy with another writer gives up soon, with its reason):
    // the operator reads why and may have it tried again. The last try's result.
    template <class TWrite> auto WriteRetrying(TWrite write) -> decltype(write())
    {
        auto written = write();
        while (!written && AskWriteAgain(written.Reason()))
            written = write();
        return written;
    }
    // "写入数据库失败：<reason>\n是否重试？"; true for yes.
    bool AskWriteAgain(const QString &reason);
    // The protection prompt; true when the protected action may go on.
    std::function<bool()> CheckProtectionPassword;
    // File dialogs; an empty result means cancelled.
    std::function<QString(const QString &filter, const QString &fileName)> ChooseSaveFile;
    std::function<QString(const QString &filter)> ChooseOpenFile;
    // Rewrites the status bar for the active page.
    std::function<void()> UpdateStatusBar;
    // The terminal choice over the connected terminals of Machines; on OK it fills
    // SelectedMachIDs (in list order) and returns true.
    std::function<bool(const QString &label, bool allowNone, bool allowMany)> SelectMachines;
    // The modeless wait window "操作考勤机".
    std::function<void(const QString &line1, const QString &line2)> ShowWait;
    std::function<void(const QString &line2)> SetWaitText;
    std::function<void()> CloseWait;
    // The visible wait while the client connects and logs in.
    std::function<void(bool connecting)> ShowConnecting;
    // The server refused a new login after a lost connection: refusal says why; the password the
    // operator types for loginName, or nullopt when he gives up.
    std::function<std::optional<QString>(const QString &refusal, const QString &loginName)> AskPasswordAgain;
    // After a first login with the initial password: the operator's old and new password, or nullopt
    // when he cancels; refusal says why the server refused the last change (empty at first).
    std::function<std::optional<TPasswordChange>(const QString &refusal, const QString &loginName)> AskNewPassword;
    // The login dialog, offering the server last used; nullopt when the operator quits.
    std::function<std::optional<TLoginInput>(const QString &host, int port)> AskLogin;

signals:
    // The connection to the server was lost: the request awaited is dropped, the windows waiting
    // for it close, and the terminals' state is no longer known.
    void ConnectionLost();
    // Machines changed: a new list from the server, or every state unknown.
    void MachinesChanged();
    // The deletion chain deleted this Staff row: the user list drops the first row with this number.
    void StaffRowDeleted(const QString &num);

private:
    QHash<QString, std::function<void(const QString &)>> ReplyHandlers;
};

} // namespace manager
