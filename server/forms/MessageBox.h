#pragma once
// The server's message boxes. Tests replace MessageHook to read the messages and give answers
// without a modal box.

#include <QString>
#include <functional>

class QWidget;

namespace server {

enum class TMessageKind { Information, Warning, Question };

// True when nobody can see a box (the offscreen platform, no display): messages go to the log only,
// questions are answered No, and nothing waits for a click.
extern bool Unattended;

// When set, takes every message instead of a box; its result answers a question (true = yes).
extern std::function<bool(TMessageKind kind, const QString &text)> MessageHook;

// Caption "信息", information icon.
void ShowInformation(QWidget *parent, const QString &text);
enum class TLogging {
    Log,           // the text also goes to the log
    AlreadyLogged, // the event's line is in the log already (WriteSysLog wrote it): the box alone
};
// Caption "信息", warning icon.
void ShowWarning(QWidget *parent, const QString &text, TLogging logging = TLogging::Log);
// Caption "提示", question icon, Yes and No; true for Yes.
bool AskQuestion(QWidget *parent, const QString &text);

} // namespace server
