// The terminal control against an emulated terminal on a loopback port, and against terminals and
// clients that break the link protocol.
#include "FakeTerminal.h"
#include "MessageFraming.h"
#include "TerminalControl.h"
#include "TerminalEmulator.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <functional>
#include <memory>

// Registering TConnectFailure as a metatype lets it serve as a QTest data column and be read back
// with QFETCH in the data-driven connection tests.
Q_DECLARE_METATYPE(TTerminalControl::TConnectFailure)

namespace {

// The emulators are all set to this machine number, so calls that pass any other number are
// expected to fail, as callsForAnotherMachineNumberFail shows.
constexpr int Machine = 7;

// The capacities are kept small so the tests can reach them: three users, four fingerprints and
// two faces. For example, badWritesAreRefused enrolls three users and two faces, so a fourth user
// or a third face must be refused.
TTerminalEmulatorSettings LoopbackSettings(const QString &stateFile = {}, int password = 0)
{
    TTerminalEmulatorSettings settings;
    settings.Address = QStringLiteral("127.0.0.1");
    // The tests never use a fixed port. They read the listening port back with Emulator->Port(),
    // and the restart test expects the same port again after Stop and Start.
    settings.Port = 0;
    settings.MachineNumber = Machine;
    settings.CommPassword = password;
    settings.UserCapacity = 3;
    settings.FingerprintCapacity = 4;
    settings.FaceCapacity = 2;
    settings.StateFile = stateFile;
    return settings;
}

// Only the enroll number and name are set. Fingers and Face stay empty, and later checks rely on
// that, such as Fingers[0] being empty or a user counting no templates.
TEmulatedUser MakeUser(const QString &enroll, const QString &name)
{
    TEmulatedUser user;
    user.Enroll = enroll;
    user.Name = name;
    return user;
}

} // namespace

// Each test either builds its own emulator and control as locals, or uses the two owned members
// through StartConnected. The temporary folder holds the state file, and init empties it before
// every test and every data row.
class TestTerminalControl : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;
    // Both members are set by StartConnected or by a test directly, and they are released in
    // cleanup.
    std::unique_ptr<TTerminalEmulator> Emulator;
    std::unique_ptr<TTerminalControl> Control;

    // The emulator keeps a second file next to this one, with ".journal" appended. init and the
    // crash-copy test handle both files.
    QString StateFile() const { return Dir.filePath(QStringLiteral("terminal.json")); }

    // A running emulator (state file in the test's folder) and a control connected to it.
    void StartConnected(int password = 0)
    {
        // Because the emulator gets the fixture's state file, its users and records persist across
        // Stop/Start, which the restart test depends on.
        Emulator = std::make_unique<TTerminalEmulator>(LoopbackSettings(StateFile(), password));
        QVERIFY2(Emulator->Start(), qPrintable(Emulator->ErrorString()));
        Control = std::make_unique<TTerminalControl>();
        // The password must be set before Connect_Net, because the connect step is where both
        // sides prove it. A value outside the accepted range would make SetCommPassword return
        // false.
        QVERIFY(Control->SetCommPassword(password));
        QVERIFY(Control->Connect_Net(QStringLiteral("127.0.0.1"), Emulator->Port()));
    }

