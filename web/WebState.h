#pragma once
// What the web program's threads share: the database settings of the last start message, the
// work-time table, the sessions and whether the site is serving.

#include "DeviceMark.h"
#include "LoginLog.h"
#include "LoginThrottle.h"
#include "PageText.h"
#include "RwDatabaseClass.h"
#include "Sessions.h"
#include "WorkTimeTable.h"

#include <atomic>
#include <memory>
#include <mutex>

struct TWebStartSettings;

class TConnectionPool;

// A database object that one request uses alone. On the embedded database each thread keeps its
// connection between the requests it runs, so that a request neither opens nor closes one of its
// own; a second object within one request and every object after the settings changed is a new
// connection. PostgreSQL connections, which the server counts, come from a bounded pool shared by
// all threads and are checked before each lending. A kept or pooled connection that met a database
// error is closed when it is given back.
struct TDatabaseReturn {
    TConnectionPool *Pool = nullptr; // the pool the object goes back to
    void operator()(TRWDatabaseClass *database) const;
};
using TDatabaseHandle = std::unique_ptr<TRWDatabaseClass, TDatabaseReturn>;

class TWebState {
public:
    // PostgreSQL backends that the program keeps open at most.
    static constexpr int DefaultMaxBackends = 16;

    explicit TWebState(int maxBackends = DefaultMaxBackends);
    ~TWebState();

    // True from a successful start until the next control message; long page loops stop when it
    // turns false.
    std::atomic<bool> WebActive{false};
    TSessionList Sessions;
    TLoginThrottle LoginThrottle;
    TDeviceMarks DeviceMarks;
    TLoginLog LoginLog;
    TTemplateCache Templates;

    void SetStartSettings(const TWebStartSettings &settings);
    TDatabaseSettings DatabaseSettings() const;

    TWorkTimeTable WorkTimeTable() const;
    void SetWorkTimeTable(const TWorkTimeTable &table);

    // The folder of the templates and static files: WWW in KRV_HOME when it is there, else beside
    // the program. Found again at every start message.
    QString WwwFolder() const;
    void FindWwwFolder();

    // A connected database object made from the current settings, or nothing when the settings are
    // incomplete, the database cannot be opened or (PostgreSQL) no pooled connection came free in time.
    TDatabaseHandle OpenDatabase() const;

private:
    mutable std::mutex Lock;
    TDatabaseSettings Database;
    TWorkTimeTable Table{};
    QString Www;
    std::unique_ptr<TConnectionPool> Pool;
};
