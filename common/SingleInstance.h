#pragma once
// Each program runs once per user: a lock file in the user's runtime folder. The server also refuses
// to run while another user runs it.

#include <QLockFile>
#include <QString>

// Holds the lock file lockName (e.g. "RunOnlyOneKRVServer.lock") in RuntimeFolder() while it lives.
class TSingleInstance {
public:
    explicit TSingleInstance(const QString &lockName);
    // False when another copy of this user holds the lock.
    bool Acquired() const { return Lock.isLocked(); }

private:
    QLockFile Lock;
};

// True when procRoot (normally /proc) lists a process named programName whose real user id is not
// ownUid.
bool OtherUserRunsProgram(const QString &programName, uint ownUid, const QString &procRoot = QStringLiteral("/proc"));
