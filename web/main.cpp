// KRVWeb: the employee web portal. No window: it waits for the attendance server's control messages.
#include "AppPaths.h"
#include "WebProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);

    // One copy per user: a second one ends at once, silently.
    QLockFile instanceLock(QDir(RuntimeFolder()).filePath(QStringLiteral("RunOnlyOneKRVWeb.lock")));
    if (!instanceLock.tryLock(0))
        return 0;

    TWebProgram program;
    if (!program.Listen()) {
        std::fprintf(stderr, "KRVWeb: 控制通道无法打开。\n");
        return 1;
    }
    return application.exec();
}
