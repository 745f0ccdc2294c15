#pragma once
// An emulated attendance terminal on the network, speaking the terminal link protocol
// (LinkProtocol.md): it checks the communication password, holds a machine number, a clock, users
// with fingerprint and face templates, stored sign-in records and capacities, and sends live events
// to the controls that subscribed to them.
//
// The terminal serves its socket on its own thread, so a control may make blocking calls to it from
// the thread that owns this object (tests run both in one process). Every public method is
// thread-safe and may be called from any thread but the terminal's own; each runs to its end on the
// terminal's thread before it returns, so its effect (a live event written to the connections, a
// record stored) has happened when it returns.

#include "LinkProtocol.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <array>
#include <optional>

struct TEmulatedUser {
    QString Enroll; // enroll number text: 1 to 24 characters, no blanks
    QString Name;
    QString Password;
    int Privilege = 0; // 0 user .. 3 administrator
    bool Enabled = true;
    std::array<QString, Link::FingerCount> Fingers; // templates of fingers 0 and 1, empty = none
    QString Face;                                   // face template, empty = none
};

using TEmulatedRecord = Link::TRecord;

struct TTerminalEmulatorSettings {
    QString Address = QStringLiteral("0.0.0.0"); // numeric listening address
    int Port = Link::DefaultPort;                // 0: any free port (read back with Port())
    int MachineNumber = 1;
    int CommPassword = 0; // 0 = none; 0 .. 999999
    int UserCapacity = 3000;
    int FingerprintCapacity = 3000;
    int FaceCapacity = 1200;
    // After this many wrong password proofs in a row from one address, that address is refused for
    // LockoutMs, whatever proof it sends.
    int MaxFailedProofs = 3;
    int LockoutMs = 60000;
    // Users, templates, stored records and the clock offset are kept here across restarts: read when
    // the emulator is made, written before the terminal answers or announces a change (records kept
    // and erased in a journal beside it, "<file>.journal"). Empty: kept in memory only, for the life
    // of the object.
    QString StateFile;
};

class TTerminalEmulator : public QObject {
    Q_OBJECT
public:
    explicit TTerminalEmulator(const TTerminalEmulatorSettings &settings, QObject *parent = nullptr);
    ~TTerminalEmulator() override; // stops and keeps the state

    // Listens. False with ErrorString() when the address or port cannot be had, or when the state
    // file could not be read (a damaged state file is neither used nor overwritten).
    bool Start();
    // Closes every connection and the listening socket and writes the state file: the terminal is
    // switched off. A later Start() listens on the same port again, also when it was chosen freely.
    void Stop();
    bool IsListening() const;
    QString ErrorString() const;
    // The listening port (the one chosen when the settings said 0); 0 before the first Start().
    int Port() const;
    const TTerminalEmulatorSettings &Settings() const { return InitialSettings; }
    // Connections whose password was accepted.
    int ConnectionCount() const;

    // A live sign-in: stores the record (terminal clock, this verify mode) and sends the live event;
    // with verifyFirst a verification of the user is sent before it. False, and nothing happens, while
    // the terminal is disabled or when the enroll number is not valid.
    bool SignIn(const QString &enroll, bool verifyFirst, int verifyMode = Link::vmFingerprint);
    // A failed verification (user id -1); false while the terminal is disabled.
    bool VerifyFailed();
    void RaiseAlarm(int type);

    // Adds count stored records spread evenly from the start of from to the end of to, the enroll
    // numbers taken in turn from enrolls, or from the stored users when none are given.
    bool AddStoredRecords(int count, const QDate &from, const QDate &to, const QStringList &enrolls = {},
                          QString *error = nullptr);
    // Enrolls a user on the terminal itself, or rewrites the fields of one already there; the templates
    // that are given are stored too.
    bool AddUser(const TEmulatedUser &user, QString *error = nullptr);

    QList<TEmulatedUser> Users() const;
    std::optional<TEmulatedUser> User(const QString &enroll) const;
    QList<TEmulatedRecord> StoredRecords() const;
    int StoredRecordCount() const;
    // Voice prompts played, in order.
    QList<int> PlayedPrompts() const;
    // Live events raised, in order: "attendance <enroll>", "verify <user id>", "alarm <type>".
    QStringList SentEvents() const;
    bool IsEnabled() const;
    QDateTime Clock() const;
    // Puts the clock this many seconds ahead of the host clock (negative: behind).
    void SetClockOffset(qint64 seconds);
    // false: the terminal keeps its connections but answers no request and sends no event, like a
    // terminal that hangs.
    void SetAnswering(bool answering);
    // Answers each request of a connected control this many milliseconds late (0: at once), like a
    // slow terminal; the terminal does nothing else meanwhile.
    void SetAnswerDelay(int delayMs);

    // The words of a voice prompt.
    static QString PromptText(int index);

signals:
    // A line worth showing (voice prompt played, live event sent, connection, refusal), emitted on
    // the terminal's thread.
    void Report(const QString &line);

private:
    class TCore;
    template <typename F> auto OnTerminalThread(F work) const;

    const TTerminalEmulatorSettings InitialSettings;
    QThread Thread;
    TCore *Core;
};
