/*
 * Turns command lines into calls on a TTerminalEmulator and answers with lines of text, for two
 * inputs: Execute called directly, and a loopback TCP port whose sockets feed each received line
 * through the same Execute. Execute splits a line into words, picks the command by its first word
 * without regard to case, and answers a refused command through Refused. A quit command only sets
 * a flag; the port checks it after each answer and emits QuitRequested, leaving the shutdown to
 * whoever listens.
 */
#include "EmulatorConsole.h"
#include "DecimalNumber.h"

#include "TerminalEmulator.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace {

// A command line that runs on without a line end this long is not a command.
constexpr qsizetype MaxLineBytes = 64 * 1024;

// Every refusal is a single line with this prefix, which is how a client tells a refused command
// from one that was carried out.
QStringList Refused(const QString &reason) { return {QStringLiteral("错误：") + reason}; }

// Dates are written as 2026-03-01; text in another form gives an invalid QDate, which is passed on
// to AddStoredRecords as it is.
QDate Day(const QString &text) { return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")); }

} // namespace

QString TEmulatorConsole::CommandHelp()
{
    return QStringLiteral(
        "控制命令（标准输入或控制端口，每行一条）：\n"
        "  signin <编号> [verify]   用户现场签到：保存记录并发送签到事件；加 verify 时先发送验证成功事件\n"
        "  verify-fail              发送验证失败事件（用户 -1）\n"
        "  alarm <类型>             发送报警事件，如 alarm 55\n"
        "  records <条数> <起始日期> <结束日期> [编号...]\n"
        "                           添加存储记录，日期形如 2026-03-01，时间在范围内均匀分布；\n"
        "                           编号用空格或逗号分开，不给时轮流使用考勤机上的用户\n"
        "  user add <编号> <姓名>   在考勤机上登记用户\n"
        "  state                    显示考勤机状态\n"
        "  help                     显示本说明\n"
        "  quit                     退出\n");
}

QStringList TEmulatorConsole::Execute(const QString &line)
{
    // Any run of whitespace separates words and empty words are dropped, so a blank or all-space
    // line answers with no lines at all.
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString command = words.at(0).toLower();

    if (command == QLatin1String("signin")) {
        // signin takes two words, or three when the third is verify in any case: signin 1001
        // VERIFY sends the verify event first, and signin 1001 x is refused.
        const bool verify = words.size() == 3 && words.at(2).toLower() == QLatin1String("verify");
        if (words.size() != 2 && !verify)
            return Refused(QStringLiteral("用法 signin <编号> [verify]"));
        // The emulator only reports failure, so the message is chosen afterwards: a disabled
        // terminal explains it, and otherwise the enroll number is blamed.
        if (!Emulator.SignIn(words.at(1), verify))
            return Refused(Emulator.IsEnabled() ? QStringLiteral("编号无效：%1").arg(words.at(1))
                                                : QStringLiteral("考勤机已禁用，不接受签到"));
        return {QStringLiteral("已签到 %1").arg(words.at(1))};
    }
    if (command == QLatin1String("verify-fail")) {
        if (!Emulator.VerifyFailed())
            return Refused(QStringLiteral("考勤机已禁用"));
        return {QStringLiteral("已发送验证失败")};
    }
    if (command == QLatin1String("alarm")) {
        // The type must be the only argument and must parse as a decimal number; alarm with no
        // type, or with two, is refused.
        const auto type = words.size() == 2 ? DecimalNumber(words.at(1)) : std::nullopt;
        if (!type)
            return Refused(QStringLiteral("用法 alarm <类型>"));
        Emulator.RaiseAlarm(*type);
        return {QStringLiteral("已报警 %1").arg(*type)};
    }
    if (command == QLatin1String("records")) {
        // The count is parsed only when both dates are given as well; the dates themselves are
        // left to AddStoredRecords, whose error text comes back as the refusal.
        const auto count = words.size() >= 4 ? DecimalNumber(words.at(1)) : std::nullopt;
        if (!count)
            return Refused(QStringLiteral("用法 records <条数> <起始日期> <结束日期> [编号...]"));
        QStringList enrolls;
        // Enroll numbers after the dates may be separated by spaces, commas or both, so 1001,1002
        // 1003 gives three numbers; when none are given, the list stays empty.
        for (const QString &word : words.mid(4))
            enrolls += word.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QString error;
        if (!Emulator.AddStoredRecords(*count, Day(words.at(2)), Day(words.at(3)), enrolls, &error))
            return Refused(error);
        // The answer reports both the added count and the emulator's new total.
        return {QStringLiteral("已添加 %1 条记录，共 %2 条").arg(*count).arg(Emulator.StoredRecordCount())};
    }
    if (command == QLatin1String("user")) {
        if (words.size() < 4 || words.at(1).toLower() != QLatin1String("add"))
            return Refused(QStringLiteral("用法 user add <编号> <姓名>"));
        TEmulatedUser user;
        user.Enroll = words.at(2);
        // The name is everything after the enroll number joined by single spaces, so a name may
        // contain spaces, but runs of spaces collapse to one.
        user.Name = words.mid(3).join(QLatin1Char(' '));
        QString error;
        if (!Emulator.AddUser(user, &error))
            return Refused(error);
        return {QStringLiteral("已登记用户 %1 %2").arg(user.Enroll, user.Name)};
    }
    if (command == QLatin1String("state"))
        return State();
    if (command == QLatin1String("help"))
        return CommandHelp().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (command == QLatin1String("quit")) {
        // Only the flag is set here; the caller decides when to stop, after the answer has been
        // shown or sent.
        Quit = true;
        return {QStringLiteral("退出")};
    }
    return Refused(QStringLiteral("未知命令 %1，输入 help 查看命令").arg(words.at(0)));
}

