#pragma once
// The web program lives only as long as the server that started it. The server starts it detached
// (so that the server's death signals never reach it) and names itself in KRV_SERVER_PID; the web
// program holds a process descriptor of that process, which becomes readable the moment it ends,
// however it ends (closed, killed, its console gone).

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

class TServerWatch : public QObject {
    Q_OBJECT
public:
    explicit TServerWatch(QObject *parent = nullptr);
    ~TServerWatch() override;

    // Watches the process whose number serverPid holds in decimal. False, with the reason in
    // ErrorText(), when it cannot be watched; a process that is gone already (or whose number another
    // process has taken since) counts as ended at once.
    bool Watch(const QString &serverPid);
    QString ErrorText() const { return Error; }

signals:
    // Once, from the event loop, when the server has ended.
    void ServerEnded();

private:
    void Ended();

    int Descriptor = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    bool Reported = false;
    QString Error;
};