private slots:
    void init()
    {
        QVERIFY(Dir.isValid());
        // Any file left by an earlier test would be loaded by the next emulator. Removing both
        // files makes every test start with no users and no records.
        QFile::remove(StateFile());
        QFile::remove(StateFile() + QStringLiteral(".journal"));
    }

    void cleanup()
    {
        // The control is released first, so its link closes while the emulator is still running.
        Control.reset();
        Emulator.reset();
    }

    // A terminal password of -1 is a marker for "no terminal at the port". The test clamps it to 0
    // for the settings, starts the emulator only to get a free port, and then stops it, so the
    // connect attempt fails as a network failure rather than a refused password.
    void connectionChecksThePassword_data()
    {
        QTest::addColumn<int>("terminalPassword");
        QTest::addColumn<int>("controlPassword");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<TTerminalControl::TConnectFailure>("failure");
        using F = TTerminalControl::TConnectFailure;
        QTest::newRow("none") << 0 << 0 << true << F::None;
        QTest::newRow("right") << 123456 << 123456 << true << F::None;
        QTest::newRow("wrong") << 123456 << 123457 << false << F::PasswordRefused;
        QTest::newRow("missing") << 42 << 0 << false << F::PasswordRefused;
        QTest::newRow("given to a terminal without one") << 0 << 42 << false << F::PasswordRefused;
        QTest::newRow("no terminal at the port") << -1 << 0 << false << F::Network;
    }

    void connectionChecksThePassword()
    {
        QFETCH(int, terminalPassword);
        QFETCH(int, controlPassword);
        QFETCH(bool, accepted);
        QFETCH(TTerminalControl::TConnectFailure, failure);
        // std::max turns the -1 marker into 0, so the emulator can still be built and started.
        TTerminalEmulator emulator(LoopbackSettings({}, std::max(terminalPassword, 0)));
        QVERIFY(emulator.Start());
        const int port = emulator.Port();
        // The port is read before stopping, so the control still dials a port that now has no
        // listener.
        if (terminalPassword < 0)
            emulator.Stop();
        TTerminalControl control;
        QSignalSpy connected(&control, &TTerminalControl::OnConnected);
        QVERIFY(control.SetCommPassword(controlPassword));
        // The result, the recorded failure kind and IsConnected must all agree, so a refused
        // connect never leaves a half-open link.
        QCOMPARE(control.Connect_Net(QStringLiteral("127.0.0.1"), port), accepted);
        QCOMPARE(control.LastConnectFailure(), failure);
        QCOMPARE(control.IsConnected(), accepted);
        QDateTime time;
        // The device-time call checks that an accepted link is usable and a refused one is not.
        QCOMPARE(control.GetDeviceTime(Machine, time), accepted);
        // QTRY is used because the emulator's side may settle after the control's call returns. A
        // refused connection must not be counted as a connection.
        QTRY_COMPARE(emulator.ConnectionCount(), accepted ? 1 : 0);
        QTRY_COMPARE(connected.count(), accepted ? 1 : 0);
    }

    void wrongPasswordsLockTheAddressForAWhile()
    {
        TTerminalEmulatorSettings settings = LoopbackSettings({}, 123456);
        // A short lockout keeps the test fast. The failed-attempt limit comes from the emulator's
        // own default, MaxFailedProofs.
        settings.LockoutMs = 300;
        TTerminalEmulator emulator(settings);
        QVERIFY(emulator.Start());
        QSignalSpy reports(&emulator, &TTerminalEmulator::Report);
        TTerminalControl control;
        QVERIFY(control.SetCommPassword(111111));
        // Each wrong proof counts toward the limit, so after this loop the loopback address is
        // locked.
        for (int attempt = 0; attempt < settings.MaxFailedProofs; ++attempt)
            QVERIFY(!control.Connect_Net(QStringLiteral("127.0.0.1"), emulator.Port()));
        // Locked: even the right password is refused, and that refusal does not lengthen the lock.
        QVERIFY(control.SetCommPassword(123456));
        QVERIFY(!control.Connect_Net(QStringLiteral("127.0.0.1"), emulator.Port()));
        // The emulator reports the lockout through its Report signal, and the test looks for the
        // lockout wording in the last report.
        QTRY_VERIFY(!reports.isEmpty() && reports.last().first().toString().contains(QStringLiteral("次数过多")));
        // QTRY polls Connect_Net about every 50 ms until the lock lapses. If a refused attempt
        // during the lock extended it, these repeated calls would keep it locked and the 5000 ms
        // limit would be reached.
        QTRY_VERIFY_WITH_TIMEOUT(control.Connect_Net(QStringLiteral("127.0.0.1"), emulator.Port()), 5000);
        // Only the finally accepted connection is counted. None of the refused attempts before it
        // are.
        QTRY_COMPARE(emulator.ConnectionCount(), 1);
    }

    void passwordOutOfRangeIsRefused()
    {
        TTerminalControl control;
        // These values sit just outside the range the other tests use (0 to 999999, as in 123456).
        // The call rejects them itself, before any connection is tried.
        QVERIFY(!control.SetCommPassword(-1));
        QVERIFY(!control.SetCommPassword(1000000));
    }

    // A control that is not connected fails every call at once.
    void unconnectedControlFailsEveryCall()
    {
        TTerminalControl control;
        // The overall limit of 2000 ms is well under what a 500 ms wait per call would add up to,
        // so every failure here must come without waiting for the time-out.
        control.TimeoutMs = 500;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!control.Connect_Net(QStringLiteral("127.0.0.1"), 1)); // nobody listens on port 1
        // The three connects cover three cases: a closed port, an empty host, and port 70000,
        // which is beyond the 16-bit port range.
        QVERIFY(!control.Connect_Net(QString(), 4370));
        QVERIFY(!control.Connect_Net(QStringLiteral("127.0.0.1"), 70000));
        QString text;
        QDateTime time;
        int number = 0;
        bool flag = false;
        QVERIFY(!control.IsConnected());
        QVERIFY(!control.RegEvent(1, 65535));
        QVERIFY(!control.EnableDevice(1, false));
        QVERIFY(!control.GetDeviceTime(1, time));
        QVERIFY(!control.SetDeviceTime(1));
        QVERIFY(!control.GetDeviceStatus(1, 2, number));
        QVERIFY(!control.ReadGeneralLogData(1));
        QVERIFY(!control.SSR_GetGeneralLogData(1, text, number, number, time, number));
        QVERIFY(!control.ClearGLog(1));
        QVERIFY(!control.PlayVoiceByIndex(1, 9));
        QVERIFY(!control.SendClearGLog(1));
        QVERIFY(!control.SendPlayVoiceByIndex(1, 9));
        // With nothing queued by SendClearGLog or SendPlayVoiceByIndex, FinishSent returns an
        // empty list of results.
        QVERIFY(control.FinishSent().empty());
        QVERIFY(!control.ClearKeeperData(1));
        QVERIFY(!control.SSR_DeleteEnrollDataExt(1, "1", 12));
        QVERIFY(!control.RefreshData(1));
        QVERIFY(!control.ReadAllUserID(1));
        QVERIFY(!control.ReadAllTemplate(1));
        QVERIFY(!control.SSR_GetAllUserInfo(1, text, text, text, number, flag));
        QVERIFY(!control.SSR_SetUserInfo(1, "1", "a", "", 0, true));
        QVERIFY(!control.GetUserTmpExStr(1, "1", 0, number, text, number));
        QVERIFY(!control.SetUserTmpExStr(1, "1", 0, 1, "T"));
        QVERIFY(!control.GetUserFaceStr(1, "1", 50, text, number));
        QVERIFY(!control.SetUserFaceStr(1, "1", 50, "F", 1));
        QVERIFY(!control.BeginBatchUpdate(1, 1));
        QVERIFY(!control.BatchUpdate(1));
        QVERIFY(!control.CancelBatchUpdate(1));
        // Disconnect on a control that was never connected is also expected to return at once.
        control.Disconnect();
        QVERIFY(elapsed.elapsed() < 2000);
    }

    void callsForAnotherMachineNumberFail()
    {
        StartConnected();
        QDateTime time;
        // A wrong machine number fails only that call. The link stays up and the correct number
        // works right after.
        QVERIFY(!Control->GetDeviceTime(Machine + 1, time));
        QVERIFY(Control->IsConnected());
        QVERIFY(Control->GetDeviceTime(Machine, time));
    }

    void clockIsReadAndSetToThisComputersClock()
    {
        StartConnected();
        // The emulated clock is set three hours behind. Reading it then gives a time about 10800
        // seconds earlier than now, within the 2 second tolerance.
        Emulator->SetClockOffset(-3 * 3600);
        QDateTime time;
        QVERIFY(Control->GetDeviceTime(Machine, time));
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime()) - 3 * 3600) <= 2);
        // SetDeviceTime takes no time argument and sets this computer's current time. After it,
        // both the control's reading and the emulator's own Clock() match now within 2 seconds.
        QVERIFY(Control->SetDeviceTime(Machine));
        QVERIFY(Control->GetDeviceTime(Machine, time));
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) <= 2);
        QVERIFY(qAbs(Emulator->Clock().secsTo(QDateTime::currentDateTime())) <= 2);
    }

    // Each row pairs a status item with the value expected after the two users below are added.
    // The capacity rows repeat the numbers from LoopbackSettings (3, 4 and 2).
    void countersFollowUsersAndTemplates_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("expected");
        QTest::newRow("users") << 2 << 2;
        QTest::newRow("user capacity") << 8 << 3;
        // There are three fingerprints: two from the first user and one from the second. Only the
        // first user has a face, so the face count is 1.
        QTest::newRow("fingerprints") << 3 << 3;
        QTest::newRow("fingerprint capacity") << 7 << 4;
        QTest::newRow("faces") << 21 << 1;
        QTest::newRow("face capacity") << 22 << 2;
    }

    void countersFollowUsersAndTemplates()
    {
        QFETCH(int, item);
        QFETCH(int, expected);
        StartConnected();
        TEmulatedUser first = MakeUser("1", "甲");
        first.Fingers = {"F1-0", "F1-1"};
        first.Face = "FACE1";
        TEmulatedUser second = MakeUser("2", "乙");
        // The second user gets a template only in slot 1, so slot 0 stays empty and does not
        // count.
        second.Fingers[1] = "F2-1";
        QVERIFY(Emulator->AddUser(first));
        QVERIFY(Emulator->AddUser(second));
        int value = -1;
        QVERIFY(Control->GetDeviceStatus(Machine, item, value));
        QCOMPARE(value, expected);
    }

    void unknownCounterFails()
    {
        StartConnected();
        int value = -1;
        // Item 6 is not one of the known items. The call fails, leaves the output at -1 and keeps
        // the link.
        QVERIFY(!Control->GetDeviceStatus(Machine, 6, value));
        QCOMPARE(value, -1);
        QVERIFY(Control->IsConnected());
    }

    // More records than one part holds, stored and live, read back in order and then erased.
    void storedRecordsAreReadInBulkAndCleared()
    {
        StartConnected();
        // Twice the part size plus 17 makes the read span three parts, the last one partial. For
        // example, with 100 per part that is 217 stored records.
        const int count = Link::RecordsPerPart * 2 + 17;
        // The stored records alternate between the two enroll numbers, which is why the loop
        // expects 1001 on even positions. All dates fall within March 2026.
        QVERIFY(Emulator->AddStoredRecords(count, QDate(2026, 3, 1), QDate(2026, 3, 31), {"1001", "1002"}));
        // This live sign-in comes after the stored ones, so it is read last with the face verify
        // mode and the current time.
        QVERIFY(Emulator->SignIn(QStringLiteral("甲3"), false, Link::vmFace));
        QVERIFY(Control->ReadGeneralLogData(Machine));
        QString enroll;
        int verifyMode = -1, inOutMode = -1, workCode = -1;
        QDateTime time;
        int read = 0;
        QDateTime previous;
        // The loop ends when the call returns false after the last record. The output variables
        // still hold that last record, which the checks after the loop read.
        while (Control->SSR_GetGeneralLogData(Machine, enroll, verifyMode, inOutMode, time, workCode)) {
            if (read < count) {
                QCOMPARE(enroll, read % 2 == 0 ? QStringLiteral("1001") : QStringLiteral("1002"));
                QCOMPARE(verifyMode, int(Link::vmFingerprint));
                QVERIFY(time >= QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
                QVERIFY(time < QDateTime(QDate(2026, 4, 1), QTime(0, 0)));
                // Times must never go backwards, so the stored records come back in time order.
                QVERIFY(!previous.isValid() || previous <= time);
                previous = time;
            }
            ++read;
        }
        // The count is all stored records plus the one live sign-in.
        QCOMPARE(read, count + 1);
        QCOMPARE(enroll, QStringLiteral("甲3"));
        QCOMPARE(verifyMode, int(Link::vmFace));
        QCOMPARE(inOutMode, 0);
        QCOMPARE(workCode, 0);
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) <= 2);

        QVERIFY(Control->ClearGLog(Machine));
        QCOMPARE(Emulator->StoredRecordCount(), 0);
        QVERIFY(Control->ReadGeneralLogData(Machine));
        // After the erase, a new read succeeds but yields no records.
        QVERIFY(!Control->SSR_GetGeneralLogData(Machine, enroll, verifyMode, inOutMode, time, workCode));
    }

    void usersAndTemplatesAreWrittenAndReadBack()
    {
        StartConnected();
        // The 2002-character template checks that a long template comes back unchanged, and that
        // the reported length counts characters.
        const QString fingerprint = QString(2000, QLatin1Char('A')) + QStringLiteral("==");
        QVERIFY(Control->SSR_SetUserInfo(Machine, "15", QStringLiteral("张三"), "371942", 3, true));
        // This user is enrolled with an empty password, privilege 0 and disabled. The expected
        // line below therefore has two spaces between the name and the 0.
        QVERIFY(Control->SSR_SetUserInfo(Machine, "16", QStringLiteral("李四"), "", 0, false));
        QVERIFY(Control->SetUserTmpExStr(Machine, "15", 0, 1, fingerprint));
        QVERIFY(Control->SetUserTmpExStr(Machine, "15", 1, 1, "second"));
        QVERIFY(Control->SetUserFaceStr(Machine, "16", 50, "face-of-16", 10));

        // Both bulk reads run before the loop. The users then come back in enroll order, 15 then
        // 16.
        QVERIFY(Control->ReadAllUserID(Machine));
        QVERIFY(Control->ReadAllTemplate(Machine));
        QStringList users;
        QString enroll, name, password;
        int privilege = -1;
        bool enabled = false;
        while (Control->SSR_GetAllUserInfo(Machine, enroll, name, password, privilege, enabled))
            users << QStringLiteral("%1 %2 %3 %4 %5").arg(enroll, name, password).arg(privilege).arg(enabled);
        QCOMPARE(users, QStringList({QStringLiteral("15 张三 371942 3 1"), QStringLiteral("16 李四  0 0")}));

        int flag = 0, length = 0;
        QString text;
        QVERIFY(Control->GetUserTmpExStr(Machine, "15", 0, flag, text, length));
        QCOMPARE(text, fingerprint);
        QCOMPARE(length, fingerprint.size());
        QCOMPARE(flag, 1);
        QVERIFY(Control->GetUserTmpExStr(Machine, "15", 1, flag, text, length));
        QCOMPARE(text, QStringLiteral("second"));
        // User 16 has no fingerprint in slot 0, so the read fails instead of returning empty text.
        QVERIFY(!Control->GetUserTmpExStr(Machine, "16", 0, flag, text, length)); // not enrolled
        QVERIFY(Control->GetUserFaceStr(Machine, "16", 50, text, length));
        QCOMPARE(text, QStringLiteral("face-of-16"));
        QCOMPARE(length, 10);
        // User 15 has no face, and 99 is not enrolled, so both reads fail.
        QVERIFY(!Control->GetUserFaceStr(Machine, "15", 50, text, length));
        QVERIFY(!Control->GetUserFaceStr(Machine, "99", 50, text, length));

        // Rewriting a user keeps his templates.
        QVERIFY(Control->SSR_SetUserInfo(Machine, "15", QStringLiteral("张三丰"), "371942", 0, true));
        // The emulator is checked directly: the name changed, and the long template written
        // earlier is still in slot 0.
        QCOMPARE(Emulator->User("15")->Name, QStringLiteral("张三丰"));
        QCOMPARE(Emulator->User("15")->Fingers[0], fingerprint);
        QVERIFY(Control->IsConnected());
    }

    // Each row names one write that must be refused. The setup fills the user capacity (three
    // users) and the face capacity (two faces), so "capacity" and "face-capacity" both push past a
    // full limit.
    void badWritesAreRefused_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("empty enroll") << QStringLiteral("user");
        QTest::newRow("template of an unknown user") << QStringLiteral("finger-unknown");
        // Slots 0 and 1 are accepted elsewhere. Slot 2 is past them.
        QTest::newRow("finger 2") << QStringLiteral("finger-2");
        QTest::newRow("empty template") << QStringLiteral("finger-empty");
        // Face index 50 is accepted elsewhere. Index 0 is not.
        QTest::newRow("face index 0") << QStringLiteral("face-0");
        // Privilege 3 is accepted in the read-back test. 4 is not.
        QTest::newRow("privilege 4") << QStringLiteral("privilege");
        QTest::newRow("user capacity") << QStringLiteral("capacity");
        QTest::newRow("face capacity") << QStringLiteral("face-capacity");
        QTest::newRow("oversized template") << QStringLiteral("finger-oversized");
    }

    void badWritesAreRefused()
    {
        QFETCH(QString, write);
        StartConnected();
        QVERIFY(Control->SSR_SetUserInfo(Machine, "1", "a", "", 0, true));
        QVERIFY(Control->SSR_SetUserInfo(Machine, "2", "b", "", 0, true));
        QVERIFY(Control->SSR_SetUserInfo(Machine, "3", "c", "", 0, true));
        QVERIFY(Control->SetUserFaceStr(Machine, "1", 50, "F", 1));
        QVERIFY(Control->SetUserFaceStr(Machine, "2", 50, "F", 1));
        const QList<TEmulatedUser> before = Emulator->Users();
        bool written = true;
        // Exactly one branch runs for each row. written starts as true, so a row name with no
        // branch would make the test fail.
        if (write == "user")
            written = Control->SSR_SetUserInfo(Machine, "", "x", "", 0, true);
        else if (write == "finger-unknown")
            written = Control->SetUserTmpExStr(Machine, "9", 0, 1, "T");
        else if (write == "finger-2")
            written = Control->SetUserTmpExStr(Machine, "1", 2, 1, "T");
        else if (write == "finger-empty")
            written = Control->SetUserTmpExStr(Machine, "1", 0, 1, "");
        else if (write == "face-0")
            written = Control->SetUserFaceStr(Machine, "3", 0, "F", 1);
        else if (write == "privilege")
            written = Control->SSR_SetUserInfo(Machine, "1", "a", "", 4, true);
        else if (write == "capacity")
            written = Control->SSR_SetUserInfo(Machine, "4", "d", "", 0, true);
        else if (write == "face-capacity")
            written = Control->SetUserFaceStr(Machine, "3", 50, "F", 1);
        else if (write == "finger-oversized")
            written = Control->SetUserTmpExStr(Machine, "1", 0, 1, QString(Link::MaxTemplateChars + 1, 'T'));
        // After a refused write, the link must stay up and nothing must be partly applied: no
        // extra user, no template in user 1's slot 0, and privilege unchanged at 0.
        QVERIFY(!written);
        QVERIFY(Control->IsConnected());
        QCOMPARE(Emulator->Users().size(), before.size());
        QCOMPARE(Emulator->User("1")->Fingers[0], QString());
        QCOMPARE(Emulator->User("1")->Privilege, 0);
    }

    void batchUpdateIsAppliedOrDropped_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("applied") << true;
        QTest::newRow("cancelled") << false;
    }

    void batchUpdateIsAppliedOrDropped()
    {
        QFETCH(bool, apply);
        StartConnected();
        // Once the batch begins, the writes below return true but are only collected. The emulator
        // holds no user until the batch is applied.
        QVERIFY(Control->BeginBatchUpdate(Machine, 1));
        QVERIFY(Control->SSR_SetUserInfo(Machine, "21", QStringLiteral("王五"), "371942", 0, true));
        QVERIFY(Control->SetUserTmpExStr(Machine, "21", 0, 1, "T21"));
        QVERIFY(Control->SetUserFaceStr(Machine, "21", 50, "F21", 3));
        QVERIFY(Emulator->Users().isEmpty()); // collected, not yet written
        // BatchUpdate applies every collected write, while CancelBatchUpdate discards them. Either
        // one ends the batch.
        QVERIFY(apply ? Control->BatchUpdate(Machine) : Control->CancelBatchUpdate(Machine));
        QVERIFY(Control->RefreshData(Machine));
        if (apply) {
            const auto user = Emulator->User("21");
            QVERIFY(user);
            QCOMPARE(user->Name, QStringLiteral("王五"));
            QCOMPARE(user->Fingers[0], QStringLiteral("T21"));
            QCOMPARE(user->Face, QStringLiteral("F21"));
        } else {
            QVERIFY(Emulator->Users().isEmpty());
        }
        // The batch has ended: writes go straight in again, and a second end finds no batch.
        QVERIFY(!Control->BatchUpdate(Machine));
        QVERIFY(Control->SSR_SetUserInfo(Machine, "22", "x", "", 0, true));
        QVERIFY(Emulator->User("22"));
    }

    void oneUserIsDeletedWithAllHisDataAndAllAreCleared()
    {
        StartConnected();
        TEmulatedUser first = MakeUser("1", "a");
        first.Fingers = {"T0", "T1"};
        first.Face = "F";
        QVERIFY(Emulator->AddUser(first));
        QVERIFY(Emulator->AddUser(MakeUser("2", "b")));
        // Backup number 11 is refused. 12 removes the user together with his templates and face.
        QVERIFY(!Control->SSR_DeleteEnrollDataExt(Machine, "1", 11));
        QVERIFY(Control->SSR_DeleteEnrollDataExt(Machine, "1", 12));
        QVERIFY(!Control->SSR_DeleteEnrollDataExt(Machine, "1", 12)); // gone already
        int value = -1;
        // Items 3 and 21 are the fingerprint and face counts from the counter test. Both drop to
        // 0, because the deleted user owned the only templates.
        QVERIFY(Control->GetDeviceStatus(Machine, 3, value));
        QCOMPARE(value, 0);
        QVERIFY(Control->GetDeviceStatus(Machine, 21, value));
        QCOMPARE(value, 0);
        QCOMPARE(Emulator->Users().size(), 1);
        // A user enrolled again under the number starts without the old templates.
        QVERIFY(Control->SSR_SetUserInfo(Machine, "1", "a", "", 0, true));
        int flag = 0, length = 0;
        QString text;
        // Enrolling the number again does not bring back the deleted user's slot-0 template.
        QVERIFY(!Control->GetUserTmpExStr(Machine, "1", 0, flag, text, length));

        // ClearKeeperData removes every user, so the user count (item 2) reads 0.
        QVERIFY(Control->ClearKeeperData(Machine));
        QVERIFY(Emulator->Users().isEmpty());
        QVERIFY(Control->GetDeviceStatus(Machine, 2, value));
        QCOMPARE(value, 0);
    }

    void disabledTerminalTakesNoSignIns()
    {
        StartConnected();
        QVERIFY(Control->EnableDevice(Machine, false));
        QVERIFY(!Emulator->IsEnabled());
        // A disabled terminal refuses the sign-in and stores no record for it.
        QVERIFY(!Emulator->SignIn("1", false));
        QCOMPARE(Emulator->StoredRecordCount(), 0);
        QVERIFY(Control->EnableDevice(Machine, true));
        QVERIFY(Emulator->SignIn("1", false));
        QCOMPARE(Emulator->StoredRecordCount(), 1);
        // A control that goes away in the middle of a bulk operation does not leave it disabled.
        QVERIFY(Control->EnableDevice(Machine, false));
        Control->Disconnect();
        // The emulator enables itself again once the control that disabled it disconnects. QTRY
        // waits for the emulator to notice the closed link.
        QTRY_VERIFY(Emulator->IsEnabled());
    }

    void liveEventsArriveAsSignals()
    {
        StartConnected();
        // Each spy records the signal's arguments. The attendance signal carries the enroll
        // number, the verify mode and the time at indexes 0 to 2.
        QSignalSpy attendance(Control.get(), &TTerminalControl::OnAttTransactionEx);
        QSignalSpy verify(Control.get(), &TTerminalControl::OnVerify);
        QSignalSpy alarm(Control.get(), &TTerminalControl::OnAlarm);
        QStringList order;
        // The order list mixes verify users and attendance enroll numbers, so one list shows how
        // the two kinds of event interleave.
        connect(Control.get(), &TTerminalControl::OnVerify, this, [&](int user) { order << QString::number(user); });
        connect(Control.get(), &TTerminalControl::OnAttTransactionEx, this,
                [&](const QString &enroll) { order << enroll; });

        // Passing true produces a verify event followed by an attendance. Passing false produces
        // only the attendance, as the 1002 sign-in shows.
        QVERIFY(Emulator->SignIn("1001", true)); // before RegEvent: not sent
        // Waiting 100 ms gives any wrongly sent event time to arrive before the check that none
        // did.
        QTest::qWait(100);
        QCOMPARE(attendance.count(), 0);

        QVERIFY(Control->RegEvent(Machine, 65535));
        QVERIFY(Emulator->SignIn("1001", true));
        QVERIFY(Emulator->SignIn("1002", false, Link::vmFace));
        QVERIFY(Emulator->VerifyFailed());
        Emulator->RaiseAlarm(55);
        // The alarm is the last event raised. Events arrive in order, so once it is seen, all
        // earlier ones have arrived.
        QTRY_COMPARE(alarm.count(), 1);
        QCOMPARE(alarm.at(0).at(0).toInt(), 55);
        // A failed verification shows up as a verify event with user -1.
        QCOMPARE(order, QStringList({"1001", "1001", "1002", "-1"}));
        QCOMPARE(attendance.count(), 2);
        QCOMPARE(attendance.at(1).at(0).toString(), QStringLiteral("1002"));
        QCOMPARE(attendance.at(1).at(1).toInt(), int(Link::vmFace));
        QVERIFY(qAbs(attendance.at(1).at(2).toDateTime().secsTo(QDateTime::currentDateTime())) <= 2);
        QCOMPARE(verify.count(), 2);
        // The emulator's list also holds the pair from the sign-in made before RegEvent, while the
        // control's signals saw only the five events after it.
        QCOMPARE(Emulator->SentEvents(), QStringList({"verify 1001", "attendance 1001", "verify 1001",
                                                      "attendance 1001", "attendance 1002", "verify -1", "alarm 55"}));
        // All three successful sign-ins are stored, whether or not their events were delivered.
        QCOMPARE(Emulator->StoredRecordCount(), 3);
    }

    // The server answers a live sign-in with calls from inside its handler; events that arrive during
    // them follow after the handler, in order.
    void handlersMayCallTheControl()
    {
        // The handler calls the control while still inside the signal. The second sign-in's event
        // must not start a nested handler, so "begin 2" comes only after "end 1".
        StartConnected();
        QVERIFY(Control->RegEvent(Machine, 65535));
        QStringList seen;
        connect(Control.get(), &TTerminalControl::OnAttTransactionEx, this, [&](const QString &enroll) {
            seen << "begin " + enroll;
            QVERIFY(Control->ClearGLog(Machine));
            QVERIFY(Control->PlayVoiceByIndex(Machine, 9));
            seen << "end " + enroll;
        });
        QVERIFY(Emulator->SignIn("1", false));
        QVERIFY(Emulator->SignIn("2", false));
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen, QStringList({"begin 1", "end 1", "begin 2", "end 2"}));
        QCOMPARE(Emulator->PlayedPrompts(), QList<int>({9, 9}));
        // Each handler's ClearGLog erases the record of the sign-in that triggered it, so none
        // remain.
        QCOMPARE(Emulator->StoredRecordCount(), 0);
    }

    void voicePromptsAreRecorded()
    {
        StartConnected();
        QVERIFY(Control->PlayVoiceByIndex(Machine, 3));
        QVERIFY(Control->PlayVoiceByIndex(Machine, 10));
        // Index -1 is refused, and only the accepted indexes are recorded, in call order.
        QVERIFY(!Control->PlayVoiceByIndex(Machine, -1));
        QCOMPARE(Emulator->PlayedPrompts(), QList<int>({3, 10}));
    }

    // Several requests go out before their answers are read; each answer is told in the order sent.
    void pipelinedCallsAreAnsweredInOrder()
    {
        StartConnected();
        QVERIFY(Emulator->SignIn("1", false));
        // The four requests are written without waiting for answers. FinishSent then collects the
        // answers and returns one result per request.
        QVERIFY(Control->SendClearGLog(Machine));
        QVERIFY(Control->SendPlayVoiceByIndex(Machine, 3));
        QVERIFY(Control->SendPlayVoiceByIndex(Machine, -1));
        QVERIFY(Control->SendPlayVoiceByIndex(Machine, 10));
        // The -1 prompt fails without affecting the requests around it: the result list is true,
        // true, false, true.
        QCOMPARE(Control->FinishSent(), std::vector<bool>({true, true, false, true}));
        QCOMPARE(Emulator->PlayedPrompts(), QList<int>({3, 10}));
        QCOMPARE(Emulator->StoredRecordCount(), 0);
        // The results are handed out only once. A second FinishSent has nothing left.
        QVERIFY(Control->FinishSent().empty());
        // A normal call after the pipelined ones works, which shows that no stray answer is left
        // on the link.
        QVERIFY(Control->PlayVoiceByIndex(Machine, 9));
    }

    // Records carry the terminal's numbers, in a read and in the live events; an erase up to a number
    // keeps the records after it, and a read names the newest number even when the log is empty.
    void recordsAreNumberedAndErasedUpToANumber()
    {
        StartConnected();
        QVERIFY(Control->RegEvent(Machine, 65535));
        QSignalSpy attendance(Control.get(), &TTerminalControl::OnAttTransactionEx);
        // The two stored records take numbers 1 and 2. The live sign-in after them gets 3, which
        // the attendance signal carries at argument index 3.
        QVERIFY(Emulator->AddStoredRecords(2, QDate::currentDate(), QDate::currentDate(), {"1"}));
        QVERIFY(Emulator->SignIn("2", false));
        QTRY_COMPARE(attendance.count(), 1);
        QCOMPARE(attendance.at(0).at(3).toLongLong(), 3);
        const auto numbers = [](const std::vector<Link::TRecord> &records) {
            QList<qint64> list;
            for (const Link::TRecord &record : records)
                list << record.Number;
            return list;
        };
        // ReadLog returns the records together with the terminal's newest record number, and an
        // empty optional when the read fails.
        std::optional<TTerminalControl::TLogRead> read = Control->ReadLog(Machine);
        QVERIFY(read);
        QCOMPARE(numbers(read->Records), (QList<qint64>{1, 2, 3}));
        QCOMPARE(read->LastRecord, 3);

        // Erasing up to 2 removes records 1 and 2 and keeps record 3.
        QVERIFY(Control->SendClearGLogUpTo(Machine, 2));
        QCOMPARE(Control->FinishSent(), std::vector<bool>({true}));
        const QList<TEmulatedRecord> kept = Emulator->StoredRecords();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().Number, 3);
        QVERIFY(Control->ClearGLog(Machine));
        read = Control->ReadLog(Machine);
        QVERIFY(read && read->Records.empty());
        // After the whole log is erased, the read has no records but still reports 3 as the newest
        // number.
        QCOMPARE(read->LastRecord, 3);
    }

    // A control of the first version (no challenge of its own) is served as before: no terminal
    // proof, records without numbers, and an erase of the whole log.
    void olderControlIsServedAsBefore()
    {
        // The test speaks the link protocol over a raw socket, the way a first-version control
        // would, with no password and no challenge of its own.
        Emulator = std::make_unique<TTerminalEmulator>(LoopbackSettings());
        QVERIFY(Emulator->Start());
        QVERIFY(Emulator->AddStoredRecords(2, QDate::currentDate(), QDate::currentDate(), {"1"}));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(Emulator->Port()));
        QVERIFY(socket.waitForConnected(3000));
        TMessageReader reader;
        // next keeps reading from the socket for up to 5 seconds until the reader yields a full
        // message. A missing or undecodable message becomes an empty object, so the checks that
        // follow fail instead of crashing.
        const auto next = [&] {
            const QDeadlineTimer deadline(5000);
            std::optional<QString> text;
            while (!(text = reader.Next()) && !deadline.hasExpired()) {
                socket.waitForReadyRead(100);
                reader.Append(socket.readAll());
            }
            return text ? Link::Decode(*text).value_or(QJsonObject()) : QJsonObject();
        };
        const QJsonObject hello = next();
        QCOMPARE(hello.value("hello").toInt(), 1);
        socket.write(Link::Encode(
            {{"op", "connect"}, {"id", 1}, {"proof", Link::PasswordProof(0, hello.value("nonce").toString())}}));
        const QJsonObject connected = next();
        QVERIFY(connected.value("ok").toBool() && !connected.contains("proof"));
        socket.write(Link::Encode({{"op", "readLog"}, {"id", 2}, {"machine", Machine}}));
        // The records come first as a part, then in a final message with the count. Each record
        // has five fields, with no record number.
        const QJsonArray part = next().value("part").toArray();
        QCOMPARE(part.size(), 2);
        QCOMPARE(part.first().toArray().size(), 5);
        QCOMPARE(next().value("count").toInt(), 2);
        // clearLog without an upper bound erases the whole log.
        socket.write(Link::Encode({{"op", "clearLog"}, {"id", 3}, {"machine", Machine}}));
        QVERIFY(next().value("ok").toBool());
        QCOMPARE(Emulator->StoredRecordCount(), 0);
    }

    // Whatever answers at a terminal's address must prove that it knows the communication password
    // too; a terminal that only says yes is not connected.
    void terminalThatCannotProveItselfIsRefused_data()
    {
        // Each impostor value picks a way the fake terminal fails to prove itself, and the row
        // gives the failure the control must report for it.
        QTest::addColumn<int>("impostor");
        QTest::addColumn<TTerminalControl::TConnectFailure>("failure");
        using F = TTerminalControl::TConnectFailure;
        QTest::newRow("no proof") << 0 << F::NoProof;
        QTest::newRow("a made-up proof") << 1 << F::WrongProof;
        // Sending the control's own proof back is refused. A terminal's proof must differ from the
        // control's, so a terminal that merely echoes cannot pass.
        QTest::newRow("the control's own proof sent back") << 2 << F::WrongProof;
        QTest::newRow("a terminal of the first link version") << 3 << F::OldTerminal;
    }
    void terminalThatCannotProveItselfIsRefused()
    {
        QFETCH(int, impostor);
        QFETCH(TTerminalControl::TConnectFailure, failure);
        // Every request is answered with plain success. The second handler builds the answer that
        // should carry the terminal's proof, and it is varied by impostor.
        TFakeTerminal terminal(
            [](const QJsonObject &request) {
                return Link::Encode({{"id", request.value("id")}, {"ok", true}});
            },
            [impostor](const QJsonObject &request) {
                QJsonObject answer{{"ok", true}};
                if (impostor == 1)
                    answer.insert("proof", QString(64, u'0'));
                else if (impostor == 2)
                    answer.insert("proof", request.value("proof"));
                return answer;
            });
        // Row 3 differs only in the greeting version the fake terminal announces.
        if (impostor == 3)
            terminal.HelloVersion = 1;
        TTerminalControl control;
        QVERIFY(control.SetCommPassword(4321));
        QVERIFY(!control.Connect_Net("127.0.0.1", terminal.Port()));
        QCOMPARE(control.LastConnectFailure(), failure);
        // Every failure kind that the rows reach has a non-empty text for display.
        QVERIFY(!TTerminalControl::ConnectFailureText(failure).isEmpty());
        QVERIFY(!control.IsConnected());
        QVERIFY(!control.ClearGLog(1));
    }

    // An event that arrives while a call waits is held back until the call has returned.
    void eventsDuringACallWaitForItsEnd()
    {
        // For every request, the fake terminal sends a verify event first and the answer after it,
        // both in the same write.
        TFakeTerminal terminal([](const QJsonObject &request) {
            const QByteArray event = Link::Encode({{"event", "verify"}, {"user", 5}});
            return event + Link::Encode({{"id", request.value("id")}, {"ok", true}, {"time", "2026-01-02 03:04:05"}});
        });
        TTerminalControl control;
        QVERIFY(control.Connect_Net("127.0.0.1", terminal.Port()));
        QSignalSpy verify(&control, &TTerminalControl::OnVerify);
        QDateTime time;
        QVERIFY(control.GetDeviceTime(1, time));
        // The time text is read as a local date and time.
        QCOMPARE(time, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        // The event arrived before the answer, but the signal fires only after GetDeviceTime has
        // returned. That is why the count is still 0 here and reaches 1 under QTRY.
        QCOMPARE(verify.count(), 0);
        QTRY_COMPARE(verify.count(), 1);
        QCOMPARE(verify.at(0).at(0).toInt(), 5);
    }

    void terminalClosingAfterItsAnswerIsReportedAtOnce()
    {
        TFakeTerminal terminal([](const QJsonObject &request) {
            // The answer is complete before the close, so the call itself succeeds. Only the loss
            // of the link follows.
            return Link::Encode({{"id", request.value("id")}, {"ok", true}}) + TFakeTerminal::CloseConnection;
        });
        TTerminalControl control;
        QVERIFY(control.Connect_Net("127.0.0.1", terminal.Port()));
        QSignalSpy lost(&control, &TTerminalControl::OnDisConnected);
        QVERIFY(control.ClearGLog(1));
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!control.IsConnected());
    }

    // A terminal that breaks the protocol or falls silent costs one call and the link, never more
    // than the time-out.
    void brokenTerminalFailsTheCallAndDropsTheLink_data()
    {
        // Each row is the whole reply the fake terminal gives to the call. The messages carry id 2
        // so that they match the first call after the connect.
        QTest::addColumn<QByteArray>("answer");
        // Keeping the first four bytes of a real frame keeps only its length prefix, so the "half
        // a message" row announces more bytes than it sends.
        const QByteArray header = Link::Encode({{"id", 2}, {"ok", true}}).left(4);
        QByteArray oversized(4, '\0');
        // The length prefix is a four-byte big-endian count. One byte over MaxMessageBytes must be
        // rejected without waiting for the body.
        qToBigEndian<quint32>(quint32(MaxMessageBytes + 1), oversized.data());
        QByteArray empty(4, '\0');
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("not json") << FrameMessage("{ok");
        QTest::newRow("not an object") << FrameMessage("[1,2]");
        QTest::newRow("empty message") << empty;
        QTest::newRow("oversized") << oversized + QByteArray(1000, 'x');
        QTest::newRow("half a message") << header + QByteArray("{\"id\":");
        // A device-time answer that reports success but has no time is a protocol error, not a
        // success.
        QTest::newRow("time missing") << Link::Encode({{"id", 2}, {"ok", true}});
        QTest::newRow("bad time") << Link::Encode({{"id", 2}, {"ok", true}, {"time", "2026-13-01 00:00:00"}});
        QTest::newRow("ok not a flag") << Link::Encode({{"id", 2}, {"ok", "yes"}});
        // The enroll value is a number where a string is expected, so even an event breaks the
        // link.
        QTest::newRow("bad event") << Link::Encode({{"event", "attendance"}, {"enroll", 5}});
        QTest::newRow("close") << TFakeTerminal::CloseConnection;
    }

    void brokenTerminalFailsTheCallAndDropsTheLink()
    {
        QFETCH(QByteArray, answer);
        TFakeTerminal terminal([answer](const QJsonObject &) { return answer; });
        TTerminalControl control;
        // A 400 ms time-out against the 1500 ms limit allows one wait at most. The silent and
        // half-message rows must fail on the time-out, and the others sooner.
        control.TimeoutMs = 400;
        QVERIFY(control.Connect_Net("127.0.0.1", terminal.Port()));
        QSignalSpy lost(&control, &TTerminalControl::OnDisConnected);
        QElapsedTimer elapsed;
        elapsed.start();
        QDateTime time;
        QVERIFY(!control.GetDeviceTime(1, time));
        QVERIFY(elapsed.elapsed() < 1500);
        // After the broken reply the link is gone. The next call fails at once, and exactly one
        // disconnect is signalled.
        QVERIFY(!control.IsConnected());
        QVERIFY(!control.ClearGLog(1));
        QTRY_COMPARE(lost.count(), 1);
    }

    void brokenRecordStreamFailsTheRead_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // part builds a records part with the id of the first call. good is a well-formed record
        // of five fields.
        const auto part = [](const QJsonArray &records) { return Link::Encode({{"id", 2}, {"part", records}}); };
        const QJsonArray good{"1", 1, 0, "2026-01-02 03:04:05", 0};
        // Two records arrive but the final message says 3, so the read must fail instead of
        // returning a short list.
        QTest::newRow("count differs") << part({good, good}) + Link::Encode({{"id", 2}, {"ok", true}, {"count", 3}});
        QTest::newRow("record too short")
            << part({QJsonArray{"1", 1}}) + Link::Encode({{"id", 2}, {"ok", true}, {"count", 1}});
        QTest::newRow("bad record time") << part({QJsonArray{"1", 1, 0, "yesterday", 0}}) +
                                                Link::Encode({{"id", 2}, {"ok", true}, {"count", 1}});
        // No final message follows the part, so the read ends on the time-out.
        QTest::newRow("stops after a part") << part({good});
    }

    void brokenRecordStreamFailsTheRead()
    {
        QFETCH(QByteArray, answer);
        TFakeTerminal terminal([answer](const QJsonObject &) { return answer; });
        TTerminalControl control;
        control.TimeoutMs = 400;
        QVERIFY(control.Connect_Net("127.0.0.1", terminal.Port()));
        // A broken stream fails the whole read. No record from the good part is handed out
        // afterwards, and the link is dropped.
        QVERIFY(!control.ReadGeneralLogData(1));
        QString enroll;
        int number = 0;
        QDateTime time;
        QVERIFY(!control.SSR_GetGeneralLogData(1, enroll, number, number, time, number));
        QVERIFY(!control.IsConnected());
    }

    void silentEmulatorTimesOutAndIsReconnected()
    {
        StartConnected();
        QSignalSpy lost(Control.get(), &TTerminalControl::OnDisConnected);
        Control->TimeoutMs = 300;
        // The emulator stays connected but stops answering, so the call can only end on the
        // time-out.
        Emulator->SetAnswering(false);
        QElapsedTimer elapsed;
        elapsed.start();
        QDateTime time;
        QVERIFY(!Control->GetDeviceTime(Machine, time));
        // The lower bound shows that the control really waited about the time-out, allowing 50 ms
        // for timer slack. The upper bound shows that it did not wait much longer.
        QVERIFY(elapsed.elapsed() >= 250);
        QVERIFY(elapsed.elapsed() < 1500);
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!Control->Connect_Net("127.0.0.1", Emulator->Port())); // greets, but never answers
        Emulator->SetAnswering(true);
        QVERIFY(Control->Connect_Net("127.0.0.1", Emulator->Port()));
        QVERIFY(Control->GetDeviceTime(Machine, time));
        // The failed reconnect did not signal a second loss. Only the first time-out did.
        QCOMPARE(lost.count(), 1);
    }

    // A restarted terminal is reached again on the same port and still holds what it held.
    void reconnectionAfterTheTerminalRestarts()
    {
        StartConnected();
        QSignalSpy lost(Control.get(), &TTerminalControl::OnDisConnected);
        QVERIFY(Control->SSR_SetUserInfo(Machine, "5", QStringLiteral("赵六"), "", 0, true));
        QVERIFY(Emulator->AddStoredRecords(10, QDate(2026, 1, 1), QDate(2026, 1, 1), {"5"}));
        const int port = Emulator->Port();
        // Stopping the emulator closes the control's link from the terminal side, which the
        // control reports as a disconnect.
        Emulator->Stop();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!Control->IsConnected());
        QVERIFY(!Control->Connect_Net("127.0.0.1", port));
        QVERIFY(Emulator->Start());
        // The restarted emulator listens on the same port again, so the control reaches it without
        // a new address.
        QCOMPARE(Emulator->Port(), port);
        QVERIFY(Control->Connect_Net("127.0.0.1", port));
        QVERIFY(Control->ReadAllUserID(Machine));
        QString enroll, name, password;
        int privilege = 0;
        bool enabled = false;
        QVERIFY(Control->SSR_GetAllUserInfo(Machine, enroll, name, password, privilege, enabled));
        QCOMPARE(name, QStringLiteral("赵六"));
        // The user and the ten records come back from the state file that StartConnected gave the
        // emulator.
        QCOMPARE(Emulator->StoredRecordCount(), 10);
    }

    // The state file keeps users, templates, records and the clock across a new emulator.
    void stateFileSurvivesTheProgram()
    {
        {
            // The first emulator is never started. Its changes are still written to the state
            // file, and the second emulator loads them after this block ends.
            TTerminalEmulator emulator(LoopbackSettings(StateFile()));
            TEmulatedUser user = MakeUser("8", QStringLiteral("孙七"));
            user.Fingers[1] = "T81";
            user.Face = "F8";
            QVERIFY(emulator.AddUser(user));
            QVERIFY(emulator.SignIn("8", false));
            emulator.SetClockOffset(600);
        }
        TTerminalEmulator emulator(LoopbackSettings(StateFile()));
        QVERIFY(emulator.Start());
        const auto user = emulator.User("8");
        QVERIFY(user);
        QCOMPARE(user->Name, QStringLiteral("孙七"));
        QCOMPARE(user->Fingers[1], QStringLiteral("T81"));
        QCOMPARE(user->Face, QStringLiteral("F8"));
        QCOMPARE(emulator.StoredRecords().size(), 1);
        QCOMPARE(emulator.StoredRecords().at(0).Enroll, QStringLiteral("8"));
        // The clock offset of 600 seconds is kept, so the loaded clock runs ten minutes ahead of
        // now, within 2 seconds.
        QVERIFY(qAbs(QDateTime::currentDateTime().secsTo(emulator.Clock()) - 600) <= 2);
    }

    // Whatever the terminal acknowledged or announced is on disk when it does: a copy of its files
    // taken at that moment, as a kill would leave them, holds it.
    void acknowledgedChangesAreOnDiskAtOnce()
    {
        // After each step, the state file and its journal are copied as they are at that moment. A
        // fresh emulator loaded from the copy stands in for a restart after a crash.
        StartConnected();
        const QString copy = Dir.filePath(QStringLiteral("copy.json"));
        const auto numbersAfterACrash = [&] {
            for (const QString &suffix : {QString(), QStringLiteral(".journal")}) {
                // QFile::copy does not overwrite an existing file, so the previous copy is removed
                // first. Removing it also ensures that a journal absent now does not linger from
                // an earlier step.
                QFile::remove(copy + suffix);
                if (QFile::exists(StateFile() + suffix))
                    QFile::copy(StateFile() + suffix, copy + suffix);
            }
            TTerminalEmulator copied(LoopbackSettings(copy));
            QList<qint64> numbers;
            for (const TEmulatedRecord &record : copied.StoredRecords())
                numbers << record.Number;
            // The next record's number follows the highest ever kept, also across an erase.
            copied.SignIn(QStringLiteral("99"), false);
            numbers << copied.StoredRecords().last().Number;
            return std::pair(numbers, copied.Users().size());
        };
        // Each step lists the record numbers the copy must hold, followed by the number its next
        // sign-in gets. For example, after "erase up to 2" the records are 3 and 4, and the next
        // number is 5.
        const struct {
            const char *Step;
            std::function<bool()> Do;
            QList<qint64> Numbers; // then the number of the next sign-in
            qsizetype Users;
        } steps[] = {
            {"records added",
             [&] { return Emulator->AddStoredRecords(3, QDate(2026, 1, 5), QDate(2026, 1, 5), {QStringLiteral("1")}); },
             {1, 2, 3, 4},
             0},
            {"sign-in", [&] { return Emulator->SignIn(QStringLiteral("5"), false); }, {1, 2, 3, 4, 5}, 0},
            {"erase up to 2",
             [&] { return Control->SendClearGLogUpTo(Machine, 2) && Control->FinishSent() == std::vector<bool>{true}; },
             {3, 4, 5},
             0},
            {"user written",
             [&] { return Control->SSR_SetUserInfo(Machine, "8", QStringLiteral("孙七"), "", 0, true); },
             {3, 4, 5},
             1},
            {"second sign-in", [&] { return Emulator->SignIn(QStringLiteral("6"), false); }, {3, 4, 5, 6}, 1},
            {"whole log erased", [&] { return Control->ClearGLog(Machine); }, {6}, 1},
        };
        for (const auto &step : steps) {
            QVERIFY2(step.Do(), step.Step);
            const auto [numbers, users] = numbersAfterACrash();
            QVERIFY2(numbers == step.Numbers, step.Step);
            QVERIFY2(users == step.Users, step.Step);
        }
    }

    void damagedStateFileIsNeitherUsedNorOverwritten()
    {
        QFile file(StateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A user with an empty enroll number makes the file unusable as state.
        file.write("{\"users\": [{\"enroll\": \"\"}]}");
        file.close();
        {
            TTerminalEmulator emulator(LoopbackSettings(StateFile()));
            // Start fails with an error that names the file. Adding a user still works, and the
            // checks below expect it to leave the damaged file unchanged.
            QVERIFY(!emulator.Start());
            QVERIFY(emulator.ErrorString().contains(StateFile()));
            QVERIFY(emulator.AddUser(MakeUser("1", "a")));
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file's bytes are exactly what was written, so the emulator neither loaded nor
        // overwrote it.
        QCOMPARE(file.readAll(), QByteArray("{\"users\": [{\"enroll\": \"\"}]}"));
    }

    // Whatever a client sends, the terminal closes only that connection and serves the others.
    void emulatorSurvivesBrokenClients_data()
    {
        // The closed column tells whether the emulator must drop the bad client. A half message is
        // not an error yet, so that client is left waiting.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        QByteArray oversized(4, '\0');
        qToBigEndian<quint32>(quint32(MaxMessageBytes + 1), oversized.data());
        QTest::newRow("not json") << FrameMessage("\x01\x02 garbage") << true;
        QTest::newRow("oversized") << oversized + QByteArray(100, 'x') << true;
        // A request sent before the connect step is refused by closing the connection.
        QTest::newRow("request before connect")
            << Link::Encode({{"id", 1}, {"op", "clearLog"}, {"machine", Machine}}) << true;
        QTest::newRow("no id") << Link::Encode({{"op", "connect"}}) << true;
        QTest::newRow("half a message") << FrameMessage("{\"op\":\"connect\"}").left(10) << false;
    }

    void emulatorSurvivesBrokenClients()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        // The fixture's control stays connected while a second, raw client misbehaves.
        StartConnected();
        QVERIFY(Emulator->AddStoredRecords(3, QDate(2026, 1, 1), QDate(2026, 1, 2), {"1"}));
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, quint16(Emulator->Port()));
        QVERIFY(raw.waitForConnected(2000));
        raw.write(bytes);
        QVERIFY(raw.waitForBytesWritten(2000));
        // Only the broken clients are waited for. A client that sent half a message stays open.
        if (closed)
            QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
        // The control that was already connected can still read, and the stored records are
        // untouched.
        QVERIFY(Control->ReadGeneralLogData(Machine));
        QCOMPARE(Emulator->StoredRecordCount(), 3);
        TTerminalControl other;
        // A new control can still connect and erase the log, so the emulator still takes new
        // connections after the bad client.
        QVERIFY(other.Connect_Net("127.0.0.1", Emulator->Port()));
        QVERIFY(other.ClearGLog(Machine));
    }
};

QTEST_MAIN(TestTerminalControl)
#include "tst_terminalcontrol.moc"
