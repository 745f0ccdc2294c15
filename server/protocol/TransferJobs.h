#pragma once
// The three streamed jobs of the manager-server protocol (users of a terminal, templates from a
// terminal into Staff, employees with their templates to a terminal). Each runs as a timer-driven
// state machine on the main thread: one user per tick and a pause between users, so that every
// other request, live sign-in and timer is served in between.

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcManagerProtocol)

class TManagerClient;
class TMachineList;
struct TStaffRecord;
class TRWDatabaseClass;
class TTerminalControl;

// What a Start asked for.
struct TTransferRequest {
    int MachID = 0;
    bool Finger1 = false;
    bool Finger2 = false;
    bool Face = false;
    QList<int> StaffNumbers;
};

class TTransferJob : public QObject {
    Q_OBJECT
public:
    TTransferJob(const QString &command, TMachineList &machines, QObject *parent = nullptr);
    ~TTransferJob() override;

    const QString Command;
    int StartDelayMs = 500; // from the accepted Start to the first tick
    int PauseMs = 100;      // between two users

    // From the accepted Start until the job has ended.
    bool Busy() const { return Armed; }
    // The job runs StartDelayMs later and sends every message to client alone. When client's
    // connection goes (it closed, or gave up waiting), the job ends at the next user as after a Cancel.
    void Arm(TManagerClient &client, const TTransferRequest &request);
    // A "Cancel" takes effect at the next user, and only when the job's own client sent it.
    void Cancel(const TManagerClient &client);

protected:
    // One tick: the start on the first, then one user.
    virtual void Tick() = 0;

    // The terminal of the request for this tick. The first tick finds it, takes its sign-ins off
    // for the job (Finish gives them back) and, with loadUsers, has it load its users and templates.
    // nullptr when it is gone, its link is down or the loading failed: the job has then ended with
    // the "missing terminal" message, with the terminal's name when it cannot be reached at the first
    // tick, or with LinkLostText().
    TTerminalControl *BeginTick(bool loadUsers);
    // The failure text of a job whose terminal's link went: it names the terminal, not a user.
    QString LinkLostText() const;
    // Ends the job with code 0 and the reason.
    void Fail(const QString &reason);
    void Send(const QString &message);
    void Pause();
    // Every way out: the terminal is enabled again, the final message sent, the job idle.
    void Finish(const QString &message);

    TTransferRequest Request;
    bool Cancelled = false;
    bool Started = false; // the first tick has run
    int Index = 0;        // the next staff number

private:
    void EnableTerminalAgain();

    TMachineList &Machines;
    QPointer<TManagerClient> Client;
    QMetaObject::Connection ClientGone;
    QPointer<TTerminalControl> Control;
    QString TerminalName;
    bool TerminalDisabled = false;
    bool Armed = false;
    QTimer Timer;
};

// "ViewUser": one step per user stored on the terminal.
class TViewUserJob final : public TTransferJob {
public:
    explicit TViewUserJob(TMachineList &machines, QObject *parent = nullptr);

protected:
    void Tick() override;
};

// "GetUserData": the templates of the listed employees from the terminal into Staff.
class TGetUserDataJob final : public TTransferJob {
public:
    TGetUserDataJob(TMachineList &machines, TRWDatabaseClass &database, QObject *parent = nullptr);

protected:
    void Tick() override;

private:
    TRWDatabaseClass &Database;
};

// "SetUserData": the listed employees to the terminal (name, privilege, the terminal user
// password), then their templates.
class TSetUserDataJob final : public TTransferJob {
public:
    TSetUserDataJob(TMachineList &machines, TRWDatabaseClass &database, const QString &terminalUserPassword,
                    QObject *parent = nullptr);

protected:
    void Tick() override;

private:
    enum class TPhase { Users, Templates };
    // What the open batch holds for one employee.
    struct TWritten {
        int Num = 0;
        bool Finger1 = false;
        bool Finger2 = false;
        bool Face = false;
    };

    enum class TNext { Row, PhaseDone, Ended };
    // Moves to the next listed employee that has a Staff row, read into staff with the columns given
    // (and his Num); PhaseDone when none is left, Ended when the job was cancelled or a read failed and
    // the job has ended.
    TNext NextEmployee(TTerminalControl &terminal, const QStringList &columns, TStaffRecord &staff);
    // Handles the next user of the phase: true when the tick is over (paused, or the job ended),
    // false when the phase has no user left.
    bool WriteNextUser(TTerminalControl &terminal);
    bool WriteNextTemplates(TTerminalControl &terminal);
    // Opens the phase's batch; false when it could not be opened and the job has ended.
    bool OpenBatch(TTerminalControl &terminal);
    // Applies the phase's batch and sends a Stored step for the employees it completed (all it
    // carried when the terminal took the batch, else those it is found to hold). A terminal that
    // refused part of it, or whose link failed, ends the job, naming the first employee it did not
    // take, rather than reporting success: false then.
    bool ApplyBatch(TTerminalControl &terminal);
    // Whether the phase's batch is the last one the request needs: the templates batch when
    // templates are wanted, else the users batch.
    bool CompletesUsers() const;
    QList<int> WrittenNums() const;
    // The employees of the batch that the terminal holds with everything the batch wrote of them.
    QList<int> Held(TTerminalControl &terminal) const;
    // The first employee of the phase that the terminal has not taken yet.

    TRWDatabaseClass &Database;
    const QString &TerminalUserPassword;
    TPhase Phase = TPhase::Users;
    QList<TWritten> Written;
};
