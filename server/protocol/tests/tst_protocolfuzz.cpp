// Random and malformed messages against the manager server, from a fixed seed and for a bounded
// count (KRV_FUZZ_SEED and KRV_FUZZ_COUNT change them): nothing crashes, nothing is answered before
// a login, and every request that promises a reply gets exactly one.
#include "FieldList.h"
#include "ProtocolTestSupport.h"
#include "TerminalControl.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>
#include <limits>

namespace {

// A client that only records what the server does to it.
class TRecordingClient final : public TManagerClient {
public:
    QStringList Sent;
    bool Closed = false;
    void Send(const QString &message) override { Sent << message; }
    void Close() override { Closed = true; }
    QString PeerText() const override { return QStringLiteral("fuzz"); }
    bool IsClosed() const override { return Closed; }
};

// Handles one message as a read of the client's connection does, up to its reply: a request that
// waits for the database, its terminals or its turn answers from the event loop.
void HandleWhole(TManagerServer &server, TRecordingClient &client, const QString &message)
{
    server.HandleMessage(client, message);
    QDeadlineTimer deadline(10000);
    while ((client.RequestHeld || client.LoginHeld) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

const QStringList RequestWords = {"Login",     "Time",        "Machine",        "DelUser",       "MachineState",
                                  "SynTime",   "ViewUser",    "WorkTimeModify", "WorkTimeSetup", "DelUserEx",
                                  "ClearUser", "GetUserData", "SetUserData"};
const QStringList JobWords = {"ViewUser", "GetUserData", "SetUserData"};

class TMessageGenerator {
public:
    explicit TMessageGenerator(quint32 seed) : Random(seed) {}

    QString Message()
    {
        QStringList fields{Word()};
        const int count = Random.bounded(20) == 0 ? Random.bounded(300) : Random.bounded(10);
        for (int i = 0; i < count; ++i)
            fields << Field();
        QString message = fields.join(u',');
        if (Random.bounded(10) == 0)
            message += u'\\'; // a lone backslash at the end
        return message;
    }

    QByteArray Bytes(int maxSize)
    {
        QByteArray bytes(Random.bounded(maxSize) + 1, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(Random.bounded(256));
        return bytes;
    }

    int Bounded(int limit) { return Random.bounded(limit); }

private:
    QString Word()
    {
        switch (Random.bounded(6)) {
        case 0:
            return RequestWords.at(Random.bounded(RequestWords.size())).toLower();
        case 1:
            return Junk(12);
        case 2:
            return JobWords.at(Random.bounded(JobWords.size()));
        default:
            return RequestWords.at(Random.bounded(RequestWords.size()));
        }
    }

    QString Field()
    {
        static const QStringList vocabulary = {"",
                                               "0",
                                               "1",
                                               "2",
                                               "-1",
                                               "7",
                                               "2147483647",
                                               "2147483648",
                                               "99999999999999",
                                               "1.0",
                                               "1.00",
                                               " 1",
                                               "Start",
                                               "start",
                                               "Continue",
                                               "CANCEL",
                                               "Cancel",
                                               "UserCount",
                                               "admin",
                                               "pelto",
                                               "\\",
                                               "\\\\",
                                               "\\,",
                                               "\\q",
                                               "\r\n",
                                               "\t",
                                               QStringLiteral("考勤机"),
                                               QStringLiteral("张\\三")};
        switch (Random.bounded(8)) {
        case 0:
            return Junk(40);
        case 1:
            return QString(Random.bounded(5000), QChar(u'0' + Random.bounded(10)));
        case 2:
            return QString::number(qint64(Random.generate64()));
        default:
            return vocabulary.at(Random.bounded(vocabulary.size()));
        }
    }

    QString Junk(int maxSize)
    {
        QString text;
        const int size = Random.bounded(maxSize + 1);
        for (int i = 0; i < size; ++i)
            text += Random.bounded(4) == 0 ? QChar(char16_t(0x4E00 + Random.bounded(0x5000)))
                                           : QChar(char16_t(Random.bounded(1, 128)));
        return text;
    }

    QRandomGenerator Random;
};

quint32 Seed()
{
    const QByteArray seed = qgetenv("KRV_FUZZ_SEED");
    return seed.isEmpty() ? 20261212u : seed.toUInt();
}

int Count(int defaultCount)
{
    const int count = qEnvironmentVariableIntValue("KRV_FUZZ_COUNT");
    return count > 0 ? count : defaultCount;
}

// A reply that begins with the word of its request.
bool Answers(const QString &reply, const QString &word) { return reply == word || reply.startsWith(word + u','); }

} // namespace

class TestProtocolFuzz : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Thousands of refused requests would flood the output; the log itself is tested elsewhere.
        QLoggingCategory::setFilterRules(QStringLiteral("krv.protocol=false"));
        qInfo("seed %u", Seed());
    }

    void nothingIsServedBeforeLogin()
    {
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        TMessageGenerator generator(Seed());
        const int count = Count(20000);
        for (int i = 0; i < count; ++i) {
            const QString message = generator.Message();
            TRecordingClient client;
            HandleWhole(*fixture.Server, client, message);
            // A request is either a Login, answered with one Login reply, or refused without any.
            const bool answeredLogin = client.Sent.size() == 1 && Answers(client.Sent.first(), "Login") &&
                                       message.startsWith(QLatin1String("Login"));
            QVERIFY2(client.Sent.isEmpty() || answeredLogin, qPrintable(message.left(200)));
            QVERIFY2(answeredLogin != client.Closed, qPrintable(message.left(200)));
            if (client.LoggedIn)
                QVERIFY(client.Sent.first().startsWith(QLatin1String("Login,1,")));
        }
    }

    void loggedInClientGetsEveryPromisedReply()
    {
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        // One terminal marked connected whose control is not, one that is not connected.
        for (const int machID : {1, 2}) {
            auto machine = std::make_unique<TMachine>();
            machine->Control = std::make_unique<TTerminalControl>();
            machine->MachID = machID;
            machine->Connected = machID == 1;
            fixture.Machines.Items.push_back(std::move(machine));
        }
        // Refused logins among the requests are answered, but do not end this client's stream.
        fixture.Server->Logins.RefusalsBeforeClose = std::numeric_limits<int>::max();
        int reloads = 0;
        fixture.Server->WorkTimeModified = [&reloads] {
            return TDatabaseThread::TConnectedWork<void>{[](TRWDatabaseClass &) { return TResult<void>(); },
                                                         [&reloads](const TResult<void> &) { ++reloads; }};
        };

        TMessageGenerator generator(Seed() + 1);
        TRecordingClient client;
        const int count = Count(20000);
        for (int i = 0; i < count; ++i) {
            client.LoggedIn = true;
            client.Sent.clear();
            const QString message = generator.Message();
            HandleWhole(*fixture.Server, client, message);
            const QString word = GetField(message, 1);
            // Armed jobs may go on while a request waits in the event loop: their replies are theirs.
            if (!JobWords.contains(word))
                client.Sent.removeIf([](const QString &reply) { return JobWords.contains(GetField(reply, 1)); });
            QVERIFY2(client.Sent.size() <= 1, qPrintable(message.left(200)));
            for (const QString &reply : client.Sent)
                QVERIFY2(RequestWords.contains(GetField(reply, 1)), qPrintable(reply.left(200)));
            if (RequestWords.contains(word) && !JobWords.contains(word) && word != QLatin1String("Login"))
                QVERIFY2(client.Sent.size() == 1 && Answers(client.Sent.first(), word), qPrintable(message.left(200)));
            if (i % 500 == 0)
                QTest::qWait(1); // let armed jobs run between the requests
        }
        QVERIFY(reloads > 0);
        // The jobs that were armed end by themselves and free their records.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.Server->Terminals.JobBusy("ViewUser") &&
                                     !fixture.Server->Terminals.JobBusy("GetUserData") &&
                                     !fixture.Server->Terminals.JobBusy("SetUserData"),
                                 30000);
        QVERIFY(!client.Closed);
    }

