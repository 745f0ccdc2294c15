#pragma once
// The management client's config.ini in AppHome(): the server it logs in to, and the code that
// unlocks the protected commands.

#include <QString>

namespace manager {

struct TClientConfig {
    static constexpr int DefaultPort = 5259;
    static constexpr int NetworkDialogFallbackPort = 3722; // a port text in the network dialog that is no number
    static inline const QString DefaultAccessCode = QStringLiteral("492");

    QString Host;                           // [Server] Host, trimmed
    int Port = DefaultPort;                 // [Server] Port; DefaultPort when it is no TCP port
    QString AccessCode = DefaultAccessCode; // [Options] AccessCode, exactly as written; the default when empty
    QString Problem;                        // what the operator is told of a setting that was not taken
};

QString ClientConfigFile();
TClientConfig ReadClientConfig(const QString &fileName);
// Writes [Server] Host and Port, keeping the rest of the file; false when it could not be written.
bool WriteServerAddress(const QString &fileName, const QString &host, int port);
// A port a connection can be made to.
bool IsUsableServerPort(int port);

} // namespace manager
