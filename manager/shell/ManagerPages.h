#pragma once
// The eleven pages of the main window, by index, and what the program links in to create them.

#include "ManagerPage.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace manager {

enum TPageIndex {
    PageMachine = 0, // terminals
    PageLog = 1,     // sign-in log
    PageRecord = 2,  // daily records
    PageAdjust = 3,  // work adjustments
    PageLeave = 4,   // leave, business trips, field work
    PageSpecial = 5, // special no-attendance periods
    PageStat = 6,    // statistics
    PageTime = 7,    // work times
    PageUser = 8,    // users and groups
    PageReplace = 9, // shift replacements
    PageSystem = 10, // system log
    PageCount = 11
};

struct TManagerPages {
    std::array<TManagerPage *, 11> Pages{};
    // The job position editor of "职务编辑..." (the protection check runs before it).
    std::function<void()> EditPositions;
};

// Creates the pages with parent as their parent; defined by the program.
TManagerPages CreateManagerPages(TManagerContext &context, QWidget *parent);

// The page's title: its View menu entry and the first status bar panel.
QString PageTitle(int index);

// The three status bar panels of a page whose main list holds rows rows; groupPath is the selected
// group's path of the users page.
QStringList PageStatusPanels(int index, int rows, const QString &groupPath = QString());

} // namespace manager
