#pragma once
// The server's control of one attendance terminal, spoken over the terminal link protocol (see
// LinkProtocol.md). One object per terminal. Calls are synchronous, as the server expects of a
// terminal control, and each gives up after TimeoutMs; an object that is not connected fails every
// call but the connection ones. A call that runs into the time-out, or a terminal that breaks the
// protocol or closes the connection, fails the call and loses the link (OnDisConnected).
//
// The link lives on a thread of its own: a call from another thread waits for it there, and Post
// hands the link work without waiting, so that a terminal that hangs holds up only what waits for it.
// Live events arrive as signals on the thread that owns the object, always from its event loop and
// never in the middle of a call: a handler may call the control itself.
//
// Every call that takes a machine number is given the terminal's machine number (MachID);
// enroll numbers are the decimal text of Staff.Num.

#include "LinkProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class TTerminalControl : public QObject {
    Q_OBJECT
public:
    explicit TTerminalControl(QObject *parent = nullptr);
    ~TTerminalControl() override;

    // How long one call waits for the terminal's answer.
    std::atomic<int> TimeoutMs = 3000;

    // Connection. The communication password (0 = none) is sent with the next Connect_Net; the
    // terminal has to prove that it knows it too.
    bool SetCommPassword(int password);
    bool Connect_Net(const QString &address, int port);
    // Why the last Connect_Net failed, for the operator: a terminal that refuses or cannot prove the
    // password, or speaks only the first link version, is told from a network fault.
    enum class TConnectFailure { None, Network, OldTerminal, PasswordRefused, NoProof, WrongProof };
    TConnectFailure LastConnectFailure() const;
    static QString ConnectFailureText(TConnectFailure failure);
    // Harmless when not connected; no OnDisConnected. A call under way on the link gives up at once.
    void Disconnect();
    bool IsConnected() const;

    // Runs work on the link's thread after everything called or posted before, then done on the
    // thread of context (unless context is gone by then). work may make calls; it must not touch
    // what belongs to context's thread.
    void Post(std::function<void()> work, QObject *context, std::function<void()> done);

    // Subscribes to live events (65535: all of them).
    bool RegEvent(int machineNumber, int eventMask);
    // 0 before and 1 after every bulk operation: a disabled terminal takes no sign-ins.
    bool EnableDevice(int machineNumber, bool enabled);

    bool GetDeviceTime(int machineNumber, QDateTime &time);
    // Sets the terminal's clock to this computer's clock.
    bool SetDeviceTime(int machineNumber);
    // item: 2 users, 8 user capacity, 3 fingerprints, 7 fingerprint capacity, 21 faces, 22 face capacity.
    bool GetDeviceStatus(int machineNumber, int item, int &value);

    // Stored sign-in records: ReadGeneralLogData fetches them all, then SSR_GetGeneralLogData gives
    // the next one each call and false after the last.
    bool ReadGeneralLogData(int machineNumber);
    bool SSR_GetGeneralLogData(int machineNumber, QString &enrollNumber, int &verifyMode, int &inOutMode,
                               QDateTime &time, int &workCode);
    // The whole log in one read, each record with its number, and the number of the newest record
    // the terminal ever kept; nullopt when the read failed.
    struct TLogRead {
        std::vector<Link::TRecord> Records;
        qint64 LastRecord = 0;
    };
    std::optional<TLogRead> ReadLog(int machineNumber);
    // Erases the terminal's stored records.
    bool ClearGLog(int machineNumber);

    bool PlayVoiceByIndex(int machineNumber, int index);

    // Pipelined calls, so that several requests of one link go out at once: each Send… writes its
    // request and returns at once (false when not connected or in a call); FinishSent waits for the
    // answers of all sent so far and tells, in the order sent, which said ok. No other call may come in
    // between; a caller on another thread than the link's makes them within one Post.
    bool SendClearGLog(int machineNumber);
    // Erases only the records up to that number: one kept after the caller decided stays.
    bool SendClearGLogUpTo(int machineNumber, qint64 lastRecord);
    bool SendPlayVoiceByIndex(int machineNumber, int index);
    std::vector<bool> FinishSent();

    // Users: ClearKeeperData erases all users; SSR_DeleteEnrollDataExt with backupNumber 12 deletes
    // one user with all his data. RefreshData after every change of users.
    bool ClearKeeperData(int machineNumber);
    bool SSR_DeleteEnrollDataExt(int machineNumber, const QString &enrollNumber, int backupNumber);
    bool RefreshData(int machineNumber);

    // ReadAllUserID / ReadAllTemplate before the reads below. SSR_GetAllUserInfo gives the next user
    // each call and false after the last.
    bool ReadAllUserID(int machineNumber);
    bool ReadAllTemplate(int machineNumber);
    bool SSR_GetAllUserInfo(int machineNumber, QString &enrollNumber, QString &name, QString &password, int &privilege,
                            bool &enabled);
    // privilege 3 = administrator, 0 = user.
    bool SSR_SetUserInfo(int machineNumber, const QString &enrollNumber, const QString &name, const QString &password,
                         int privilege, bool enabled);

    // Fingerprint templates of fingers 0 and 1; get: true = enrolled.
    bool GetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int &flag,
                         QString &templateText, int &length);
    bool SetUserTmpExStr(int machineNumber, const QString &enrollNumber, int fingerIndex, int flag,
                         const QString &templateText);
    // Face template (faceIndex 50); get: true = enrolled. The length of a template is that of its
    // text; SetUserFaceStr's length is not needed.
    bool GetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex, QString &faceText, int &length);
    bool SetUserFaceStr(int machineNumber, const QString &enrollNumber, int faceIndex, const QString &faceText,
                        int length);

    // Batch update: after BeginBatchUpdate(…, 1) writes are collected on the terminal, then applied
    // by BatchUpdate or dropped by CancelBatchUpdate.
    bool BeginBatchUpdate(int machineNumber, int updateFlag);
    bool BatchUpdate(int machineNumber);
    bool CancelBatchUpdate(int machineNumber);

signals:
    // A live sign-in; time is the terminal's own time of the record it keeps in its log, record that
    // record's number (0 when the terminal could not keep it).
    void OnAttTransactionEx(const QString &enrollNumber, int verifyMode, const QDateTime &time, qint64 record);
    // A verification: the user id, or -1 when it failed.
    void OnVerify(int userId);
    void OnAlarm(int alarmType);
    void OnConnected();
    // The link was lost or closed by the terminal.
    void OnDisConnected();

private:
    class TPrivate;
    TPrivate *const d;
};
