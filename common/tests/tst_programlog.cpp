// The programs' log lines: one line per event, in the system's own words, whatever Qt or a database
// driver hands over; and the reasons those lines give for a failure.
#include "AppPaths.h"
#include "ProgramLog.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// Two categories are declared, one outside and one inside the qt. prefix. The expected lines show
// the qt. category's name printed while the own category's name is left out.
Q_LOGGING_CATEGORY(lcTest, "krv.test")
Q_LOGGING_CATEGORY(lcQtTest, "qt.test")

namespace {

// What write puts on standard error.
QString CapturedStandardError(const std::function<void()> &write)
{
    // The temporary file takes the place of standard error. If it cannot be opened, the function
    // returns an empty string and the caller's checks fail.
    QTemporaryFile file;
    if (!file.open())
        return {};
    // Flushing before the redirect keeps output buffered earlier from landing in the file.
    std::fflush(stderr);
    // Keeps the original standard error so it can be restored afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    write();
    // Flushing again pushes everything write produced into the file before standard error is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Rewinds to the start to read what was captured.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestProgramLog : public QObject {
    Q_OBJECT

private slots:
    // StartProgramLog runs once before every test, so the lines below pass through whatever it
    // installs.
    void initTestCase() { StartProgramLog(); }

    void eachEventIsOneLineInChinese_data()
    {
        // kind selects the source of the line: 0 is LogLine, 1 is qWarning, 2 is qCritical, 3 is
        // qCWarning in the own category and 4 is qCWarning in the qt. category.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each expected text is what follows the timestamp: the program name, then a level prefix
        // for warnings and errors, and no prefix for the program's own lines.
        QTest::newRow("own line") << 0 << QStringLiteral("启动服务") << QStringLiteral("tst_programlog: 启动服务");
        QTest::newRow("Qt warning") << 1 << QStringLiteral("QSocketNotifier: Invalid socket")
                                    << QStringLiteral("tst_programlog: 警告：QSocketNotifier: Invalid socket");
        QTest::newRow("critical") << 2 << QStringLiteral("磁盘已满")
                                  << QStringLiteral("tst_programlog: 错误：磁盘已满");
        QTest::newRow("own category") << 3 << QStringLiteral("管理员[admin]从[127.0.0.1]登录")
                                      << QStringLiteral("tst_programlog: 警告：管理员[admin]从[127.0.0.1]登录");
        QTest::newRow("Qt's category") << 4 << QStringLiteral("Could not load the Qt platform plugin")
                                       << QStringLiteral(
                                              "tst_programlog: qt.test: 警告：Could not load the Qt platform plugin");
        // A line feed becomes one space. The CRLF and the three spaces after it collapse into one
        // space, and the trailing line feed is dropped.
        QTest::newRow("driver text over several lines")
            << 0
            << QStringLiteral(
                   "ERROR:  relation \"manager\" does not exist\nLINE 1: select Count(*) from Manager\r\n   ^\n")
            << QStringLiteral("tst_programlog: ERROR:  relation \"manager\" does not exist LINE 1: select Count(*) "
                              "from Manager ^");
    }
    void eachEventIsOneLineInChinese()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString output = CapturedStandardError([&] {
            if (kind == 0)
                LogLine(text);
            else if (kind == 1)
                qWarning().noquote() << text;
            else if (kind == 2)
                qCritical().noquote() << text;
            else if (kind == 3)
                qCWarning(lcTest).noquote() << text;
            else
                qCWarning(lcQtTest).noquote() << text;
        });
        // The output must be exactly one line that ends with a line feed.
        QVERIFY2(output.endsWith(u'\n') && output.count(u'\n') == 1, qPrintable(output));
        // The line starts with a 20-character timestamp of the form yyyy-MM-dd hh:mm:ss followed
        // by a space.
        static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
        QVERIFY2(time.match(output).hasMatch(), qPrintable(output));
        // mid(20) skips the timestamp and its space, and chopped(1) drops the final line feed.
        QCOMPARE(output.mid(20).chopped(1), expected);
    }

    // Before, each start of the server wrote Qt's remarks about its runtime folder and the offscreen
    // platform's window hints, which are no event of the system.
    void startUpRemarksAreNoEvents()
    {
        // Both warnings must produce no output at all.
        const QString output = CapturedStandardError([] {
            qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
            qWarning("This plugin does not support propagateSizeHints()");
        });
        QCOMPARE(output, QString());
    }

    // A missing database object is no missing file.
    void reasonsInTheSystemsWords_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("words");
        // Each expected text ends in a full-width opening parenthesis, and only this prefix is
        // checked; what follows it is not.
        QTest::newRow("file") << QStringLiteral("No such file or directory") << QStringLiteral("文件不存在（");
        QTest::newRow("port") << QStringLiteral("The bound address is already in use")
                              << QStringLiteral("端口已被占用（");
        // Qt's Chinese text for the same error maps to the same words as the English one.
        QTest::newRow("port in Qt's Chinese")
            << QStringLiteral("要启用的地址已经被使用") << QStringLiteral("端口已被占用（");
        QTest::newRow("relation") << QStringLiteral("ERROR:  relation \"manager\" does not exist")
                                  << QStringLiteral("数据库对象不存在（");
        QTest::newRow("database") << QStringLiteral("FATAL:  database \"KRVData\" does not exist")
                                  << QStringLiteral("数据库对象不存在（");
        // The reasons are plain ASCII and are read as Latin-1, while the words are Chinese and
        // must be read as UTF-8.
        const struct {
            const char *reason;
            const char *words;
        } systemReasons[] = {
            {"Invalid argument", "无效的参数（"},
            {"Connection refused", "连接被拒绝（"},
            {"Connection timed out", "连接超时（"},
            {"Network is unreachable", "网络不通（"},
            {"No route to host", "网络不通（"},
            {"Name or service not known", "找不到主机（"},
            {"Cannot assign requested address", "不是本机的地址（"},
            {"No space left on device", "磁盘已满（"},
            {"Operation not permitted", "不允许的操作（"},
            {"Is a directory", "是一个目录（"},
            {"The address is protected", "没有权限（"},
            {"FATAL:  password authentication failed for user \"krv\"", "数据库用户名或密码错误（"},
            {"fe_sendauth: no password supplied", "数据库需要密码（"},
            {"could not translate host name \"dbhost\" to address: Name or service not known", "找不到数据库主机（"},
        };
        // The reason text doubles as the row name.
        for (const auto &each : systemReasons)
            QTest::newRow(each.reason) << QString::fromLatin1(each.reason) << QString::fromUtf8(each.words);
    }
    void reasonsInTheSystemsWords()
    {
        QFETCH(QString, reason);
        QFETCH(QString, words);
        // SystemReasonText is called a second time only to show the actual text when the check
        // fails.
        QVERIFY2(SystemReasonText(reason).startsWith(words), qPrintable(SystemReasonText(reason)));
    }
};

QTEST_GUILESS_MAIN(TestProgramLog)
#include "tst_programlog.moc"
