#pragma once
// The service: while it runs, every enabled terminal is connected (after a ping test) and copied into
// LogList, the management port listens, the web program serves, a detection pass every minute
// reconnects terminals that came back and drops those that went silent, and every live sign-in is
// stored and answered with a voice prompt.
//
// Start and detection work one terminal at a time without nested event loops: each step returns to
// the event loop, so live events, management requests and timers are served in between.

#include "LiveSignInCheck.h"
#include "Machine.h"
#include "Pinger.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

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
    // The wcStart text for the web program, taken when the service has started.
    std::function<QString()> WebStartText;
    // How long wcStart waits for the web program's control socket to appear (it may have been
    // started a moment ago).
    int WebListenerWaitMs = 0;
    int DetectIntervalMs = 60000;
    // How long the start and the detection wait for one terminal's ping test.
    int StartPingWaitMs = 10000;
    int DetectPingWaitMs = 20000;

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
    struct TPendingRecord {
        int UserID;
        QDateTime RecordTime;
        int PassType;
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
    void DisconnectAll();
    // SetCommPassword, Connect_Net, RegEvent, readings and the copy of the stored records.
    bool ConnectMachine(TMachine &machine);
    void CopyRecords(TMachine &machine);
    void SetMachineState(TMachine &machine, bool connected, bool fault, const QString &text, int status);

    void SignIn(TMachine &machine, const QString &enrollNumber);
    // Stores the terminal's waiting live records in order; true when none is left waiting.
    bool StorePending(TMachine &machine);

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
    // Live records that could not be stored yet; the terminal's log is kept until they are.
    QHash<TMachine *, QList<TPendingRecord>> Pending;
    // Terminals whose stored records could not be copied at their connection: their log is the only
    // copy of those records and is not erased until a later copy succeeds.
    QSet<TMachine *> UncopiedLogs;
};
