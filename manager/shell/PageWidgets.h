#pragma once
// What the pages build alike: the date picker and the page of one list with its controls.

#include <QList>

class QDateEdit;
class QTreeWidget;
class QWidget;

namespace manager {

// A whole-day date picker (no time of day) with a calendar, showing YYYY-MM-DD.
QDateEdit *NewDatePicker(QWidget *parent);

// Lays out page: list fills it, panel's controls stand top-down at its right.
void LayOutListPage(QWidget *page, QTreeWidget *list, const QList<QWidget *> &panel);

} // namespace manager
