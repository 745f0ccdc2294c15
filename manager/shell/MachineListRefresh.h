#pragma once
// The terminal list read again for a dialog that offers the connected terminals: each time the
// dialog shows, the server is asked (after a new login when the connection was lost), and Changed
// tells the dialog to fill its choice again from Machines(). A line in the dialog says that the
// list is being read, that it cannot be, or that no terminal is connected. While the list is being
// read the dialog's choice is not final.

#include "ManagerContext.h"

#include <QObject>
#include <QString>

class QDialog;
class QLabel;

namespace manager {

class TMachineListRefresh : public QObject {
    Q_OBJECT
public:
    enum class TState { Idle, Reading, Read, Unreadable };

    // Follows dialog's showing and hiding and writes its line into note.
    TMachineListRefresh(TManagerContext &context, QDialog &dialog, QLabel &note);

    TState State() const { return Current; }
    bool Reading() const { return Current == TState::Reading; }
    const QList<TMachineRecord> &Machines() const { return Context.Machines; }
    // The line for the state and the list: empty when a connected terminal can be chosen.
    QString Note() const;

signals:
    void Changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Start();
    void ListArrived();
    void Failed();
    void Become(TState state);

    TManagerContext &Context;
    QLabel &NoteLabel;
    TState Current = TState::Idle;
};

} // namespace manager
