#pragma once
// The management requests that reach the terminals: the terminal list with each terminal's state
// ("Machine", "MachineState"), the clocks ("SynTime"), the deletions of users ("DelUser",
// "DelUserEx", "ClearUser") and the streamed transfer jobs ("ViewUser", "GetUserData", "SetUserData",
// TransferJobs.h). A request's terminal work runs on each terminal's own link (TTerminalCalls) and the
// request is answered when every piece came back, or after TerminalAnswerTimeoutMs without those that
// did not ("考勤机没有响应"); meanwhile the asking connection's further messages wait, so that its replies
// keep the order of its requests. Runs on the main thread.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TDatabaseThread;
class TManagerClient;
struct TMachine;
class TMachineList;
class TTerminalCalls;
class TTransferJob;

class TTerminalRequests : public QObject {
    Q_OBJECT
public:
    // database: the port's database thread, for the jobs' reads and stores.
    TTerminalRequests(TMachineList &machines, TDatabaseThread &database, QObject *parent = nullptr);
    ~TTerminalRequests() override;

    // A terminal counted connected whose link was found gone: the owner of the terminals' states
    // marks it lost; unset, the record alone is marked.
    std::function<void(TMachine &machine)> LinkLost;
    // The password written to the terminal for every user that SetUserData sends.
    QString TerminalUserPassword = QStringLiteral("371942");
    // How long a request waits for its terminals before it is answered without those that did not
    // answer ("考勤机没有响应").
    int TerminalAnswerTimeoutMs = 10000;

    // True while a job of that command ("ViewUser", "GetUserData", "SetUserData") is armed or running.
    bool JobBusy(const QString &command) const;
    // How long every job waits from its accepted Start to the first user, and between two users; and
    // how long one of its steps waits for the terminal before the job ends.
    void SetJobTiming(int startDelayMs, int pauseMs, int answerTimeoutMs = 30000);

    // The requests of a logged-in client, each with its fields (and whether the message was well
    // formed): "Machine" (readTerminals false) and "MachineState" (each connected terminal's state
    // read first).
    void HandleMachine(TManagerClient &client, bool readTerminals);
    void HandleSynTime(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleDelUser(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleDelUserEx(TManagerClient &client, const QStringList &fields, bool wellFormed);
    void HandleClearUser(TManagerClient &client, const QStringList &fields);
    // A step (Start, Continue, Cancel) of the job of command.
    void HandleJobStep(TManagerClient &client, const QString &command, const QStringList &fields, bool wellFormed);

private:
    void NoteIfLinkLost(TMachine &machine);
    // Terminal calls for one request, ended after TerminalAnswerTimeoutMs at the latest.
    TTerminalCalls &NewCalls();
    // Runs calls, then reply with the client (nullptr when it went meanwhile); the client's further
    // messages wait for it.
    void ReplyAfter(TManagerClient &client, TTerminalCalls &calls,
                    std::function<void(TManagerClient *client, const TTerminalCalls &calls)> reply);
    // The terminals that did not answer a request in time, for the log.
    void SayUnanswered(const TTerminalCalls &calls, const QString &command);
    void StartViewUser(TManagerClient &client, const QStringList &fields);
    void StartUserData(TManagerClient &client, TTransferJob &job, const QStringList &fields, bool wellFormed);
    TTransferJob *JobFor(const QString &command) const;

    TMachineList &Machines;
    bool ViewUserCounting = false; // a ViewUser Start waits for its terminal's count
    std::unique_ptr<TTransferJob> ViewUserJob;
    std::unique_ptr<TTransferJob> GetUserDataJob;
    std::unique_ptr<TTransferJob> SetUserDataJob;
};
