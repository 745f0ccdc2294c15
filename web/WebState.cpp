#include "WebState.h"
#include "AppPaths.h"
#include "WebControl.h"

TWebState::TWebState()
{
    FindWwwFolder();
}

void TWebState::SetStartSettings(const TWebStartSettings &settings)
{
    std::lock_guard guard(Lock);
    Database = settings.Database;
}

TDatabaseSettings TWebState::DatabaseSettings() const
{
    std::lock_guard guard(Lock);
    return Database;
}

TWorkTimeTable TWebState::WorkTimeTable() const
{
    std::lock_guard guard(Lock);
    return Table;
}

void TWebState::SetWorkTimeTable(const TWorkTimeTable &table)
{
    std::lock_guard guard(Lock);
    Table = table;
}

QString TWebState::WwwFolder() const
{
    std::lock_guard guard(Lock);
    return Www;
}

void TWebState::FindWwwFolder()
{
    const QString folder = ResourcePath(QStringLiteral("WWW"));
    std::lock_guard guard(Lock);
    Www = folder;
}

namespace {

struct TThreadDatabase {
    std::unique_ptr<TRWDatabaseClass> Database;
    TDatabaseSettings Settings;
    bool Lent = false;
};
thread_local TThreadDatabase ThreadDatabase;

std::unique_ptr<TRWDatabaseClass> Connected(const TDatabaseSettings &settings)
{
    auto database = std::make_unique<TRWDatabaseClass>();
    if (!database->Connect(settings))
        return nullptr;
    return database;
}

} // namespace

void TDatabaseReturn::operator()(TRWDatabaseClass *database) const
{
    TThreadDatabase &kept = ThreadDatabase;
    if (database != kept.Database.get()) {
        delete database;
        return;
    }
    kept.Lent = false;
    if (!database->LastError().isEmpty())
        kept.Database.reset();
}

TDatabaseHandle TWebState::OpenDatabase() const
{
    const TDatabaseSettings settings = DatabaseSettings();
    if (!settings.IsComplete())
        return nullptr;
    TThreadDatabase &kept = ThreadDatabase;
    if (kept.Lent || settings.Engine != TDatabaseEngine::Sqlite)
        return TDatabaseHandle(Connected(settings).release());
    if (kept.Database && kept.Settings != settings)
        kept.Database.reset();
    if (!kept.Database) {
        kept.Database = Connected(settings);
        if (!kept.Database)
            return nullptr;
        kept.Settings = settings;
    }
    kept.Lent = true;
    return TDatabaseHandle(kept.Database.get());
}
