// KRVWeb: the employee web portal. No window: it waits for the attendance server's control messages.
#include "EmbeddedEngine.h"
#include "HttpServer.h"
#include "SingleInstance.h"
#include "WebProgram.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Before anything opens a database: pages on many threads must not queue on the engine's lock.
    PrepareEmbeddedEngine();
    QCoreApplication application(argc, argv);

    // One copy per user: a second one ends at once, silently.
    const TSingleInstance instance(QStringLiteral("RunOnlyOneKRVWeb.lock"));
    if (!instance.Acquired())
        return 0;

    // Every open connection of a browser takes a descriptor.
    RaiseOpenFileLimit();
    TWebProgram program;
    if (!program.Listen()) {
        std::fprintf(stderr, "KRVWeb: 控制通道无法打开。\n");
        return 1;
    }
    return application.exec();
}
