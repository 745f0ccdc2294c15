#pragma once
// The three streamed jobs of the manager-server protocol (users of a terminal, templates from a
// terminal into Staff, employees with their templates to a terminal). Each runs as a timer-driven
// state machine on the main thread: one user per tick and a pause between users, so that every
// other request, live sign-in and timer is served in between. A tick's terminal calls run on the
// terminal's own link (OnTerminal) and the tick goes on with their result on the main thread; a
// terminal that does not answer within AnswerTimeoutMs ends the job. A tick's database work runs on the
// management port's database thread (OnDatabase), within that connection's bounds, and goes on likewise.

#include "DatabaseSchema.h"
#include "DatabaseThread.h"
#include "ManagerClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class TMachineList;
struct TStaffRecord;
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
    // How long one step waits for its terminal's answer (a whole user list may be read in one).
    int AnswerTimeoutMs = 30000;

    // From the accepted Start until the job has ended and its terminal takes sign-ins again.
    bool Busy() const { return Armed || Ending; }
    // The job runs StartDelayMs later and sends every message to client alone. When client's
    // connection goes (it closed, or gave up waiting), the job ends at the next user as after a Cancel.
    void Arm(TManagerClient &client, const TTransferRequest &request);
    // A "Cancel" takes effect at the next user, and only when the job's own client sent it.
    void Cancel(const TManagerClient &client);

protected:
    // One tick, about one user; the terminal has been found connected, and before the first tick
    // taken off sign-ins and, with LoadsUsers, has loaded its users and templates. Begin comes first.
    virtual void Begin() {}
    virtual void Tick() = 0;
    virtual bool LoadsUsers() const { return true; }

    // Runs work on the terminal's link (it gets the control and the machine number), then then with
    // its result on the main thread, unless the job ended meanwhile. A terminal removed meanwhile
    // ends the job with the "missing terminal" message; one that does not answer in time with
    // UnansweredText().
    template <typename TWork, typename TThen> void OnTerminal(TWork work, TThen then)
    {
        using TValue = decltype(work(std::declval<TTerminalControl &>(), 0));
        auto value = std::make_shared<std::optional<TValue>>();
        PostStep(
            [work = std::move(work), value](TTerminalControl &control, int machID) { *value = work(control, machID); },
            [then = std::move(then), value] { then(std::move(**value)); });
    }
    // Work on the link that nobody waits for; it runs after everything posted before.
    void OnTerminalLater(std::function<void(TTerminalControl &, int)> work);
    // Runs work on the database thread with its connection (TDatabaseThread::Run), then then with its
    // result on the main thread, unless the job ended meanwhile.
    template <typename TWork, typename TThen> void OnDatabase(TDatabaseThread &database, TWork work, TThen then)
    {
        const quint64 step = ++Steps;
        database.Run(
            std::move(work),
            [this, step, then = std::move(then)](auto outcome) {
                if (Armed && step == Steps)
                    then(std::move(outcome));
            },
            this);
    }
    // The failure text of a job whose terminal's link went: it names the terminal, not a user.
    QString LinkLostText() const;
    QString UnansweredText() const;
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
    // The timer's tick: finds the terminal, readies it on the first tick, then Tick().
    void Step();
    void PostStep(std::function<void(TTerminalControl &, int)> work, std::function<void()> then);
    void EnableTerminalAgain();

    TMachineList &Machines;
    QPointer<TManagerClient> Client;
    QMetaObject::Connection ClientGone;
    QPointer<TTerminalControl> Control;
    QString TerminalName;
    bool TerminalDisabled = false;
    bool Armed = false;
    bool TerminalSilent = false; // a step found the terminal not answering
    bool Ending = false;         // the terminal is being given its sign-ins back
    quint64 Steps = 0;           // a step's answer that comes after its job moved on finds a newer count
    QTimer Timer;
    QTimer AnswerTimer;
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
    TGetUserDataJob(TMachineList &machines, TDatabaseThread &database, QObject *parent = nullptr);

protected:
    void Tick() override;

private:
    TDatabaseThread &Database;
};

// "SetUserData": the listed employees to the terminal (name, privilege, the terminal user
// password), then their templates.
class TSetUserDataJob final : public TTransferJob {
public:
    TSetUserDataJob(TMachineList &machines, TDatabaseThread &database, const QString &terminalUserPassword,
                    QObject *parent = nullptr);

protected:
    void Begin() override;
    void Tick() override;
    bool LoadsUsers() const override { return false; }

private:
    enum class TPhase { Users, Templates };
    // What the open batch holds for one employee.
    struct TWritten {
        int Num = 0;
        bool Finger1 = false;
        bool Finger2 = false;
        bool Face = false;
    };

    // The next listed employee that has a Staff row, read with the columns given (and his Num), goes
    // to then; when the phase has no one left its batch is applied instead, and the job ends when it
    // was cancelled or a read failed.
    void NextEmployee(const TColumnList &columns, std::function<void(const TStaffRecord &staff)> then);
    // Writes the next employee of the phase and pauses.
    void WriteNextUser();
    void WriteNextTemplates();
    void WriteUser(const TStaffRecord &staff);
    void WriteTemplates(const TStaffRecord &staff);
    // Opens the phase's batch, then goes on with the tick; the job ends when it cannot be opened.
    void OpenBatch();
    // Applies the phase's batch and sends a Stored step for the employees it completed (all it
    // carried when the terminal took the batch, else those it is found to hold). A terminal that
    // refused part of it, or whose link failed, ends the job, naming the first employee it did not
    // take, rather than reporting success; else the next phase begins or the job is done.
    void ApplyBatch();
    // Whether the phase's batch is the last one the request needs: the templates batch when
    // templates are wanted, else the users batch.
    bool CompletesUsers() const;
    QList<int> WrittenNums() const;
    // The employees of the batch that the terminal holds with everything the batch wrote of them; on
    // the terminal's link.
    static QList<int> Held(TTerminalControl &terminal, int machID, TPhase phase, const QList<TWritten> &written);

    TDatabaseThread &Database;
    const QString &TerminalUserPassword;
    TPhase Phase = TPhase::Users;
    bool BatchOpen = false;
    QList<TWritten> Written;
};
