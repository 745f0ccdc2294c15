#include "EmbeddedEngine.h"

#include <sqlite3.h>

bool PrepareEmbeddedEngine() { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }
