/*
 * Builds and reads the rows of QTreeWidget report lists. Rows are added with the style's standard
 * file icon, either one at a time or in a batch, and are read back as plain text lists. An
 * employee's numbers are written into sub-item texts after the caption and any leading sub-items,
 * and EmployeeOfRow reads them back from the same positions.
 */
#include "AttendanceLists.h"
#include "AttendanceReader.h"

#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

#include <array>

namespace manager {

namespace AttendanceList {

namespace {

// Small numbers (work period codes, group numbers) made into texts once, so that the rows of a
// long list share them instead of each holding a copy to make and to free again.
QString NumberText(int value)
{
    // The table of texts for 0 to 255 is built once, on the first call, and then shared by every
    // later call.
    static const std::array<QString, 256> small = [] {
        std::array<QString, 256> texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = QString::number(i);
        return texts;
    }();
    // Values outside 0..255, such as -1 or 300, get a new text each time.
    return value >= 0 && std::size_t(value) < small.size() ? small[std::size_t(value)] : QString::number(value);
}

} // namespace

// Every row of every list gets the same standard file icon from the list's style.
QIcon RowPicture(const QWidget *list) { return list->style()->standardIcon(QStyle::SP_FileIcon); }

QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &texts)
{
    auto *row = new QTreeWidgetItem(texts);
    row->setIcon(0, RowPicture(list));
    list->addTopLevelItem(row);
    return row;
}

void AddRows(QTreeWidget *list, const QList<QStringList> &rows)
{
    // The icon is fetched once for all the rows, and addTopLevelItems inserts the whole batch in
    // one call.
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
    // This goes by the row's own column count, so hidden columns are included and a short row
    // gives fewer texts.
    for (int column = 0; column < row->columnCount(); ++column)
        texts << row->text(column);
    return texts;
}

QStringList ColumnTitles(const QTreeWidget *list)
{
    QStringList titles;
    // Hidden columns are skipped, so the titles follow the visible columns in order.
    for (int column = 0; column < list->columnCount(); ++column)
        if (!list->isColumnHidden(column))
            titles << list->headerItem()->text(column);
    return titles;
}

QStringList EmployeeSubItems(const TAttendanceEmployee &employee)
{
    QStringList texts = {QString::number(employee.Num), QString::number(employee.GroupID)};
    for (int code : employee.WorkTimes)
        texts << QString::number(code);
    return texts;
}

TAttendanceEmployee EmployeeOfRow(const QStringList &texts, int firstSubItem)
{
    // Offset k + 1 skips the caption at texts[0]. With firstSubItem 2, Num is texts[3], GroupID
    // texts[4] and the seven work codes texts[5] to texts[11]; a missing or non-numeric text gives
    // 0.
    const auto number = [&](int k) { return texts.value(firstSubItem + k + 1).toInt(); };
    TAttendanceEmployee employee;
    employee.UserName = texts.value(0);
    employee.Num = number(0);
    employee.GroupID = number(1);
    for (int day = 0; day < 7; ++day)
        employee.WorkTimes[std::size_t(day)] = number(2 + day);
    return employee;
}

QStringList EmployeeRowTexts(const TAttendanceEmployee &employee, const QStringList &firstSubItems)
{
    QStringList texts;
    texts.reserve(1 + firstSubItems.size() + 2 + qsizetype(employee.WorkTimes.size()));
    // The name, then the n firstSubItems, then Num at texts[n + 1]: this matches EmployeeOfRow
    // when it is called with firstSubItem = n.
    texts << employee.UserName << firstSubItems << QString::number(employee.Num) << NumberText(employee.GroupID);
    for (int code : employee.WorkTimes)
        texts << NumberText(code);
    return texts;
}

} // namespace AttendanceList

} // namespace manager
