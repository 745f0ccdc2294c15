#include "WebState.h"
#include "AppPaths.h"
#include "WebControl.h"

TWebState::TWebState(TSessionList::TClock clock) : Sessions(std::move(clock))
{
    FindWwwFolder();
}

void TWebState::SetStartSettings(const TWebStartSettings &settings)
{
    std::lock_guard guard(Lock);
    Database = settings.Database;
    Port = settings.WebPort;
}

TDatabaseSettings TWebState::DatabaseSettings() const
{
    std::lock_guard guard(Lock);
    return Database;
}

int TWebState::WebPort() const
{
    std::lock_guard guard(Lock);
    return Port;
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

std::unique_ptr<TRWDatabaseClass> TWebState::OpenDatabase() const
{
    const TDatabaseSettings settings = DatabaseSettings();
    if (!settings.IsComplete())
        return nullptr;
    auto database = std::make_unique<TRWDatabaseClass>();
    if (!database->Connect(settings, DatabaseName()))
        return nullptr;
    return database;
}

QString TWebState::DatabaseName()
{
    const QString name = qEnvironmentVariable("KRV_DATABASE_NAME");
    return name.isEmpty() ? QStringLiteral("KRVData") : name;
}