    void randomBytesOnTheWireAreNeverAnswered()
    {
        TServerFixture fixture;
        QVERIFY2(fixture.Ready(), qPrintable(fixture.Error));
        TMessageGenerator generator(Seed() + 2);
        const int connections = qMax(1, Count(20000) / 100);
        // A request answered on another connection after the bytes were sent: the server, which
        // runs on this thread, has taken the bytes up by then.
        TTestClient witness(fixture.Server->Port());
        QVERIFY(witness.LogIn().startsWith(QLatin1String("Login,1,")));
        for (int i = 0; i < connections; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, fixture.Server->Port());
            QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
            for (int chunk = generator.Bounded(4) + 1; chunk > 0; --chunk) {
                QByteArray bytes = generator.Bytes(200);
                if (generator.Bounded(2) == 0) {
                    // A length that fits the bytes that follow, so that a message is really taken.
                    QByteArray header(4, '\0');
                    qToBigEndian<quint32>(quint32(bytes.size()), header.data());
                    bytes.prepend(header);
                }
                socket.write(bytes);
            }
            socket.flush();
            QCOMPARE(witness.Request("Machine"), QStringLiteral("Machine,0"));
            QCOMPARE(socket.bytesAvailable(), 0);
        }
        QTest::qWait(50);
        // The server still serves a well-behaved client.
        TTestClient client(fixture.Server->Port());
        QVERIFY(client.LogIn().startsWith(QLatin1String("Login,1,")));
        QCOMPARE(client.Request("Machine"), QStringLiteral("Machine,0"));
    }
};

QTEST_GUILESS_MAIN(TestProtocolFuzz)
#include "tst_protocolfuzz.moc"
