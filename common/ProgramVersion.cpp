/*
 * Reports the build-time KRV_VERSION, and answers a --version found anywhere among the arguments
 * by printing the program's base name and that version.
 */
#include "ProgramVersion.h"
#include "KrvVersion.h"

#include <cstdio>
#include <cstring>

QString ProgramVersion() { return QStringLiteral(KRV_VERSION); }

bool PrintVersionWhenAsked(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const char *slash = std::strrchr(argv[0], '/');
            std::printf("%s %s\n", slash ? slash + 1 : argv[0], KRV_VERSION);
            return true;
        }
    }
    return false;
}
