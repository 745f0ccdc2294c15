#pragma once
// The service: while it runs, every enabled terminal is connected (after a ping test) and copied into
// LogList, the management port listens, the web program serves, a detection pass every minute
// reconnects terminals that came back and drops those that went silent, and every live sign-in is
// stored and answered with a voice prompt.
//
// Every call to a terminal goes to that terminal's own link and its result comes back through the
// event loop: the main thread never waits for a terminal, so one that hangs holds up only itself.
// Sign-ins are stored by the sign-in store (SignInStore.h) on a thread of its own, so the main thread
// never waits for the database while it stores them either.
//
// Live sign-ins that arrive while a store is under way wait for the next one, which takes them all
// together with what the terminals' logs read since hold and was not stored; each is answered with
// its prompt once its store is committed. The next one begins once the terminals just answered have
// sent again (their next people sign in when they hear their prompts) or CompanyWaitMs passed.
// A terminal's log is erased only up to the last record of it that is stored: records number
// themselves in the terminal, live sign-ins tell theirs, and a gap in the numbers has the log read
// before the erase goes past it. A live sign-in's number is stored with its row (table LiveRecord),
// so that a copy of the log after a crash between the row and the erase does not store it twice.
// Records that could not be stored wait in memory, and in their terminals' logs, and are tried
// again on a timer; an employee whose sign-in his terminal keeps hears the prompt of a stored
// sign-in when its store fails or takes longer than KeptPromptWaitMs, since his record is kept. A
// stop stores everything that waits before it lets the terminals go.

#include "LiveSignInCheck.h"
#include "Machine.h"
#include "Pinger.h"
#include "RwDatabaseClass.h"
#include "SignInAnswers.h"
#include "SignInStore.h"
#include "StoredRecords.h"
#include "SysLogWriter.h"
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
    TServerService(TMachineList &machines, TRWDatabaseClass &database, TSysLogWriter &sysLog,
                   const TWorkTimeTable &workTimeTable, QObject *parent = nullptr);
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
    // How long a sign-in that its terminal keeps waits for its store before it hears its prompt anyway.
    int KeptPromptWaitMs = 500;
    // How long the next batch waits, once a batch's prompts are handed to the links, for the terminals
    // just answered to send again. Where people wait for their prompts, the next person's sign-in comes
    // within a round trip of the prompt (a fraction of a millisecond on a local network); without the
    // wait those terminals miss the batch that has just begun and the terminals sign in as two groups
    // that take turns, each group a disk sync of its own. No sign-in waits longer for company.
    int CompanyWaitMs = 1;
    // Live sign-ins that wait in memory at most (more only while none of them is kept by its terminal
    // and answered); beyond it the oldest of those that their terminals keep are let go, said once:
    // they stay in the terminals' logs, which are read again before any erase.
    std::size_t MaxWaitingSignIns = 200000;
    // How long the server's own statements wait for a SQLite file that another program has locked:
    // the main thread answers the terminals and must not stall.
    static constexpr int SqliteBusyTimeoutMs = TRWDatabaseClass::ShortSqliteBusyTimeoutMs;
    // How long the sign-in store waits for a PostgreSQL server to answer before the statement fails and
    // the connection is opened anew for the next one, as the web program's do.
    static constexpr int DatabaseAnswerTimeoutMs = 10000;
    // The same for the main thread's own statements (an administrator's login, the terminal list, the
    // log lines): it answers the terminals and clients, so a database that stops answering is an
    // error after a few seconds.
    static constexpr int MainAnswerTimeoutMs = 3000;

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
    // Lets the oldest kept and answered sign-ins go until no more than bound wait.
    void LetGoBeyondBound(std::size_t bound);
    // StoreWaiting when the event loop comes round, unless it is already queued; while the next batch
    // waits for company, when that wait ends.
    void QueueStore();
    // After a stored batch's prompts: the next batch waits up to CompanyWaitMs for the next sign-ins of
    // the terminals answered.
    void AwaitCompany(std::set<TMachine *> answered);
    // A sign-in (or the terminal's removal) that the next batch waited for; the batch goes when none
    // is awaited any more.
    void CompanyCame(TMachine &machine);
    // Hands every waiting live record and the log reads, up to copyBudget copied records, to the store
    // as one batch; while one is under way, the next waits for its end.
    void StoreWaiting(std::size_t copyBudget = MaxCopiedPerStore);
    // The batch under way ended: after a commit the prompts of the records stored and the erases it
    // allows; else the records wait again and are tried again on the timer.
    void StoreEnded(const TSignInOutcome &outcome);
    // The logs of the terminals whose reads planned a part of the batch take its outcome; whether
    // copies are left to store.
    bool TakeLogOutcomes(bool stored);
    // A batch whose store failed: its sign-ins hear the prompts chosen for them (a stored sign-in's
    // for those their terminals keep), then wait again, with the time they came, before those that
    // came meanwhile, and are tried again on the timer; the terminals' logs keep them meanwhile.
    void KeepFailedBatch(std::vector<TLiveRecord> records, const TPromptsToPlay &play);
    // After a stored batch whose answers go to the terminals: the next batch at once, or after the
    // terminals just answered have sent again.
    void GoOnAfterBatch(bool copiesLeft, const std::vector<TTerminalAnswers> &answers);
    // Waits for the batch under way (its store's own bounds hold), taking its outcome.
    void WaitForStore();
    // Plays prompts at a terminal, after an erase up to eraseUpTo when above 0, and tells each handled.
    void SendAnswers(TMachine &machine, qint64 eraseUpTo, const TPromptsToPlay &play, bool stored);
    // Plays the prompts of records not answered yet, each with its own prompt, per terminal.
    void Answer(const TPromptsToPlay &play, bool stored);
    // Runs the kept-prompt timer while a sign-in that its terminal keeps waits unanswered, to end
    // KeptPromptWaitMs after the oldest such came.
    void ArmKeptPrompt();
    // Sign-ins whose store takes long: the prompt of a stored sign-in for those their terminals keep,
    // chosen without the database, which may not answer.
    void AnswerKept();
    // The lowest number of a terminal's live sign-in that is not stored (waiting, not in the store).
    qint64 FirstUnstored(const TMachine &machine) const;
    // A stop: the events already received, stored with everything that waits, and their answers
    // given a moment to go out.
    void StoreBeforeStop();

    TMachineList &Machines;
    TRWDatabaseClass &Database;
    TSysLogWriter &SysLog;
    const TWorkTimeTable &WorkTimeTable;
    // Opened by a start, on the main connection's settings; ends after the stop has stored.
    std::unique_ptr<TSignInStore> Store;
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
    // The batch under way: its live records, and the terminals whose logs planned a part of it.
    bool Storing = false;
    bool AwaitingStore = false; // in WaitForStore, which hands the batches over itself
    std::vector<TLiveRecord> InStore;
    std::set<TMachine *> InStoreLogs;
    QTimer KeptPromptTimer;
    bool WaitingBoundSaid = false;           // since the last store that worked
    std::map<TMachine *, TTerminalLog> Logs; // forgetting a terminal is one erase
    bool StoreQueued = false;
    // The terminals answered by the last batch whose next sign-ins the next batch waits for, while
    // CompanyTimer runs.
    std::set<TMachine *> AwaitedCompany;
    QTimer CompanyTimer;
    QTimer RetryTimer;
    // Link work out, so that a stop can give it a moment.
    std::shared_ptr<std::atomic<int>> LinkWork = std::make_shared<std::atomic<int>>(0);
};
