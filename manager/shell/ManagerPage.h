#pragma once
// One page of the management client's main window. The main window switches pages, asks the active
// one for its status bar texts, and runs every page's login fill once after an accepted login.

#include "ManagerContext.h"

#include <QStringList>
#include <QWidget>

namespace manager {

class TManagerPage : public QWidget {
    Q_OBJECT
public:
    TManagerPage(TManagerContext &context, QWidget *parent = nullptr) : QWidget(parent), Context(context) {}

    // The three status bar panels while this page is active.
    virtual QStringList StatusPanels() const = 0;
    // Fills the page's lists from the database after the login (returns at once unless LoggedIn).
    virtual void LoginFill() {}
    // After a new login that followed a lost connection: reads again what the page shows.
    virtual void RefillAfterReconnection() { LoginFill(); }
    // The page has just become the active one.
    virtual void Activated() {}

protected:
    TManagerContext &Context;
};

} // namespace manager
