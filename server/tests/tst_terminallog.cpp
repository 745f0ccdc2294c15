// One terminal's log bookkeeping driven through orders of events, without links, threads or a
// database: each row is a script of events and the trace of what the object answers to each.
//
// Script steps:
//   connect            a connection begun, its read out        -> "connection N"
//   read[@N] F-L/T     the read of connection N (default: the newest) answered with the records
//                      numbered F to L ("-" for none) and the newest number T -> "taken" / "stale"
//   read out           a read of the log sent                 -> "out" / "busy"
//   announce N         a live sign-in numbered N              -> "read" (the log is to be read) / "known"
//   live stored        a live sign-in of the terminal stored  -> "-"
//   store R            a store with room for R copied records, committed
//                      -> "[piece P[ last] up to U][ forget F-T][ more]" or "nothing"
//   plan R             a store planned and handed to the store's thread -> as store, without "more"
//   committed          the store planned last committed       -> "more" / "-"
//   failed             the store planned last failed          -> "-"
//   erase              the erase the terminal may take now    -> "erase N" / "no erase"
//   erase below N      the same while a live sign-in numbered N waits for the next store
//   erased N           the terminal answered the erase up to N -> "-"
//   disconnect         the link gone                          -> "-"
#include "TerminalLog.h"

#include <QtTest>

namespace {

// Dispatches one script step to the matching TTerminalLog call and turns the answer into trace
// text. Most steps are chosen by their first word; "read out", "live stored", "committed" and
// "failed" are matched as whole steps. The connection argument keeps the number the newest
// "connect" returned, so a read without @N answers that connection.
QString Run(TTerminalLog &log, quint64 &connection, const QString &step)
{
    const QStringList words = step.split(u' ');
    const QString &event = words.front();
    if (event == u"connect") {
        // Every later plain "read" step answers this connection until the next "connect" replaces
        // it.
        connection = log.Connecting();
        return QStringLiteral("connection %1").arg(connection);
    }
    // This test has to come before the startsWith("read") branch below, because "read out" also
    // begins with "read" and would otherwise be parsed as a read answer.
    if (step == u"read out")
        return log.ReadStarted() ? QStringLiteral("out") : QStringLiteral("busy");
    if (event.startsWith(u"read")) {
        // For "read@1" the part after '@' gives connection 1. A bare "read" uses the newest
        // connection, which lets a row answer a read from an earlier link.
        const quint64 of = event.contains(u'@') ? event.section(u'@', 1).toULongLong() : connection;
        // For "1-3/3", range is "1-3" and LastRecord is 3. For "-/0", range is "-", so the read
        // carries no records and its newest number is 0.
        const QString range = words[1].section(u'/', 0, 0);
        TTerminalControl::TLogRead read;
        read.LastRecord = words[1].section(u'/', 1).toLongLong();
        // The loop adds one record for each number from F to L inclusive, so "4-5" gives two
        // records numbered 4 and 5. All other fields are the same fixed values; only the last
        // field, the record's number, changes.
        if (range != u"-")
            for (qint64 number = range.section(u'-', 0, 0).toLongLong(); number <= range.section(u'-', 1).toLongLong();
                 ++number)
                read.Records.push_back(
                    {QStringLiteral("7"), 1, 0, QDateTime(QDate(2026, 3, 2), QTime(8, 0)), 0, number});
        // When ReadAnswered refuses the connection, Read is never called, so the records change
        // nothing. In the row with "read@1" after "connection 2", the next announce still answers
        // "read".
        if (!log.ReadAnswered(of))
            return QStringLiteral("stale");
        log.Read(read);
        return QStringLiteral("taken");
    }
    if (event == u"announce")
        return log.Announced(words[1].toLongLong()) ? QStringLiteral("read") : QStringLiteral("known");
    if (step == u"live stored") {
        log.LiveStored();
        return QStringLiteral("-");
    }
    // Stored reports whether anything is left for another store, shown as "more".
    if (step == u"committed")
        return log.Stored() ? QStringLiteral("more") : QStringLiteral("-");
    if (step == u"failed") {
        log.StoreFailed();
        return QStringLiteral("-");
    }
    // Both steps go through PlanStore with the room given. Only "store" calls Stored right away,
    // so "plan" leaves the store under way until a later "committed" or "failed" step.
    if (event == u"store" || event == u"plan") {
        const TTerminalLog::TStorePlan plan = log.PlanStore(words[1].toULongLong());
        // Stored runs after PlanStore and before any early return, so a "store" whose plan is
        // empty still commits. Its "more" is then not shown, because the answer is "nothing".
        const bool more = event == u"store" && log.Stored();
        // A plan with neither copies nor forgets answers "nothing", for example "store 0" while
        // five read records wait.
        if (!plan.Copies && !plan.Forgets)
            return QStringLiteral("nothing");
        QStringList said;
        // Piece.size() is the number of records copied in this piece. With five records and "store
        // 2", the pieces are 2, 2, then 1 marked last, each reporting NumbersUpTo 5.
        if (plan.Copies)
            said << QStringLiteral("piece %1%2 up to %3")
                        .arg(plan.Piece.size())
                        .arg(plan.LastPiece ? QStringLiteral(" last") : QString())
                        .arg(plan.NumbersUpTo);
        // The forget range is the span of kept keys this store drops, such as "forget 1-2" after
        // the terminal answered an erase up to 2.
        if (plan.Forgets)
            said << QStringLiteral("forget %1-%2").arg(plan.ForgetFrom).arg(plan.ForgetUpTo);
        if (more)
            said << QStringLiteral("more");
        return said.join(u' ');
    }
    if (event == u"erase") {
        // "erase" is one word and "erase below N" is three, with N in words[2]. The first argument
        // to TakeErase is always true in these scripts.
        const qint64 upTo = words.size() == 3 ? log.TakeErase(true, words[2].toLongLong()) : log.TakeErase(true);
        // Zero stands for no erase. EraseSent is called only for a real erase and marks it as
        // sent, which is why a second "erase" right after "erase 2" answers "no erase".
        if (upTo == 0)
            return QStringLiteral("no erase");
        log.EraseSent(upTo);
        return QStringLiteral("erase %1").arg(upTo);
    }
    if (event == u"erased") {
        log.EraseAnswered(words[1].toLongLong());
        return QStringLiteral("-");
    }
    if (event == u"disconnect") {
        log.Disconnected();
        return QStringLiteral("-");
    }
    // An unknown step returns text that no trace contains, so the row fails and the comparison
    // shows the step.
    return QStringLiteral("unknown step ") + step;
}

} // namespace

