#pragma once
// Where the client's database tests start: a fresh database, a context connected to it, and operator
// hooks that only record what the operator would have been told or asked, so no box blocks a test.
// A test class or a test's own fixture derives from it and reads the members directly.

#include "ManagerContext.h"
#include "TestDatabase.h"

#include <QStringList>
#include <memory>

namespace manager {

class TManagerTestDatabase {
public:
    // A new Context, not connected yet, with the recording hooks and the records emptied.
    void NewContext();
    // A fresh database that Context (a new one when there is none) connects to; false with the
    // reason in DatabaseError when that failed.
    bool OpenDatabase();
    // Drops the context before its database.
    void CloseDatabase();

    std::unique_ptr<TTestDatabase> Test;
    std::unique_ptr<TManagerContext> Context;
    QStringList Told;            // Inform
    QList<TListedResult> Listed; // ShowResultList (results with a long list)
    QStringList Errors;          // ShowError
    QStringList Asked;           // Ask, answered with Answer (no, as the context's own default)
    QStringList AskedAs;         // the caption of each question, " warning" added for the warning icon
    bool Answer = false;
    int StatusUpdates = 0; // UpdateStatusBar
    QString DatabaseError;
};

} // namespace manager
