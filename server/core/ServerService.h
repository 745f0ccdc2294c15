#pragma once
// The service: while it runs, every enabled terminal is connected (after a ping test) and copied into
// LogList, the management port listens, the web program serves, a detection pass every minute
// reconnects terminals that came back and drops those that went silent, and every live sign-in is
// stored and answered with a voice prompt.
//
// Live sign-ins that arrive together (all that wait when the event loop comes round) are stored in
// one transaction, together with every other record their terminals' logs hold, before those logs
// are erased; each is answered with its prompt once that transaction is committed. The copy of a
// terminal's log read at its connection joins the same transaction (that log is not erased), so a
// sign-in waits for one commit, not for a copy's commit and then its own. A log that holds only
// sign-ins announced live and records already stored (their log counts tell) is not read first. The
// erases and prompts go to every terminal concerned before any answer is awaited. Records that could
// not be stored wait in memory and are tried again on a timer.
//
// Start and detection work one terminal at a time without nested event loops: each step returns to
// the event loop, so live events, management requests and timers are served in between.

#include "LiveSignInCheck.h"
#include "Machine.h"
#include "Pinger.h"
#include "StoredRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <set>
#include <vector>

class TRWDatabaseClass;

class TServerService : public QObject {
    Q_OBJECT
public:
    TServerService(TMachineList &machines, TRWDatabaseClass &database, const TWorkTimeTable &workTimeTable,
                   QObject *parent = nullptr);
    ~TServerService() override;

    // The pinger of one ping test (default: TNetworkPinger).
    TPingerFactory NewPinger;
    // The management port: opened at the end of a start (false with the reason refuses the start),
    // closed first by a stop. Unset: there is none.
    std::function<bool(QString &error)> OpenManagementPort;
    std::function<void()> CloseManagementPort;
    // The wcStart text for the web program, sent once the management port is open; a web program
    // that refuses it (its port cannot be opened) fails the start.
    std::function<QString()> WebStartText;
    // How long wcStart waits for the web program's control socket to appear (it may have been
    // started a moment ago).
    int WebListenerWaitMs = 0;
    int DetectIntervalMs = 60000;
    // How long the start and the detection wait for one terminal's ping test.
    int StartPingWaitMs = 10000;
    int DetectPingWaitMs = 20000;
    // How soon live records that could not be stored are tried again.
    int RetryIntervalMs = 5000;
    // How long the server's own statements wait for a SQLite file that another program has locked:
    // the main thread answers the terminals and must not stall.
    static constexpr int SqliteBusyTimeoutMs = 250;

    bool IsRunning() const { return CurrentState == TState::Running; }
    // Started or starting: the terminal list may not change.
    bool IsBusy() const { return CurrentState != TState::Stopped; }

    // Starts the service; false (nothing done) when it is not stopped. StartFinished tells the end.
    bool Start();
    // Stops a running service, or gives up a start under way.
    void Stop();
    // One detection pass now (the timer's work).
    void Detect();
    bool Detecting() const { return Pass == TPass::Detect; }

    // Connects the live events of a terminal record's control to the service.
    void AttachControl(TMachine &machine);
    // Forgets what the service keeps for a record that is about to be removed.
    void ForgetMachine(TMachine &machine);

signals:
    void Progress(const QString &machineName); // the terminal the start works on
    void StartFinished(bool ok, const QString &error);
    void StateChanged();
    void MachineChanged(TMachine *machine); // connection state and state text changed
    // One live sign-in handled: its LogList row stored (or not) and the prompt played.
    void SignInHandled(TMachine *machine, int userId, bool stored, int prompt);

private:
    enum class TState { Stopped, Starting, Running };
    enum class TPass { None, Start, Detect };
    struct TPingTest {
        std::unique_ptr<TPinger> Pinger;
        int Result = -1; // replies, -1 while the test runs
    };
    // A live sign-in not yet stored: the server's time of its arrival is its RecordTime.
    struct TLiveRecord {
        TMachine *Machine;
        int UserID;
        QDateTime RecordTime;
        int PassType;
        QDateTime TerminalTime; // the time the terminal keeps with the record in its log
        bool Answered = false;  // its prompt was played (3, when a store failed)
    };

