/*
 * Turns off SQLite's memory statistics once per process, before any database opens, logging when
 * SQLite refuses.
 */
#include "EmbeddedEngine.h"
#include "ProgramLog.h"

#include <sqlite3.h>

void PrepareEmbeddedEngine()
{
    // A function-local static runs its initializer once, even under concurrent first calls;
    // sqlite3_config fails once the library is in use.
    [[maybe_unused]] static const bool prepared = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK)
            return true;
        LogLine(QStringLiteral("数据库引擎已在使用，未能关闭它的内存统计：查询可能互相等待"));
        return false;
    }();
}
