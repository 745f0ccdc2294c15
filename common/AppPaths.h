#pragma once
#include <QString>

// The installation's data folder: config.ini, the embedded database file and the statistics files
// lie there. KRV_HOME when set; else, for programs run from their build tree, the folder of the
// programs; else the user's data folder by the desktop's rules ($XDG_DATA_HOME/krv, by default
// ~/.local/share/krv), never the folder of installed programs.
QString AppHome();
// AppHome() for the start-up line, saying how it was chosen when KRV_HOME is unset.
QString AppHomeText();
// True when the programs run from the build tree (its CMakeCache.txt lies beside their folder).
bool RunsFromBuildTree();

// A read-only resource (web templates, pictures, help files): taken from AppHome() when it holds it,
// so that an installation can replace it, else from the folder of the programs, else from
// ../share/krv beside that folder (where the install rules put them).
QString ResourcePath(const QString &relativePath);

// The folder of the running programs.
QString ProgramFolder();

// Where the installation's single-instance lock files and the web program's control socket live:
// KRV_RUNTIME_DIR when set (tests give each run its own), else a folder of the installation's own in
// the user's runtime folder.
QString RuntimeFolder();

// First thing in the programs that write into the installation folder: every file they create from
// now on (the database with its -wal/-shm files, backups, statistics) is readable by the owner only,
// since it holds password digests and personal data, or, in a folder its group may write, by the
// owner and the group as far as the inherited umask allows (never by others); a missing KRV_HOME folder is made; a
// config.ini that holds a password is made owner-only. False with the reason when the folder cannot be made.
[[nodiscard]] bool PrepareAppHome(QString *error = nullptr);

// A reason the operating system (or Qt for it) gave, in the system's own words where it is a common
// one, the original text after them: "端口已被占用（The bound address is already in use）".
QString SystemReasonText(const QString &text);
// An error number of the C library said in the system's own words alone, for a message that a
// person reads beside the thing it names ("权限不够", "端口已被占用"); the C library's text for others.
QString ErrnoText(int error);
