#pragma once
// What the pages build alike: the date picker and the page of one list with its controls.

#include <QList>

class QDateEdit;
class QLineEdit;
class QTreeView;
class QTreeWidget;
class QWidget;

namespace manager {

class TManagerContext;

// A whole-day date picker (no time of day) with a calendar, showing YYYY-MM-DD.
QDateEdit *NewDatePicker(QWidget *parent);

// Makes edit a password box that shows a "*" for each character typed, whatever mark the style
// would show.
void MaskAsPassword(QLineEdit *edit);

// Whether a page may read its list now (TManagerContext::ReadyToFill). When it may not, the rows
// read before no longer answer what the operator chose: list empties.
bool ReadyToFillList(TManagerContext &context, QTreeWidget *list);

// Lays out page: list fills it, panel's controls stand top-down at its right.
void LayOutListPage(QWidget *page, QTreeView *list, const QList<QWidget *> &panel);

} // namespace manager
