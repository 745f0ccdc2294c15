#pragma once
// The rows of the attendance pages' report lists (ReportView.h): sub-items without a column of their
// own sit in hidden columns after the visible ones, so that every sub-item is read the same way
// (row->text(k + 1)).

#include "ReportView.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TAttendanceEmployee;
class QIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace manager {

namespace AttendanceList {

// The picture before each row's caption.
QIcon RowPicture(const QWidget *list);

// Appends a row with picture 0: texts[0] is the caption, texts[k + 1] sub-item k.
QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &texts);
// The same for many rows at once, far quicker than one by one.
void AddRows(QTreeWidget *list, const QList<QStringList> &rows);

// The caption and sub-items of row as texts[0], texts[1], ...
QStringList RowTexts(const QTreeWidgetItem *row);

// The visible column captions in order.
QStringList ColumnTitles(const QTreeWidget *list);

// The hidden sub-items that carry an employee's inputs of the rules: Num, GroupID, WorkTime1..7.
QStringList EmployeeSubItems(const TAttendanceEmployee &employee);
// The employee back from a row's texts (RowTexts), whose sub-items from firstSubItem on are
// EmployeeSubItems; the name is the row's caption.
TAttendanceEmployee EmployeeOfRow(const QStringList &texts, int firstSubItem);

// The texts of an employee's row: the name, firstSubItems, then the employee's hidden sub-items.
QStringList EmployeeRowTexts(const TAttendanceEmployee &employee, const QStringList &firstSubItems);

} // namespace AttendanceList

} // namespace manager
