#pragma once
// The service: while it runs, every enabled terminal is connected (after a ping test) and copied into
// LogList, the management port listens, the web program serves, a detection pass every minute
// reconnects terminals that came back and drops those that went silent, and every live sign-in is
// stored and answered with a voice prompt.
//
// Every call to a terminal goes to that terminal's own link and its result comes back through the
// event loop: the main thread never waits for a terminal, so one that hangs holds up only itself.
// The main thread does the database work, with short lock waits.
//
// Live sign-ins that arrive together (all that wait when the event loop comes round) are stored in
// one transaction, together with what the terminals' logs read since hold and was not stored, and
// each is answered with its prompt once that transaction is committed. A terminal's log is erased
// only up to the last record of it that is stored: records number themselves in the terminal, live
// sign-ins tell theirs, and a gap in the numbers has the log read before the erase goes past it. A
// live sign-in's number is stored with its row (table LiveRecord), so that a copy of the log after a
// crash between the row and the erase does not store it twice. Records that could not be stored wait
// in memory, and in their terminals' logs, and are tried again on a timer; the employee then hears the
// prompt of a stored sign-in, since his record is kept, and a failing store is reported once, with its
// reason, and once more when it works again. A stop stores everything that waits before it lets the
// terminals go.

#include "LiveSignInCheck.h"
#include "Machine.h"
#include "Pinger.h"
#include "RwDatabaseClass.h"
#include "StoredRecords.h"
#include "TerminalLog.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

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
    // What the web program's refusal of its port may need added (a port that needs privileges).
    std::function<QString()> WebPortHint;
    // Where the started service is reached ("客户服务端口 8000"), for the start's line on standard error.
    std::function<QString()> StartDetail;
    // How long wcStart waits for the web program's control socket to appear (it may have been
    // started a moment ago).
    int WebListenerWaitMs = 0;
    int DetectIntervalMs = 60000;
    // How long the start and the detection wait for their ping tests.
    int StartPingWaitMs = 10000;
    int DetectPingWaitMs = 20000;
    // How soon live records that could not be stored are tried again.
    int RetryIntervalMs = 5000;
    // How long a stop waits for the terminals to take the erases and prompts of what it stored.
    int StopAnswerWaitMs = 1000;
    // How long the server's own statements wait for a SQLite file that another program has locked:
    // the main thread answers the terminals and must not stall.
    static constexpr int SqliteBusyTimeoutMs = TRWDatabaseClass::ShortSqliteBusyTimeoutMs;
    // How long they wait for a PostgreSQL server to answer before the statement fails and the
    // connection is opened anew for the next one, as the web program's do.
    static constexpr int DatabaseAnswerTimeoutMs = 10000;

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
    // A connected terminal whose link was lost: its state and the log line.
    void MachineLost(TMachine &machine);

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
    // A live sign-in not stored yet: the server's time of its arrival is its RecordTime.
    struct TLiveRecord {
        TMachine *Machine;
        int UserID;
        QDateTime RecordTime;
        int PassType;
        QDateTime TerminalTime; // the time the terminal keeps with the record in its log
        qint64 Number;          // the record's number in the terminal's log; 0: the terminal could not keep it
        bool Answered = false;  // its prompt was played while it waited
    };
    // Copied records stored in one transaction at most, unless a start or a stop ends, also of one
    // large read; the reads of 100 terminals coming back at once, or of one with 200,000 records,
    // would otherwise hold up the prompts for seconds.
    static constexpr std::size_t MaxCopiedPerStore = 1000;
    static constexpr std::size_t AllCopies = std::numeric_limits<std::size_t>::max();

    void BeginPass(TPass pass, int pingCount, int pingTimeoutMs);
    void PingFinished(TMachine *machine, int replies);
    // The ping test's outcome for one terminal of the pass (-1: none in time).
    void TakePingResult(TMachine &machine, int replies);
    // One terminal of the pass dealt with; the pass ends after the last.
    void MachineDone(TMachine *machine);
    // A pass at its end: the start finishes, the detection comes again.
    void PassEnded();
    // Ends a pass at once; its ping tests and connections under way reach nobody.
    void EndPass();
    void NameFirstPending();
    void FinishStart();
    // Undoes a start whose last step failed; error tells the reason.
    void FailStart(const QString &error);
    void DisconnectAll();
    // SetCommPassword, Connect_Net, RegEvent, readings and the read of the stored records, on the
    // terminal's link; then the state, and the copy queued.
    void ConnectMachine(TMachine &machine, bool reconnection);
    // Reads a terminal's log, whose numbers have a gap or are not known, for the records it holds
    // that were not announced.
    void ReadLog(TMachine &machine);
    // A read of the log, to be stored with the next transaction.
    void TakeLogRead(TMachine &machine, const TTerminalControl::TLogRead &read);
    void SetMachineState(TMachine &machine, bool connected, bool fault, const QString &text, int status);
    // Names why a connection failed (or clears it when it worked), once per reason in a row.
    void SayConnectFailure(TMachine &machine, TTerminalControl::TConnectFailure failure);
    // Work on a terminal's link, then done on the main thread when the terminal and the service are
    // both still there.
    void PostToLink(TMachine &machine, std::function<void()> work, std::function<void(TMachine &)> done);

    void SignIn(TMachine &machine, const QString &enrollNumber, const QDateTime &terminalTime, qint64 number);
    // StoreWaiting when the event loop comes round, unless it is already queued.
    void QueueStore();
    // Stores every waiting live record and the log reads, up to copyBudget copied records in one
    // transaction, then answers the sign-ins and erases the logs up to what is
    // stored; the reads left over go with the next store. A transaction holds up the event loop, and
    // so every terminal's prompts, for as long as it takes.
    void StoreWaiting(std::size_t copyBudget = MaxCopiedPerStore);
    bool StoreBatch(std::size_t copyBudget);
    // After a commit: the prompts of the records stored, and the erases that it allows.
    void AnswerStored(std::vector<TLiveRecord> &records);
    // Records that could not be stored: the prompt of a stored sign-in for those the terminals keep,
    // the failure prompt for the others.
    void AnswerWaiting();
    // Plays prompts at a terminal, after an erase up to eraseUpTo when above 0, and tells each handled.
    void SendAnswers(TMachine &machine, qint64 eraseUpTo, const std::vector<TLiveRecord> &records,
                     const std::vector<TVoicePrompt> &prompts, bool stored);
    // A stop: the events already received, stored with everything that waits, and their answers
    // given a moment to go out.
    void StoreBeforeStop();
    void ReportStoreFailure(const QString &reason);
    void ReportStoreRecovered();

    TMachineList &Machines;
    TRWDatabaseClass &Database;
    TLiveSignInCheck Check;
    TState CurrentState = TState::Stopped;
    TPass Pass = TPass::None;
    int PassPingCount = 0;
    quint64 PassGeneration = 0; // continuations of an ended pass find a newer generation
    std::map<TMachine *, std::unique_ptr<TPinger>> PingTests;
    std::set<TMachine *> PassPending; // the pass's terminals not dealt with yet
    QString NamedPending;
    QTimer PingWaitTimer; // the pass's wait for its ping tests
    QTimer DetectTimer;
    // Live records not stored yet, in the order they came; their terminals' logs are kept until they are.
    std::vector<TLiveRecord> Waiting;
    std::map<TMachine *, TTerminalLog> Logs; // forgetting a terminal is one erase
    bool StoreQueued = false;
    QTimer RetryTimer;
    // Link work out, so that a stop can give it a moment.
    std::shared_ptr<std::atomic<int>> LinkWork = std::make_shared<std::atomic<int>>(0);
    // A failing store, said once: its line, and whether SysLog took it.
    bool StoreFailing = false;
    QString StoreFailureLine;
    QDateTime StoreFailureTime;
    bool StoreFailureLogged = false;
};
