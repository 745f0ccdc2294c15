// The management protocol's builders against its readers: what one end writes, the other reads back
// unchanged, whatever the texts hold.

#include "FieldList.h"
#include "ManagerProtocol.h"

#include <QtTest>

using namespace ManagerProtocol;

// Registering TDatabaseSettings with the meta-type system lets it serve as a QTest data column and
// be read back with QFETCH.
Q_DECLARE_METATYPE(TDatabaseSettings)

namespace {

// Returns the fields of message. Where TrySplitFields gives none, it returns a one-field list
// holding a marker text instead, so the reader under test always gets a list and a failed split
// shows up as mismatched values in the comparisons that follow.
QStringList Fields(const QString &message)
{
    const std::optional<QStringList> fields = TrySplitFields(message);
    return fields.value_or(QStringList{QStringLiteral("<not a field list>")});
}

// Texts that the field list has to escape, and some that only look escaped.
void AddAwkwardTexts()
{
    // Every data function that calls this helper gets this single column, which its test reads
    // with QFETCH(QString, text).
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("张三");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("backslash") << QStringLiteral("C:\\KRV\\");
    QTest::newRow("line breaks and tab") << QStringLiteral("one\r\ntwo\tthree");
    // A backslash before a comma and another before an r. A reader that took these as escapes, or
    // unescaped twice, would return a comma or a carriage return instead of the literal
    // characters.
    QTest::newRow("escape look-alike") << QStringLiteral("\\,\\r");
}

} // namespace

class TestManagerProtocol : public QObject {
    Q_OBJECT
private slots:
    void loginRequestCarriesItsTexts_data() { AddAwkwardTexts(); }
    void loginRequestCarriesItsTexts()
    {
        QFETCH(QString, text);
        // The password is the text with '!' appended, so a reader that swapped the two fields or
        // read the login name twice fails one of the comparisons below.
        const TLoginRequest read = ReadLoginRequest(Fields(ServerRequest::Login(text, text + u'!')));
        QCOMPARE(read.Version, Version);
        QCOMPARE(read.LoginName, text);
        QCOMPARE(read.Password, text + u'!');
    }

    void loginReplyNamesTheDatabase_data()
    {
        QTest::addColumn<TDatabaseSettings>("settings");
        // Every text field holds a comma, a backslash or a line break. The port 6543 differs from
        // the 5432 that the fallback rows expect, so a reader falling back to the default port
        // would be caught.
        TDatabaseSettings postgres{TDatabaseEngine::PostgreSql, QStringLiteral("db.local"),   6543,
                                   QStringLiteral("krv,user"),  QStringLiteral("p\\w,d\r\n"), QStringLiteral("Firm,2")};
        QTest::newRow("postgresql") << postgres;
        // Only Address and Name are set; every other field keeps its default-constructed value.
        TDatabaseSettings sqlite;
        sqlite.Address = QStringLiteral("/srv/krv/a,b.db");
        sqlite.Name = QStringLiteral("Other");
        QTest::newRow("sqlite file") << sqlite;
        // A wholly default-constructed value has to round-trip as well, whatever its defaults are.
        QTest::newRow("sqlite defaults") << TDatabaseSettings{};
    }
    void loginReplyNamesTheDatabase()
    {
        QFETCH(TDatabaseSettings, settings);
        // The initial-password flag is one more field of the same reply, so both of its values are
        // sent with each settings row.
        for (const bool initialPassword : {false, true}) {
            const QString reply = ServerReply::LoginAccepted(settings, initialPassword);
            // The database name is checked on the raw reply by position, so readers that take
            // field 8 directly get the name whatever the other fields hold.
            QCOMPARE(GetField(reply, 8), settings.Name);
            const TLoginReply read = ParseLoginReply(reply);
            // The code is read as text, so it is compared with the decimal form of
            // TLoginCode::Accepted.
            QCOMPARE(read.Code, QString::number(int(TLoginCode::Accepted)));
            QCOMPARE(read.Database, settings);
            QCOMPARE(read.InitialPassword, initialPassword);
        }
        // A server that does not say it means no initial password.
        QVERIFY(!ParseLoginReply(QStringLiteral("Login,1,db,5433,u,p,postgresql,Firm")).InitialPassword);
    }

