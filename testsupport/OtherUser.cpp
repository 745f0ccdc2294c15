/*
 * Checks, as root, whether the user nobody could execute a program, and turns the calling process
 * into nobody. The check runs in a forked child, so the test process itself keeps root.
 */
#include "OtherUser.h"

#include <QFile>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Groups and group go first, because once setuid drops root the process may no longer change them.
bool BecomeNobodyNow() { return ::setgroups(0, nullptr) == 0 && ::setgid(NobodyId) == 0 && ::setuid(NobodyId) == 0; }

} // namespace

QString WhyNotAsNobody(const QString &program)
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run a program as another user");
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(BecomeNobodyNow() && ::access(path.constData(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the user nobody cannot execute %1 (a folder on its way is closed to others)")
            .arg(program);
    return {};
}

void BecomeNobody()
{
    if (!BecomeNobodyNow())
        ::_exit(99);
}