QStringList TEmulatorConsole::State() const
{
    const TTerminalEmulatorSettings &settings = Emulator.Settings();
    const QList<TEmulatedUser> users = Emulator.Users();
    // Fingerprints count each non-empty finger slot of every user, and faces count each user with
    // a non-empty face, for the used/capacity figures.
    int fingerprints = 0;
    int faces = 0;
    for (const TEmulatedUser &user : users) {
        for (const QString &finger : user.Fingers)
            fingerprints += finger.isEmpty() ? 0 : 1;
        faces += user.Face.isEmpty() ? 0 : 1;
    }
    const QList<int> prompts = Emulator.PlayedPrompts();
    QStringList lines{
        QStringLiteral("机器号 %1，%2 %3:%4，连接 %5 个")
            .arg(settings.MachineNumber)
            .arg(Emulator.IsListening() ? QStringLiteral("监听") : QStringLiteral("未监听"), settings.Address)
            .arg(Emulator.Port())
            .arg(Emulator.ConnectionCount()),
        QStringLiteral("%1，时钟 %2")
            .arg(Emulator.IsEnabled() ? QStringLiteral("启用") : QStringLiteral("禁用"),
                 Link::TimeText(Emulator.Clock())),
        QStringLiteral("用户 %1/%2，指纹 %3/%4，人脸 %5/%6")
            .arg(users.size())
            .arg(settings.UserCapacity)
            .arg(fingerprints)
            .arg(settings.FingerprintCapacity)
            .arg(faces)
            .arg(settings.FaceCapacity),
        QStringLiteral("存储记录 %1 条").arg(Emulator.StoredRecordCount()),
    };
    // The prompt line names only the last prompt played, with its number and its text, beside how
    // many were played in all.
    lines << (prompts.isEmpty() ? QStringLiteral("未播放语音")
                                : QStringLiteral("已播放语音 %1 次，最近 %2：%3")
                                      .arg(prompts.size())
                                      .arg(prompts.last())
                                      .arg(TTerminalEmulator::PromptText(prompts.last())));
    return lines;
}

TEmulatorControlPort::TEmulatorControlPort(TEmulatorConsole &console, QObject *parent)
    : QObject(parent), Console(console), Server(new QTcpServer(this))
{
    connect(Server, &QTcpServer::newConnection, this, [this] {
        // Takes every pending connection in one go, since one newConnection signal may stand for
        // several.
        while (QTcpSocket *socket = Server->nextPendingConnection()) {
            // Each socket deletes itself when its client disconnects; the control port keeps no
            // list of them.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Only complete lines are read; a partial line waits in the socket's buffer for
                // the rest.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    QString answer;
                    for (const QString &answerLine : Console.Execute(line))
                        answer += answerLine + QLatin1Char('\n');
                    // Each answer ends with an extra line end, so its lines are followed by one
                    // empty line, even when the command answered with nothing.
                    socket->write((answer + QLatin1Char('\n')).toUtf8());
                    // After quit, the answer is flushed before QuitRequested is emitted, and any
                    // further lines already received are left unread.
                    if (Console.QuitRequested()) {
                        socket->flush();
                        emit QuitRequested();
                        return;
                    }
                }
                // Once every complete line has been consumed, more than MaxLineBytes left over
                // means a line longer than any command, and the connection is cut.
                if (socket->bytesAvailable() > MaxLineBytes)
                    socket->abort();
            });
        }
    });
}

bool TEmulatorControlPort::Listen(int port)
{
    // Ports outside 0 to 65535 are refused before listening, and the server listens on the
    // loopback address only.
    return port >= 0 && port <= 65535 && Server->listen(QHostAddress::LocalHost, quint16(port));
}

int TEmulatorControlPort::Port() const { return Server->serverPort(); }

QString TEmulatorControlPort::ErrorString() const { return Server->errorString(); }
