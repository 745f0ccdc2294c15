#include "ReportView.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace manager {

void SetUpReportList(QTreeWidget *list, const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                     int hiddenColumns)
{
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(selection);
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
    for (const TListColumn &column : columns)
        titles << column.Title;
    for (int i = 0; i < hiddenColumns; ++i)
        titles << QString();
    list->setColumnCount(int(titles.size()));
    list->setHeaderLabels(titles);
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].Width > 0)
            list->setColumnWidth(i, columns[i].Width);
    for (int i = int(columns.size()); i < titles.size(); ++i)
        list->setColumnHidden(i, true);
}

QTreeWidget *NewReportList(const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                           QWidget *parent, int hiddenColumns)
{
    auto *list = new QTreeWidget(parent);
    SetUpReportList(list, columns, selection, hiddenColumns);
    return list;
}

QTreeWidgetItem *SelectedRow(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QList<QTreeWidgetItem *> SelectedRowsInOrder(const QTreeWidget *list)
{
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            rows << list->topLevelItem(i);
    return rows;
}

} // namespace manager
