// The escaped comma list, the password digest, the GBK byte counting and the coded values.
#include "CodedValues.h"
#include "FieldList.h"
#include "GbkText.h"
#include "Md5.h"

#include <QtTest>

class TestTextCodecs : public QObject {
    Q_OBJECT
private slots:
    // Comma and backslash get a backslash prefix; CR, LF and TAB become \r, \n and \t. Other
    // characters, Chinese included, pass unchanged.
    void escapeField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("comma and backslash") << "a,b\\c"
                                             << "a\\,b\\\\c";
        QTest::newRow("CR LF") << "x\r\ny"
                               << "x\\r\\ny";
        QTest::newRow("TAB") << "a\tb"
                             << "a\\tb";
        QTest::newRow("chinese") << QStringLiteral("考勤机,一") << QStringLiteral("考勤机\\,一");
    }
    void escapeField()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(EscapeField(text), escaped);
        // Fields are numbered from 1, so an escaped text read back as field 1 must give the
        // original.
        QCOMPARE(GetField(EscapeField(text), 1), text);
    }

    // wellFormed is what TryGetField reports. GetField returns the field text, or an empty string
    // where TryGetField gives nothing.
    void getField_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QString>("field");
        QTest::newRow("escaped comma, field 1") << "a\\,b,c" << 1 << true << "a,b";
        QTest::newRow("escaped comma, field 2") << "a\\,b,c" << 2 << true << "c";
        QTest::newRow("empty middle") << "a,,c" << 2 << true << "";
        QTest::newRow("trailing comma") << "x," << 2 << true << "";
        QTest::newRow("beyond the last") << "a,b" << 3 << true << "";
        QTest::newRow("field 0") << "abc" << 0 << true << "";
        // Field numbers 0, below 0 and past the last field all yield an empty, well-formed result.
        QTest::newRow("negative field") << "abc" << -4 << true << "";
        // An unknown escape such as \q drops the backslash and keeps the letter.
        QTest::newRow("unknown escape dropped") << "a\\qb" << 1 << true << "ab";
        QTest::newRow("lone backslash elsewhere") << "a,b\\" << 1 << true << "a";
        // A trailing lone backslash makes only the field that holds it malformed. Field 1 before
        // it and field 3 past the end still read normally.
        QTest::newRow("lone backslash in field") << "a,b\\" << 2 << false << "";
        QTest::newRow("lone backslash beyond") << "a,b\\" << 3 << true << "";
        // Raw CR and LF are kept as they are; only their escaped forms are decoded.
        QTest::newRow("CR LF are ordinary") << "a\r\nb,c" << 1 << true << "a\r\nb";
        // The line reads \r\n\t\\\, and decodes to CR, LF, TAB, a backslash and a comma.
        QTest::newRow("all escapes") << "\\r\\n\\t\\\\\\," << 1 << true << "\r\n\t\\,";
    }
    void getField()
    {
        QFETCH(QString, line);
        QFETCH(int, n);
        QFETCH(bool, wellFormed);
        QFETCH(QString, field);
        const std::optional<QString> result = TryGetField(line, n);
        QCOMPARE(result.has_value(), wellFormed);
        QCOMPARE(GetField(line, n), field);
    }

    // An empty line is one empty field, and a trailing comma adds an empty last field. A malformed
    // line gives no list at all.
    void splitFields_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty line") << "" << true << QStringList{""};
        QTest::newRow("escaped comma") << "a\\,b,c" << true << QStringList{"a,b", "c"};
        QTest::newRow("trailing comma") << "x," << true << QStringList{"x", ""};
        QTest::newRow("unknown escape dropped") << "a\\qb,c" << true << QStringList{"ab", "c"};
        QTest::newRow("CR LF are ordinary") << "a\r\nb,c" << true << QStringList{"a\r\nb", "c"};
        QTest::newRow("lone backslash at the end") << "a,b\\" << false << QStringList{};
    }
    void splitFields()
    {
        QFETCH(QString, line);
        QFETCH(bool, wellFormed);
        QFETCH(QStringList, fields);
        const std::optional<QStringList> result = TrySplitFields(line);
        QCOMPARE(result.has_value(), wellFormed);
        if (!wellFormed)
            return;
        QCOMPARE(*result, fields);
        // GetField at position j+1 must agree with each element TrySplitFields returned.
        for (qsizetype j = 0; j < fields.size(); ++j)
            QCOMPARE(GetField(line, int(j + 1)), fields.at(j));
    }

    void roundTripOfManyFields()
    {
        // "end\\" ends in a backslash that JoinFields must escape; otherwise the last field would
        // hold a lone backslash.
        const QStringList fields = {"",     ",", "\\", "\r\n", "\t", QStringLiteral("张三\\李四"), "a,b\\c\r\n\td",
                                    "end\\"};
        const QString line = JoinFields(fields);
        for (int j = 0; j < fields.size(); ++j)
            QCOMPARE(GetField(line, j + 1), fields.at(j));
        // One past the last field gives an empty string.
        QCOMPARE(GetField(line, int(fields.size()) + 1), QString());
    }

    // Digests are upper-case hexadecimal.
    void md5Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << ""
                               << "D41D8CD98F00B204E9800998ECF8427E";
        QTest::newRow("abc") << "abc"
                             << "900150983CD24FB0D6963F7D28E17F72";
        // The GBK bytes of 管理员 are B9 DC C0 ED D4 B1.
        QTest::newRow("chinese digests its GBK bytes")
            << QStringLiteral("管理员")
            << QString::fromLatin1(
                   QCryptographicHash::hash(QByteArray::fromHex("B9DCC0EDD4B1"), QCryptographicHash::Md5)
                       .toHex()
                       .toUpper());
    }
    // The Chinese row's expected value is hashed here from its GBK bytes, so it passes only if
    // Md5Hex hashes GBK bytes rather than UTF-8.
    void md5Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(Md5Hex(text), digest);
    }

    // ASCII counts 1 byte and each of these Chinese characters 2.
    void gbkCounting()
    {
        QCOMPARE(GbkByteLength(QStringLiteral("abc")), 3);
        QCOMPARE(GbkByteLength(QStringLiteral("考勤")), 4);
        QCOMPARE(TruncateToGbkBytes(QString(200, u'x'), 128), QString(128, u'x'));
        // 1 + 2 + 2 bytes: a cut at 4 must not split the second character.
        QCOMPARE(TruncateToGbkBytes(QStringLiteral("a考勤"), 4), QStringLiteral("a考"));
        // With 5 bytes the whole 1+2+2 text fits, so nothing is cut.
        QCOMPARE(TruncateToGbkBytes(QStringLiteral("a考勤"), 5), QStringLiteral("a考勤"));
    }

    // Codes 1 to 3 hold one period each, 4 to 7 the combinations, and 0 and 8 none. FromPeriods is
    // checked only for 0 to 7, since code 8 would read back as 0.
    void workPeriodCodes()
    {
        // code -> morning, afternoon, evening
        const int expected[9][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0},
                                    {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0, 0, 0}};
        for (int code = 0; code <= 8; ++code)
            for (int period = 1; period <= 3; ++period)
                QCOMPARE(WorkPeriodCode::Contains(code, period), expected[code][period - 1] == 1);
        for (int code = 0; code <= 7; ++code)
            QCOMPARE(WorkPeriodCode::FromPeriods(expected[code][0], expected[code][1], expected[code][2]), code);
        QCOMPARE(WorkPeriodCode::AdjustListText(0), QStringLiteral("全天"));
        // Code 5 is morning plus evening, as in row 5 of the table.
        QCOMPARE(WorkPeriodCode::AdjustListText(5), QStringLiteral("上午,晚上"));
        QCOMPARE(WorkPeriodText(9), QStringLiteral("晚上"));
        QCOMPARE(DatePeriodText(QDate(2024, 3, 1), 2), QStringLiteral("2024-03-01 下午"));
        QCOMPARE(DatePeriodText(QDate(2024, 3, 1), 7), QStringLiteral("2024-03-01 晚上"));
        QCOMPARE(LeaveTypeText(0), QStringLiteral("外勤"));
        // -1 and 17 count as approved; 0 does not.
        QVERIFY(IsApproved(-1) && IsApproved(17) && !IsApproved(0));
    }
};

QTEST_GUILESS_MAIN(TestTextCodecs)
#include "tst_textcodecs.moc"
