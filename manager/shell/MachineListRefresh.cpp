/*
 * Keeps a terminal-choice dialog's note line and its list current. A non-spontaneous show starts a
 * request for the terminal list, and a hide returns the state to Idle. After that, MachinesChanged
 * and ConnectionLost from the context move the state only while the dialog shows. Every move goes
 * through Become, which rewrites the note and emits Changed so the dialog refills its choice from
 * Machines().
 */
#include "MachineListRefresh.h"
#include "CodedValues.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace manager {

// The dialog is the QObject parent, so this object is deleted along with the dialog it watches.
TMachineListRefresh::TMachineListRefresh(TManagerContext &context, QDialog &dialog, QLabel &note)
    : QObject(&dialog), Context(context), NoteLabel(note)
{
    NoteLabel.setWordWrap(true);
    NoteLabel.hide();
    dialog.installEventFilter(this);
    connect(&Context, &TManagerContext::MachinesChanged, this, &TMachineListRefresh::ListArrived);
    connect(&Context, &TManagerContext::ConnectionLost, this, &TMachineListRefresh::Failed);
}

bool TMachineListRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // Only shows and hides caused by the program count (show(), exec(), hide()). Window-system
    // ones, such as restoring a minimised window, neither start a new read nor reset the state.
    if (event->type() == QEvent::Show && !event->spontaneous())
        Start();
    else if (event->type() == QEvent::Hide && !event->spontaneous())
        Current = TState::Idle;
    // Returns the base result, so the dialog still receives every event.
    return QObject::eventFilter(watched, event);
}

void TMachineListRefresh::Start()
{
    Become(TState::Reading);
    // No warning when busy. On refusal the note moves from the reading text straight to the list
    // last read, or to the unreadable text when not logged in.
    if (!Context.SendRequest(ManagerProtocol::Word::Machine, ManagerProtocol::Word::Machine, false))
        Become(Context.LoggedIn ? TState::Read : TState::Unreadable); // busy: the list as last read
}

QString TMachineListRefresh::Note() const
{
    switch (Current) {
    case TState::Reading:
        return QStringLiteral("正在读取考勤机状态...");
    case TState::Unreadable:
        return QStringLiteral("无法连接服务器，考勤机状态未知。");
    case TState::Idle:
    case TState::Read:
        break;
    }
    const bool anyConnected = std::any_of(Machines().begin(), Machines().end(),
                                          [](const TMachineRecord &machine) { return machine.Status == msConnected; });
    return anyConnected ? QString() : QStringLiteral("没有已连接的考勤机，请到考勤机页面查看考勤机的状态。");
}

// While the dialog shows, every new list refills it. A list from the server arrives only while
// logged in; without a connection the states were forgotten.
void TMachineListRefresh::ListArrived()
{
    // A list arriving outside a read goes through Become(Current), which re-emits Changed so the
    // dialog refills with the newer list.
    if (Current == TState::Reading)
        Become(Context.LoggedIn ? TState::Read : TState::Unreadable);
    else if (Current != TState::Idle)
        Become(Current);
}

void TMachineListRefresh::Failed()
{
    if (Current != TState::Idle)
        Become(TState::Unreadable);
}

void TMachineListRefresh::Become(TState state)
{
    // Current is set before Note() runs, because the text depends on the new state.
    Current = state;
    const QString note = Note();
    NoteLabel.setText(note);
    NoteLabel.setVisible(!note.isEmpty());
    emit Changed();
}

} // namespace manager
