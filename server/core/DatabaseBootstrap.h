#pragma once
// Opening KRVData when the server starts: connect when it exists, create and seed it when it does
// not, and ask for the settings when the stored ones are incomplete or do not work.

#include "ServerSettings.h"

#include <functional>

class TRWDatabaseClass;

struct TBootstrapUi {
    // An information box with the caption "信息".
    std::function<void(const QString &text)> ShowMessage;
    // The database dialog, filled from settings; true on OK with settings updated from it.
    std::function<bool(TServerSettings &settings)> AskDatabaseSettings;
};

enum class TBootstrapOutcome {
    Opened,      // the database is connected (and seeded when it was created now)
    CloseWindow, // the dialog was cancelled or its settings failed: the main window closes
    Refused,     // no start can succeed until a person acts (a database file the server may not open, a
                 // database of a newer build): the main window closes, the program ends with exit code 2,
                 // which the service units do not restart on
};

// Connects database, upgrading an existing one of an older schema (UpgradeDatabase). Settings changed in the dialog
// are written to configFile's [Database].
TBootstrapOutcome OpenServerDatabase(TRWDatabaseClass &database, TServerSettings &settings, const TBootstrapUi &ui,
                                     const QString &configFile = ServerConfigFile());