    // Passwords cross with every character the list escapes; a refusal keeps its reason.
    void adminPasswordRoundTrip()
    {
        const QString oldPassword = QStringLiteral("a,b\\c"), newPassword = QStringLiteral("新,密\r\n码");
        // The pointer from TrySplitFields is dereferenced directly, which assumes the builder's
        // output always splits.
        const TAdminPasswordRequest request =
            ReadAdminPasswordRequest(*TrySplitFields(ServerRequest::AdminPassword(oldPassword, newPassword)));
        QCOMPARE(request.OldPassword, oldPassword);
        QCOMPARE(request.NewPassword, newPassword);
        // An empty reason reads back as no refusal at all.
        QCOMPARE(ParseAdminPasswordRefusal(ServerReply::AdminPassword({})), std::nullopt);
        // A reason ending in a full-width comma comes back unchanged.
        QCOMPARE(ParseAdminPasswordRefusal(ServerReply::AdminPassword(QStringLiteral("原密码错误，"))),
                 QStringLiteral("原密码错误，"));
        // A bare reply whose only field after the command is 0 is still read as a refusal. The
        // reader supplies a fixed reason text of its own.
        QCOMPARE(ParseAdminPasswordRefusal(QStringLiteral("AdminPassword,0")), QStringLiteral("密码没有修改。"));
    }

