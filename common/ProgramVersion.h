#pragma once
// The version every program reports with --version and in its About box.

#include <QString>

QString ProgramVersion();

// Prints "<program> <version>" on standard output when the arguments hold --version; the caller then
// ends. Checked before any application object exists, so that no display is needed for it.
bool PrintVersionWhenAsked(int argc, char *argv[]);
