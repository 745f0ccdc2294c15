// The text work of the pages: one-pass placeholders, list cutting, months, template line ends.
#include "PageText.h"
#include "WebRequest.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the text helpers of the pages by their outputs: placeholder filling, cutting a list
// template at a marker, month arithmetic, reading templates with CRLF line ends, the template
// cache and request parameters.
class TestWebText : public QObject {
    Q_OBJECT
private slots:
    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // AllText fills every [SID], while NextText gives its value to one occurrence only, so the
        // second [Content] finds nothing queued and stays as written.
        QTest::newRow("every sid, first content") << "[SID]-[Content]-[SID]-[Content]"
                                                  << "AB12-msg-AB12-[Content]";
        // The three queued [Day] values go to the first three [Day] in text order, giving 1, 2, 3;
        // the fourth has no value left and stays, and the unknown [x] between them is kept.
        QTest::newRow("queued values in text order") << "[Day][x][Day][Day][Day]"
                                                     << "1[x]23[Day]";
        QTest::newRow("unknown and unclosed stay") << "[Unknown] [SID"
                                                   << "[Unknown] [SID";
        // The outer '[' does not begin a known placeholder, so the scan moves on and the inner
        // [SID] still matches, leaving the outer brackets around AB12.
        QTest::newRow("bracket before a word") << "[[SID]]"
                                               << "[AB12]";
        QTest::newRow("case matters") << "[sid][SID]"
                                      << "[sid]AB12";
        // NextText turns <, >, &, double and single quotes into entities; NextHtml puts its value
        // in unchanged.
        QTest::newRow("text is escaped, html is not") << "[Name]|[Link]"
                                                      << "&lt;b&gt;A&amp;B&quot;&#39;|<a href=\"x\">y</a>";
        QTest::newRow("no placeholder") << "plain text"
                                        << "plain text";
    }

    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // A fresh filler is built for each data row, so every row starts with the full queues: one
        // [Content], three [Day], one [Name] and one [Link].
        TPlaceholders fill;
        fill.AllText("[SID]", "AB12").NextText("[Content]", "msg");
        fill.NextText("[Day]", "1").NextText("[Day]", "2").NextText("[Day]", "3");
        fill.NextText("[Name]", "<b>A&B\"'").NextHtml("[Link]", "<a href=\"x\">y</a>");
        QCOMPARE(fill.Apply(text), expected);
    }

    // Filling is one pass over the text: an inserted value is not searched again for placeholders.
    void aValueIsNeverSearchedAgain()
    {
        // A remark that names a placeholder keeps it as typed and takes nothing from later ones.
        const QString text = "[Remark]|[SID]|[Content]";
        // [Remark] is registered first and its value names [SID] and [Content]; those still go to
        // the later placeholders in the text and not into the remark.
        const QString filled = TPlaceholders()
                                   .NextText("[Remark]", "[SID] and [Content]")
                                   .AllText("[SID]", "QWER1234")
                                   .NextText("[Content]", "ok")
                                   .Apply(text);
        QCOMPARE(filled, QString("[SID] and [Content]|QWER1234|ok"));
    }

    void listCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("tail");
        // Only the first two markers cut; everything after the second, later markers included, is
        // the tail.
        QTest::newRow("pair") << "h<!--L-->r<!--L-->t<!--L-->x"
                              << "h"
                              << "r"
                              << "t<!--L-->x";
        // With a single marker the row is empty and the text after the marker becomes the tail.
        QTest::newRow("one marker") << "h<!--L-->t"
                                    << "h"
                                    << ""
                                    << "t";
        QTest::newRow("none") << "only text"
                              << "only text"
                              << ""
                              << "";
        // Two adjacent markers with nothing around them give three empty parts.
        QTest::newRow("empty row") << "<!--L--><!--L-->"
                                   << ""
                                   << ""
                                   << "";
    }

    void listCut()
    {
        QFETCH(QString, text);
        const TListTemplate list = TListTemplate::Cut(text, "<!--L-->");
        QTEST(list.Head, "head");
        QTEST(list.Row, "row");
        QTEST(list.Tail, "tail");
    }

    void monthSteps_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("title");
        // Stepping past December rolls the year forward, here 2014 month 12 to 2015 month 1;
        // stepping back from January rolls it back.
        QTest::newRow("next from december") << 2014 << 12 << true << "2015年1月";
        QTest::newRow("next within the year") << 2014 << 3 << true << "2014年4月";
        QTest::newRow("previous from january") << 2015 << 1 << false << "2014年12月";
        QTest::newRow("previous within the year") << 2014 << 3 << false << "2014年2月";
    }

    void monthSteps()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, next);
        const TMonth viewed{year, month};
        QTEST((next ? viewed.Next() : viewed.Previous()).Title(), "title");
    }

    void monthBoundsAndDays()
    {
        const TMonth february{2024, 2};
        // Start is midnight of the month's first day and EndBound midnight of the next month's
        // first day, so a month covers Start up to but not including EndBound.
        QCOMPARE(february.Start(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
        QCOMPARE(february.EndBound(), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        QCOMPARE(february.FirstDay(), QDate(2024, 2, 1));
        // 2024 is a leap year, so February ends on the 29th.
        QCOMPARE(february.LastDay(), QDate(2024, 2, 29));
        QCOMPARE((TMonth{2023, 12}).LastDay(), QDate(2023, 12, 31));
    }

    void templatesEndEveryLineWithCrLf_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("lf") << QByteArray("a\nb\n") << "a\r\nb\r\n";
        // A lone CR also counts as a line end, and a last line without an end gets CRLF added.
        QTest::newRow("mixed, no last end") << QByteArray("a\r\nb\rc") << "a\r\nb\r\nc\r\n";
        QTest::newRow("utf-8") << QByteArray("超时\n") << "超时\r\n";
        // An empty file reads as an empty text, which is not the same as the nullopt given for a
        // missing file.
        QTest::newRow("empty") << QByteArray() << "";
    }

    void templatesEndEveryLineWithCrLf()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        QFile out(dir.filePath("t.htm"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        // value_or turns a nullopt into "missing", so a missing file would show up as that text in
        // the comparison.
        QTEST(ReadTemplateFile(out.fileName()).value_or("missing"), "text");
        QVERIFY(!ReadTemplateFile(dir.filePath("none.htm")));
    }

    void templateCacheFollowsTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        QTest::newRow("unchanged") << "none"
                                   << "first\r\n";
        QTest::newRow("rewritten") << "rewrite"
                                   << "second version\r\n";
        QTest::newRow("replaced by another file") << "replace"
                                                  << "third\r\n";
        QTest::newRow("removed") << "remove"
                                 << "missing";
    }

    void templateCacheFollowsTheFile()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.htm");
        const auto write = [](const QString &name, const QByteArray &content) {
            QFile file(name);
            // Truncate drops the old content and the size check makes a short write fail the test.
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
        };
        QVERIFY(write(path, "first\n"));
        TTemplateCache cache;
        // The first read loads the file into the cache; the second read must reflect whatever
        // change the row then makes.
        QCOMPARE(cache.Read(path).value_or("missing"), "first\r\n");
        if (change == "rewrite")
            QVERIFY(write(path, "second version\n"));
        else if (change == "replace")
            QVERIFY(write(dir.filePath("new.htm"), "third\n") && QFile::remove(path) &&
                    QFile::rename(dir.filePath("new.htm"), path));
        else if (change == "remove")
            QVERIFY(QFile::remove(path));
        QTEST(cache.Read(path).value_or("missing"), "text");
    }

    void requestParameters()
    {
        TWebRequest request;
        // num is given twice, and the test expects the first value, 12.
        request.Parameters = {
            {"sid", " \tAB12\r\n"}, {"num", "12"}, {"num", "13"}, {"ch", "abc"}, {"big", "99999999999"}};
        QCOMPARE(request.TrimmedParam("sid"), QString("AB12"));
        QCOMPARE(request.IntParam("num"), 12);
        QCOMPARE(request.IntParam("ch"), 0);
        // 99999999999 is above the int maximum of 2147483647, so like the non-numeric abc it reads
        // as 0.
        QCOMPARE(request.IntParam("big"), 0);
        QCOMPARE(request.IntParam("missing"), 0);
        QCOMPARE(request.Param("missing"), QString());
    }
};

QTEST_GUILESS_MAIN(TestWebText)
#include "tst_webtext.moc"