    void loginReplyFillsWhatIsMissing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        // A server that names no database means the default one; no port means the engine's own.
        QTest::newRow("no database name") << "Login,1,db,5433,u,p,postgresql" << 5433 << "KRVData";
        // The trailing comma leaves an empty eighth field, which is read the same as a missing
        // one.
        QTest::newRow("empty database name") << "Login,1,db,5433,u,p,postgresql," << 5433 << "KRVData";
        QTest::newRow("no port") << "Login,1,db,,u,p,postgresql,Firm" << 5432 << "Firm";
        // A port that does not parse as a number is treated like a missing port, so it becomes
        // 5432 and not 0.
        QTest::newRow("port not a number") << "Login,1,db,x,u,p,postgresql,Firm" << 5432 << "Firm";
    }
    void loginReplyFillsWhatIsMissing()
    {
        QFETCH(QString, reply);
        const TLoginReply read = ParseLoginReply(reply);
        // Every row names postgresql, so the fallback port checked in these rows is PostgreSQL's.
        QCOMPARE(read.Database.Engine, TDatabaseEngine::PostgreSql);
        QTEST(read.Database.Port, "port");
        QTEST(read.Database.Name, "name");
    }

    void loginRefusalsKeepTheirCodes_data()
    {
        QTest::addColumn<int>("code");
        // Each refusal code gets its own row, named by its number.
        for (TLoginCode code : {TLoginCode::Refused, TLoginCode::OtherVersion, TLoginCode::DatabaseError})
            QTest::newRow(qPrintable(QString::number(int(code)))) << int(code);
    }
    void loginRefusalsKeepTheirCodes()
    {
        QFETCH(int, code);
        const QString reply = ServerReply::LoginRefused(TLoginCode(code));
        // A refusal still starts with the Login command word, and its code reads back as the same
        // number that was sent.
        QCOMPARE(ReplyCommand(reply), Word::Login);
        QCOMPARE(ParseLoginReply(reply).Code, QString::number(code));
    }

    void machineRecordsComeBackWhole_data() { AddAwkwardTexts(); }
    void machineRecordsComeBackWhole()
    {
        QFETCH(QString, text);
        // The first record fills every field and puts the awkward text into the name, state text
        // and remark. The second has status 0 and empty text fields, so empty fields between
        // commas must keep their positions.
        const QList<TMachineRecord> records{{1, 2, 101, text, QStringLiteral("10.0.0.5"), 4370, text,
                                             QStringLiteral("2026-12-01 08:00"), QStringLiteral("3/3000"),
                                             QStringLiteral("5/1500"), QStringLiteral("0/100"), text},
                                            {2, 0, 102, QStringLiteral("门口"), {}, 5005, {}, {}, {}, {}, {}, {}}};
        const QString reply = ServerReply::Machines(Word::MachineState, records);
        QCOMPARE(ReplyCommand(reply), Word::MachineState);
        // The part before the first RecordBreak is the header, and its field 2 carries the record
        // count, which is "2" here.
        QCOMPARE(GetField(reply.section(RecordBreak, 0, 0), 2), QStringLiteral("2"));
        // ReplyRecords leaves the header out, giving one line per record, as the size comparison
        // checks.
        const QStringList lines = ReplyRecords(reply);
        QCOMPARE(lines.size(), records.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            const TMachineRecord read = ParseMachineRecord(lines.at(i));
            const TMachineRecord &sent = records.at(i);
            QCOMPARE(read.Num, sent.Num);
            QCOMPARE(read.Status, sent.Status);
            QCOMPARE(read.MachID, sent.MachID);
            QCOMPARE(read.MachName, sent.MachName);
            QCOMPARE(read.Address, sent.Address);
            QCOMPARE(read.Port, sent.Port);
            QCOMPARE(read.StateText, sent.StateText);
            QCOMPARE(read.MachineTime, sent.MachineTime);
            QCOMPARE(read.UserUsage, sent.UserUsage);
            QCOMPARE(read.FingerUsage, sent.FingerUsage);
            QCOMPARE(read.FaceUsage, sent.FaceUsage);
            QCOMPARE(read.Remark, sent.Remark);
        }
    }

    void terminalUserComesBackWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("flags");
        QTest::newRow("escaped name, every flag") << QStringLiteral("Li, \\Wei\r\n") << true;
        QTest::newRow("empty name, no flag") << QString() << false;
    }
    void terminalUserComesBackWhole()
    {
        QFETCH(QString, name);
        QFETCH(bool, flags);
        // The enroll number keeps its leading zeros, so it has to travel as text. One flag is the
        // negation of the others, so a reader that shifted or repeated flag fields would mismatch.
        const TTerminalUser sent{QStringLiteral("00042"), name, flags, flags, flags, !flags, flags};
        const QString step = ServerReply::ViewUserProcess(sent);
        // The reply is a step whose step word is Process.
        QVERIFY(IsStep(StepWord(step), Step::Process));
        const TTerminalUser read = ParseTerminalUser(step);
        QCOMPARE(read.Enroll, sent.Enroll);
        QCOMPARE(read.Name, sent.Name);
        QCOMPARE(read.Administrator, sent.Administrator);
        QCOMPARE(read.Enabled, sent.Enabled);
        QCOMPARE(read.Finger1, sent.Finger1);
        QCOMPARE(read.Finger2, sent.Finger2);
        QCOMPARE(read.Face, sent.Face);
    }

    void userDataStartCarriesContentsAndUsers_data()
    {
        QTest::addColumn<bool>("finger1");
        QTest::addColumn<bool>("finger2");
        QTest::addColumn<bool>("face");
        QTest::addColumn<QList<int>>("staff");
        // The staff numbers have different digit counts, so field boundaries cannot be guessed
        // from their width.
        QTest::newRow("everything, three users") << true << true << true << QList<int>{7, 12, 3000};
        QTest::newRow("second finger only, one user") << false << true << false << QList<int>{5};
        // With no users, Announced is "0" and Listed is 0.
        QTest::newRow("no users") << true << false << true << QList<int>{};
    }
    void userDataStartCarriesContentsAndUsers()
    {
        QFETCH(bool, finger1);
        QFETCH(bool, finger2);
        QFETCH(bool, face);
        QFETCH(QList<int>, staff);
        const TUserDataStart read = ReadUserDataStart(
            Fields(ServerRequest::UserDataStart(Word::SetUserData, 103, finger1, finger2, face, staff)));
        QCOMPARE(read.MachID, QStringLiteral("103"));
        // Announced is the count as text, as the builder wrote it; Listed is the number of staff
        // numbers actually read.
        QCOMPARE(read.Announced, QString::number(staff.size()));
        QCOMPARE(read.Finger1, finger1);
        QCOMPARE(read.Finger2, finger2);
        QCOMPARE(read.Face, face);
        QCOMPARE(read.Listed, staff.size());
        QStringList numbers;
        for (int num : staff)
            numbers << QString::number(num);
        QCOMPARE(read.StaffNumbers, numbers);
    }

    void shortUserDataStartShowsAsShort()
    {
        // This start message stops after the announced count of 1, so it carries no flags and no
        // list.
        const TUserDataStart read = ReadUserDataStart(Fields(QStringLiteral("GetUserData,Start,103,1")));
        QCOMPARE(read.Announced, QStringLiteral("1"));
        QVERIFY(!read.Finger1 && !read.Finger2 && !read.Face);
        // A negative Listed marks an absent list. This tells it apart from an empty list, which
        // gives Listed 0 in the "no users" row.
        QVERIFY(read.Listed < 0);
        QVERIFY(read.StaffNumbers.isEmpty());
    }

    void deletionRepliesComeBack()
    {
        const TDelUserReply user = ParseDelUserReply(ServerReply::DelUser(812, true));
        QCOMPARE(user.StaffNum, QStringLiteral("812"));
        QVERIFY(user.Deleted);
        QVERIFY(!ParseDelUserReply(ServerReply::DelUser(812, false)).Deleted);
        // One enroll number keeps leading zeros and one holds a comma, and both must come back as
        // sent.
        const QStringList enrolls{QStringLiteral("1"), QStringLiteral("0007"), QStringLiteral("a,b")};
        QCOMPARE(ParseDelUserExReply(ServerReply::DelUserEx(enrolls)), enrolls);
        // An empty list round-trips to an empty list.
        QCOMPARE(ParseDelUserExReply(ServerReply::DelUserEx({})), QStringList());
    }

    void storedStepListsTheStaffNumbers()
    {
        // The staff numbers are sent as integers and read back as texts in the same order.
        const QString step = ServerReply::SetUserDataStored({5, 1200, 7});
        QCOMPARE(ReplyCommand(step), Word::SetUserData);
        QVERIFY(IsStep(StepWord(step), Step::Stored));
        QCOMPARE(ParseStoredStep(step), (QStringList{"5", "1200", "7"}));
        // A list ending in a lone backslash reads as no list at all, not as "5" or "5\".
        QCOMPARE(ParseStoredStep(QStringLiteral("SetUserData,Stored,5\\")), std::nullopt);
    }

    void completeCarriesCodeAndText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("done") << int(TCompleteCode::Done) << QString();
        // The reason holds an ASCII comma and a space, which the step's field list has to carry.
        QTest::newRow("failed with a reason") << int(TCompleteCode::Failed) << QStringLiteral("终端未连接, 请重试");
        QTest::newRow("cancelled") << int(TCompleteCode::Cancelled) << QString();
    }
    void completeCarriesCodeAndText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // The Complete step names the command it completes, carries the code as Value and the text
        // as Message.
        const QString step = ServerReply::Complete(Word::ViewUser, TCompleteCode(code), text);
        QCOMPARE(ReplyCommand(step), Word::ViewUser);
        QVERIFY(IsStep(StepWord(step), Step::Complete));
        const TStepFields fields = ParseStep(step);
        // Value is the code in decimal text.
        QCOMPARE(fields.Value, QString::number(code));
        QCOMPARE(fields.Message, text);
    }
};

QTEST_APPLESS_MAIN(TestManagerProtocol)
#include "tst_managerprotocol.moc"
