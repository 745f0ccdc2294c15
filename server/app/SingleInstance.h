#pragma once
// The server runs once per computer: once per user through a lock file in the user's runtime folder,
// and not at all while another user runs it.

#include <QLockFile>
#include <QString>
#include <memory>

// Holds "RunOnlyOneKRVServer.lock" in RuntimeFolder() while it lives.
class TSingleInstance {
public:
    explicit TSingleInstance(const QString &lockName = QStringLiteral("RunOnlyOneKRVServer.lock"));
    // False when another copy of this user holds the lock.
    bool Acquired() const { return Lock && Lock->isLocked(); }

private:
    std::unique_ptr<QLockFile> Lock;
};

// True when procRoot (normally /proc) lists a process named programName whose real user id is not
// ownUid.
bool OtherUserRunsProgram(const QString &programName, uint ownUid, const QString &procRoot = QStringLiteral("/proc"));
