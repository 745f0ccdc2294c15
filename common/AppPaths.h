#pragma once
#include <QString>

// The program folder of the installation: KRV_HOME when set, else the folder of the running program.
// config.ini, the embedded database file and the statistics files lie there.
QString AppHome();

// A read-only resource (web templates, pictures, help files): taken from AppHome() when it holds it,
// so that an installation can replace it, else from the folder of the programs, else from
// ../share/krv beside that folder (where the install rules put them).
QString ResourcePath(const QString &relativePath);

// The folder of the running programs.
QString ProgramFolder();

// Where the single-instance lock files and the web program's control socket live: KRV_RUNTIME_DIR
// when set (tests give each run its own), else the user's runtime folder.
QString RuntimeFolder();
