/*
 * Gives database tests a manager context whose operator hooks only record into the fixture's
 * lists, plus a fresh test database for it. NewContext builds the hooks and clears the records,
 * OpenDatabase creates the database and connects (first making a context if there is none), and
 * CloseDatabase tears down the context before the database.
 */
#include "ManagerTestDatabase.h"

namespace manager {

void TManagerTestDatabase::NewContext()
{
    Context = std::make_unique<TManagerContext>();
    Told.clear();
    Listed.clear();
    Errors.clear();
    Asked.clear();
    AskedAs.clear();
    Answer = false;
    StatusUpdates = 0;
    // Every hook captures this, so the fixture has to outlive Context and any copy of its hooks.
    Context->Inform = [this](const QString &text) { Told << text; };
    Context->ShowResultList = [this](const TListedResult &result) { Listed << result; };
    Context->ShowError = [this](const QString &text) { Errors << text; };
    Context->Ask = [this](const QString &text, const QString &caption, bool warning) {
        Asked << text;
        AskedAs << caption + (warning ? QStringLiteral(" warning") : QString());
        return Answer;
    };
    Context->UpdateStatusBar = [this] { ++StatusUpdates; };
}

bool TManagerTestDatabase::OpenDatabase()
{
    if (!Context)
        NewContext();
    Test = std::make_unique<TTestDatabase>();
    if (!Test->Create()) {
        DatabaseError = Test->Error;
        return false;
    }
    if (!Context->Database.Connect(Test->Settings)) {
        DatabaseError = Context->Database.LastError();
        return false;
    }
    return true;
}

void TManagerTestDatabase::CloseDatabase()
{
    // Context goes first so its connection closes before the temporary home and its database are
    // removed.
    Context.reset();
    Test.reset();
}

} // namespace manager
