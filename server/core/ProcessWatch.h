#pragma once
// Tells when a process that is not this one's child (a program started detached) ends: its pidfd
// becomes readable then, without polling and without mistaking a later process of the same number.

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

class TProcessWatch : public QObject {
    Q_OBJECT
public:
    explicit TProcessWatch(QObject *parent = nullptr);
    ~TProcessWatch() override;

    // Watches pid from now on, instead of the one watched before. A process already gone is reported
    // ended from the event loop; false, with the reason, when the system cannot watch it.
    bool Watch(qint64 pid, QString &error);
    // Waits up to timeoutMs for the watched process to end, without the event loop; true when it
    // ended (or none is watched).
    bool WaitForEnd(int timeoutMs) const;
    // Lets the process go unwatched.
    void Stop();

signals:
    void Ended();

private:
    int Fd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
};