    void BeginPass(TPass pass, int pingCount, int pingTimeoutMs);
    void ContinuePass();
    // ContinuePass from the event loop, unless the pass has ended by then.
    void ContinuePassLater();
    void EndPass();
    void PingFinished(TMachine *machine, int replies);
    void StartMachine(TMachine &machine, int replies);
    void DetectMachine(TMachine &machine, int replies);
    // A connected terminal whose link was lost: its state and the log line.
    void MachineLost(TMachine &machine);
    void FinishStart();
    // Undoes a start whose last step failed; error tells the reason.
    void FailStart(const QString &error);
    void DisconnectAll();
    // SetCommPassword, Connect_Net, RegEvent, readings and the copy of the stored records.
    bool ConnectMachine(TMachine &machine);
    void CopyRecords(TMachine &machine);
    // The records of the terminal's log that are, or are about to be, stored as live sign-ins.
    QHash<TRecordKey, int> LiveKeys(TMachine &machine) const;
    void SetMachineState(TMachine &machine, bool connected, bool fault, const QString &text, int status);

    void SignIn(TMachine &machine, const QString &enrollNumber, const QDateTime &terminalTime);
    // StoreWaiting when the event loop comes round, unless it is already queued.
    void QueueStore();
    // Stores every waiting live record and connection copy in one transaction with the rest of the
    // live records' terminals' logs, then erases those logs and answers the sign-ins.
    void StoreWaiting();
    struct TConnectionCopy;
    // What terminals' logs hold beyond the live records, by terminal.
    using TMachineLogs = std::map<TMachine *, std::vector<TStoredRecord>>;
    // The terminals of the waiting records, in the order of their first record, with the logs read
    // (or known to hold nothing more) in this step; a log read drops its connection's copy.
    std::vector<TMachine *> ReadWaitingLogs(TMachineLogs &logs,
                                            std::map<TMachine *, TConnectionCopy> &connectionCopies);
    // The waiting records, the logs and the connection copies in one transaction; false when it was
    // rolled back.
    bool StoreBatch(const TMachineLogs &logs, const std::map<TMachine *, TConnectionCopy> &connectionCopies);
    // Stored live records whose terminals' logs still hold them, until those logs are erased.
    void RememberStoredLive(const std::vector<TMachine *> &machines, const std::vector<TLiveRecord> &records);
    // Erases the logs of the terminals in erase and plays the prompts of the records not answered yet,
    // at every terminal at once; an erased log no longer holds the terminal's stored live records.
    void Answer(const std::vector<TMachine *> &machines, std::vector<TLiveRecord> &records,
                const std::set<TMachine *> &erase, bool stored);

    TMachineList &Machines;
    TRWDatabaseClass &Database;
    TLiveSignInCheck Check;
    TState CurrentState = TState::Stopped;
    TPass Pass = TPass::None;
    qsizetype PassIndex = 0;
    quint64 PassGeneration = 0; // continuations of an ended pass find a newer generation
    std::map<TMachine *, TPingTest> PingTests;
    QTimer PingWaitTimer; // the wait for the current terminal's ping test
    bool PingWaitExpired = false;
    QTimer DetectTimer;
    // Live records not stored yet, in the order they came; their terminals' logs are kept until they are.
    std::vector<TLiveRecord> Waiting;
    // Logs read at their terminal's connection, without the records stored live, not stored yet.
    struct TConnectionCopy {
        std::vector<TStoredRecord> Records;
        int ReadNumber; // the control's LogReadNumber of the read
    };
    std::map<TMachine *, TConnectionCopy> ConnectionCopies;
    bool StoreQueued = false;
    QTimer RetryTimer;
    // Live records stored whose terminal's log, which holds them too, is not erased yet: a copy of
    // that log leaves them out.
    QHash<TMachine *, QList<TRecordKey>> StoredLive;
};
