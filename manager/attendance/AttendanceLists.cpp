#include "AttendanceLists.h"
#include "AttendanceReader.h"
#include "NameOrder.h"

#include <QHeaderView>
#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

namespace AttendanceList {

void Configure(QTreeWidget *list, const QList<TColumn> &columns, int hiddenSubItems)
{
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->header()->setSectionsMovable(false);
    list->header()->setStretchLastSection(false);
    // An inactive list shows its selection as an active one does.
    QPalette palette = list->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);

    QStringList titles;
    for (const TColumn &column : columns)
        titles << column.Title;
    for (int i = 0; i < hiddenSubItems; ++i)
        titles << QString();
    list->setColumnCount(int(titles.size()));
    list->setHeaderLabels(titles);
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].Width > 0)
            list->setColumnWidth(i, columns[i].Width);
    for (int i = int(columns.size()); i < titles.size(); ++i)
        list->setColumnHidden(i, true);
}

namespace {
QIcon RowPicture(const QTreeWidget *list) { return list->style()->standardIcon(QStyle::SP_FileIcon); }
} // namespace

QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &texts)
{
    auto *row = new QTreeWidgetItem(texts);
    row->setIcon(0, RowPicture(list));
    list->addTopLevelItem(row);
    return row;
}

void AddRows(QTreeWidget *list, const QList<QStringList> &rows)
{
    const QIcon picture = RowPicture(list);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const QStringList &texts : rows) {
        items << new QTreeWidgetItem(texts);
        items.back()->setIcon(0, picture);
    }
    list->addTopLevelItems(items);
}

QStringList RowTexts(const QTreeWidgetItem *row)
{
    QStringList texts;
    for (int column = 0; column < row->columnCount(); ++column)
        texts << row->text(column);
    return texts;
}

QStringList ColumnTitles(const QTreeWidget *list)
{
    QStringList titles;
    for (int column = 0; column < list->columnCount(); ++column)
        if (!list->isColumnHidden(column))
            titles << list->headerItem()->text(column);
    return titles;
}

QTreeWidgetItem *SelectedRow(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QStringList EmployeeSubItems(const TAttendanceEmployee &employee)
{
    QStringList texts = {QString::number(employee.Num), QString::number(employee.GroupID)};
    for (int code : employee.WorkTimes)
        texts << QString::number(code);
    return texts;
}

TAttendanceEmployee EmployeeOfRow(const QTreeWidgetItem *row, int firstSubItem)
{
    const auto number = [&](int k) { return row->text(firstSubItem + k + 1).toInt(); };
    TAttendanceEmployee employee;
    employee.UserName = row->text(0);
    employee.Num = number(0);
    employee.GroupID = number(1);
    for (int day = 0; day < 7; ++day)
        employee.WorkTimes[std::size_t(day)] = number(2 + day);
    return employee;
}

std::vector<const TBookEmployee *> AddEmployeeRows(QTreeWidget *list, const TAttendanceBook &book,
                                                   const QStringList &firstSubItems)
{
    std::vector<const TBookEmployee *> employees;
    for (const TBookEmployee &employee : book.Employees())
        employees.push_back(&employee);
    SortByName(employees, [](const TBookEmployee *e) { return e->Employee.UserName; });
    QList<QStringList> rows;
    for (const TBookEmployee *employee : employees)
        rows << QStringList{employee->Employee.UserName} + firstSubItems + EmployeeSubItems(employee->Employee);
    AddRows(list, rows);
    return employees;
}

} // namespace AttendanceList
