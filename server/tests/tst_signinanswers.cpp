// How a batch's outcome answers its sign-ins, without terminals or a database: the store's prompts go
// to the sign-ins that asked for them, and each terminal gets its erase and its prompts in one
// hand-over.
#include "SignInAnswers.h"

#include <QtTest>
#include <map>

namespace {

// One record per letter, its UserID its place from 1: a asked for a prompt, n asked none, r asked and
// was answered meanwhile, g asked and its terminal was forgotten meanwhile.
std::vector<TLiveRecord> Records(const QString &kinds, TMachine &machine)
{
    std::vector<TLiveRecord> records;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QChar kind = kinds.at(i);
        TLiveRecord record{kind == u'g' ? nullptr : &machine, int(i) + 1, {}, 0, {}, i + 1};
        record.PromptAsked = kind != u'n';
        record.Answered = kind == u'r';
        records.push_back(record);
    }
    return records;
}

std::vector<TVoicePrompt> Prompts(const QList<int> &values)
{
    std::vector<TVoicePrompt> prompts;
    for (const int value : values)
        prompts.push_back(TVoicePrompt(value));
    return prompts;
}

QList<int> Users(const TPromptsToPlay &play)
{
    QList<int> users;
    for (const TLiveRecord &record : play.Records)
        users << record.UserID;
    return users;
}

QList<int> Played(const TPromptsToPlay &play) { return QList<int>(play.Prompts.begin(), play.Prompts.end()); }

TMachine &AddMachine(TMachineList &machines, int num)
{
    machines.Items.push_back(std::make_unique<TMachine>());
    machines.Items.back()->Num = num;
    return *machines.Items.back();
}

} // namespace

class TestSignInAnswers : public QObject {
    Q_OBJECT

private slots:
    void promptsGoToTheSignInsThatAskedForThem_data()
    {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QList<int>>("prompts"); // the outcome's, one per record that asked
        QTest::addColumn<QList<int>>("users");   // who is answered
        QTest::addColumn<QList<int>>("played");  // with which prompt
        QTest::newRow("each asked") << "aaa" << QList<int>{3, 9, 10} << QList<int>{1, 2, 3} << QList<int>{3, 9, 10};
        QTest::newRow("one answered meanwhile keeps its place")
            << "ara" << QList<int>{3, 9, 10} << QList<int>{1, 3} << QList<int>{3, 10};
        QTest::newRow("one of a forgotten terminal keeps its place")
            << "aga" << QList<int>{3, 9, 10} << QList<int>{1, 3} << QList<int>{3, 10};
        QTest::newRow("one that asked none takes none")
            << "ana" << QList<int>{3, 9} << QList<int>{1, 3} << QList<int>{3, 9};
        QTest::newRow("fewer prompts than asks") << "aaa" << QList<int>{9} << QList<int>{1} << QList<int>{9};
    }
    void promptsGoToTheSignInsThatAskedForThem()
    {
        QFETCH(QString, records);
        QFETCH(QList<int>, prompts);
        QFETCH(QList<int>, users);
        QFETCH(QList<int>, played);
        TMachine machine;
        std::vector<TLiveRecord> batch = Records(records, machine);
        const TPromptsToPlay play = PromptsOfBatch(batch, Prompts(prompts));
        QCOMPARE(Users(play), users);
        QCOMPARE(Played(play), played);
        // Every ask is taken back: the next batch asks afresh for those still unanswered.
        QVERIFY(std::none_of(batch.begin(), batch.end(), [](const TLiveRecord &record) { return record.PromptAsked; }));
    }

    // Each terminal's prompts in the order they came, after the erase its log allows; a terminal with
    // only an erase is handed it too, and each terminal's erase is asked for once.
    void eachTerminalGetsItsEraseWithItsPrompts()
    {
        TMachineList machines;
        TMachine &gate = AddMachine(machines, 1);
        TMachine &store = AddMachine(machines, 2);
        TMachine &yard = AddMachine(machines, 3);
        TMachine forgotten;
        TPromptsToPlay play;
        play.Records = {{&store, 1, {}, 0, {}, 1},
                        {&gate, 2, {}, 0, {}, 1},
                        {&store, 3, {}, 0, {}, 2},
                        {&forgotten, 4, {}, 0, {}, 1}};
        play.Prompts = Prompts({9, 3, 10, 9});
        const std::map<const TMachine *, qint64> erases{{&gate, 0}, {&store, 7}, {&yard, 5}};
        std::map<const TMachine *, int> asked;
        const std::vector<TTerminalAnswers> answers = AnswersPerTerminal(machines, play, [&](TMachine &machine) {
            ++asked[&machine];
            return erases.at(&machine);
        });
        QCOMPARE(answers.size(), std::size_t(3));
        QCOMPARE(answers[0].Machine, &gate);
        QCOMPARE(answers[0].EraseUpTo, 0);
        QCOMPARE(Users(answers[0].Play), QList<int>{2});
        QCOMPARE(Played(answers[0].Play), QList<int>{3});
        QCOMPARE(answers[1].Machine, &store);
        QCOMPARE(answers[1].EraseUpTo, 7);
        QCOMPARE(Users(answers[1].Play), QList<int>({1, 3}));
        QCOMPARE(Played(answers[1].Play), QList<int>({9, 10}));
        QCOMPARE(answers[2].Machine, &yard);
        QCOMPARE(answers[2].EraseUpTo, 5);
        QVERIFY(answers[2].Play.Records.empty());
        QCOMPARE(asked, (std::map<const TMachine *, int>{{&gate, 1}, {&store, 1}, {&yard, 1}}));

        // Prompts alone: only the terminals with sign-ins, nothing erased.
        const std::vector<TTerminalAnswers> promptsOnly = AnswersPerTerminal(machines, play);
        QCOMPARE(promptsOnly.size(), std::size_t(2));
        QCOMPARE(promptsOnly[0].Machine, &gate);
        QCOMPARE(promptsOnly[1].Machine, &store);
        QCOMPARE(promptsOnly[1].EraseUpTo, 0);
    }
};

QTEST_GUILESS_MAIN(TestSignInAnswers)
#include "tst_signinanswers.moc"
