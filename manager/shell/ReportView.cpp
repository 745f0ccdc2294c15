#include "ReportView.h"
#include "ReportRows.h"

#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>

namespace manager {

namespace {

// The width column's values need. Over rows, only the longest texts are measured: measuring a
// thousand rows per column costs more than filling the whole list.
int ValuesWidth(const QTreeView *list, int column)
{
    const auto *rows = qobject_cast<const TReportRows *>(list->model());
    if (!rows)
        return static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(column);
    int width = 0;
    for (int row : rows->LongestTexts(column, 16))
        width = std::max(width, list->sizeHintForIndex(rows->index(row, column)).width());
    return width;
}

// Widens each visible column that is narrower than its caption or than the values shown.
void FitColumns(QTreeView *list)
{
    for (int i = 0; i < list->header()->count(); ++i) {
        if (list->isColumnHidden(i))
            continue;
        const int needed = std::max(list->header()->sectionSizeHint(i), ValuesWidth(list, i));
        if (list->columnWidth(i) < needed)
            list->setColumnWidth(i, needed);
    }
}

// Fits the columns of its list once the events of a change have run, unless a fill holds it back.
class TColumnFitter : public QObject {
    Q_OBJECT
public:
    explicit TColumnFitter(QTreeView *list) : QObject(list), List(list)
    {
        Later.setSingleShot(true);
        Later.setInterval(0);
        connect(&Later, &QTimer::timeout, this, [this] { FitColumns(List); });
        const auto later = [this] {
            if (Holds == 0)
                Later.start();
        };
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, later);
        connect(list->model(), &QAbstractItemModel::dataChanged, this, later);
        connect(list->model(), &QAbstractItemModel::modelReset, this, later);
    }

    static TColumnFitter *Of(const QTreeView *list)
    {
        return list->findChild<TColumnFitter *>(QString(), Qt::FindDirectChildrenOnly);
    }

    void Hold()
    {
        ++Holds;
        Later.stop();
    }

    void Release()
    {
        if (--Holds == 0)
            FitColumns(List);
    }

private:
    QTreeView *List;
    QTimer Later;
    int Holds = 0;
};

// The look and behaviour of every report list, and its visible columns' widths; the columns after
// them are hidden.
void SetUpReportColumns(QTreeView *list, const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection)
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

    for (int i = 0; i < columns.size(); ++i)
        list->setColumnWidth(i, columns[i].Width > 0 ? columns[i].Width : list->header()->sectionSizeHint(i));
    for (int i = int(columns.size()); i < list->header()->count(); ++i)
        list->setColumnHidden(i, true);

    // Rows arrive and change many at a time: the widths follow once the events of a fill have run.
    if (!TColumnFitter::Of(list))
        new TColumnFitter(list);
    FitColumns(list);
}

} // namespace

TColumnFitHold::TColumnFitHold(QTreeView *list) : List(list)
{
    if (TColumnFitter *fitter = TColumnFitter::Of(List))
        fitter->Hold();
}

TColumnFitHold::~TColumnFitHold()
{
    if (TColumnFitter *fitter = TColumnFitter::Of(List))
        fitter->Release();
}

void SetUpReportList(QTreeWidget *list, const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                     int hiddenColumns)
{
    QStringList titles;
    for (const TListColumn &column : columns)
        titles << column.Title;
    titles += QStringList(hiddenColumns, QString());
    list->setColumnCount(int(titles.size()));
    list->setHeaderLabels(titles);
    SetUpReportColumns(list, columns, selection);
}

QTreeWidget *NewReportList(const QList<TListColumn> &columns, QAbstractItemView::SelectionMode selection,
                           QWidget *parent, int hiddenColumns)
{
    auto *list = new QTreeWidget(parent);
    SetUpReportList(list, columns, selection, hiddenColumns);
    return list;
}

QTreeView *NewReportView(TReportRows *rows, const QList<TListColumn> &columns,
                         QAbstractItemView::SelectionMode selection, QWidget *parent, int hiddenColumns)
{
    QStringList titles;
    for (const TListColumn &column : columns)
        titles << column.Title;
    rows->SetTitles(titles + QStringList(hiddenColumns, QString()));
    auto *list = new QTreeView(parent);
    list->setModel(rows);
    SetUpReportColumns(list, columns, selection);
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

#include "ReportView.moc"