class TestTerminalLog : public QObject {
    Q_OBJECT

private slots:
    // The row lambda splits each pair into two parallel lists, so steps[i] and trace[i] stay
    // matched for eventOrders.
    void eventOrders_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("trace");
        // Each row: pairs of step and answer.
        const auto row = [](const char *name, const QList<std::pair<const char *, const char *>> &pairs) {
            QStringList steps, trace;
            for (const auto &[step, answer] : pairs) {
                steps << QString::fromUtf8(step);
                trace << QString::fromUtf8(answer);
            }
            QTest::newRow(name) << steps << trace;
        };
        // After an empty log is stored, announces 1 and 2 are "known" and the erase covers up to
        // 2. The keys 1-2 are forgotten only by the store after "erased 2".
        row("sign-ins in order erase up to themselves, then their keys go", {{"connect", "connection 1"},
                                                                             {"read -/0", "taken"},
                                                                             {"store 1000", "piece 0 last up to 0"},
                                                                             {"announce 1", "known"},
                                                                             {"announce 2", "known"},
                                                                             {"live stored", "-"},
                                                                             {"erase", "erase 2"},
                                                                             {"erase", "no erase"},
                                                                             {"erased 2", "-"},
                                                                             {"store 1000", "forget 1-2"}});
        // With the log at 3, announcing 5 skips 4 and asks for a read. The erase stops at 3, and
        // once the read of 4-5 is taken there is no erase until one store copies both records and
        // forgets 1-3; then the erase reaches 5.
        row("a number skipped has the log read before any erase, and the read stored first",
            {{"connect", "connection 1"},
             {"read 1-3/3", "taken"},
             {"store 1000", "piece 3 last up to 3"},
             {"announce 5", "read"},
             {"live stored", "-"},
             {"erase", "erase 3"},
             {"read out", "out"},
             {"read 4-5/5", "taken"},
             {"erase", "no erase"},
             {"store 1000", "piece 2 last up to 5 forget 1-3"},
             {"erase", "erase 5"}});
        // The read sent before "erase 4" comes back after the erase was answered. While its first
        // piece of 2 is stored there is no erase, and "forget 1-4" comes only with the last piece.
        row("a read taken before an erase and taken in after its answer: the keys go with its last piece",
            {{"connect", "connection 1"},
             {"read 1-3/3", "taken"},
             {"store 1000", "piece 3 last up to 3"},
             {"announce 4", "known"},
             {"live stored", "-"},
             {"read out", "out"},
             {"erase", "erase 4"},
             {"erased 4", "-"},
             {"read 1-4/4", "taken"},
             {"store 2", "piece 2 up to 4 more"},
             {"erase", "no erase"},
             {"store 2", "piece 2 last up to 4 forget 1-4"}});
        // On the new connection, announce 6 asks for a read. That read still ends at 5, yet the
        // store goes up to 6, so 6's key is kept.
        row("a sign-in announced before the read taken just ahead of it keeps its key",
            {{"connect", "connection 1"},
             {"read 1-5/5", "taken"},
             {"store 1000", "piece 5 last up to 5"},
             {"disconnect", "-"},
             {"connect", "connection 2"},
             {"announce 6", "read"},
             {"read 1-5/5", "taken"},
             {"store 1000", "piece 5 last up to 6"}});
        // The same case starting from an empty log: announce 1 comes before a read with newest
        // number 0, and the store goes up to 1.
        row("the same on a first connection with an empty log", {{"connect", "connection 1"},
                                                                 {"announce 1", "read"},
                                                                 {"read -/0", "taken"},
                                                                 {"store 1000", "piece 0 last up to 1"}});
        // After keys 1-21 are erased and forgotten, the next connection reads an empty log with
        // newest 0. Announce 1 then counts as "known" under the new numbering.
        row("a terminal whose numbers start again drops the earlier numbering's keys",
            {{"connect", "connection 1"},
             {"read 1-20/20", "taken"},
             {"store 1000", "piece 20 last up to 20"},
             {"announce 21", "known"},
             {"live stored", "-"},
             {"erase", "erase 21"},
             {"erased 21", "-"},
             {"store 1000", "forget 1-21"},
             {"disconnect", "-"},
             {"connect", "connection 2"},
             {"read -/0", "taken"},
             {"store 1000", "piece 0 last up to 0"},
             {"announce 1", "known"}});
        // A read answered for connection 1 after connection 2 began is "stale". Announce 10 still
        // asks for a read, and only the read of connection 2 makes 11 "known".
        row("a read of an earlier connection tells nothing", {{"connect", "connection 1"},
                                                              {"disconnect", "-"},
                                                              {"connect", "connection 2"},
                                                              {"read@1 1-9/9", "stale"},
                                                              {"announce 10", "read"},
                                                              {"read 1-10/10", "taken"},
                                                              {"announce 11", "known"}});
        // "store 0" copies nothing. Three stores of 2 then copy 2, 2 and 1, the last marked last,
        // and the store after that has nothing left.
        row("a large read goes in pieces of the room left, an empty room taking none",
            {{"connect", "connection 1"},
             {"read 1-5/5", "taken"},
             {"store 0", "nothing"},
             {"store 2", "piece 2 up to 5 more"},
             {"store 2", "piece 2 up to 5 more"},
             {"store 2", "piece 1 last up to 5"},
             {"store 2", "nothing"}});
        // No erase is given before the read is answered, nor after it is stored up to 1. Announce
        // 2 still asks for a read.
        row("no erase while the log's read is out or the link is new", {{"connect", "connection 1"},
                                                                        {"announce 1", "read"},
                                                                        {"live stored", "-"},
                                                                        {"erase", "no erase"},
                                                                        {"read -/0", "taken"},
                                                                        {"store 1000", "piece 0 last up to 1"},
                                                                        {"erase", "no erase"},
                                                                        {"announce 2", "read"}});
        // The store runs on a thread of its own while the links' events go on.
        row("a read taken in while a store is under way waits for its end", {{"connect", "connection 1"},
                                                                             {"read 1-3/3", "taken"},
                                                                             {"plan 1000", "piece 3 last up to 3"},
                                                                             {"read out", "out"},
                                                                             {"read 1-5/5", "taken"},
                                                                             {"committed", "more"},
                                                                             {"erase", "no erase"},
                                                                             {"store 1000", "piece 5 last up to 5"}});
        // After a planned piece of 2 out of 3 fails, the next store copies all 3 again as its last
        // piece.
        row("a failed store's piece waits for the next", {{"connect", "connection 1"},
                                                          {"read 1-3/3", "taken"},
                                                          {"plan 2", "piece 2 up to 3"},
                                                          {"failed", "-"},
                                                          {"store 1000", "piece 3 last up to 3"}});
        // Announce 2 arrives while the plan is under way. The erase given with "below 2" stops at
        // 1, and 2 is erased only after the next store and its live sign-in are stored.
        row("an erase stops below a sign-in announced while the store was under way",
            {{"connect", "connection 1"},
             {"read -/0", "taken"},
             {"store 1000", "piece 0 last up to 0"},
             {"announce 1", "known"},
             {"plan 1000", "nothing"},
             {"announce 2", "known"},
             {"committed", "-"},
             {"live stored", "-"},
             {"erase below 2", "erase 1"},
             {"store 1000", "nothing"},
             {"live stored", "-"},
             {"erase", "erase 2"}});
        // "erased 2" arrives while the plan that forgets 1-1 is under way. Key 2 is left to the
        // following store, "forget 2-2".
        row("an erase answered while a store is under way: its keys go with the next",
            {{"connect", "connection 1"},
             {"read -/0", "taken"},
             {"store 1000", "piece 0 last up to 0"},
             {"announce 1", "known"},
             {"live stored", "-"},
             {"erase", "erase 1"},
             {"erased 1", "-"},
             {"announce 2", "known"},
             {"live stored", "-"},
             {"erase", "erase 2"},
             {"plan 1000", "forget 1-1"},
             {"erased 2", "-"},
             {"committed", "-"},
             {"store 1000", "forget 2-2"}});
    }

    // Each row runs on a fresh TTerminalLog, with connection 0 until the first "connect".
    void eventOrders()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, trace);
        TTerminalLog log;
        quint64 connection = 0;
        QStringList said;
        for (const QString &step : steps)
            said << Run(log, connection, step);
        // Step and answer side by side, so a failing row shows where it went another way.
        QStringList expected;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // Each answer gets its step as a prefix so a failed comparison shows which step went
            // the other way. Said and trace have the same length as steps because the row lambda
            // builds them in pairs.
            said[i] = steps[i] + QStringLiteral(" -> ") + said[i];
            expected << steps[i] + QStringLiteral(" -> ") + trace[i];
        }
        QCOMPARE(said, expected);
    }

    // The table shows FailureChanged is true only when the reason differs from the one given
    // before, starting from None. For example, Network twice gives true then false, and None after
    // WrongProof gives true.
    void failureSaidOncePerReason()
    {
        using F = TTerminalControl::TConnectFailure;
        TTerminalLog log;
        const QList<std::pair<F, bool>> table = {{F::None, false},      {F::Network, true}, {F::Network, false},
                                                 {F::WrongProof, true}, {F::None, true},    {F::None, false},
                                                 {F::Network, true}};
        for (const auto &[failure, said] : table)
            QCOMPARE(log.FailureChanged(failure), said);
    }
};

QTEST_GUILESS_MAIN(TestTerminalLog)
#include "tst_terminallog.moc"
